// Small helpers of the world-half tests of the host layer.
#pragma once

#include "platform/vdesk.h"

namespace world_test {

// A fresh world on virtual time that moves on by itself; a loop left waiting
// for nothing gives up after 3 s of real time instead of hanging the test.
inline void StartAutoTime() {
  vdesk::Reset();
  vdesk::SetTimeMode(vdesk::TimeMode::Auto);
  vdesk::SetMaxIdleWait(3000);
}

}  // namespace world_test
