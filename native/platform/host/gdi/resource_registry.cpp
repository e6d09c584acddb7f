// Module resources: a registry filled while modules load (the library's
// generated resource source) and by tests, laid out as a resource compiler
// lays out .ico and .cur files, served by FindResourceA and friends.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/win32/w32_kernel.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vdesk {
namespace gdi {

namespace {

// Its own lock: registration runs during static initialisation, and the
// registry never calls out while holding it.
struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<ResourceEntry>> entries;
  std::set<const void*> handles;       // live HRSRC values
  std::map<HMODULE, WORD> nextIconId;  // RT_ICON / RT_CURSOR ids a file's images get
  std::map<HMODULE, WORD> nextCursorId;
  // Entries of unregistered modules stay allocated: handles to them may
  // still be held.
  std::vector<std::unique_ptr<ResourceEntry>> retired;
};

Registry& Reg() {
  static Registry* registry = new Registry();
  return *registry;
}

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
void PutWord(std::vector<BYTE>* out, WORD v) {
  out->push_back(v & 0xFF);
  out->push_back(v >> 8);
}
void PutDword(std::vector<BYTE>* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out->push_back((v >> (8 * i)) & 0xFF);
}

void Add(Registry& reg, HMODULE module, const std::string& type, const std::string& name,
         std::vector<BYTE> data) {
  for (auto it = reg.entries.begin(); it != reg.entries.end(); ++it) {
    ResourceEntry& e = **it;
    if (e.module != module || e.type != type || e.name != name) continue;
    if (e.data == data) return;  // the same module registered twice
    // Replaced: the old data stays readable for anyone who locked it.
    reg.handles.erase(it->get());
    reg.retired.push_back(std::move(*it));
    reg.entries.erase(it);
    break;
  }
  auto entry = std::make_unique<ResourceEntry>();
  entry->module = module;
  entry->type = type;
  entry->name = name;
  entry->data = std::move(data);
  reg.handles.insert(entry.get());
  reg.entries.push_back(std::move(entry));
}

std::string IdKey(WORD id) { return "#" + std::to_string(id); }

// The image header's bit count, for directory entries that leave it 0.
WORD ImageBitCount(const BYTE* image, DWORD size) {
  if (size >= 16 && Dword(image) >= 40) return Word(image + 14);
  return 0;
}

// .ico and .cur files share the directory layout:
//   ICONDIR      WORD reserved (0), WORD type (1 icon, 2 cursor), WORD count
//   ICONDIRENTRY BYTE width, height, colorCount, reserved,
//                WORD planes / hot spot x, WORD bitCount / hot spot y,
//                DWORD bytesInRes, DWORD imageOffset
// and a resource compiler turns each image into an RT_ICON (RT_CURSOR: hot
// spot words in front of the image) and the directory into a group whose
// 14-byte entries end in the image's resource id instead of its offset.
bool RegisterDirectoryFile(HMODULE module, WORD id, const void* data, size_t size, bool cursor) {
  const BYTE* p = static_cast<const BYTE*>(data);
  if (!p || size < 6 || Word(p) != 0 || Word(p + 2) != (cursor ? 2 : 1)) return false;
  WORD count = Word(p + 4);
  if (count == 0 || size < 6 + 16u * count) return false;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* e = p + 6 + 16 * i;
    DWORD bytes = Dword(e + 8), offset = Dword(e + 12);
    if (bytes == 0 || offset > size || bytes > size - offset) return false;
  }
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  std::vector<BYTE> group;
  PutWord(&group, 0);
  PutWord(&group, cursor ? 2 : 1);
  PutWord(&group, count);
  for (WORD i = 0; i < count; ++i) {
    const BYTE* e = p + 6 + 16 * i;
    DWORD bytes = Dword(e + 8), offset = Dword(e + 12);
    const BYTE* image = p + offset;
    WORD imageId = ++(cursor ? reg.nextCursorId[module] : reg.nextIconId[module]);
    std::vector<BYTE> imageData;
    if (cursor) {
      PutWord(&imageData, Word(e + 4));
      PutWord(&imageData, Word(e + 6));
    }
    imageData.insert(imageData.end(), image, image + bytes);
    Add(reg, module, IdKey(cursor ? 1 : 3), IdKey(imageId), std::move(imageData));
    if (cursor) {
      WORD width = e[0] ? e[0] : 256, height = e[1] ? e[1] : 256;
      PutWord(&group, width);
      PutWord(&group, static_cast<WORD>(height * 2));
      PutWord(&group, 1);
      PutWord(&group, ImageBitCount(image, bytes));
      PutDword(&group, bytes + 4);
    } else {
      group.insert(group.end(), e, e + 4);
      WORD bitCount = Word(e + 6) ? Word(e + 6) : ImageBitCount(image, bytes);
      PutWord(&group, Word(e + 4) ? Word(e + 4) : 1);
      PutWord(&group, bitCount);
      PutDword(&group, bytes);
    }
    PutWord(&group, imageId);
  }
  Add(reg, module, IdKey(cursor ? 12 : 14), IdKey(id), std::move(group));
  return true;
}

}  // namespace

