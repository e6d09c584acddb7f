// main() of every JVM test program: GoogleTest with the embedded JVM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include "jvm_environment.h"
#include "platform/vdesk.h"

// The library checks each of its nothrow allocations for null: these forms
// let the virtual desktop's faults fail them as they fail HeapAlloc. The
// blocks come from the ordinary operator new, so the ordinary delete (and a
// sanitizer's bookkeeping) matches them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (vdesk::ShouldFail(vdesk::Fault::NewNothrow)) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (vdesk::ShouldFail(vdesk::Fault::NewNothrow)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  capture::test::InstallJvmEnvironment();
  return RUN_ALL_TESTS();
}
