// The capture clock on virtual time: capture time stands still while paused,
// elapsed time does not, and both stay right across the 32-bit tick wrap.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/VCaptureClock.h"
#include "platform/vdesk.h"

namespace {

// Runs small scripts of clock operations at chosen virtual ticks and compares the two times the
// clock reports. Each ClockCase holds a base tick and a list of steps; the test body sets the time
// for a step, then carries out its operation. Only Times steps check anything, the others just
// change the clock's state. The clock is a single shared instance, so the test resets it before
// the first step.
enum class Op { Reset, Start, Pause, Resume, Times };

struct Step {
  Op op;
  DWORD offset;  // from the case's base tick
  // The two expected values are read for Times steps only; other steps carry zeros as fillers.
  int32_t captureTime;
  int32_t elapsedTime;
};

struct ClockCase {
  const char* name;
  DWORD base;
  std::vector<Step> steps;
};

// GoogleTest finds this overload by the argument's type and shows the case name in place of the
// struct's raw bytes.
void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class ClockTest : public ::testing::TestWithParam<ClockCase> {
protected:
  void SetUp() override {
    vdesk::Reset();
    // Has to come after Reset, which puts the world back on real time; on a running clock the
    // exact values below could not be expected.
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
  }
};

TEST_P(ClockTest, TimesFollowTheOperations) {
  const ClockCase& c = GetParam();
  VCaptureClock* clock = VCaptureClock::Instance();
  vdesk::SetTime(c.base);
  // Clears what an earlier case left in the shared clock, after the base time is set.
  clock->Reset();
  for (size_t i = 0; i < c.steps.size(); i++) {
    const Step& step = c.steps[i];
    // DWORD addition wraps as the tick count does: base 0xFFFFFF00 plus offset 0x200 gives tick
    // 0x100.
    vdesk::SetTime(c.base + step.offset);
    switch (step.op) {
      case Op::Reset: clock->Reset(); break;
      case Op::Start: clock->Start(); break;
      case Op::Pause: clock->Pause(); break;
      case Op::Resume: clock->Resume(); break;
      case Op::Times: {
        // No case expects -7, so an output that GetTimes failed to write would show up as a
        // mismatch.
        int32_t captureTime = -7;
        int32_t elapsedTime = -7;
        clock->GetTimes(&captureTime, &elapsedTime);
        EXPECT_EQ(captureTime, step.captureTime) << "step " << i;
        EXPECT_EQ(elapsedTime, step.elapsedTime) << "step " << i;
        break;
      }
    }
  }
}

const DWORD T = 50000;
// 0x100 ms before the tick count returns to 0.
const DWORD BEFORE_WRAP = 0xFFFFFF00u;

// Capture time is the elapsed time less the paused spans. In PauseAndResume the pause lasts from
// 100 to 200, so at 250 the capture time is 250 - 100 = 150. In StartJustBeforeTickWrap it lasts
// from 0xC0 to 0x200, which is 0x140, so at 0x300 it is 0x1C0. The second pause at 0x400 then
// holds it at 0x2C0.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockTest,
    ::testing::Values(
        ClockCase{"PauseAndResume",
                  T,
                  {{Op::Start, 0, 0, 0},
                   {Op::Times, 40, 40, 40},
                   {Op::Pause, 100, 0, 0},
                   {Op::Times, 150, 100, 150},
                   {Op::Resume, 200, 0, 0},
                   {Op::Times, 250, 150, 250}}},
        // The paused span counts from the first pause.
        ClockCase{"SecondPauseKeepsFirstTick",
                  T,
                  {{Op::Start, 0, 0, 0},
                   {Op::Pause, 100, 0, 0},
                   {Op::Pause, 600, 0, 0},
                   {Op::Times, 700, 100, 700},
                   {Op::Resume, 1000, 0, 0},
                   {Op::Times, 1100, 200, 1100}}},
        ClockCase{"ResumeOnResetClockStarts", T, {{Op::Resume, 0, 0, 0}, {Op::Times, 70, 70, 70}}},
        ClockCase{"ResumeWhileRunningChangesNothing",
                  T,
                  {{Op::Start, 0, 0, 0}, {Op::Resume, 50, 0, 0}, {Op::Times, 80, 80, 80}}},
        // The unset start 0xFFFFFFFF is subtracted modulo 2^32.
        ClockCase{"TimesOnResetClock", T, {{Op::Times, 0, 0, static_cast<int32_t>(T + 1)}}},
        ClockCase{"ResetAfterCapture",
                  T,
                  {{Op::Start, 0, 0, 0},
                   {Op::Reset, 500, 0, 0},
                   {Op::Times, 600, 0, static_cast<int32_t>(T + 600 + 1)}}},
        ClockCase{"StartJustBeforeTickWrap",
                  BEFORE_WRAP,
                  {{Op::Start, 0, 0, 0},
                   {Op::Times, 0x80, 0x80, 0x80},
                   {Op::Pause, 0xC0, 0, 0},
                   {Op::Resume, 0x200, 0, 0},  // after the wrap
                   {Op::Times, 0x300, 0x300 - 0x140, 0x300},
                   {Op::Pause, 0x400, 0, 0},
                   {Op::Times, 0x1000, 0x400 - 0x140, 0x1000}}},
        ClockCase{"PauseBeforeWrapResumeAfter",
                  0xFFFFFFF0u,
                  {{Op::Start, 0, 0, 0},
                   {Op::Pause, 0x08, 0, 0},
                   {Op::Times, 0x20, 0x08, 0x20},
                   {Op::Resume, 0x40, 0, 0},
                   {Op::Times, 0x50, 0x18, 0x50}}}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// Checks the clock's fields without calling Reset first, so it relies on no earlier test in the
// same process having left the clock started or paused.
TEST(ClockInstanceTest, OneClockCreatedReset) {
  VCaptureClock* clock = VCaptureClock::Instance();
  EXPECT_EQ(clock, VCaptureClock::Instance());
  EXPECT_FALSE(clock->running);
  EXPECT_EQ(clock->startTick, VCaptureClock::TICK_UNSET);
  EXPECT_EQ(clock->pauseTick, VCaptureClock::TICK_UNSET);
  EXPECT_EQ(clock->pausedTotal, 0u);
}

}  // namespace
