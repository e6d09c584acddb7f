/*
 * Lets one createSession run at a time by moving a single phase through Free, Running and Closing
 * under a mutex. The constructor takes the turn, waits or refuses; SessionEnding turns refusal
 * into waiting; the destructor of the granted object frees the phase and wakes the waiters.
 */
#include "session/VSessionTurn.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/VLogger.h"

namespace {

enum class Phase { Free, Running, Closing };

std::mutex turnMutex;
std::condition_variable turnFreed;
Phase phase = Phase::Free;
std::thread::id sessionThread;

}  // namespace

VSessionTurn::VSessionTurn() : granted(false) {
  const char* refusal = nullptr;
  {
    std::unique_lock<std::mutex> lock(turnMutex);
    const std::thread::id self = std::this_thread::get_id();
    if (phase != Phase::Free && sessionThread == self) {
      // Waiting here would wait for itself.
      refusal = "createSession Called from inside the running capture session";
    } else {
      // Several waiters can wake together: the first to get the mutex sets Running, and the others
      // then find it and are refused.
      turnFreed.wait(lock, [] { return phase != Phase::Closing; });
      if (phase == Phase::Running) {
        refusal = "createSession Another capture session is running";
      } else {
        phase = Phase::Running;
        sessionThread = self;
        granted = true;
      }
    }
  }
  // Logged outside the lock: the line goes through Java.
  if (refusal != nullptr) VLogger::Error("%s", refusal);
}

VSessionTurn::~VSessionTurn() {
  if (!granted) return;
  {
    std::lock_guard<std::mutex> lock(turnMutex);
    phase = Phase::Free;
    sessionThread = std::thread::id();
  }
  turnFreed.notify_all();
}

void VSessionTurn::SessionEnding() {
  std::lock_guard<std::mutex> lock(turnMutex);
  // From Free nothing may change: Closing without a granted object would never be freed, and later
  // calls would wait forever.
  if (phase == Phase::Running) phase = Phase::Closing;
}
