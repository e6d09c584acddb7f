// The virtual clock: the time the world runs on, its safety limits, and the
// control API that sets and moves it.
#include "platform/host/world/world_state.h"

#include <stdio.h>

namespace vdesk {
namespace detail {

namespace {

const DWORD DEFAULT_START_TIME = 100000;
// Six hours: 6 * 60 * 60 * 1000 = 21,600,000 ms, counted from limitStart and not from zero.
const DWORD DEFAULT_MAX_TIME = 6u * 60u * 60u * 1000u;
const DWORD DEFAULT_MAX_IDLE_WAIT = 20000;

// Shifts everything pending by the same amount as the clock.
void Rebase(World& w, Time64 from, Time64 to) {
  // With from 100000 and to 200000, an item due at 105000 moves to 205000 and is still 5000 ms
  // away. The equal shift also keeps the schedule sorted.
  for (ScheduledItem& item : w.schedule) item.due = item.due - from + to;
  for (Timer& timer : w.timers) timer.due = timer.due - from + to;
}

}  // namespace

// Takes the world as a parameter because TheWorld calls this while it is still building the object
// and must not be re-entered.
void ResetClock(World& w) {
  w.mode = TimeMode::RealTime;
  w.virtualNow = DEFAULT_START_TIME;
  w.realBase = std::chrono::steady_clock::now();
  w.limitStart = w.virtualNow;
  w.maxTime = DEFAULT_MAX_TIME;
  w.maxIdleWait = DEFAULT_MAX_IDLE_WAIT;
  w.limitReached = false;
}

// ---- Clock ----

Time64 Now64() {
  World& w = TheWorld();
  // In Auto mode virtualNow is the whole time; otherwise it is a base, and the real time since
  // realBase is added to it.
  if (w.mode == TimeMode::Auto) return w.virtualNow;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - w.realBase);
  return w.virtualNow + static_cast<Time64>(elapsed.count());
}

Time64 FromTick(DWORD t) {
  Time64 now = Now64();
  // The unsigned difference survives a tick wrap: from 0xFFFFFF00 to 0x100 is 0x200, so 512 ms
  // ahead. A difference of 0x80000000 or more counts as past and becomes due at once.
  DWORD ahead = t - Low(now);
  return ahead < 0x80000000u ? now + ahead : now;
}

void StopForLimit(const char* why) {
  World& w = TheWorld();
  if (!w.limitReached) {
    fprintf(stderr, "vdesk: %s at virtual time %u; the message loop is stopped\n", why,
            Low(Now64()));
    fflush(stderr);
  }
  w.limitReached = true;
}

bool AdvanceTo(Time64 t) {
  World& w = TheWorld();
  // Landing exactly on the limit is allowed; beyond it the clock stays where it was and the caller
  // gets false.
  if (t > w.limitStart + w.maxTime) {
    char why[96];
    snprintf(why, sizeof why, "virtual time limit of %u ms reached", w.maxTime);
    StopForLimit(why);
    return false;
  }
  if (t > w.virtualNow) w.virtualNow = t;
  return true;
}

}  // namespace detail

using namespace detail;

// ---- Virtual time ----

void SetTime(DWORD now) {
  WorldLock lock;
  World& w = TheWorld();
  Time64 from = Now64();
  // Keeps the upper 32 bits and replaces the tick part, so a smaller tick moves the clock back.
  Time64 to = (from & ~static_cast<Time64>(0xFFFFFFFFu)) + now;
  Rebase(w, from, to);
  w.virtualNow = to;
  w.realBase = std::chrono::steady_clock::now();
  w.limitStart = to;
  w.limitReached = false;
  w.wake.notify_all();
}

DWORD Now() {
  WorldLock lock;
  return Low(Now64());
}

void SetTimeMode(TimeMode mode) {
  WorldLock lock;
  World& w = TheWorld();
  // Read before the mode changes, since Now64 depends on the mode; the new mode then goes on from
  // the same instant.
  Time64 now = Now64();
  w.mode = mode;
  w.virtualNow = now;
  w.realBase = std::chrono::steady_clock::now();
  w.wake.notify_all();
}

TimeMode GetTimeMode() {
  WorldLock lock;
  return TheWorld().mode;
}

void Advance(DWORD ms) {
  WorldLock lock;
  TheWorld().virtualNow += ms;
  TheWorld().wake.notify_all();
}

void SetMaxTime(DWORD ms) {
  WorldLock lock;
  TheWorld().maxTime = ms;
}

void SetMaxIdleWait(DWORD ms) {
  WorldLock lock;
  TheWorld().maxIdleWait = ms;
}

bool LimitReached() {
  WorldLock lock;
  return TheWorld().limitReached;
}

}  // namespace vdesk
