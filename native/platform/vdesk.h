// Control API of the virtual desktop behind the host build's Win32 layer:
// tests and the demo script the world with it and observe what the library
// did. Not used by the library itself.
#pragma once

#include "platform/win32.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/control/vd_world.h"
#include "platform/host/control/vd_screen.h"
