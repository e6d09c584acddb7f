// What the kernel/user half of the host layer asks of the gdi half. Not for
// the library or tests. Each call takes the world mutex itself (the gdi half
// guards its objects with it too), so it may be called with or without it.
#pragma once

#include "platform/host/win32/w32_base.h"

#include <vector>

namespace vdesk {
namespace internal {

// Region queries for any HRGN (false / empty for a dead or null handle).
// Coordinates are the region's own (for a window region: window-relative).
bool RegionContains(HRGN region, LONG x, LONG y);
bool RegionBox(HRGN region, RECT* box);
bool IsRegion(HRGN region);

// True for a live icon or cursor handle (ours, scripted, shared or system).
bool IsCursorHandle(HCURSOR cursor);
// The shared system arrow (what LoadCursorA(NULL, IDC_ARROW) gives).
HCURSOR SystemArrow();

// Monitors: the primary monitor, the virtual screen (their bounding box)
// and their number, for GetSystemMetrics.
RECT PrimaryScreenRect();
RECT VirtualScreenRect();
int MonitorCount();
std::vector<RECT> MonitorRects();

// A destroyed window's pixels and paint mask go with it.
void ForgetWindowPixels(HWND hwnd);

// Back to the default screen; drops every GDI object, icon, cursor shape,
// tray icon and log. Registered resources stay. Called by vdesk::Reset().
void ResetGdi();

}  // namespace internal
}  // namespace vdesk
