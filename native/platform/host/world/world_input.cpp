// Scripted input and actions on virtual time, their delivery through the
// low-level hooks, and the key and button state that follows them.
#include "platform/host/world/world_state.h"

#include <stdio.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace vdesk {
namespace detail {

namespace {

// The hook chain being called on this thread, for CallNextHookEx.
struct HookCall {
  // A copy of the matching hooks, so that installing or removing hooks while a procedure runs
  // unlocked cannot disturb the walk.
  std::vector<Hook> chain;  // newest first, as the system calls them
  // Position of the procedure now running; CallNextHook goes on from the one after it.
  size_t index = 0;
  int called = 0;
};
// Saved and restored around each procedure, so a procedure that causes another hook call on the
// same thread gets its own chain back afterwards.
thread_local HookCall* currentHookCall = nullptr;

bool IsDown(BYTE vk) { return (TheWorld().keys[vk] & 0x80) != 0; }

// Bit 0x80: down; bit 0x01: toggled on every press.
void SetKey(BYTE vk, bool down) {
  BYTE& state = TheWorld().keys[vk];
  // The toggle bit flips only when the key was up, so auto-repeat does not flip it. From 0x00 a
  // press gives 0x81, a repeat leaves 0x81, the release gives 0x01 and the next press 0x80.
  if (down && (state & 0x80) == 0) state ^= 0x01;
  state = down ? (state | 0x80) : (state & ~0x80);
}

void ApplyKey(DWORD vk, bool down) {
  // The key table is indexed by a byte, so larger codes change no state.
  if (vk > 0xFF) return;
  SetKey(static_cast<BYTE>(vk), down);
  // The generic code is down while either side is.
  struct Pair {
    BYTE left, right, generic;
  };
  static const Pair PAIRS[] = {
      {VK_LSHIFT, VK_RSHIFT, VK_SHIFT},
      {VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
      {VK_LMENU, VK_RMENU, VK_MENU},
  };
  // Works from the sides just updated: with both Shift keys held, releasing the left one leaves
  // VK_SHIFT down because the right one still is.
  for (const Pair& pair : PAIRS)
    if (vk == pair.left || vk == pair.right)
      SetKey(pair.generic, IsDown(pair.left) || IsDown(pair.right));
}

void ApplyButton(UINT message, DWORD mouseData, bool* known) {
  *known = true;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN: SetKey(VK_LBUTTON, true); break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: SetKey(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_NCRBUTTONDOWN: SetKey(VK_RBUTTON, true); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: SetKey(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN:
    case WM_NCMBUTTONDOWN: SetKey(VK_MBUTTON, true); break;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP: SetKey(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN:
    case WM_NCXBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_NCXBUTTONUP: {
      bool down = message == WM_XBUTTONDOWN || message == WM_NCXBUTTONDOWN;
      // Both X buttons share their messages; the high word of mouseData tells them apart, and a
      // value other than XBUTTON2 counts as the first.
      SetKey(HIWORD(mouseData) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, down);
      break;
    }
    default: *known = false;
  }
}

// Keys whose scan code carries the extended prefix (E0).
bool IsExtended(DWORD vk) {
  switch (vk) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NUMLOCK:
    case VK_DIVIDE:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_SNAPSHOT: return true;
    default: return false;
  }
}

// Scan codes (set 1) of a US keyboard, for what a hook reads in scanCode.
DWORD ScanCodeOf(DWORD vk) {
  static const char* const LETTERS =
      "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31"
      "\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";
  if (vk >= 'A' && vk <= 'Z') return static_cast<unsigned char>(LETTERS[vk - 'A']);
  if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
  // Zero comes first among the digit key codes but last among the scan codes, after 0x0A for '9',
  // so it needs its own line.
  if (vk == '0') return 0x0B;
  // The codes for F1 to F10 are consecutive: F10 gives 0x3B + 9 = 0x44. F11 and F12 lie elsewhere
  // and are in the table.
  if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
  struct Code {
    DWORD vk, scan;
  };
  static const Code CODES[] = {
      {VK_ESCAPE, 0x01},     {VK_BACK, 0x0E},      {VK_TAB, 0x0F},      {VK_RETURN, 0x1C},
      {VK_LCONTROL, 0x1D},   {VK_RCONTROL, 0x1D},  {VK_LSHIFT, 0x2A},   {VK_RSHIFT, 0x36},
      {VK_LMENU, 0x38},      {VK_RMENU, 0x38},     {VK_SPACE, 0x39},    {VK_CAPITAL, 0x3A},
      {VK_F11, 0x57},        {VK_F12, 0x58},       {VK_NUMLOCK, 0x45},  {VK_SCROLL, 0x46},
      {VK_HOME, 0x47},       {VK_UP, 0x48},        {VK_PRIOR, 0x49},    {VK_LEFT, 0x4B},
      {VK_RIGHT, 0x4D},      {VK_END, 0x4F},       {VK_DOWN, 0x50},     {VK_NEXT, 0x51},
      {VK_INSERT, 0x52},     {VK_DELETE, 0x53},    {VK_LWIN, 0x5B},     {VK_RWIN, 0x5C},
      {VK_APPS, 0x5D},       {VK_OEM_MINUS, 0x0C}, {VK_OEM_PLUS, 0x0D}, {VK_OEM_COMMA, 0x33},
      {VK_OEM_PERIOD, 0x34}, {VK_OEM_2, 0x35},     {VK_OEM_1, 0x27},    {VK_OEM_7, 0x28},
      {VK_OEM_3, 0x29},      {VK_OEM_5, 0x2B},     {VK_OEM_4, 0x1A},    {VK_OEM_6, 0x1B},
      {VK_SNAPSHOT, 0x37},
  };
  for (const Code& code : CODES)
    if (code.vk == vk) return code.scan;
  // A key without an entry is reported with scan code 0; a script can supply its own through
  // KeyEvent.
  return 0;
}

// A low-level hook sees which side a modifier is on, never the generic code.
DWORD SidedVk(DWORD vk) {
  switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return vk;
  }
}

// The last matching entry in the list is the newest hook and is called first. The pointer leads
// into the hooks vector, so it must not be used after the list may have changed or the lock was
// released.
const Hook* ChainHead(int idHook) {
  const std::vector<Hook>& hooks = TheWorld().hooks;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->idHook == idHook) return &*it;
  return nullptr;
}

// Anything that is not a key is taken for mouse input, so callers must deal with actions first.
const Hook* HeadFor(const ScheduledItem& item) {
  return ChainHead(item.kind == ItemKind::Key ? WH_KEYBOARD_LL : WH_MOUSE_LL);
}

// A follower of `creator` that waits in its message loop for what it is handed.
bool ReadyFollowerOf(DWORD threadId, DWORD creator) {
  const std::map<DWORD, ThreadState>& threads = TheWorld().threads;
  auto it = threads.find(threadId);
  return it != threads.end() && creator != 0 && it->second.creator == creator && it->second.inLoop;
}

// Decides whether this thread may take an item off the schedule. A follower may not, as it gets
// its input through HandOver. Input goes to the thread that owns the newest hook, or to that
// thread's creator if the owner is ready in its loop; without a hook, or for an action, any thread
// that is not a follower will do.
bool CanHandle(const ScheduledItem& item, DWORD threadId) {
  if (IsFollower(threadId)) return false;
  if (item.kind == ItemKind::Action) return true;
  const Hook* head = HeadFor(item);
  return head == nullptr || head->threadId == threadId || ReadyFollowerOf(head->threadId, threadId);
}

bool HookIsLive(HHOOK handle) {
  for (const Hook& hook : TheWorld().hooks)
    if (hook.handle == handle) return true;
  return false;
}

// Calls chain[index] and on, skipping hooks removed meanwhile; 0 at the end.
LRESULT CallFrom(HookCall& call, size_t index, WPARAM wParam, LPARAM lParam) {
  while (index < call.chain.size() && !HookIsLive(call.chain[index].handle)) ++index;
  if (index >= call.chain.size()) return 0;
  // Must be set before the call, because CallNextHook reads it to find where the chain goes on.
  call.index = index;
  HOOKPROC proc = call.chain[index].proc;
  HookCall* outer = currentHookCall;
  currentHookCall = &call;
  ++call.called;
  LRESULT result;
  {
    // The procedure runs without the world lock, so other threads can work meanwhile. The world
    // may have changed when it returns, and pointers into it from before the call may be stale.
    Unlocked unlocked;
    result = proc(HC_ACTION, wParam, lParam);
  }
  currentHookCall = outer;
  return result;
}

// True when a hook swallowed the event; `called` counts the procedures run.
bool CallChain(int idHook, WPARAM message, LPARAM data, int* called) {
  HookCall call;
  const std::vector<Hook>& hooks = TheWorld().hooks;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->idHook == idHook) call.chain.push_back(*it);
  // Starts the newest hook only; older ones run if it calls CallNextHookEx. The newest hook's own
  // return value therefore decides, and nonzero swallows the event.
  bool swallowed = CallFrom(call, 0, message, data) != 0;
  *called = call.called;
  return swallowed;
}

// The focus window of the thread that owns the foreground window, or the foreground window itself
// if that thread has no live focus. Null when there is no live foreground window.
HWND KeyboardTarget() {
  World& w = TheWorld();
  Window* fg = FindLive(w.foreground);
  if (fg == nullptr) return nullptr;
  auto thread = w.threads.find(fg->threadId);
  if (thread != w.threads.end() && FindLive(thread->second.focus) != nullptr)
    return thread->second.focus;
  return w.foreground;
}

void DeliverKey(ScheduledItem& item) {
  World& w = TheWorld();
  KBDLLHOOKSTRUCT ks = item.key;
  bool up = (ks.flags & LLKHF_UP) != 0;
  bool altKey = ks.vkCode == VK_LMENU || ks.vkCode == VK_RMENU;
  // Read before this event is applied, so an Alt key's own press is not in it yet; altKey covers
  // that case.
  bool alt = IsDown(VK_MENU), ctrl = IsDown(VK_CONTROL);
  UINT message = item.message;
  if (item.autoMessage) {
    // Pressing left Alt alone gives WM_SYSKEYDOWN, and so does a letter while Alt is held. With
    // Control down as well the message is a plain WM_KEYDOWN.
    bool sys = (alt || altKey || ks.vkCode == VK_F10) && !ctrl;
    message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  }
  if (item.autoFlags) {
    if (IsExtended(ks.vkCode)) ks.flags |= LLKHF_EXTENDED;
    // For an Alt key the flag is set on the press and left out on the release; for other keys it
    // follows whether Alt is held.
    if (up ? (alt && !altKey) : (alt || altKey)) ks.flags |= LLKHF_ALTDOWN;
  }
  // The time the item was due, even if the thread got to it later.
  ks.time = Low(item.due);
  InputRecord rec;
  bool swallowed =
      CallChain(WH_KEYBOARD_LL, message, reinterpret_cast<LPARAM>(&ks), &rec.hookCalls);
  rec.time = ks.time;
  rec.keyboard = true;
  rec.message = message;
  rec.vkCode = ks.vkCode;
  rec.scanCode = ks.scanCode;
  rec.flags = ks.flags;
  rec.pt = w.pointer;
  rec.swallowed = swallowed;
  // The state changes after the hooks have run, so a procedure that asks for key states sees those
  // from before this event. A swallowed key changes nothing and has no target.
  if (!swallowed) {
    ApplyKey(ks.vkCode, !up);
    rec.target = KeyboardTarget();
  }
  // Once the log is full, further events are still delivered but no longer recorded.
  if (w.inputLog.size() < LOG_LIMIT) w.inputLog.push_back(rec);
}

void DeliverMouse(ScheduledItem& item) {
  World& w = TheWorld();
  MSLLHOOKSTRUCT ms = item.mouse;
  ms.time = Low(item.due);
  // A press happens where the pointer already is; a move is seen by the
  // hooks before the pointer goes there, and a swallowed one never does.
  if (item.message != WM_MOUSEMOVE) w.pointer = ms.pt;
  InputRecord rec;
  bool swallowed =
      CallChain(WH_MOUSE_LL, item.message, reinterpret_cast<LPARAM>(&ms), &rec.hookCalls);
  rec.time = ms.time;
  rec.message = item.message;
  rec.flags = ms.flags;
  rec.pt = ms.pt;
  rec.mouseData = ms.mouseData;
  rec.swallowed = swallowed;
  if (!swallowed) {
    // For a move this is where the pointer really goes there; it has to come before the next
    // event's hooks and target lookup.
    w.pointer = ms.pt;
    bool known;
    // Moves and wheel messages match no button and leave the state alone.
    ApplyButton(item.message, ms.mouseData, &known);
    rec.target = WindowAt(ms.pt);
  }
  if (w.inputLog.size() < LOG_LIMIT) w.inputLog.push_back(rec);
}

void RunAction(ScheduledItem& item) {
  // The action may call the control API or block, so the lock is given up. It is taken again when
  // the function ends, after an exception too.
  Unlocked unlocked;
  // An exception is reported and ends here, so a failing script step does not tear down the
  // message loop that ran it.
  try {
    item.action();
  } catch (const std::exception& e) {
    fprintf(stderr, "vdesk: a scripted action threw: %s\n", e.what());
  } catch (...) {
    fprintf(stderr, "vdesk: a scripted action threw\n");
  }
}

void Deliver(ScheduledItem& item) {
  switch (item.kind) {
    case ItemKind::Key: DeliverKey(item); break;
    case ItemKind::Mouse: DeliverMouse(item); break;
    case ItemKind::Action: RunAction(item); break;
  }
}

// The creator waits while the follower runs the item inside its own loop, so
// that the hooks run on their thread and everything stays in one order. An
// item the follower leaves its loop without running goes back to the front.
bool HandOver(DWORD follower, ScheduledItem item) {
  World& w = TheWorld();
  // Shared by both threads, so the item outlives whichever lets go first. The pointer also
  // identifies this hand-over: a different one in the slot means that this one is over.
  auto handed = std::make_shared<ScheduledItem>(std::move(item));
  ThreadState& target = ThreadOf(follower);
  target.handed = handed;
  target.handedDone = false;
  w.wake.notify_all();
  // The wait has to give up every level of the lock this thread holds, or the follower could not
  // get in to run the item.
  FullRelease release;
  for (;;) {
    // Looked up again after each wake-up, since Reset may have removed the thread's entry while
    // the lock was free.
    auto it = w.threads.find(follower);
    if (it == w.threads.end() || it->second.handed != handed) return false;
    // Tested before inLoop: a follower that ran the item and then left its loop has still done the
    // work, and the item must not run twice.
    if (it->second.handedDone) {
      it->second.handed.reset();
      return true;
    }
    if (!it->second.inLoop) {
      it->second.handed.reset();
      // Put back by hand and not through ScheduleItem, which would place it behind other items due
      // at the same time.
      w.schedule.insert(w.schedule.begin(), std::move(*handed));
      return false;
    }
    w.wake.wait(release);
  }
}

void ScheduleKey(DWORD t, DWORD vk, bool up, UINT message, DWORD scanCode, DWORD flags) {
  ScheduledItem item;
  item.kind = ItemKind::Key;
  // VK_SHIFT is stored as VK_LSHIFT, and the scan code is then looked up for that side: 0x2A.
  item.key.vkCode = SidedVk(vk);
  item.key.scanCode = scanCode != 0 ? scanCode : ScanCodeOf(item.key.vkCode);
  item.key.flags = flags | (up ? LLKHF_UP : 0);
  item.message = message;
  // With message 0 the choice waits until delivery, because it depends on whether Alt and Control
  // are down then.
  item.autoMessage = message == 0;
  item.autoFlags = true;
  WorldLock lock;
  // The tick is resolved against the clock when the call is made, under the same lock as the
  // insertion, so the clock cannot be moved in between.
  item.due = FromTick(t);
  ScheduleItem(std::move(item));
}

UINT ButtonMessage(Button button, bool down) {
  switch (button) {
    case Button::Left: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Button::Right: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case Button::Middle: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case Button::X1:
    case Button::X2: return down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
  }
  return WM_NULL;
}

// Puts the X button number in the high word, where ApplyButton looks for it: XBUTTON2 gives
// 0x00020000.
DWORD ButtonData(Button button) {
  if (button == Button::X1) return static_cast<DWORD>(XBUTTON1) << 16;
  if (button == Button::X2) return static_cast<DWORD>(XBUTTON2) << 16;
  return 0;
}

}  // namespace

