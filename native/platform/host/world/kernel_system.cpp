// kernel32: the virtual tick count, thread ids, the process heap, modules
// and the version queries.
#include "platform/host/world/world_state.h"

#include "platform/host/control/vd_fault.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

using namespace vdesk;
using namespace vdesk::detail;

namespace {

// The functions below hand these values out as handles and compare against them, but never
// dereference them.
const uintptr_t EXE_MODULE = 0x00400000;
const uintptr_t LIBRARY_MODULE = 0x10000000;
const uintptr_t USER32_MODULE = 0x77D40000;
const uintptr_t KERNEL32_MODULE = 0x7C800000;
const uintptr_t COMCTL32_MODULE = 0x773D0000;
const uintptr_t PROCESS_HEAP = 0x00140000;

HMODULE ModuleHandle(uintptr_t value) { return reinterpret_cast<HMODULE>(value); }

// Through void(*)(), the generic function type, as GetProcAddress's users do.
template <typename F>
FARPROC AsFarProc(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// GetCurrentThreadId and CreateThread both draw from this counter, so threads started elsewhere
// and threads started here cannot get the same id.
std::atomic<DWORD> nextThreadId{FIRST_REAL_THREAD_ID};
// Zero means that no id has been given to this thread yet.
thread_local DWORD threadId = 0;

const uintptr_t FIRST_THREAD_HANDLE = 0x00D00000;
std::atomic<uintptr_t> nextThreadHandle{FIRST_THREAD_HANDLE};
uintptr_t NewThreadHandle() { return nextThreadHandle.fetch_add(4); }

// Live heap blocks, so that a double or foreign free fails instead of
// corrupting memory, and tests can see what the library still holds.
std::mutex heapMutex;
std::unordered_map<void*, SIZE_T>& HeapBlocks() {
  // The map is allocated once and never destroyed, so a HeapFree that runs during static
  // destruction still finds it. Access needs heapMutex.
  static std::unordered_map<void*, SIZE_T>* blocks = new std::unordered_map<void*, SIZE_T>();
  return *blocks;
}

// The part of a module name after the last path separator, without ".dll".
bool NameIs(LPCSTR name, const char* module) {
  const char* base = name;
  for (const char* p = name; *p != 0; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  size_t length = strlen(module);
  // The prefix is compared without regard to case, then the rest must be empty or ".dll".
  // "C:\Windows\COMCTL32.DLL" matches "comctl32", while "comctl32x" does not.
  if (strncasecmp(base, module, length) != 0) return false;
  return base[length] == 0 || strcasecmp(base + length, ".dll") == 0;
}

// GetProcAddress hands this out as DllGetVersion. The version is read from the World at the time
// of the call, so a pointer fetched earlier still reports later changes.
HRESULT CALLBACK ComctlDllGetVersion(DLLVERSIONINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(DLLVERSIONINFO))
    return static_cast<HRESULT>(0x80070057);
  WorldLock lock;
  World& w = TheWorld();
  info->dwMajorVersion = w.comctlMajor;
  info->dwMinorVersion = w.comctlMinor;
  info->dwBuildNumber = w.comctlBuild;
  info->dwPlatformID = DLLVER_PLATFORM_WINDOWS;
  return S_OK;
}

// Reads shared World state, so callers hold the WorldLock.
bool ComctlLoaded() { return TheWorld().comctlRefs > 0; }

}  // namespace

// ---- Time and threads ----

DWORD WINAPI GetTickCount(void) {
  WorldLock lock;
  return Low(Now64());
}

DWORD WINAPI GetCurrentThreadId(void) {
  // A thread not started by CreateThread gets its id on its first call here and keeps it from then
  // on.
  if (threadId == 0) threadId = nextThreadId.fetch_add(4);
  return threadId;
}

DWORD WINAPI GetCurrentProcessId(void) { return OUR_PROCESS_ID; }

// This waits in real time, without taking the WorldLock or touching the World.
void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

namespace {

// Process handles: a range of their own, the process id inside.
const uintptr_t PROCESS_HANDLE_BASE = 0x50000000;

DWORD ProcessOfHandle(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value <= PROCESS_HANDLE_BASE || value - PROCESS_HANDLE_BASE < APP_PROCESS_BASE) return 0;
  return static_cast<DWORD>(value - PROCESS_HANDLE_BASE);
}

}  // namespace

