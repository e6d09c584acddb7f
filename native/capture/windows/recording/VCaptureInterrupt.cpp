#include "recording/VCaptureInterrupt.h"

#include <atomic>

namespace {

std::atomic<int> onTheirWay{0};

}  // namespace

namespace VCaptureInterrupt {

void Raise() { onTheirWay.fetch_add(1, std::memory_order_acq_rel); }

void TakeBack() {
  // Never below zero: a request taken after a Clear was counted before it.
  int count = onTheirWay.load(std::memory_order_acquire);
  while (count > 0 &&
         !onTheirWay.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
}

void Clear() { onTheirWay.store(0, std::memory_order_release); }

bool Pending() { return onTheirWay.load(std::memory_order_acquire) > 0; }

}  // namespace VCaptureInterrupt
