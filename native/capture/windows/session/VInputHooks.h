// The low-level keyboard and mouse hook procedures of a capturing session.
// They run on the hook thread (VHookThread.h) and only post to the border
// window (VSessionMessages.h): every capture step happens later, on the
// session thread, between its messages.
#pragma once

#include "platform/win32.h"

// Turns hot keys into their control messages and swallows their presses;
// every other key goes to the controller and on to the application.
LRESULT CALLBACK KeyboardHookProc(int code, WPARAM kind, LPARAM record);

// Posts presses, releases, moves and wheel turns; never swallows.
LRESULT CALLBACK MouseHookProc(int code, WPARAM kind, LPARAM record);

// The message a key press with virtual-key code `key` posts as a hot key
// (the first match of the five, in their fixed order), or 0.
UINT HotKeyMessage(DWORD key);
