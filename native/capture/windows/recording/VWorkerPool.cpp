#include "recording/VWorkerPool.h"

VWorkerPool::VWorkerPool(int threads)
    : wanted(threads < 1             ? 1
             : threads > MAX_THREADS ? MAX_THREADS
                                     : threads),
      slots() {}

VWorkerPool::~VWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    quitting = true;
  }
  wake.notify_all();
  for (int i = 1; i <= helpers; ++i) {
    WaitForSingleObject(slots[i].thread, INFINITE);
    CloseHandle(slots[i].thread);
  }
}

int VWorkerPool::Start() {
  while (Count() < wanted) {
    Slot& slot = slots[Count()];
    slot.pool = this;
    slot.index = Count();
    DWORD id = 0;
    slot.thread = CreateThread(nullptr, 0, Main, &slot, 0, &id);
    if (!slot.thread) break;
    ++helpers;
  }
  return Count();
}

DWORD WINAPI VWorkerPool::Main(LPVOID slot) {
  Slot* own = static_cast<Slot*>(slot);
  own->pool->Serve(own->index);
  return 0;
}

void VWorkerPool::Serve(int index) {
  unsigned long long seen = 0;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [&]() { return quitting || generation != seen; });
    if (quitting) return;
    seen = generation;
    VPoolJob* work = job;
    lock.unlock();
    const bool ok = work->Run(index);
    lock.lock();
    failed = failed || !ok;
    if (--running == 0) done.notify_one();
  }
}

bool VWorkerPool::Run(VPoolJob* work) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    job = work;
    running = helpers;
    failed = false;
    ++generation;
  }
  wake.notify_all();
  const bool ok = work->Run(0);
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [this]() { return running == 0; });
  job = nullptr;
  return ok && !failed;
}
