// The session driver: one createSession from start to end. It loads the
// settings, opens the file, has the border window made (VBorderWindow),
// creates the tray icon and the capturers, runs the message loop whose
// messages the controller handles (VCaptureController), and takes it all
// down again. What the session keeps between messages is in VSessionState.
#pragma once

#include <jni.h>
#include <stdint.h>
#include <stdio.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "win32/VProcessHandles.h"

class VCaptureWindow {
public:
  // Opens the file at the NUL-terminated UTF-16 `path` for writing, held
  // without sharing, creating it if need be but leaving what it holds until
  // StartCaptureFile: a start that fails later must not have touched it.
  // Anything but an ordinary file (a folder, a FIFO, a device, a file of
  // the kernel's or a process's, a name of a device, a link to any) is
  // refused without blocking. Null, with two error lines (the second
  // gives the reason and the path), when there is no path or the file
  // cannot be opened; `created` tells whether the file is new.
  static FILE* OpenCaptureFile(const WCHAR* path, bool* created);
  // The session has started: the file becomes its header for `bounds`,
  // written through to the system. False, logged with the reason and
  // `path`, when it cannot be.
  static bool StartCaptureFile(FILE* file, const VRect& bounds, const WCHAR* path);
  // Closes the file of a start that failed; one that the start created goes
  // with it.
  static void DiscardCaptureFile(FILE* file, const WCHAR* path, bool created);
  // OpenCaptureFile and StartCaptureFile at once: the file at `path`
  // emptied and given its header. Null, logged, when either step fails.
  static FILE* CreateCaptureFile(const WCHAR* path, const VRect& bounds);
  // The two error lines of a file that cannot be created: the reason, and
  // the `length` UTF-16 units of `path` as the application gave them.
  static void LogCreateFailure(const WCHAR* path, size_t length, const char* reason);
  // Appends TAG_END and closes the stream, whether or not the tag could be
  // written: the session makes no further use of it. False, logged, when
  // the file could not be finished (no end tag, or the close failed); what
  // was written before stays.
  static bool CloseCaptureFile(FILE* file);

  // Runs one whole capture session on the calling thread and returns its
  // status (STATUS_STOPPED, STATUS_CANCELLED or STATUS_FAILED).
  static int32_t RunSession(jstring path, jstring kind, jobject settings);

private:
  static bool OpenSessionFile(jstring path);
  // False when the file could not be finished.
  static bool CloseSessionFile();
  // The session has everything it needs: its file gets its header.
  static bool StartSessionFile(const VRect& bounds);
  // Closes the file of a start that failed, leaving no new file behind.
  static void DiscardSessionFile();
  static bool CreateTrayIcon(jstring kind);
  static bool CreateCapturers(const VRect& bounds);
  // The next message of the session's loop, due timers first; false when
  // the loop is to end.
  static bool NextMessage(MSG* message);
  static void RunMessageLoop();
  static void DestroySessionObjects();
  // Undoes a start that failed after the window was made.
  static void AbandonSession();
};
