// The describer's platform side on Windows: MSAA through oleacc, whose own
// proxies answer for the standard controls and whose UI Automation bridge
// answers for the rest. oleacc, ole32 and oleaut32 are loaded at the first
// lookup, so that a session without descriptions loads nothing new, and
// stay loaded: a lookup thread abandoned inside them may still return.
#ifdef _WIN32

#include <string.h>

#include <mutex>

#include "recording/VTargetDescriber.h"

namespace {

typedef HRESULT(WINAPI* CoInitializeExProc)(LPVOID, DWORD);
typedef void(WINAPI* CoUninitializeProc)();
typedef HRESULT(WINAPI* FromPointProc)(POINT, IAccessible**, VARIANT*);
typedef HRESULT(WINAPI* FromWindowProc)(HWND, DWORD, REFIID, void**);
typedef void(WINAPI* SysFreeStringProc)(BSTR);
typedef HRESULT(WINAPI* VariantClearProc)(VARIANTARG*);
typedef BOOL(WINAPI* QueryImageNameProc)(HANDLE, DWORD, LPWSTR, PDWORD);

// {618736E0-3C3D-11CF-810C-00AA00389B71}, IAccessible's interface id.
const GUID ACCESSIBLE_ID = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const LONG OBJECT_CLIENT = static_cast<LONG>(0xFFFFFFFC);
const LONG CHILD_SELF = 0;
const LONG STATE_PROTECTED = 0x20000000;
const DWORD QUERY_LIMITED_INFORMATION = 0x1000;

struct Libraries {
  CoInitializeExProc coInitializeEx = nullptr;
  CoUninitializeProc coUninitialize = nullptr;
  FromPointProc fromPoint = nullptr;
  FromWindowProc fromWindow = nullptr;
  SysFreeStringProc sysFreeString = nullptr;
  VariantClearProc variantClear = nullptr;
  QueryImageNameProc queryImageName = nullptr;
  bool ready = false;
};

Libraries libraries;
std::once_flag loadOnce;

template <typename Proc>
Proc Find(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

void Load() {
  HMODULE ole32 = LoadLibraryA("ole32.dll");
  HMODULE oleacc = LoadLibraryA("oleacc.dll");
  HMODULE oleaut32 = LoadLibraryA("oleaut32.dll");
  Libraries& l = libraries;
  l.coInitializeEx = Find<CoInitializeExProc>(ole32, "CoInitializeEx");
  l.coUninitialize = Find<CoUninitializeProc>(ole32, "CoUninitialize");
  l.fromPoint = Find<FromPointProc>(oleacc, "AccessibleObjectFromPoint");
  l.fromWindow = Find<FromWindowProc>(oleacc, "AccessibleObjectFromWindow");
  l.sysFreeString = Find<SysFreeStringProc>(oleaut32, "SysFreeString");
  l.variantClear = Find<VariantClearProc>(oleaut32, "VariantClear");
  l.queryImageName =
      Find<QueryImageNameProc>(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW");
  l.ready = l.coInitializeEx && l.coUninitialize && l.fromPoint && l.fromWindow &&
            l.sysFreeString && l.variantClear;
}

std::string Utf8(const WCHAR* text, int length) {
  if (text == nullptr || length <= 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  return out;
}

VARIANT ChildId(LONG id) {
  VARIANT child;
  memset(&child, 0, sizeof child);
  child.vt = VT_I4;
  child.lVal = id;
  return child;
}

// Role, name, location and the protected state of one element; the
// element's failures leave their field empty.
bool Ask(IAccessible* accessible, VARIANT child, VTargetDescription* out) {
  const Libraries& l = libraries;
  VARIANT role;
  memset(&role, 0, sizeof role);
  if (SUCCEEDED(accessible->get_accRole(child, &role)) && role.vt == VT_I4) {
    out->role = role.lVal;
  }
  l.variantClear(&role);
  VARIANT state;
  memset(&state, 0, sizeof state);
  if (SUCCEEDED(accessible->get_accState(child, &state)) && state.vt == VT_I4 &&
      (state.lVal & STATE_PROTECTED) != 0) {
    out->flags |= TARGET_FLAG_PROTECTED;
  }
  l.variantClear(&state);
  BSTR name = nullptr;
  if (accessible->get_accName(child, &name) == S_OK && name != nullptr) {
    out->name = Utf8(name, static_cast<int>(wcslen(name)));
  }
  if (name != nullptr) l.sysFreeString(name);
  long left = 0, top = 0, width = 0, height = 0;
  if (SUCCEEDED(accessible->accLocation(&left, &top, &width, &height, child)) && width > 0 &&
      height > 0) {
    out->rect.left = left;
    out->rect.top = top;
    out->rect.right = left + width;
    out->rect.bottom = top + height;
  }
  return true;
}

// "&Save\tCtrl+S" -> "Save".
std::string MenuItemName(HMENU menu, int item) {
  WCHAR text[512];
  int length = GetMenuStringW(menu, static_cast<UINT>(item), text, 512, MF_BYPOSITION);
  std::wstring name;
  for (int i = 0; i < length && text[i] != L'\t'; i++) {
    if (text[i] == L'&' && text[i + 1] != L'&') continue;
    if (text[i] == L'&') i++;
    name += text[i];
  }
  return Utf8(name.c_str(), static_cast<int>(name.size()));
}

// The item of a menu bar or of an open popup menu at the point, from the
// menu itself: MSAA leaves the menu bar out (under Wine) or the item's name
// empty. False when no item is there.
bool MenuItemAt(POINT point, VTargetDescription* out) {
  HWND window = WindowFromPoint(point);
  if (window == nullptr) return false;
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  const bool popup = strcmp(className, "#32768") == 0;
  HMENU menu = popup ? reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0))
                     : GetMenu(GetAncestor(window, GA_ROOT));
  if (menu == nullptr || !IsMenu(menu)) return false;
  HWND owner = popup ? nullptr : GetAncestor(window, GA_ROOT);
  int item = MenuItemFromPoint(owner, menu, point);
  if (item < 0) return false;
  RECT rect;
  if (!GetMenuItemRect(owner, menu, static_cast<UINT>(item), &rect)) return false;
  out->name = MenuItemName(menu, item);
  out->rect = rect;
  out->kind = TARGET_KIND_MENU_ITEM;
  return true;
}

}  // namespace

bool VTargetDescriber::BeginThread() {
  std::call_once(loadOnce, Load);
  if (!libraries.ready) return false;
  HRESULT result = libraries.coInitializeEx(nullptr, COINIT_MULTITHREADED);
  return SUCCEEDED(result);
}

void VTargetDescriber::EndThread() { libraries.coUninitialize(); }

bool VTargetDescriber::AccessibleAtPoint(POINT point, VTargetDescription* out) {
  IAccessible* accessible = nullptr;
  VARIANT child;
  memset(&child, 0, sizeof child);
  if (FAILED(libraries.fromPoint(point, &accessible, &child)) || accessible == nullptr) {
    return MenuItemAt(point, out);
  }
  if (child.vt != VT_I4) {
    libraries.variantClear(&child);
    child = ChildId(CHILD_SELF);
  }
  bool asked = Ask(accessible, child, out);
  accessible->Release();
  if (asked && out->name.empty()) {
    VTargetDescription menu;
    if (MenuItemAt(point, &menu)) {
      out->name = menu.name;
      out->rect = menu.rect;
      out->kind = menu.kind;
    }
  }
  return asked;
}

bool VTargetDescriber::AccessibleOfWindow(HWND window, VTargetDescription* out) {
  IAccessible* accessible = nullptr;
  if (FAILED(libraries.fromWindow(window, static_cast<DWORD>(OBJECT_CLIENT), ACCESSIBLE_ID,
                                  reinterpret_cast<void**>(&accessible))) ||
      accessible == nullptr) {
    return false;
  }
  bool asked = Ask(accessible, ChildId(CHILD_SELF), out);
  accessible->Release();
  return asked;
}

std::string VTargetDescriber::WindowText(HWND window) {
  WCHAR text[1024];
  int length = GetWindowTextW(window, text, 1024);
  return Utf8(text, length);
}

std::string VTargetDescriber::ExecutableOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == 0 || libraries.queryImageName == nullptr) return std::string();
  HANDLE handle = OpenProcess(QUERY_LIMITED_INFORMATION, FALSE, process);
  if (handle == nullptr) return std::string();
  WCHAR path[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  bool got = libraries.queryImageName(handle, 0, path, &size) != FALSE;
  CloseHandle(handle);
  if (!got) return std::string();
  const WCHAR* base = path;
  for (DWORD i = 0; i < size; i++) {
    if (path[i] == L'\\' || path[i] == L'/') base = path + i + 1;
  }
  return Utf8(base, static_cast<int>(path + size - base));
}

#endif
