/*
 * One atomic flag carries the request between threads; raising it again before a clear still
 * leaves one request.
 */
#include "recording/VCaptureInterrupt.h"

#include <atomic>

namespace {

std::atomic<bool> pending{false};

}  // namespace

namespace VCaptureInterrupt {

void Raise() { pending.store(true, std::memory_order_release); }

void Clear() { pending.store(false, std::memory_order_release); }

bool Pending() { return pending.load(std::memory_order_acquire); }

}  // namespace VCaptureInterrupt
