// The threads that run a job together: every thread once per job, the
// caller as worker 0, all at once, back only when all are done, a failed
// part reported, helpers the system refuses done without, all joined.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/vdesk.h"
#include "recording/VWorkerPool.h"

namespace {

// Records which workers ran, and on which threads.
class CountingJob final : public VPoolJob {
public:
  explicit CountingJob(int failing = -1) : failing(failing) {
    for (auto& r : runs) r = 0;
  }

  bool Run(int worker) override {
    ++runs[worker];
    if (worker == 0) callerThread = GetCurrentThreadId();
    return worker != failing;
  }

  std::atomic<int> runs[VWorkerPool::MAX_THREADS];
  DWORD callerThread = 0;
  const int failing;
};

// Every part waits until all of them have started: a pool that ran its
// workers one after another would never return.
class MeetingJob final : public VPoolJob {
public:
  explicit MeetingJob(int parties) : parties(parties) {}

  bool Run(int worker) override {
    ++arrived;
    while (arrived.load() < parties) {
    }
    Sleep(worker % 2);  // some parts end later than the caller's
    ++left;
    return true;
  }

  const int parties;
  std::atomic<int> arrived{0};
  std::atomic<int> left{0};
};

class WorkerPoolTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { vdesk::Reset(); }
  void TearDown() override { vdesk::ClearFaults(); }
};

TEST_P(WorkerPoolTest, EveryWorkerRunsEachJobOnceTheCallerAsWorkerZero) {
  const int threadsBefore = vdesk::RunningThreads();
  {
    VWorkerPool pool(GetParam());
    ASSERT_EQ(pool.Start(), GetParam());
    EXPECT_EQ(vdesk::RunningThreads(), threadsBefore + GetParam() - 1);
    for (int round = 0; round < 50; ++round) {
      CountingJob job;
      EXPECT_TRUE(pool.Run(&job));
      for (int w = 0; w < VWorkerPool::MAX_THREADS; ++w) {
        EXPECT_EQ(job.runs[w].load(), w < GetParam() ? 1 : 0) << "worker " << w;
      }
      EXPECT_EQ(job.callerThread, GetCurrentThreadId());
    }
  }
  EXPECT_EQ(vdesk::RunningThreads(), threadsBefore) << "the helpers were not joined";
}

TEST_P(WorkerPoolTest, AllPartsRunAtOnceAndRunReturnsAfterTheLast) {
  VWorkerPool pool(GetParam());
  pool.Start();
  for (int round = 0; round < 20; ++round) {
    MeetingJob job(pool.Count());
    EXPECT_TRUE(pool.Run(&job));
    EXPECT_EQ(job.left.load(), pool.Count());
  }
}

TEST_P(WorkerPoolTest, AFailedPartFailsThatJobOnly) {
  VWorkerPool pool(GetParam());
  pool.Start();
  for (int failing = 0; failing < GetParam(); ++failing) {
    CountingJob bad(failing);
    EXPECT_FALSE(pool.Run(&bad)) << "worker " << failing;
    CountingJob good;
    EXPECT_TRUE(pool.Run(&good));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerPoolTest, ::testing::Values(1, 2, 4, 16),
                         [](const auto& info) { return std::to_string(info.param); });

// A helper the system does not give leaves a smaller pool that still runs
// every job, its caller included.
TEST(WorkerPoolFaultTest, RefusedThreadsLeaveASmallerPool) {
  vdesk::Reset();
  const int threadsBefore = vdesk::RunningThreads();
  for (int given = 0; given < 3; ++given) {
    vdesk::FailNext(vdesk::Fault::CreateThread, 1, given);
    {
      VWorkerPool pool(4);
      EXPECT_EQ(pool.Start(), 1 + given);
      CountingJob job;
      EXPECT_TRUE(pool.Run(&job));
      for (int w = 0; w < 4; ++w) EXPECT_EQ(job.runs[w].load(), w <= given ? 1 : 0);
    }
    vdesk::ClearFaults();
    EXPECT_EQ(vdesk::RunningThreads(), threadsBefore);
  }
}

}  // namespace
