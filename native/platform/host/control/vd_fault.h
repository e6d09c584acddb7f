// Fault injection: a test makes chosen platform calls fail. Each call of the
// layer that can fail asks ShouldFail() for its fault first.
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
  AttachThreadInput,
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
  Count
};

// The next `count` calls after `skip` successful ones fail; count < 0 fails
// every call from then on.
void FailNext(Fault fault, int count = 1, int skip = 0);
void FailAlways(Fault fault);
void ClearFault(Fault fault);
void ClearFaults();

// Used inside the layer: true when this call must fail. Thread-safe.
bool ShouldFail(Fault fault);
// How many calls were failed on purpose so far.
int FailedCount(Fault fault);

}  // namespace vdesk
