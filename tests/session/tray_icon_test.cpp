// The tray icon against the virtual shell: what it adds, modifies and
// deletes, the record size chosen by the common controls' version, the tool
// tip cut, the blink order, and the Windows version check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vdesk.h"
#include "session/VCaptureWindow.h"
#include "session/VTrayIcon.h"

namespace {

// The list order is the blink order, and icons[i] is loaded from entry i. The constructor gets a
// bare pointer, so the length 7 has to be passed beside it and must match.
const int NORMAL_IDS[] = {110, 111, 112, 113, 119, 120, 121};
const int QUIZ_IDS[] = {114, 116, 117, 118};
const UINT ICON_ID = 1;

class TrayIconTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Tests leave their faults, versions and shown icons in the virtual desktop, so each one
    // depends on this reset coming first.
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    // What the module entry point does when the library loads.
    moduleInstance = vdesk::LibraryModule();
    window = vdesk::AddAppWindow({0, 0, 100, 100}, "owner", 0x300);
  }

  // The caller owns the tray. It is on the heap so that a test can run the destructor at a chosen
  // point and look at the shell afterwards.
  VTrayIcon* NewNormal() { return new VTrayIcon(window, ICON_ID, 7, NORMAL_IDS); }

  // Returns a snapshot: a vector taken earlier does not grow with later shell calls, so ask again
  // after each further action.
  std::vector<vdesk::TrayCall> Calls() { return vdesk::TrayLog(); }

  HWND window = nullptr;
};

