// The world itself: its lock, its reset and the system versions it reports.
#include "platform/host/world/world_state.h"

#include "platform/host/control/vd_fault.h"

namespace vdesk {
namespace detail {

namespace {

// How many times this thread holds the recursive mutex through WorldLock. Unlocked and FullRelease
// need the number to let go of it completely.
thread_local int lockDepth = 0;

}  // namespace

World& TheWorld() {
  // Built on first use and never deleted, so the reference stays valid for the life of the
  // process.
  static World* world = [] {
    World* w = new World();
    ResetClock(*w);
    RECT screen = {0, 0, 1920, 1080};
    w->pointer = {(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    return w;
  }();
  return *world;
}

WorldLock::WorldLock() {
  TheWorld().mutex.lock();
  ++lockDepth;
}

WorldLock::~WorldLock() {
  --lockDepth;
  TheWorld().mutex.unlock();
}

// Lets other threads in while outside code runs, however deeply the caller has locked: at depth 2
// it unlocks twice, and the destructor locks twice. It must be destroyed on the thread that
// created it, because both the mutex and lockDepth belong to that thread.
Unlocked::Unlocked() : saved(lockDepth) {
  for (int i = 0; i < saved; ++i) TheWorld().mutex.unlock();
  lockDepth = 0;
}

Unlocked::~Unlocked() {
  for (int i = 0; i < saved; ++i) TheWorld().mutex.lock();
  lockDepth = saved;
}

void FullRelease::unlock() {
  // A condition wait calls unlock before it sleeps and lock after it wakes, so the depth is saved
  // anew for each sleep.
  saved = lockDepth;
  for (int i = 0; i < saved; ++i) TheWorld().mutex.unlock();
  lockDepth = 0;
}

void FullRelease::lock() {
  for (int i = 0; i < saved; ++i) TheWorld().mutex.lock();
  lockDepth = saved;
}

}  // namespace detail

using namespace detail;

// ---- World ----

void Reset() {
  {
    WorldLock lock;
    World& w = TheWorld();
    w.windows.clear();
    w.zOrder.clear();
    w.foreground = nullptr;
    w.created.clear();
    // A creator waiting in HandOver finds its follower's entry gone after this and gives up, once
    // the wake-up at the end of Reset reaches it.
    w.threads.clear();
    w.timers.clear();
    w.hooks.clear();
    w.hookRecords.clear();
    w.schedule.clear();
    ClearInputState();
    w.cursorShowing = true;
    w.inputLog.clear();
    w.foregroundRequests.clear();
    w.posts.clear();
    w.attaches.clear();
    w.osPlatform = VER_PLATFORM_WIN32_NT;
    w.osMajor = 5;
    w.osMinor = 1;
    w.osBuild = 2600;
    w.osCsd = "Service Pack 2";
    w.comctlMajor = 6;
    w.comctlMinor = 0;
    w.comctlBuild = 2600;
    w.comctlRefs = 0;
    ResetClock(w);
    ClearFaults();
  }
  // The screen decides where the pointer starts, so the gdi half goes first.
  ResetGdiHalf();
  {
    WorldLock lock;
    RECT screen = PrimaryScreenRect();
    TheWorld().pointer = {(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
  }
  TheWorld().wake.notify_all();
}

// ---- Versions ----

void SetOsVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build, const char* csdVersion) {
  WorldLock lock;
  World& w = TheWorld();
  w.osPlatform = platformId;
  w.osMajor = major;
  w.osMinor = minor;
  w.osBuild = build;
  // A null text is stored as an empty one.
  w.osCsd = csdVersion != nullptr ? csdVersion : "";
}

void SetComctlVersion(DWORD major, DWORD minor, DWORD build) {
  WorldLock lock;
  World& w = TheWorld();
  w.comctlMajor = major;
  w.comctlMinor = minor;
  w.comctlBuild = build;
}

}  // namespace vdesk
