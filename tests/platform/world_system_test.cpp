// kernel32 queries the library makes once per session: the system version,
// comctl32's version, modules, the tick count, thread ids and the screen
// metrics.
#include "platform/vdesk.h"

#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <thread>

namespace {

// Tests here change the version, the monitors, the clock and the fault plans. Resetting before
// each one lets the default-world test at the end see the starting state in whatever order they
// run.
class System : public ::testing::Test {
protected:
  void SetUp() override { vdesk::Reset(); }
};

struct VersionCase {
  const char* name;
  // Goes into dwOSVersionInfoSize, which tells the call which of the two records it was given.
  DWORD size;
  bool ok;
};

class Version : public System, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Version, AcceptsOnlyThePlainAndExtendedRecords) {
  const VersionCase& c = GetParam();
  OSVERSIONINFOEXA info;
  // The fill marks fields the call did not touch. The size is stored after it, as the fill would
  // overwrite it.
  memset(&info, 0xEE, sizeof info);
  info.dwOSVersionInfoSize = c.size;
  SetLastError(0);
  EXPECT_EQ(c.ok, GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)) != FALSE);
  // A refused size must leave the record as it was, so the fill is still there.
  if (!c.ok) {
    EXPECT_NE(0u, GetLastError());
    EXPECT_EQ(0xEEEEEEEEu, info.dwMajorVersion);
    return;
  }
  EXPECT_EQ(c.size, info.dwOSVersionInfoSize);
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), info.dwPlatformId);
  EXPECT_EQ(5u, info.dwMajorVersion);
  EXPECT_EQ(1u, info.dwMinorVersion);
  EXPECT_EQ(2600u, info.dwBuildNumber);
  EXPECT_STREQ("Service Pack 2", info.szCSDVersion);
  if (c.size == sizeof(OSVERSIONINFOEXA)) {
    EXPECT_EQ(2, info.wServicePackMajor);
    EXPECT_EQ(VER_NT_WORKSTATION, info.wProductType);
  } else {
    EXPECT_EQ(0xEEEE, info.wServicePackMajor);  // the plain record ends before it
  }
}

// The plain record is five DWORDs and 128 characters, 148 bytes, and the extended one adds 8. 152
// lies between them and is refused, so the size has to match exactly and not merely be large
// enough.
INSTANTIATE_TEST_SUITE_P(
    Table, Version,
    ::testing::Values(VersionCase{"plain", 148, true}, VersionCase{"extended", 156, true},
                      VersionCase{"zero", 0, false}, VersionCase{"short", 147, false},
                      VersionCase{"between", 152, false}, VersionCase{"long", 157, false}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(System, VersionIsSettableAndEachRecordHasItsOwnFault) {
  vdesk::SetOsVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, "A");
  OSVERSIONINFOA plain = {};
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS), plain.dwPlatformId);
  EXPECT_EQ(90u, plain.dwMinorVersion);
  EXPECT_STREQ("A", plain.szCSDVersion);

  OSVERSIONINFOEXA ex = {};
  ex.dwOSVersionInfoSize = sizeof ex;
  // This fault hits only the extended record, and GetVersionExPlain below only the plain one, so a
  // caller's fallback from one to the other can be tested.
  vdesk::FailAlways(vdesk::Fault::GetVersionEx);
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_TRUE(GetVersionExA(&plain));  // the plain form still works
  // FailAlways stays in force until cleared. Without this the extended call at the end would still
  // fail.
  vdesk::ClearFaults();
  vdesk::FailNext(vdesk::Fault::GetVersionExPlain);
  EXPECT_FALSE(GetVersionExA(&plain));
  EXPECT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(0, ex.wServicePackMajor);  // "A" names no service pack
}