// Keeps the schedule sorted by due time; the caller must hold the lock. An item goes behind those
// with the same time, so events scripted for one tick run in the order they were added. The
// wake-up lets a sleeping loop notice an earlier deadline.
void ScheduleItem(ScheduledItem item) {
  World& w = TheWorld();
  item.seq = w.nextSeq++;
  auto pos =
      std::upper_bound(w.schedule.begin(), w.schedule.end(), item.due,
                       [](Time64 due, const ScheduledItem& other) { return due < other.due; });
  w.schedule.insert(pos, std::move(item));
  w.wake.notify_all();
}

// Looks at the front item only. If that belongs to another thread, later ones wait behind it,
// which keeps a single order for all input.
bool NextItemDue(DWORD threadId, Time64* due) {
  World& w = TheWorld();
  if (w.schedule.empty() || !CanHandle(w.schedule.front(), threadId)) return false;
  *due = w.schedule.front().due;
  return true;
}

bool RunDueItem(DWORD threadId) {
  World& w = TheWorld();
  if (w.schedule.empty()) return false;
  const ScheduledItem& first = w.schedule.front();
  if (first.due > Now64() || !CanHandle(first, threadId)) return false;
  // Taken off the schedule before it runs, because hooks and actions run unlocked and may add
  // items or clear the schedule.
  ScheduledItem item = std::move(w.schedule.front());
  w.schedule.erase(w.schedule.begin());
  const Hook* head = item.kind == ItemKind::Action ? nullptr : HeadFor(item);
  if (head != nullptr && head->threadId != threadId)
    return HandOver(head->threadId, std::move(item));
  Deliver(item);
  return true;
}

