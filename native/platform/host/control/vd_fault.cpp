#include "platform/host/control/vd_fault.h"

#include <mutex>

namespace vdesk {
namespace {

struct FaultPlan {
  int skip = 0;
  int count = 0;  // < 0: forever
  int failed = 0;
};

std::mutex faultMutex;
FaultPlan plans[static_cast<int>(Fault::Count)];

FaultPlan& PlanOf(Fault fault) { return plans[static_cast<int>(fault)]; }

}  // namespace

void FailNext(Fault fault, int count, int skip) {
  std::lock_guard<std::mutex> lock(faultMutex);
  FaultPlan& plan = PlanOf(fault);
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
}

bool ShouldFail(Fault fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  FaultPlan& plan = PlanOf(fault);
  if (plan.count == 0) return false;
  if (plan.skip > 0) {
    --plan.skip;
    return false;
  }
  if (plan.count > 0) --plan.count;
  ++plan.failed;
  return true;
}

int FailedCount(Fault fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  return PlanOf(fault).failed;
}

}  // namespace vdesk