std::string ResourceKey(LPCSTR nameOrType) {
  if (IS_INTRESOURCE(nameOrType))
    return IdKey(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(nameOrType)));
  std::string s(nameOrType);
  if (s.size() > 1 && s[0] == '#') {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str() + 1, &end, 10);
    if (end && *end == 0 && v <= 0xFFFF) return IdKey(static_cast<WORD>(v));
  }
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const ResourceEntry* FindEntry(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) return nullptr;
  std::string n = ResourceKey(name), t = ResourceKey(type);
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (auto& e : reg.entries)
    if (e->module == module && e->type == t && e->name == n) return e.get();
  return nullptr;
}

WORD WaveResourceAt(const void* p) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  const BYTE* b = static_cast<const BYTE*>(p);
  for (auto& e : reg.entries) {
    if (e->type != "WAVE" || e->name.empty() || e->name[0] != '#' || e->data.empty()) continue;
    if (b >= e->data.data() && b < e->data.data() + e->data.size())
      return static_cast<WORD>(std::atoi(e->name.c_str() + 1));
  }
  return 0;
}

}  // namespace gdi

void RegisterResource(HMODULE module, LPCSTR type, WORD id, const void* data, size_t size) {
  if (!type) return;
  const BYTE* p = static_cast<const BYTE*>(data);
  std::vector<BYTE> bytes(p, p + (p ? size : 0));
  gdi::Registry& reg = gdi::Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  gdi::Add(reg, module, gdi::ResourceKey(type), gdi::IdKey(id), std::move(bytes));
}

bool RegisterIconFile(HMODULE module, WORD id, const void* data, size_t size) {
  return gdi::RegisterDirectoryFile(module, id, data, size, false);
}

bool RegisterCursorFile(HMODULE module, WORD id, const void* data, size_t size) {
  return gdi::RegisterDirectoryFile(module, id, data, size, true);
}

void UnregisterResources(HMODULE module) {
  gdi::Registry& reg = gdi::Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (auto it = reg.entries.begin(); it != reg.entries.end();) {
    if ((*it)->module == module) {
      reg.handles.erase(it->get());
      reg.retired.push_back(std::move(*it));
      it = reg.entries.erase(it);
    } else {
      ++it;
    }
  }
  reg.nextIconId.erase(module);
  reg.nextCursorId.erase(module);
}

}  // namespace vdesk

using namespace vdesk;
using namespace vdesk::gdi;

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  if (ShouldFail(Fault::FindResource)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const ResourceEntry* e = FindEntry(hModule, lpName, lpType);
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e));
}

namespace {

const ResourceEntry* Live(HRSRC h) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.handles.count(h) ? reinterpret_cast<const ResourceEntry*>(h) : nullptr;
}

}  // namespace

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  (void)hModule;
  const ResourceEntry* e = Live(hResInfo);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // As on Win32 the "handle" is the address of the data in the image.
  return const_cast<BYTE*>(e->data.data());
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  (void)hModule;
  const ResourceEntry* e = Live(hResInfo);
  return e ? static_cast<DWORD>(e->data.size()) : 0;
}

BOOL WINAPI FreeResource(HGLOBAL hResData) {
  (void)hResData;
  return FALSE;
}
