#include "recording/VCaptureInterrupt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> onTheirWay{0};

// Held by a waiter only between its look at the state and its sleep.
std::mutex wakeMutex;
std::condition_variable wakeSignal;

}  // namespace

namespace VCaptureInterrupt {

void Raise() {
  onTheirWay.fetch_add(1, std::memory_order_acq_rel);
  // The hook thread raises too, and must never wait: no lock is taken, so a
  // waiter between its look at the count and its sleep misses this.
  wakeSignal.notify_all();
}

void TakeBack() {
  // Never below zero: a request taken after a Clear was counted before it.
  int count = onTheirWay.load(std::memory_order_acquire);
  while (count > 0 &&
         !onTheirWay.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
}

void Clear() { onTheirWay.store(0, std::memory_order_release); }

bool Pending() { return onTheirWay.load(std::memory_order_acquire) > 0; }

bool WaitUntil(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  for (;;) {
    if (ready()) return true;
    if (Pending()) return false;
    // The short sleep bounds what a Raise missed in that gap costs.
    wakeSignal.wait_for(lock, std::chrono::milliseconds(2));
  }
}

void Wake() {
  { std::lock_guard<std::mutex> lock(wakeMutex); }
  wakeSignal.notify_all();
}

}  // namespace VCaptureInterrupt
