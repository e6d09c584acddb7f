/*
 * Defines the two shared handles, both null at load.
 */
#include "win32/VProcessHandles.h"

HINSTANCE moduleInstance = nullptr;
std::atomic<HWND> captureWindow(nullptr);
