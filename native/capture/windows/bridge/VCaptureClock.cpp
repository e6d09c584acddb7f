/*
 * Measures a capture from tick readings stored at start, pause and resume, subtracted when the
 * times are asked for.
 */
#include "bridge/VCaptureClock.h"

VCaptureClock* VCaptureClock::Instance() {
  static VCaptureClock* clock = new VCaptureClock();
  return clock;
}

VCaptureClock::VCaptureClock() { Reset(); }

void VCaptureClock::Reset() {
  running = false;
  startTick = TICK_UNSET;
  pauseTick = TICK_UNSET;
  pausedTotal = 0;
}

void VCaptureClock::Start() {
  running = true;
  startTick = GetTickCount();
}

void VCaptureClock::Pause() {
  if (!running) return;  // a second pause keeps the first pause tick
  pauseTick = GetTickCount();
  running = false;
}

void VCaptureClock::Resume() {
  if (running) return;
  DWORD now = GetTickCount();
  if (startTick == TICK_UNSET) {
    startTick = now;
  } else {
    // Start at 1000, pause at 4000 and resume at 6000 adds 2000 here; at 9000 GetTimes then gives
    // a capture time of 9000 - 2000 - 1000 = 6000 and an elapsed time of 8000.
    pausedTotal += now - pauseTick;
  }
  running = true;
}

void VCaptureClock::GetTimes(int32_t* captureTime, int32_t* elapsedTime) const {
  DWORD now = GetTickCount();
  DWORD capture = (running ? now : pauseTick) - pausedTotal - startTick;
  DWORD elapsed = GetTickCount() - startTick;
  *captureTime = static_cast<int32_t>(capture);
  *elapsedTime = static_cast<int32_t>(elapsed);
}
