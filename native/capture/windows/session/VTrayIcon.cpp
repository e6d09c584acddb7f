/*
 * Shows an icon in the notification area through one shell record, notifyData, which is reused for
 * each call. The constructor loads the images, SetVisible picks the record size the shell
 * understands and adds the icon, and the later calls change one field and set uFlags to that field
 * alone. The destructor takes the icon away before it destroys the images and their list.
 */
#include "session/VTrayIcon.h"

#include <string.h>

#include "win32/VGdiGuards.h"
#include "win32/VProcessHandles.h"

namespace {

// Sizes of the shell records. The first layout (88 bytes on 32-bit Windows)
// is the oldest one, with a 64-character tip, understood by every shell; the
// second (488 bytes) carries the 128-character tip. Handles widen both on
// 64-bit Windows.
#ifdef _WIN64
const DWORD NOTIFYICONDATA_SIZE_OLD = NOTIFYICONDATAA_V1_SIZE;
const DWORD NOTIFYICONDATA_SIZE_V2 = NOTIFYICONDATAA_V2_SIZE;
#else
const DWORD NOTIFYICONDATA_SIZE_OLD = 88;
const DWORD NOTIFYICONDATA_SIZE_V2 = 488;
#endif
#if defined(_WIN32) && !defined(_WIN64)
static_assert(NOTIFYICONDATAA_V1_SIZE == NOTIFYICONDATA_SIZE_OLD &&
                  NOTIFYICONDATAA_V2_SIZE == NOTIFYICONDATA_SIZE_V2,
              "NOTIFYICONDATAA layout");
#endif
// The plain record is five DWORDs and a 128-character string, 20 + 128 = 148 bytes; the extended
// one adds three WORDs and two BYTEs, 156.
const DWORD OSVERSIONINFOEX_SIZE = 156;
const DWORD OSVERSIONINFO_SIZE = 148;
// Version 5.80 packed as QueryDllVersion packs it, 0x00050050, so that versions compare as plain
// numbers: 6.0 gives 0x00060000 and is the greater.
const DWORD COMCTL32_V580 = (5u << 16) | 80u;
const int TIP_CAPACITY = 128;

// The record DllGetVersion fills; declared here because its Windows header
// is not otherwise needed.
struct DllVersionRecord {
  // The caller fills this in before the call; it tells the DLL which record it was given.
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};
static_assert(sizeof(DllVersionRecord) == 20, "DllGetVersion takes a 20-byte record");
typedef HRESULT(CALLBACK* DllGetVersionFunction)(DllVersionRecord*);

}  // namespace

VTrayIcon::VTrayIcon(HWND window, UINT identifier, int count, const int* ids)
    : identifier(identifier),
      window(window),
      iconCount(0),
      icons(nullptr),
      currentIcon(0),
      visible(false) {
  memset(&notifyData, 0, sizeof(notifyData));
  if (count <= 0) return;
  // iconCount is set only once this has succeeded, so a count above zero means that icons can be
  // indexed.
  icons = static_cast<HICON*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * sizeof(HICON)));
  if (icons == nullptr) return;
  iconCount = count;
  UINT flags = IsRecentWindows() ? LR_DEFAULTCOLOR : LR_VGACOLOR;
  for (int i = 0; i < count; i++) {
    // A failed load leaves a null handle: the icon then shows no image.
    icons[i] = static_cast<HICON>(
        LoadImageA(moduleInstance, MAKEINTRESOURCEA(ids[i]), IMAGE_ICON, 16, 16, flags));
  }
}

VTrayIcon::~VTrayIcon() {
  if (visible) {
    Shell_NotifyIconA(NIM_DELETE, &notifyData);
    visible = false;
  }
  if (icons == nullptr) return;
  for (int i = 0; i < iconCount; i++) {
    // The images were loaded without LR_SHARED, so they belong to this object and must be
    // destroyed here.
    if (icons[i] != nullptr) DestroyIcon(icons[i]);
  }
  HeapFree(GetProcessHeap(), 0, icons);
}