bool IsFollower(DWORD threadId) {
  const std::map<DWORD, ThreadState>& threads = TheWorld().threads;
  auto it = threads.find(threadId);
  return it != threads.end() && it->second.creator != 0;
}

// The follower's side of HandOver, to be called from its message loop. False means there was
// nothing new to run.
bool RunHandedItem(DWORD threadId) {
  // Holds its own reference, since the slot may be emptied while the hooks run unlocked.
  std::shared_ptr<ScheduledItem> item = ThreadOf(threadId).handed;
  if (item == nullptr || ThreadOf(threadId).handedDone) return false;
  Deliver(*item);
  // Fetched again because the thread table may have changed during delivery. Completion is marked
  // only if the slot still holds this item, so a newer one is not taken for done.
  ThreadState& thread = ThreadOf(threadId);
  if (thread.handed == item) thread.handedDone = true;
  TheWorld().wake.notify_all();
  return true;
}

void LeaveLoop(DWORD threadId) {
  ThreadOf(threadId).inLoop = false;
  // Wakes a creator waiting in HandOver, which then takes back an item that was not run.
  TheWorld().wake.notify_all();
}

void ClearInputState() {
  World& w = TheWorld();
  std::fill(std::begin(w.keys), std::end(w.keys), BYTE{0});
}