// The tray icon's way: load comctl32, find DllGetVersion, ask, free.
TEST_F(System, ComctlVersionThroughDllGetVersion) {
  struct Case {
    DWORD major, minor;
  } cases[] = {{6, 0}, {5, 82}, {4, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major * 100 + c.minor);
    // 6.0 is what a reset world reports, so the first pass checks the default and the later ones a
    // version set by hand.
    if (c.major != 6) vdesk::SetComctlVersion(c.major, c.minor, 1);
    HMODULE comctl = LoadLibraryA("comctl32.dll");
    ASSERT_NE(nullptr, comctl);
    // The lookup ignores case and supplies a missing ".dll".
    EXPECT_EQ(comctl, GetModuleHandleA("COMCTL32"));
    // The step through void (*)() keeps GCC from warning about a cast between unrelated function
    // types.
    DLLGETVERSIONPROC proc = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(comctl, "DllGetVersion")));
    ASSERT_NE(nullptr, proc);
    DLLVERSIONINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    ASSERT_EQ(S_OK, proc(&info));
    EXPECT_EQ(20u, info.cbSize);
    EXPECT_EQ(c.major, info.dwMajorVersion);
    EXPECT_EQ(c.minor, info.dwMinorVersion);
    EXPECT_EQ(static_cast<DWORD>(DLLVER_PLATFORM_WINDOWS), info.dwPlatformID);
    // Smaller than the 20-byte record of five DWORDs, so the call must fail.
    info.cbSize = 12;
    EXPECT_TRUE(FAILED(proc(&info)));
    // One load is one reference. Once it is released, the module can no longer be found by name.
    EXPECT_EQ(1, vdesk::LoadedComctlCount());
    EXPECT_TRUE(FreeLibrary(comctl));
    EXPECT_EQ(0, vdesk::LoadedComctlCount());
    EXPECT_EQ(nullptr, GetModuleHandleA("comctl32.dll"));
  }
  // Freeing more often than loading fails.
  HMODULE comctl = LoadLibraryA("comctl32.dll");
  EXPECT_TRUE(FreeLibrary(comctl));
  EXPECT_FALSE(FreeLibrary(comctl));
}