TEST_F(TrayIconTest, LoadsEveryIconHiddenAtFirst) {
  VTrayIcon tray(window, ICON_ID, 7, NORMAL_IDS);
  ASSERT_TRUE(tray.IsCreated());
  EXPECT_EQ(tray.iconCount, 7);
  for (int i = 0; i < 7; i++) EXPECT_NE(tray.icons[i], nullptr) << "icon " << NORMAL_IDS[i];
  EXPECT_EQ(tray.currentIcon, 0);
  EXPECT_FALSE(tray.visible);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(TrayIconTest, ShowAddsFirstIconWithCallbackAndNoTip) {
  VTrayIcon tray(window, ICON_ID, 7, NORMAL_IDS);
  // A step taken while hidden must not decide what is shown: SetVisible(true) below has to start
  // from icons[0] with currentIcon 0.
  tray.NextIcon();
  vdesk::ClearTrayLog();
  tray.SetVisible(true);
  std::vector<vdesk::TrayCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(calls[0].cbSize, 488u);
  // NIF_TIP is absent, so adding the icon sends no tip and the shell's text stays empty.
  EXPECT_EQ(calls[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON));
  EXPECT_EQ(calls[0].callbackMessage, WM_TRAY_NOTIFY);
  EXPECT_EQ(calls[0].hwnd, window);
  EXPECT_EQ(calls[0].id, ICON_ID);
  EXPECT_EQ(calls[0].icon, tray.icons[0]);
  EXPECT_TRUE(calls[0].succeeded);
  EXPECT_EQ(tray.currentIcon, 0);
  vdesk::TrayIconState shown;
  ASSERT_TRUE(vdesk::FindTrayIcon(window, ICON_ID, &shown));
  EXPECT_EQ(shown.icon, tray.icons[0]);
  EXPECT_EQ(shown.tip, "");
}

TEST_F(TrayIconTest, HideDeletesAndDropsLaterTips) {
  VTrayIcon tray(window, ICON_ID, 7, NORMAL_IDS);
  tray.SetVisible(true);
  tray.SetVisible(false);
  EXPECT_FALSE(tray.visible);
  EXPECT_FALSE(vdesk::FindTrayIcon(window, ICON_ID));
  // Drops the add and delete calls above, so that an empty log speaks for SetToolTip alone.
  vdesk::ClearTrayLog();
  tray.SetToolTip("dropped");
  EXPECT_TRUE(Calls().empty());
  // Not kept for later either.
  tray.SetVisible(true);
  vdesk::TrayIconState shown;
  ASSERT_TRUE(vdesk::FindTrayIcon(window, ICON_ID, &shown));
  EXPECT_EQ(shown.tip, "");
}

struct VersionCase {
  const char* name;
  DWORD major;
  DWORD minor;
  vdesk::Fault fault;  // Fault::Count for none
  DWORD cbSize;
  size_t tipShown;  // of a 200-character tip
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class TrayLayoutTest : public TrayIconTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(TrayLayoutTest, RecordSizeAndTipFollowComctlVersion) {
  const VersionCase& c = GetParam();
  // Version and fault are set before the tray exists, because the first record sent, the NIM_ADD,
  // already carries the chosen size.
  vdesk::SetComctlVersion(c.major, c.minor);
  if (c.fault != vdesk::Fault::Count) vdesk::FailAlways(c.fault);
  VTrayIcon tray(window, ICON_ID, 7, NORMAL_IDS);
  tray.SetVisible(true);
  std::string tip(200, 'x');
  // A varied text shows where the cut falls, which 200 equal characters would not. A 63-character
  // tip ends at index 62 with 'k' (62 % 26 = 10), a 127-character one at index 126 with 'w' (126 %
  // 26 = 22).
  for (size_t i = 0; i < tip.size(); i++) tip[i] = static_cast<char>('a' + i % 26);
  tray.SetToolTip(tip.c_str());
  std::vector<vdesk::TrayCall> calls = Calls();
  // One NIM_ADD from SetVisible, then one NIM_MODIFY from SetToolTip.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].cbSize, c.cbSize);
  EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(calls[1].flags, static_cast<UINT>(NIF_TIP));
  // The record always holds at most 127 characters; the old shell shows 63.
  EXPECT_EQ(std::string(tray.notifyData.szTip), tip.substr(0, 127));
  vdesk::TrayIconState shown;
  ASSERT_TRUE(vdesk::FindTrayIcon(window, ICON_ID, &shown));
  EXPECT_EQ(shown.tip, tip.substr(0, c.tipShown));
}

// The boundary is 5.80: 5.79 still gets the 88-byte record. The last two cases set version 6.0 but
// make it impossible to query, and an unknown version must fall back to the small record.
INSTANTIATE_TEST_SUITE_P(
    Versions, TrayLayoutTest,
    ::testing::Values(VersionCase{"Comctl600", 6, 0, vdesk::Fault::Count, 488, 127},
                      VersionCase{"Comctl580", 5, 80, vdesk::Fault::Count, 488, 127},
                      VersionCase{"Comctl579", 5, 79, vdesk::Fault::Count, 88, 63},
                      VersionCase{"Comctl472", 4, 72, vdesk::Fault::Count, 88, 63},
                      VersionCase{"NoComctl", 6, 0, vdesk::Fault::LoadComctl32, 88, 63},
                      VersionCase{"NoDllGetVersion", 6, 0, vdesk::Fault::DllGetVersion, 88, 63}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

struct BlinkCase {
  const char* name;
  const int* ids;
  int count;
};

void PrintTo(const BlinkCase& c, std::ostream* out) { *out << c.name; }

class TrayBlinkTest : public TrayIconTest, public ::testing::WithParamInterface<BlinkCase> {};

TEST_P(TrayBlinkTest, NextIconCyclesInListOrder) {
  const BlinkCase& c = GetParam();
  VTrayIcon tray(window, ICON_ID, c.count, c.ids);
  tray.SetVisible(true);
  vdesk::ClearTrayLog();
  // Two full rounds and one step more: 15 steps for seven icons, 9 for four. Both end on index 1,
  // so the ResetIcon below has a real move to make.
  const int steps = 2 * c.count + 1;
  for (int i = 0; i < steps; i++) tray.NextIcon();
  std::vector<vdesk::TrayCall> calls = Calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(steps));
  for (int i = 0; i < steps; i++) {
    // Showing the tray already put up index 0, so step 0 expects index 1. With four icons, step 3
    // wraps to (3 + 1) % 4 = 0.
    int expected = (i + 1) % c.count;
    EXPECT_EQ(calls[i].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(calls[i].flags, static_cast<UINT>(NIF_ICON));
    EXPECT_EQ(calls[i].icon, tray.icons[expected]) << "step " << i;
  }
  EXPECT_EQ(tray.currentIcon, steps % c.count);
  tray.ResetIcon();
  EXPECT_EQ(tray.currentIcon, 0);
  EXPECT_EQ(Calls().back().icon, tray.icons[0]);
  vdesk::TrayIconState shown;
  ASSERT_TRUE(vdesk::FindTrayIcon(window, ICON_ID, &shown));
  EXPECT_EQ(shown.icon, tray.icons[0]);
}

INSTANTIATE_TEST_SUITE_P(Lists, TrayBlinkTest,
                         ::testing::Values(BlinkCase{"Normal", NORMAL_IDS, 7},
                                           BlinkCase{"Quiz", QUIZ_IDS, 4}),
                         [](const ::testing::TestParamInfo<BlinkCase>& info) {
                           return info.param.name;
                         });

TEST_F(TrayIconTest, DestructorRemovesShownIconAndFreesIcons) {
  // Counted before the constructor, so the test compares differences and does not assume that no
  // other icon is alive.
  int iconsBefore = vdesk::LiveIconCount();
  VTrayIcon* tray = NewNormal();
  EXPECT_EQ(vdesk::LiveIconCount(), iconsBefore + 7);
  tray->SetVisible(true);
  vdesk::ClearTrayLog();
  delete tray;
  std::vector<vdesk::TrayCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_FALSE(vdesk::FindTrayIcon(window, ICON_ID));
  EXPECT_EQ(vdesk::LiveIconCount(), iconsBefore);
}

// A tray that was never shown has nothing registered with the shell, so its destructor must not
// send NIM_DELETE.
TEST_F(TrayIconTest, DestructorOfHiddenIconCallsNoShell) {
  VTrayIcon* tray = NewNormal();
  delete tray;
  EXPECT_TRUE(Calls().empty());
}

TEST_F(TrayIconTest, IconThatCannotLoadStaysNull) {
  // Two loads succeed and the third fails, which leaves a null at index 2 while loading goes on
  // with index 3.
  vdesk::FailNext(vdesk::Fault::LoadImage, 1, 2);
  VTrayIcon tray(window, ICON_ID, 7, NORMAL_IDS);
  EXPECT_NE(tray.icons[1], nullptr);
  EXPECT_EQ(tray.icons[2], nullptr);
  EXPECT_NE(tray.icons[3], nullptr);
  tray.SetVisible(true);
  tray.NextIcon();
  tray.NextIcon();
  // The null entry keeps its place in the cycle: two steps from index 0 reach index 2, and the
  // shell is handed a null icon instead of the next loaded one.
  EXPECT_EQ(Calls().back().icon, nullptr);
}

// Without the list there is nothing to index and no count to wrap by, so NextIcon and ResetIcon
// must cope with iconCount 0, and so must the destructor at the end of the scope.
TEST_F(TrayIconTest, IconListThatCannotBeAllocated) {
  vdesk::FailNext(vdesk::Fault::HeapAlloc);
  VTrayIcon tray(window, ICON_ID, 7, NORMAL_IDS);
  EXPECT_FALSE(tray.IsCreated());
  EXPECT_EQ(tray.iconCount, 0);
  // Still safe to use and to destroy.
  tray.NextIcon();
  tray.ResetIcon();
}

struct OsCase {
  const char* name;
  DWORD platform;
  DWORD major;
  DWORD minor;
  // The version is asked for with the extended record first and the plain one second; these two
  // flags make either query fail.
  bool extendedFails;
  bool plainFails;
  bool recent;
};

void PrintTo(const OsCase& c, std::ostream* out) { *out << c.name; }

class RecentWindowsTest : public ::testing::TestWithParam<OsCase> {
protected:
  void SetUp() override { vdesk::Reset(); }
};

TEST_P(RecentWindowsTest, Answer) {
  const OsCase& c = GetParam();
  vdesk::SetOsVersion(c.platform, c.major, c.minor);
  if (c.extendedFails) vdesk::FailAlways(vdesk::Fault::GetVersionEx);
  if (c.plainFails) vdesk::FailAlways(vdesk::Fault::GetVersionExPlain);
  EXPECT_EQ(VTrayIcon::IsRecentWindows(), c.recent);
}

// On the NT platform 5.1 and later count as recent, on the Windows 9x platform 4.90 and later, on
// Win32s nothing does. The 6.0 cases guard against comparing the minor number by itself, since 0
// is below both 1 and 90. One failed query still gives the answer through the other; when both
// fail the answer is false.
INSTANTIATE_TEST_SUITE_P(
    Versions, RecentWindowsTest,
    ::testing::Values(OsCase{"Xp", VER_PLATFORM_WIN32_NT, 5, 1, false, false, true},
                      OsCase{"Win2000", VER_PLATFORM_WIN32_NT, 5, 0, false, false, false},
                      OsCase{"Nt4", VER_PLATFORM_WIN32_NT, 4, 0, false, false, false},
                      OsCase{"Vista", VER_PLATFORM_WIN32_NT, 6, 0, false, false, true},
                      OsCase{"WinMe", VER_PLATFORM_WIN32_WINDOWS, 4, 90, false, false, true},
                      OsCase{"Win98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, false, false},
                      OsCase{"NineXSix", VER_PLATFORM_WIN32_WINDOWS, 6, 0, false, false, true},
                      OsCase{"Win32s", VER_PLATFORM_WIN32s, 6, 0, false, false, false},
                      OsCase{"PlainRecordAfterExtendedFails", VER_PLATFORM_WIN32_NT, 5, 1, true,
                             false, true},
                      OsCase{"BothFail", VER_PLATFORM_WIN32_NT, 5, 1, true, true, false}),
    [](const ::testing::TestParamInfo<OsCase>& info) { return info.param.name; });

TEST(DllVersionTest, PacksMajorAndMinor) {
  vdesk::Reset();
  vdesk::SetComctlVersion(5, 81);
  // The major number fills the high 16 bits and the minor the low 16, so 5.81 becomes 0x00050051
  // and packed versions compare as plain integers: 5.79 < 5.80 < 6.0.
  EXPECT_EQ(VTrayIcon::QueryDllVersion("comctl32.dll"), (5u << 16) | 81u);
  // A library that cannot be found gives 0, which sorts below every packed version other than 0.0.
  EXPECT_EQ(VTrayIcon::QueryDllVersion("nosuch.dll"), 0u);
}

}  // namespace