namespace {

// A thread handle: CreateThread's thread, joined by the first wait that
// sees it end or detached by CloseHandle.
struct ThreadObject {
  // Destroying a joinable std::thread ends the process, so this must be joined or detached before
  // the last reference to the object goes away.
  std::thread thread;
  DWORD id = 0;
  std::mutex mutex;
  std::condition_variable ended;
  // Guarded by mutex and announced through ended. It is set once and never reset, so later waits
  // return at once.
  bool done = false;
};

std::atomic<int> runningThreads{0};
std::mutex threadHandleMutex;
std::unordered_map<HANDLE, std::shared_ptr<ThreadObject>>& ThreadHandles() {
  // Never destroyed, because a handle still open at exit may hold a joinable std::thread, whose
  // destructor would call std::terminate.
  static auto* handles = new std::unordered_map<HANDLE, std::shared_ptr<ThreadObject>>();
  return *handles;
}

// Returns a shared reference, so the object outlives a CloseHandle that another thread makes while
// the caller is still using it.
std::shared_ptr<ThreadObject> FindThreadObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(threadHandleMutex);
  auto it = ThreadHandles().find(handle);
  return it == ThreadHandles().end() ? nullptr : it->second;
}

}  // namespace

HANDLE WINAPI CreateThread(LPVOID lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  (void)lpThreadAttributes;
  (void)dwStackSize;
  // No creation flags are supported, so a request for a suspended thread is refused instead of
  // being started at once.
  if (lpStartAddress == nullptr || dwCreationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (ShouldFail(Fault::CreateThread)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->id = nextThreadId.fetch_add(4);
  {
    WorldLock lock;
    // The World entry is made before the thread starts, so the creator is already recorded when
    // the start routine first runs.
    ThreadOf(object->id).creator = GetCurrentThreadId();
  }
  DWORD id = object->id;
  // Counted before the start; otherwise a short thread could decrement first and the count would
  // briefly be negative.
  ++runningThreads;
  // The lambda holds its own reference to the object, so the thread can still signal its end after
  // CloseHandle has dropped the one in the handle map.
  object->thread = std::thread([object, lpStartAddress, lpParameter, id] {
    // This must precede the start routine, so that GetCurrentThreadId inside it returns the id
    // given to the creator instead of drawing a new one.
    threadId = id;
    lpStartAddress(lpParameter);
    {
      // The World cleanup and the count come before done is set. Whoever returns from a successful
      // wait therefore finds the creator cleared, the loop left and the thread no longer counted.
      WorldLock lock;
      auto it = TheWorld().threads.find(id);
      if (it != TheWorld().threads.end()) it->second.creator = 0;
      LeaveLoop(id);
    }
    --runningThreads;
    std::lock_guard<std::mutex> lock(object->mutex);
    // Changed under the mutex, so a waiter cannot miss the signal between testing done and going
    // to sleep.
    object->done = true;
    object->ended.notify_all();
  });
  HANDLE handle = reinterpret_cast<HANDLE>(NewThreadHandle());
  {
    std::lock_guard<std::mutex> lock(threadHandleMutex);
    // The handle is published after object->thread has been assigned, so a wait or close through
    // it never meets a half-built object.
    ThreadHandles()[handle] = object;
  }
  if (lpThreadId != nullptr) *lpThreadId = id;
  return handle;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  std::shared_ptr<ThreadObject> object = FindThreadObject(hHandle);
  // Two kinds of wait are supported, a poll with 0 and an unlimited wait with INFINITE. Other
  // timeouts fail as invalid parameters.
  if (object == nullptr || (dwMilliseconds != 0 && dwMilliseconds != INFINITE)) {
    SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> lock(object->mutex);
  if (dwMilliseconds == 0 && !object->done) return WAIT_TIMEOUT;
  object->ended.wait(lock, [&] { return object->done; });
  // Joining with the mutex held cannot deadlock: done is visible here only once the ending thread
  // has released the mutex, and it does not take it again. The lock also makes concurrent waiters
  // take turns, so one joins and the rest find the thread no longer joinable.
  if (object->thread.joinable()) object->thread.join();
  return WAIT_OBJECT_0;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (ProcessOfHandle(hObject) != 0) return TRUE;
  std::shared_ptr<ThreadObject> object;
  {
    std::lock_guard<std::mutex> lock(threadHandleMutex);
    auto it = ThreadHandles().find(hObject);
    if (it == ThreadHandles().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = it->second;
    ThreadHandles().erase(it);
  }
  std::lock_guard<std::mutex> lock(object->mutex);
  if (object->thread.joinable()) object->thread.detach();
  return TRUE;
}

int vdesk::RunningThreads() { return runningThreads; }

// ---- Heap ----

HANDLE WINAPI GetProcessHeap(void) { return reinterpret_cast<HANDLE>(PROCESS_HEAP); }

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  // Both failures return null without setting the last error.
  if (hHeap != GetProcessHeap() || ShouldFail(Fault::HeapAlloc)) return nullptr;
  // A request for zero bytes still allocates one, so success is never confused with a null result.
  // The table records the requested size, 0.
  SIZE_T size = dwBytes == 0 ? 1 : dwBytes;
  void* block = (dwFlags & HEAP_ZERO_MEMORY) != 0 ? calloc(1, size) : malloc(size);
  if (block == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(heapMutex);
  HeapBlocks()[block] = dwBytes;
  return block;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (lpMem == nullptr) return TRUE;
  if (hHeap != GetProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(heapMutex);
    // The entry is erased before free. In the opposite order another thread could be given the
    // same address by malloc and have its new entry erased here.
    if (HeapBlocks().erase(lpMem) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  free(lpMem);
  return TRUE;
}

// ---- Modules ----

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName == nullptr) return ModuleHandle(EXE_MODULE);
  if (NameIs(lpModuleName, "user32")) return ModuleHandle(USER32_MODULE);
  if (NameIs(lpModuleName, "kernel32")) return ModuleHandle(KERNEL32_MODULE);
  // The second name is needed because NameIs strips only ".dll", not a "lib" prefix or ".so".
  if (NameIs(lpModuleName, "Capture") || NameIs(lpModuleName, "libCapture.so"))
    return ModuleHandle(LIBRARY_MODULE);
  WorldLock lock;
  // Found only while at least one LoadLibraryA reference is open. Looking it up adds no reference.
  if (NameIs(lpModuleName, "comctl32") && ComctlLoaded()) return ModuleHandle(COMCTL32_MODULE);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (phModule == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Every address the library hands in is its own.
  *phModule = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0
                  ? ModuleHandle(LIBRARY_MODULE)
                  : GetModuleHandleA(lpModuleName);
  return *phModule != nullptr;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  if (dwProcessId <= APP_PROCESS_BASE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(PROCESS_HANDLE_BASE + dwProcessId);
}

BOOL WINAPI QueryFullProcessImageNameA(HANDLE hProcess, DWORD, LPSTR lpExeName, LPDWORD lpdwSize) {
  DWORD process = ProcessOfHandle(hProcess);
  if (process == 0 || lpExeName == nullptr || lpdwSize == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::string path;
  {
    WorldLock lock;
    auto it = TheWorld().threads.find(process - APP_PROCESS_BASE);
    if (it == TheWorld().threads.end() || it->second.executable.empty()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    path = "C:\\Programs\\" + it->second.executable;
  }
  if (path.size() + 1 > *lpdwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(lpExeName, path.c_str(), path.size() + 1);
  *lpdwSize = static_cast<DWORD>(path.size());
  return TRUE;
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (NameIs(lpLibFileName, "comctl32")) {
    if (ShouldFail(Fault::LoadComctl32)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    WorldLock lock;
    // Each successful load needs its own FreeLibrary. The user32 and kernel32 handles below are
    // not counted.
    ++TheWorld().comctlRefs;
    return ModuleHandle(COMCTL32_MODULE);
  }
  if (NameIs(lpLibFileName, "user32")) return ModuleHandle(USER32_MODULE);
  if (NameIs(lpLibFileName, "kernel32")) return ModuleHandle(KERNEL32_MODULE);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  uintptr_t value = reinterpret_cast<uintptr_t>(hLibModule);
  if (value == COMCTL32_MODULE) {
    WorldLock lock;
    World& w = TheWorld();
    // Refusing here keeps surplus calls from driving the count below zero.
    if (w.comctlRefs == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    --w.comctlRefs;
    return TRUE;
  }
  if (value == USER32_MODULE || value == KERNEL32_MODULE) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  uintptr_t module = reinterpret_cast<uintptr_t>(hModule);
  // An ordinal is a small number in a pointer's place, so it must be turned away before strcmp
  // would read through it.
  if (lpProcName == nullptr || IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (module == USER32_MODULE) {
    // The fault is asked about only once the name matches, so other lookups do not consult it.
    // When it fires, control falls through to ERROR_PROC_NOT_FOUND, as for a function that does
    // not exist.
    if (strcmp(lpProcName, "GetAccCursorInfo") == 0 && !ShouldFail(Fault::GetAccCursorInfo))
      return AsFarProc(&AccCursorInfo);
    if (strcmp(lpProcName, "GetCursorInfo") == 0) return AsFarProc(&GetCursorInfo);
  } else if (module == COMCTL32_MODULE) {
    WorldLock lock;
    // A comctl32 handle kept after the last FreeLibrary finds no functions.
    if (ComctlLoaded() && strcmp(lpProcName, "DllGetVersion") == 0 &&
        !ShouldFail(Fault::DllGetVersion))
      return AsFarProc(&ComctlDllGetVersion);
  } else if (module != EXE_MODULE && module != LIBRARY_MODULE && module != KERNEL32_MODULE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// ---- Versions ----

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (lpVersionInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  // The size set by the caller selects the structure. Any size other than these two is refused
  // before a field is written.
  bool extended = size == sizeof(OSVERSIONINFOEXA);
  if (!extended && size != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The two sizes have separate faults, so the extended query can fail while a retry with the
  // plain structure succeeds.
  if (ShouldFail(extended ? Fault::GetVersionEx : Fault::GetVersionExPlain)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WorldLock lock;
  World& w = TheWorld();
  lpVersionInformation->dwMajorVersion = w.osMajor;
  lpVersionInformation->dwMinorVersion = w.osMinor;
  lpVersionInformation->dwBuildNumber = w.osBuild;
  lpVersionInformation->dwPlatformId = w.osPlatform;
  lstrcpynA(lpVersionInformation->szCSDVersion, w.osCsd.c_str(),
            sizeof(lpVersionInformation->szCSDVersion));
  if (extended) {
    OSVERSIONINFOEXA* ex = reinterpret_cast<OSVERSIONINFOEXA*>(lpVersionInformation);
    int servicePack = 0;
    // The prefix is 13 characters long, so "Service Pack 3" leaves "3" and gives 3. Text without
    // this prefix reports service pack 0.
    if (strncmp(w.osCsd.c_str(), "Service Pack ", 13) == 0)
      servicePack = atoi(w.osCsd.c_str() + 13);
    ex->wServicePackMajor = static_cast<WORD>(servicePack);
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS: a workstation
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

namespace vdesk {

HMODULE LibraryModule() { return ModuleHandle(LIBRARY_MODULE); }

size_t HeapBlockCount() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return HeapBlocks().size();
}

int LoadedComctlCount() {
  WorldLock lock;
  return TheWorld().comctlRefs;
}

}  // namespace vdesk
