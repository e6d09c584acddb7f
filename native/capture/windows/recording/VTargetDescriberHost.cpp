// The describer's platform side on the host, which has no COM: the virtual
// desktop's windows stand for the accessible elements. The question goes to
// the window first (WM_GETOBJECT), as MSAA's would, so that an application
// that does not answer keeps the lookup waiting; then the window's text, or
// the label made just before it, is its name. No role: the kind comes from
// the class and style.
#ifndef _WIN32

#include <string.h>

#include "recording/VTargetDescriber.h"

namespace {

// "&Save" -> "Save"; "&&" stays one "&".
std::string WithoutMnemonic(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    if (*p == '&') {
      if (p[1] != '&') continue;
      p++;
    }
    out += *p;
  }
  return out;
}

bool Asked(HWND window, VTargetDescription* out) {
  SendMessageA(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
  if (!IsWindow(window)) return false;
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  // An edit's or a combo box's text is what was typed or chosen: its label
  // names it.
  const uint8_t kind = VTargetDescriber::KindOfWindow(className, 0);
  if (kind == TARGET_KIND_EDIT || kind == TARGET_KIND_COMBO_BOX || text[0] == '\0') {
    text[0] = '\0';
    HWND label = GetWindow(window, GW_HWNDPREV);
    char labelClass[64] = "";
    if (label != nullptr && GetClassNameA(label, labelClass, sizeof labelClass) > 0 &&
        VTargetDescriber::KindOfWindow(labelClass, 0) == TARGET_KIND_TEXT) {
      GetWindowTextA(label, text, sizeof text);
    }
  }
  out->name = WithoutMnemonic(text);
  out->role = 0;
  GetWindowRect(window, &out->rect);
  return true;
}

}  // namespace

bool VTargetDescriber::BeginThread() { return true; }

void VTargetDescriber::EndThread() {}

bool VTargetDescriber::AccessibleAtPoint(POINT point, VTargetDescription* out) {
  HWND window = WindowFromPoint(point);
  return window != nullptr && Asked(window, out);
}

bool VTargetDescriber::AccessibleOfWindow(HWND window, VTargetDescription* out) {
  return Asked(window, out);
}

std::string VTargetDescriber::WindowText(HWND window) {
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string VTargetDescriber::ExecutableOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (handle == nullptr) return std::string();
  char path[1024] = "";
  DWORD size = sizeof path;
  bool got = QueryFullProcessImageNameA(handle, 0, path, &size) != FALSE;
  CloseHandle(handle);
  if (!got) return std::string();
  const char* base = strrchr(path, '\\');
  return base != nullptr ? base + 1 : path;
}

#endif