LRESULT CallNextHook(int nCode, WPARAM wParam, LPARAM lParam) {
  HookCall* call = currentHookCall;
  // Outside a hook procedure there is no chain to continue, and a negative code is not passed on;
  // both give 0.
  if (call == nullptr || nCode < 0) return 0;
  size_t index = call->index;
  LRESULT result = CallFrom(*call, index + 1, wParam, lParam);
  // CallFrom moved the index along the chain. Restoring it lets a procedure that calls on twice
  // start from its own place both times.
  call->index = index;
  return result;
}

// A stored 0x81 gives 0x8001, or 0x8000 when async, as the toggle bit is then left out. The high
// bit makes the SHORT negative. Codes outside 0 to 0xFF give 0.
SHORT KeyStateOf(int vk, bool async) {
  if (vk < 0 || vk > 0xFF) return 0;
  BYTE state = TheWorld().keys[vk];
  int value = (state & 0x80) != 0 ? 0x8000 : 0;
  if (!async) value |= state & 0x01;
  return static_cast<SHORT>(value);
}

}  // namespace detail

using namespace detail;

namespace internal {

void SpendVirtualTime(DWORD ms) {
  if (ms == 0) return;
  WorldLock lock;
  World& w = TheWorld();
  if (w.mode != TimeMode::Auto) return;
  DWORD self = GetCurrentThreadId();
  Time64 end = Now64() + ms;
  // The world goes on meanwhile: actions, and input for a follower's hooks,
  // each at its own time. Input for hooks of this thread itself (or none)
  // waits, with everything behind it, for the thread's next GetMessageA.
  // A follower copying (a copy thread) runs the actions, and no input.
  const bool follower = IsFollower(self);
  while (!w.schedule.empty()) {
    const ScheduledItem& first = w.schedule.front();
    if (first.due > end) break;
    if (first.kind != ItemKind::Action) {
      if (follower) break;
      const Hook* head = HeadFor(first);
      if (head == nullptr || !ReadyFollowerOf(head->threadId, self)) break;
    }
    if (!AdvanceTo(first.due)) return;
    if (follower) {
      ScheduledItem item = std::move(w.schedule.front());
      w.schedule.erase(w.schedule.begin());
      Deliver(item);
      continue;
    }
    if (!RunDueItem(self)) break;
  }
  AdvanceTo(end);
  w.wake.notify_all();
}

}  // namespace internal

