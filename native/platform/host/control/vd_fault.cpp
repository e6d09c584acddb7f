#include "platform/host/control/vd_fault.h"

#include <mutex>

namespace vdesk {
namespace {

// The first `skip` calls pass, the next `count` fail, and `failed` tallies those failures.
// FailNext(fault, 2, 1) lets one call through, fails two, then lets the rest through.
struct FaultPlan {
  int skip = 0;
  int count = 0;  // < 0: forever
  int failed = 0;
};

std::mutex faultMutex;
FaultPlan plans[static_cast<int>(Fault::Count)];

struct CountingPlan {
  bool on = false;
  int nth = 0;
  int counted = 0;
  // Fault::Count stands for none: the nth call has not come yet.
  Fault failed = Fault::Count;
};
CountingPlan counting;

const char* const FAULT_NAMES[] = {"HeapAlloc",
                                   "BitBlt",
                                   "GetDIBits",
                                   "CreateCompatibleBitmap",
                                   "CreateCompatibleDC",
                                   "GetObject",
                                   "SetWindowsHookEx",
                                   "RegisterClass",
                                   "CreateWindowEx",
                                   "GetCursor",
                                   "GetCursorInfo",
                                   "CopyIcon",
                                   "GetIconInfo",
                                   "AttachThreadInput",
                                   "GetGUIThreadInfo",
                                   "GetVersionEx",
                                   "GetVersionExPlain",
                                   "LoadComctl32",
                                   "DllGetVersion",
                                   "GetAccCursorInfo",
                                   "LoadImage",
                                   "LoadCursor",
                                   "FindResource",
                                   "PostMessage",
                                   "CreateThread",
                                   "SetTimer",
                                   "GetDC",
                                   "CreatePen",
                                   "CreateRectRgn",
                                   "SetWindowRgn",
                                   "ShellNotifyIcon",
                                   "PlaySound",
                                   "NewNothrow",
                                   "PostThreadMessage",
                                   "Deflate"};
// Catches a missing or extra name, but not two that are swapped.
static_assert(sizeof(FAULT_NAMES) / sizeof(FAULT_NAMES[0]) == static_cast<size_t>(Fault::Count),
              "a name for every fault");

// The caller must hold faultMutex. Fault::Count is no valid argument, as it would index past the
// end.
FaultPlan& PlanOf(Fault fault) { return plans[static_cast<int>(fault)]; }

}  // namespace

void FailNext(Fault fault, int count, int skip) {
  std::lock_guard<std::mutex> lock(faultMutex);
  FaultPlan& plan = PlanOf(fault);
  // The tally in `failed` is kept when a plan is replaced; only clearing resets it.
  plan.skip = skip;
  plan.count = count;
}

void FailAlways(Fault fault) { FailNext(fault, -1, 0); }

void ClearFault(Fault fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  PlanOf(fault) = FaultPlan();
}

void ClearFaults() {
  std::lock_guard<std::mutex> lock(faultMutex);
  for (FaultPlan& plan : plans) plan = FaultPlan();
  counting = CountingPlan();
}

void FailNthCall(int n) {
  std::lock_guard<std::mutex> lock(faultMutex);
  counting = CountingPlan();
  counting.on = true;
  // Counting starts at 1, so with n = 0 this fails nothing and CountedCalls tells how many calls
  // there were.
  counting.nth = n;
}

int CountedCalls() {
  std::lock_guard<std::mutex> lock(faultMutex);
  return counting.counted;
}

Fault NthCallFault() {
  std::lock_guard<std::mutex> lock(faultMutex);
  return counting.failed;
}

const char* FaultName(Fault fault) {
  return fault < Fault::Count ? FAULT_NAMES[static_cast<int>(fault)] : "none";
}

bool ShouldFail(Fault fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  // Only equality fails a call, so exactly one does, while the counting goes on after it. That
  // call returns before its fault's plan is touched, and FailedCount does not include it.
  if (counting.on && ++counting.counted == counting.nth) {
    counting.failed = fault;
    return true;
  }
  FaultPlan& plan = PlanOf(fault);
  if (plan.count == 0) return false;
  if (plan.skip > 0) {
    --plan.skip;
    return false;
  }
  // A negative count is left as it is and so never runs out.
  if (plan.count > 0) --plan.count;
  ++plan.failed;
  return true;
}

int FailedCount(Fault fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  return PlanOf(fault).failed;
}

}  // namespace vdesk
