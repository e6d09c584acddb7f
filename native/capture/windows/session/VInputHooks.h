// The low-level keyboard and mouse hooks of a capturing session. They live
// on a hook thread of their own, which does nothing but run them, so that no
// input of the desktop waits while the session thread grabs, compares,
// encodes and writes. The procedures only post to the border window; every
// capture step happens later, on the session thread, between its messages.
#pragma once

#include "platform/win32.h"

// The hook thread. Only the session thread calls these, one at a time; each
// waits until the hook thread has done it.
namespace VHookThread {
// Installs a WH_KEYBOARD_LL or WH_MOUSE_LL hook on the hook thread, starting
// the thread first if it is not running; null when either fails.
HHOOK Install(int idHook);
void Remove(HHOOK hook);
// Ends the thread, with whatever hooks it still holds; nothing if none runs.
void Stop();
}  // namespace VHookThread

// Turns hot keys into their control messages and swallows their presses;
// every other key goes to the controller and on to the application.
LRESULT CALLBACK KeyboardHookProc(int code, WPARAM kind, LPARAM record);

// Posts presses, releases, moves and wheel turns; never swallows.
LRESULT CALLBACK MouseHookProc(int code, WPARAM kind, LPARAM record);

// The message a key press with virtual-key code `key` posts as a hot key
// (the first match of the five, in their fixed order), or 0.
UINT HotKeyMessage(DWORD key);