// Places the pointer directly: no hook sees it and nothing is logged.
void SetPointer(LONG x, LONG y) {
  WorldLock lock;
  TheWorld().pointer = POINT{x, y};
}

POINT Pointer() {
  WorldLock lock;
  return TheWorld().pointer;
}

void KeyDown(DWORD t, DWORD vk) { ScheduleKey(t, vk, false, 0, 0, 0); }

void KeyUp(DWORD t, DWORD vk) { ScheduleKey(t, vk, true, 0, 0, 0); }

void KeyPress(DWORD t, DWORD vk, DWORD holdMs) {
  KeyDown(t, vk);
  KeyUp(t + holdMs, vk);
}

void KeyEvent(DWORD t, DWORD vk, bool up, UINT message, DWORD scanCode, DWORD flags) {
  ScheduleKey(t, vk, up, message, scanCode, flags);
}

void MouseEvent(DWORD t, UINT message, LONG x, LONG y, DWORD mouseData, DWORD flags) {
  ScheduledItem item;
  item.kind = ItemKind::Mouse;
  item.message = message;
  item.mouse.pt = POINT{x, y};
  item.mouse.mouseData = mouseData;
  item.mouse.flags = flags;
  WorldLock lock;
  item.due = FromTick(t);
  ScheduleItem(std::move(item));
}