void VTrayIcon::SetVisible(bool show) {
  if (!show) {
    Shell_NotifyIconA(NIM_DELETE, &notifyData);
    visible = false;
    return;
  }
  // An unknown version counts as old.
  notifyData.cbSize = QueryDllVersion("comctl32.dll") < COMCTL32_V580 ? NOTIFYICONDATA_SIZE_OLD
                                                                      : NOTIFYICONDATA_SIZE_V2;
  // The window and the identifier together name the icon to the shell; later changes and the
  // removal find it by them.
  notifyData.hWnd = window;
  notifyData.uID = identifier;
  notifyData.uCallbackMessage = WM_TRAY_NOTIFY;
  currentIcon = 0;
  notifyData.hIcon = iconCount > 0 ? icons[0] : nullptr;
  // Without NIF_TIP the icon appears with no tool tip until SetToolTip is called.
  notifyData.uFlags = NIF_MESSAGE | NIF_ICON;
  Shell_NotifyIconA(NIM_ADD, &notifyData);
  visible = true;
}

void VTrayIcon::SetToolTip(const char* text) {
  if (!visible || text == nullptr) return;
  // Copies at most 127 characters and always ends the text with a null, so a longer text is cut.
  lstrcpynA(notifyData.szTip, text, TIP_CAPACITY);
  notifyData.uFlags = NIF_TIP;
  Shell_NotifyIconA(NIM_MODIFY, &notifyData);
}

void VTrayIcon::NextIcon() {
  if (iconCount <= 0) return;
  currentIcon++;
  // With three icons the index runs 0, 1, 2, 0; with one it stays at 0.
  if (currentIcon >= iconCount) currentIcon = 0;
  notifyData.uFlags = NIF_ICON;
  notifyData.hIcon = icons[currentIcon];
  Shell_NotifyIconA(NIM_MODIFY, &notifyData);
}

void VTrayIcon::ResetIcon() {
  if (iconCount <= 0) return;
  currentIcon = 0;
  notifyData.uFlags = NIF_ICON;
  notifyData.hIcon = icons[0];
  // Not looking at `visible`: for an icon not shown the shell ignores it.
  Shell_NotifyIconA(NIM_MODIFY, &notifyData);
}

bool VTrayIcon::IsRecentWindows() {
  OSVERSIONINFOEXA version;
  memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = OSVERSIONINFOEX_SIZE;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
    // A system that does not know the extended record rejects its size, so the same buffer is
    // offered again as the plain one.
    version.dwOSVersionInfoSize = OSVERSIONINFO_SIZE;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return false;
  }
  DWORD major = version.dwMajorVersion;
  DWORD minor = version.dwMinorVersion;
  switch (version.dwPlatformId) {
    // Windows 2000 is 5.0 and gives false, XP is 5.1 and gives true. A later system that reports
    // 6.2 to a program without a matching manifest still passes.
    case VER_PLATFORM_WIN32_NT: return major > 5 || (major == 5 && minor >= 1);
    case VER_PLATFORM_WIN32_WINDOWS: return (major == 4 && minor >= 90) || major > 5;
    default: return false;
  }
}

// A DLL that does not load, has no DllGetVersion or fails the call gives 0, which is below any
// real version.
DWORD VTrayIcon::QueryDllVersion(const char* name) {
  ScopedLibrary library(LoadLibraryA(name));
  if (library.Get() == nullptr) return 0;
  DWORD version = 0;
  // The address is good only while `library` holds the DLL, so the call has to come before this
  // function returns.
  DllGetVersionFunction getVersion = reinterpret_cast<DllGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(library.Get(), "DllGetVersion")));
  if (getVersion != nullptr) {
    DllVersionRecord record;
    memset(&record, 0, sizeof(record));
    record.cbSize = sizeof(record);
    if (SUCCEEDED(getVersion(&record))) {
      // Version 5.82 becomes 0x00050052.
      version = ((record.dwMajorVersion & 0xFFFF) << 16) | (record.dwMinorVersion & 0xFFFF);
    }
  }
  return version;
}
