// Threads that run one job together: the calling thread and up to
// MAX_THREADS - 1 helpers, made once and kept until the pool goes. A job
// runs on every thread at once, each knowing its own index (the caller is
// 0), and Run returns when all are done. The helpers are made through
// CreateThread, so a system that refuses a thread leaves a smaller pool,
// never none: the calling thread always does its share.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win32.h"

class VPoolJob {
public:
  // Runs on every thread of the pool at once; false when this thread's part
  // failed.
  virtual bool Run(int worker) = 0;

protected:
  ~VPoolJob() = default;
};

class VWorkerPool {
public:
  static constexpr int MAX_THREADS = 16;

  // threads: how many run a job, the calling one included (1 to MAX_THREADS).
  explicit VWorkerPool(int threads);
  // Ends and joins the helpers.
  ~VWorkerPool();

  // Makes the helpers; those the system does not give are done without.
  // Returns Count().
  int Start();

  // Threads a job runs on, the calling one included.
  int Count() const { return 1 + helpers; }

  // The job on every thread, this one as worker 0; true when every part
  // returned true.
  bool Run(VPoolJob* job);

private:
  struct Slot {
    VWorkerPool* pool;
    int index;
    HANDLE thread;
  };

  static DWORD WINAPI Main(LPVOID slot);
  void Serve(int index);

  const int wanted;
  int helpers = 0;
  Slot slots[MAX_THREADS];
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  VPoolJob* job = nullptr;
  unsigned long long generation = 0;
  int running = 0;
  bool failed = false;
  bool quitting = false;

  VWorkerPool(const VWorkerPool&) = delete;
  VWorkerPool& operator=(const VWorkerPool&) = delete;
};
