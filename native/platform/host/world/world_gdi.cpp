// What the kernel/user half takes from the gdi half, in one place.
#include "platform/host/world/world_state.h"

#include "platform/host/vd_gdi_internal.h"
#include "platform/host/win32/w32_gdi.h"

namespace vdesk {
namespace detail {

bool RegionContains(HRGN region, LONG x, LONG y) { return internal::RegionContains(region, x, y); }

void DeleteRegion(HRGN region) { DeleteObject(region); }

void ForgetWindowPixels(HWND hwnd) { internal::ForgetWindowPixels(hwnd); }

RECT PrimaryScreenRect() { return internal::PrimaryScreenRect(); }

RECT VirtualScreenRect() { return internal::VirtualScreenRect(); }

int MonitorCount() { return internal::MonitorCount(); }

HCURSOR ArrowCursor() { return internal::SystemArrow(); }

void ResetGdiHalf() { internal::ResetGdi(); }

}  // namespace detail
}  // namespace vdesk
