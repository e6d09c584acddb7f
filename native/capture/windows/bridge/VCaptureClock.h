// Capture time and elapsed time of the running capture, on the system tick
// count. All tick arithmetic is unsigned 32-bit, so a difference of two
// readings stays right across one wrap of the tick counter.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

class VCaptureClock {
public:
  static constexpr DWORD TICK_UNSET = 0xFFFFFFFF;

  // The process-wide clock, created reset on the first call.
  static VCaptureClock* Instance();

  void Reset();
  void Start();
  void Pause();
  void Resume();
  // Capture time counts only capturing; elapsed time counts from the start,
  // pauses included.
  void GetTimes(int32_t* captureTime, int32_t* elapsedTime) const;

  bool running;
  DWORD startTick;
  DWORD pauseTick;
  DWORD pausedTotal;

private:
  VCaptureClock();
};
