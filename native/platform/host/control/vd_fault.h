// Fault injection: a test makes chosen platform calls fail. Each call of the
// layer that can fail asks ShouldFail() for its fault first. Calls that take
// something (memory, a handle, a hook, an icon in the tray) fail; calls that
// give it back do not, as nothing sound could follow their failure.
#pragma once

namespace vdesk {

enum class Fault {
  HeapAlloc,  // HeapAlloc returns null
  BitBlt,
  GetDIBits,
  CreateCompatibleBitmap,
  CreateCompatibleDC,
  GetObject,         // GetObjectA
  SetWindowsHookEx,  // SetWindowsHookExA
  RegisterClass,     // RegisterClassA
  CreateWindowEx,    // CreateWindowExA
  GetCursor,         // GetCursor returns null
  GetCursorInfo,     // GetCursorInfo fails and fills nothing
  CopyIcon,
  GetIconInfo,
  AttachThreadInput,  // attaching fails (a detach always works)
  GetGUIThreadInfo,
  GetVersionEx,       // GetVersionExA with the extended record
  GetVersionExPlain,  // GetVersionExA with the plain record
  LoadComctl32,       // LoadLibraryA("comctl32.dll") fails
  DllGetVersion,      // comctl32 lacks "DllGetVersion"
  GetAccCursorInfo,   // user32 lacks "GetAccCursorInfo"
  LoadImage,          // LoadImageA
  LoadCursor,         // LoadCursorA
  FindResource,       // FindResourceA
  PostMessage,        // PostMessageA
  CreateThread,
  SetTimer,
  GetDC,
  CreatePen,
  CreateRectRgn,
  SetWindowRgn,
  ShellNotifyIcon,  // Shell_NotifyIconA adding or changing an icon (a removal always works)
  PlaySound,        // PlaySoundA
  // operator new(std::nothrow), where a program replaces it to ask here (the
  // JVM test programs do, in tests/support/main.cpp)
  NewNothrow,
  PostThreadMessage,  // PostThreadMessageA
  // zlib's deflate as the library calls it (the host link routes those calls
  // through the layer): it returns Z_STREAM_ERROR and leaves the stream alone
  Deflate,
  Count
};

// The next `count` calls after `skip` successful ones fail; count < 0 fails
// every call from then on.
void FailNext(Fault fault, int count = 1, int skip = 0);
void FailAlways(Fault fault);
void ClearFault(Fault fault);
void ClearFaults();

// Counting mode, for walking every failure path in turn: every call that asks
// for its fault counts, whatever its kind, and the nth of them (from 1) fails,
// once; the plans above go on applying to the others. 0 counts without
// failing; ClearFaults ends it.
void FailNthCall(int n);
// Calls counted since FailNthCall.
int CountedCalls();
// The kind of the call that counting mode failed; Fault::Count while none was.
Fault NthCallFault();
// The enumerator's name ("HeapAlloc"), for messages.
const char* FaultName(Fault fault);

// Used inside the layer: true when this call must fail. Thread-safe.
bool ShouldFail(Fault fault);
// How many calls were failed on purpose so far.
int FailedCount(Fault fault);

}  // namespace vdesk
