// The Win32 API as the library sees it. On Windows this is the toolchain's
// own headers; elsewhere it is our subset, implemented over the virtual
// desktop (vdesk.h), with the same names, types and semantics.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <mmsystem.h>
// MSAA's interface and constants; its functions are looked up at run time.
#include <oleacc.h>
#else
#include "platform/host/win32/w32_base.h"
#include "platform/host/win32/w32_kernel.h"
#include "platform/host/win32/w32_user.h"
#include "platform/host/win32/w32_gdi.h"
#include "platform/host/win32/w32_shell.h"
#endif