void MouseMove(DWORD t, LONG x, LONG y) { MouseEvent(t, WM_MOUSEMOVE, x, y); }

void MouseDown(DWORD t, Button button, LONG x, LONG y) {
  MouseEvent(t, ButtonMessage(button, true), x, y, ButtonData(button));
}

void MouseUp(DWORD t, Button button, LONG x, LONG y) {
  MouseEvent(t, ButtonMessage(button, false), x, y, ButtonData(button));
}

void Click(DWORD t, Button button, LONG x, LONG y, DWORD holdMs) {
  MouseDown(t, button, x, y);
  MouseUp(t + holdMs, button, x, y);
}

void DoubleClick(DWORD t, Button button, LONG x, LONG y) {
  // Presses at t and t + 80, releases at t + 40 and t + 120.
  for (DWORD i = 0; i < 4; ++i) {
    if (i % 2 == 0)
      MouseDown(t + i * 40, button, x, y);
    else
      MouseUp(t + i * 40, button, x, y);
  }
}

void Wheel(DWORD t, LONG x, LONG y, int delta, bool horizontal) {
  // The signed delta goes in the high word: 120 becomes 0x00780000 and -120 becomes 0xFF880000.
  DWORD data = static_cast<DWORD>(static_cast<WORD>(static_cast<SHORT>(delta))) << 16;
  MouseEvent(t, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, x, y, data);
}

void At(DWORD t, std::function<void()> action) {
  ScheduledItem item;
  item.kind = ItemKind::Action;
  item.action = std::move(action);
  WorldLock lock;
  item.due = FromTick(t);
  ScheduleItem(std::move(item));
}

void ClearSchedule() {
  WorldLock lock;
  // An item already taken off to be run is not affected, and Pending does not count it either.
  TheWorld().schedule.clear();
}

size_t Pending() {
  WorldLock lock;
  return TheWorld().schedule.size();
}

std::vector<InputRecord> InputLog() {
  WorldLock lock;
  return TheWorld().inputLog;
}

// Leaves out what a hook swallowed; InputLog has both kinds.
std::vector<InputRecord> DeliveredInput() {
  WorldLock lock;
  std::vector<InputRecord> result;
  for (const InputRecord& rec : TheWorld().inputLog)
    if (!rec.swallowed) result.push_back(rec);
  return result;
}

void ClearInputLog() {
  WorldLock lock;
  TheWorld().inputLog.clear();
}

}  // namespace vdesk