TEST_F(System, MissingComctlOrDllGetVersion) {
  // The plan covers a single call, so the second load below succeeds without clearing anything.
  vdesk::FailNext(vdesk::Fault::LoadComctl32);
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryA("comctl32.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  EXPECT_EQ(0, vdesk::LoadedComctlCount());

  HMODULE comctl = LoadLibraryA("comctl32.dll");
  ASSERT_NE(nullptr, comctl);
  vdesk::FailNext(vdesk::Fault::DllGetVersion);
  EXPECT_EQ(nullptr, GetProcAddress(comctl, "DllGetVersion"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  EXPECT_NE(nullptr, GetProcAddress(comctl, "DllGetVersion"));
  FreeLibrary(comctl);
  // After the last FreeLibrary the handle is no module any more.
  EXPECT_EQ(nullptr, GetProcAddress(comctl, "DllGetVersion"));
  EXPECT_EQ(nullptr, LoadLibraryA("nosuch.dll"));
}

// Counting mode fails the nth call that can fail, whatever its kind, once,
// and leaves the plans of single faults working beside it.
TEST_F(System, CountingModeFailsTheNthCallOfAnyKind) {
  // Only the size is set, since the call needs nothing else from the record. It is the plain form,
  // so GetVersionExPlain is the fault that applies to it.
  auto version = [] {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) != FALSE;
  };
  // Frees its block at once. HeapFree does not add to the count, so each use of this helper counts
  // as one call.
  auto allocate = [] {
    void* block = HeapAlloc(GetProcessHeap(), 0, 16);
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
    return block != nullptr;
  };
  vdesk::FailNthCall(3);
  EXPECT_TRUE(allocate());
  EXPECT_TRUE(version());
  // Fault::Count stands for "none failed yet": two calls have passed and the third is still to
  // come.
  EXPECT_EQ(vdesk::Fault::Count, vdesk::NthCallFault());
  EXPECT_FALSE(allocate());
  EXPECT_EQ(vdesk::Fault::HeapAlloc, vdesk::NthCallFault());
  EXPECT_STREQ("HeapAlloc", vdesk::FaultName(vdesk::NthCallFault()));
  EXPECT_TRUE(allocate());
  vdesk::FailNext(vdesk::Fault::GetVersionExPlain);
  EXPECT_FALSE(version());
  EXPECT_TRUE(version());
  // Four allocations and versions up to the planned fault, then the two version calls. Failed
  // calls count as well, whichever plan failed them.
  EXPECT_EQ(6, vdesk::CountedCalls());

  // Zero restarts the count and fails nothing, which gives the number of calls a run makes.
  // ClearFaults ends the counting, so the allocation after it leaves the count at 0.
  vdesk::FailNthCall(0);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(allocate());
  EXPECT_EQ(5, vdesk::CountedCalls());
  vdesk::ClearFaults();
  EXPECT_TRUE(allocate());
  EXPECT_EQ(0, vdesk::CountedCalls());
}

TEST_F(System, ModulesAreFixedAndDistinct) {
  HMODULE library = vdesk::LibraryModule();
  ASSERT_NE(nullptr, library);
  EXPECT_EQ(library, vdesk::LibraryModule());
  // A set drops duplicates, so four entries mean four different handles. A null among them would
  // still count as one, hence the second check.
  std::set<HMODULE> modules = {library, GetModuleHandleA(nullptr), GetModuleHandleA("user32"),
                               GetModuleHandleA("kernel32.dll")};
  EXPECT_EQ(4u, modules.size());
  EXPECT_EQ(0u, modules.count(nullptr));
}

TEST_F(System, TickCountFollowsTheVirtualClock) {
  vdesk::SetTimeMode(vdesk::TimeMode::Auto);
  // 16 ms before the 32-bit counter wraps. Advancing by 0x20 passes zero and lands on 0x10.
  vdesk::SetTime(0xFFFFFFF0);
  EXPECT_EQ(0xFFFFFFF0u, GetTickCount());
  vdesk::Advance(0x20);
  EXPECT_EQ(0x10u, GetTickCount());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0x10u, GetTickCount());  // Auto mode: real time does not count
  vdesk::SetTimeMode(vdesk::TimeMode::RealTime);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Real time continues from the virtual value. Only a lower bound is checked, because a sleep may
  // last longer than asked.
  EXPECT_GE(GetTickCount() - 0x10u, 20u);
}

TEST_F(System, ThreadIdsAreStablePerThreadAndDistinct) {
  DWORD self = GetCurrentThreadId();
  EXPECT_EQ(self, GetCurrentThreadId());
  std::set<DWORD> ids = {self};
  for (int i = 0; i < 4; ++i) {
    DWORD id = 0;
    // Each thread is joined before the next one starts, so the ids must differ even though the
    // threads never run together. The join also makes id ready to read.
    std::thread([&id] { id = GetCurrentThreadId(); }).join();
    ids.insert(id);
  }
  EXPECT_EQ(5u, ids.size());
  // Scripted application threads use ids below those of real threads.
  EXPECT_GE(*ids.begin(), 0x10000u);
}

TEST_F(System, LastErrorIsPerThread) {
  SetLastError(1234);
  DWORD other = 0;
  // The other thread stores its own error while 1234 is pending here. Neither value may replace
  // the other.
  std::thread([&other] {
    SetLastError(99);
    other = GetLastError();
  }).join();
  EXPECT_EQ(99u, other);
  EXPECT_EQ(1234u, GetLastError());
}

TEST_F(System, MetricsComeFromTheScreen) {
  EXPECT_EQ(1920, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(1080, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(0, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(1, GetSystemMetrics(SM_CMONITORS));
  // A second monitor left of the primary one.
  vdesk::SetMonitors({RECT{0, 0, 1600, 900}, RECT{-1280, 100, 0, 1124}});
  // The primary monitor alone gives the screen size. The virtual screen is the rectangle around
  // both: 1600 + 1280 = 2880 wide, and 1124 high because the left monitor reaches lower.
  EXPECT_EQ(1600, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(900, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(-1280, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(0, GetSystemMetrics(SM_YVIRTUALSCREEN));
  EXPECT_EQ(2880, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(1124, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  EXPECT_EQ(2, GetSystemMetrics(SM_CMONITORS));
  EXPECT_EQ(16, GetSystemMetrics(SM_CXSMICON));
  // The pointer can go onto the left monitor, not beyond the virtual screen.
  EXPECT_TRUE(SetCursorPos(-2000, 50));
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(-1280, p.x);
  EXPECT_EQ(50, p.y);
  EXPECT_EQ(GetDesktopWindow(), WindowFromPoint(POINT{-100, 500}));
}

TEST_F(System, TheDefaultWorldRunsInRealTimeWithNoOtherWindows) {
  EXPECT_EQ(vdesk::TimeMode::RealTime, vdesk::GetTimeMode());
  // The centre of the default 1920 by 1080 screen. With no other window there, the desktop is what
  // is found.
  EXPECT_EQ(GetDesktopWindow(), WindowFromPoint(POINT{960, 540}));
  EXPECT_EQ(nullptr, GetForegroundWindow());
  EXPECT_EQ(0u, vdesk::Pending());
  RECT desktop;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(1920, desktop.right);
  EXPECT_EQ(1080, desktop.bottom);
}

}  // namespace
