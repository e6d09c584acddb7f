// Observation: what the library did with timers, windows, the foreground,
// hooks, posted messages and attached input.
#include "platform/host/world/world_state.h"

namespace vdesk {

using namespace detail;

// Answers questions about the shared World with copies and counts taken under the world lock, so a
// result stays as it was while the world moves on. Timers and the two live counts read the present
// state. The other queries hand out stored records, such as posts and hooks, or the current
// foreground window.
std::vector<TimerRecord> Timers(HWND hwnd) {
  WorldLock lock;
  std::vector<TimerRecord> result;
  for (const Timer& timer : TheWorld().timers) {
    // A null hwnd switches the filter off; it does not select the timers that have no window.
    if (hwnd != nullptr && timer.hwnd != hwnd) continue;
    // The 64-bit due time is cut to the 32 bits a tick count shows: 0x100000010 is reported as
    // 0x10.
    result.push_back(TimerRecord{timer.hwnd, timer.id, timer.elapse, Low(timer.due)});
  }
  return result;
}

// Searches the copy that Timers made. With a null hwnd the first timer with this id matches,
// whichever window has it, and *out stays untouched when there is none.
bool HasTimer(HWND hwnd, UINT_PTR id, TimerRecord* out) {
  for (const TimerRecord& timer : Timers(hwnd)) {
    if (timer.id != id) continue;
    if (out != nullptr) *out = timer;
    return true;
  }
  return false;
}

std::vector<WindowRecord> CreatedWindows() {
  WorldLock lock;
  return TheWorld().created;
}

bool FindWindowRecord(HWND hwnd, WindowRecord* out) {
  WorldLock lock;
  for (const WindowRecord& rec : TheWorld().created) {
    if (rec.hwnd != hwnd) continue;
    if (out != nullptr) *out = rec;
    return true;
  }
  return false;
}

std::vector<HWND> ForegroundRequests() {
  WorldLock lock;
  return TheWorld().foregroundRequests;
}

HWND Foreground() {
  WorldLock lock;
  return TheWorld().foreground;
}

std::vector<HookRecord> Hooks() {
  WorldLock lock;
  return TheWorld().hookRecords;
}

// Counts entries of World::hooks over all threads, not the records that Hooks returns.
int LiveHookCount(int idHook) {
  WorldLock lock;
  int count = 0;
  for (const Hook& hook : TheWorld().hooks)
    if (hook.idHook == idHook) ++count;
  return count;
}

std::vector<PostRecord> PostedMessages() {
  WorldLock lock;
  return TheWorld().posts;
}

std::vector<AttachRecord> AttachCalls() {
  WorldLock lock;
  return TheWorld().attaches;
}

// Adds up the attachment lists: one thread attached to two others counts as 2.
int LiveAttachCount() {
  WorldLock lock;
  int count = 0;
  for (const auto& entry : TheWorld().threads)
    count += static_cast<int>(entry.second.attachedTo.size());
  return count;
}

}  // namespace vdesk
