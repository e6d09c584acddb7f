// Window classes and windows as the session driver uses them: creation and
// destruction, showing without activation, painting, regions and hit tests,
// ancestors and the foreground window.
#include "platform/vdesk.h"
#include "world_test_support.h"
#include "platform/host/vd_internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives windows through the Win32 calls and checks each outcome from two sides: the messages the
// window procedure logged, and what the calls and the virtual desktop's window records report.
// Messages reach the procedure either sent from inside a call such as CreateWindowExA,
// DestroyWindow or UpdateWindow, or through a test's own GetMessageA and DispatchMessageA loop.
// The log and the two switches that steer the procedure's answers are shared globals which the
// fixture resets before each test, so a test sets a switch just before the call it is meant to
// affect.
struct Seen {
  HWND hwnd;
  UINT message;
  // Sampled while the message is being handled, because the answer changes later: TRUE during
  // WM_DESTROY, FALSE once DestroyWindow has returned.
  BOOL isWindowInside;
  // Null for everything but WM_NCCREATE and WM_CREATE.
  LPVOID createParams;
};
std::vector<Seen> seen;
// When false, WM_PAINT returns with the window still invalid, so the message loop goes on
// producing WM_PAINT for it.
bool validateOnPaint = true;
// The answer to WM_CREATE: 0 lets the creation go on, -1 makes CreateWindowExA destroy the window
// and return null.
LRESULT createResult = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Seen s = {hwnd, msg, IsWindow(hwnd), nullptr};
  // Only for these two messages does lParam point to a CREATESTRUCTA; reading it that way for
  // another message would follow an unrelated value.
  if (msg == WM_NCCREATE || msg == WM_CREATE)
    s.createParams = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
  // Logged before the message is handled, so messages sent from within DefWindowProcA come after
  // the one that caused them.
  seen.push_back(s);
  switch (msg) {
    case WM_CREATE: return createResult;
    case WM_PAINT:
      if (validateOnPaint) ValidateRect(hwnd, nullptr);
      return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// Counts over the whole log since it was last cleared, so messages from a window's creation are
// included unless the test clears the log in between.
int Count(UINT message) {
  int n = 0;
  for (const Seen& s : seen)
    if (s.message == message) ++n;
  return n;
}

// There is no TearDown: windows, timers and hooks a test leaves behind are dropped by the reset at
// the start of the next SetUp. The window class is the exception and lives on across tests.
class Windows : public ::testing::Test {
protected:
  void SetUp() override {
    world_test::StartAutoTime();
    seen.clear();
    validateOnPaint = true;
    createResult = 0;
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Proc;
    wc.hInstance = vdesk::LibraryModule();
    wc.lpszClassName = CLASS_NAME;
    // Classes outlive Reset(): registered by the first test of the process.
    if (RegisterClassA(&wc) == 0) {
      // Only an existing class is an acceptable reason for failure; any other error is fatal here,
      // and the test body is then not run.
      ASSERT_EQ(static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS), GetLastError());
    }
  }

  // Turns edges into position and size: {100, 200, 400, 300} becomes 300 by 100 at (100, 200). The
  // default style lacks WS_VISIBLE, so the window stays hidden until ShowWindow, and the default
  // extended style makes it topmost, which the stacking test relies on.
  HWND Create(const RECT& r, DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW,
              DWORD style = WS_POPUP, LPVOID param = nullptr) {
    return CreateWindowExA(exStyle, CLASS_NAME, "Border", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, vdesk::LibraryModule(), param);
  }

  // A frame `width` pixels wide around the window's edge: the outer
  // rectangle XOR the inner one, in window coordinates.
  HRGN FrameRegion(LONG w, LONG h, LONG width) {
    // Right and bottom edges are exclusive: for 200 by 200 and a width of 2, the inner rectangle
    // is 2 to 198, leaving columns and rows 0, 1, 198 and 199. The caller owns the result until
    // SetWindowRgn accepts it.
    HRGN outer = CreateRectRgn(0, 0, w, h);
    HRGN inner = CreateRectRgn(width, width, w - width, h - width);
    CombineRgn(outer, outer, inner, RGN_XOR);
    // CombineRgn copied the shape, so this handle is still ours; left alive, it would upset the
    // region counts in TheWindowOwnsItsRegion.
    DeleteObject(inner);
    return outer;
  }

  // The scheduled action posts WM_QUIT once virtual time reaches t, which makes GetMessageA return
  // 0 and ends the loop. Without it the loop would have no end of its own.
  void PumpUntil(DWORD t) {
    vdesk::At(t, [] { PostQuitMessage(0); });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  }

  static constexpr const char* CLASS_NAME = "CoreWindowTest";
  // Thread id given to windows that stand for another application; tests needing a second one use
  // APP_THREAD + 1.
  static constexpr DWORD APP_THREAD = 0x200;
};

TEST_F(Windows, CreateSendsCreationMessagesAndRecordsTheWindow) {
  int param = 0;
  HWND hwnd = Create(RECT{100, 200, 400, 300}, WS_EX_TOPMOST, WS_POPUP, &param);
  ASSERT_NE(nullptr, hwnd);
  // A lower bound only: the first two messages are fixed, while others may follow them.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), seen[0].message);
  EXPECT_EQ(static_cast<UINT>(WM_CREATE), seen[1].message);
  EXPECT_EQ(&param, seen[1].createParams);
  EXPECT_EQ(hwnd, seen[1].hwnd);
  vdesk::WindowRecord rec;
  ASSERT_TRUE(vdesk::FindWindowRecord(hwnd, &rec));
  EXPECT_EQ(CLASS_NAME, rec.className);
  EXPECT_EQ("Border", rec.title);
  EXPECT_EQ(static_cast<DWORD>(WS_POPUP), rec.style);
  EXPECT_EQ(static_cast<DWORD>(WS_EX_TOPMOST), rec.exStyle);
  EXPECT_EQ(100, rec.rect.left);
  EXPECT_EQ(300, rec.rect.bottom);
  EXPECT_FALSE(rec.visible);
  EXPECT_EQ(GetCurrentThreadId(), rec.threadId);
  RECT r;
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  EXPECT_EQ(400, r.right);
  ASSERT_TRUE(GetClientRect(hwnd, &r));
  // The popup has no border or caption, so the client area is as large as the window: 400 - 100 =
  // 300 wide and 300 - 200 = 100 high.
  EXPECT_EQ((RECT{0, 0, 300, 100}).right, r.right);
  EXPECT_EQ(100, r.bottom);
  DWORD process = 0;
  EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(hwnd, &process));
  EXPECT_EQ(GetCurrentProcessId(), process);
}

TEST_F(Windows, DestroySendsDestroySynchronouslyAndKillsTheHandle) {
  HWND hwnd = Create(RECT{0, 0, 50, 50});
  // Gives the window a timer, so that the empty timer list below shows that destruction removes
  // it.
  SetTimer(hwnd, 1, 100, nullptr);
  seen.clear();
  ASSERT_TRUE(DestroyWindow(hwnd));
  ASSERT_EQ(2u, seen.size());  // both sent before DestroyWindow returned
  EXPECT_EQ(static_cast<UINT>(WM_DESTROY), seen[0].message);
  EXPECT_TRUE(seen[0].isWindowInside);  // still a window while it is told
  EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), seen[1].message);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(vdesk::Timers().empty());
  // Cleared so that the code read below must come from PostMessageA and not from an earlier call.
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
  RECT r;
  EXPECT_FALSE(GetWindowRect(hwnd, &r));
  vdesk::WindowRecord rec;
  // The record outlives the handle: it can still be looked up, now marked as destroyed.
  ASSERT_TRUE(vdesk::FindWindowRecord(hwnd, &rec));
  EXPECT_TRUE(rec.destroyed);
}

TEST_F(Windows, AWindowProcedureRefusingCreationFailsTheCall) {
  createResult = -1;
  EXPECT_EQ(nullptr, Create(RECT{0, 0, 10, 10}));
  // The window existed by the time WM_CREATE was refused, so it is torn down with WM_DESTROY and
  // keeps a record, unlike the injected fault in CreateWindowFaultCreatesNothing.
  EXPECT_EQ(1, Count(WM_DESTROY));
  ASSERT_EQ(1u, vdesk::CreatedWindows().size());
  EXPECT_TRUE(vdesk::CreatedWindows()[0].destroyed);
}

TEST_F(Windows, ClassRegistrationRulesAndFaults) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "corewindowtest";  // names compare without case
  SetLastError(0);
  EXPECT_EQ(0, RegisterClassA(&wc));
  EXPECT_EQ(static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS), GetLastError());

  wc.lpszClassName = "Another";
  // The fault is spent on one call: the first registration fails, and the same one repeated
  // succeeds.
  vdesk::FailNext(vdesk::Fault::RegisterClass);
  EXPECT_EQ(0, RegisterClassA(&wc));
  EXPECT_NE(0, RegisterClassA(&wc));
  EXPECT_TRUE(UnregisterClassA("ANOTHER", nullptr));

  HWND hwnd = Create(RECT{0, 0, 10, 10});
  ASSERT_NE(nullptr, hwnd);
  EXPECT_FALSE(UnregisterClassA(CLASS_NAME, vdesk::LibraryModule()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS), GetLastError());
  DestroyWindow(hwnd);
  // Removes the class for the whole process; the next SetUp then registers it afresh instead of
  // finding it there.
  EXPECT_TRUE(UnregisterClassA(CLASS_NAME, vdesk::LibraryModule()));
  EXPECT_EQ(nullptr, Create(RECT{0, 0, 10, 10}));
  EXPECT_EQ(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS), GetLastError());
}

TEST_F(Windows, CreateWindowFaultCreatesNothing) {
  vdesk::FailNext(vdesk::Fault::CreateWindowEx);
  EXPECT_EQ(nullptr, Create(RECT{0, 0, 10, 10}));
  // The fault strikes before the procedure is called, so there is neither a message nor a record.
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(vdesk::CreatedWindows().empty());
  EXPECT_NE(nullptr, Create(RECT{0, 0, 10, 10}));
}

struct ShowCase {
  const char* name;
  int command;
  bool activates;
};

class Show : public Windows, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(Show, OnlyActivatingCommandsTakeTheForeground) {
  const ShowCase& c = GetParam();
  HWND app = vdesk::AddAppWindow(RECT{0, 0, 800, 600}, "Editor", APP_THREAD);
  // Gives the foreground a known owner, so that both keeping it and losing it can be told from the
  // handle.
  vdesk::SetForeground(app);
  HWND hwnd = Create(RECT{10, 10, 100, 100});
  EXPECT_EQ(app, GetForegroundWindow());      // creating an invisible window changes nothing
  EXPECT_FALSE(ShowWindow(hwnd, c.command));  // it was not visible before
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(c.activates ? hwnd : app, GetForegroundWindow());
  vdesk::WindowRecord rec;
  ASSERT_TRUE(vdesk::FindWindowRecord(hwnd, &rec));
  EXPECT_TRUE(rec.visible);
  EXPECT_EQ(c.activates, rec.activated);
  // The result is the earlier visibility, not success: nonzero here because the window was
  // showing. Hiding must also hand the foreground back to the application in the activating cases.
  EXPECT_NE(FALSE, ShowWindow(hwnd, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(app, GetForegroundWindow());
}

INSTANTIATE_TEST_SUITE_P(Table, Show,
                         ::testing::Values(ShowCase{"shownoactivate_na", SW_SHOWNA, false},
                                           ShowCase{"shownoactivate", SW_SHOWNOACTIVATE, false},
                                           ShowCase{"show", SW_SHOW, true},
                                           ShowCase{"shownormal", SW_SHOWNORMAL, true}),
                         [](const ::testing::TestParamInfo<ShowCase>& info) {
                           // Becomes part of the test's name, so each must be unique and hold only
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(Windows, UpdateWindowPaintsANewlyShownWindowOnceAndSynchronously) {
  HWND hwnd = Create(RECT{0, 0, 40, 40});
  // TRUE is returned even when no paint is due, so only the message count tells whether painting
  // happened.
  EXPECT_TRUE(UpdateWindow(hwnd));  // hidden: nothing to paint
  EXPECT_EQ(0, Count(WM_PAINT));
  ShowWindow(hwnd, SW_SHOWNA);
  EXPECT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(1, Count(WM_PAINT));
  EXPECT_TRUE(UpdateWindow(hwnd));  // validated by the procedure
  EXPECT_EQ(1, Count(WM_PAINT));
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(2, Count(WM_PAINT));
  vdesk::WindowRecord rec;
  vdesk::FindWindowRecord(hwnd, &rec);
  EXPECT_EQ(2, rec.paintCount);
  // Nothing left to paint: the loop brings no further WM_PAINT.
  PumpUntil(vdesk::Now() + 100);
  EXPECT_EQ(2, Count(WM_PAINT));
}

TEST_F(Windows, AnInvalidWindowIsPaintedByTheLoopUntilValidated) {
  validateOnPaint = false;
  HWND hwnd = Create(RECT{0, 0, 40, 40});
  ShowWindow(hwnd, SW_SHOWNA);
  UpdateWindow(hwnd);
  EXPECT_EQ(1, Count(WM_PAINT));
  MSG msg;
  // The paint sent by UpdateWindow left the window invalid, so the loop produces another WM_PAINT
  // without a new InvalidateRect.
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<UINT>(WM_PAINT), msg.message);
  EXPECT_EQ(hwnd, msg.hwnd);
  validateOnPaint = true;
  DispatchMessageA(&msg);
  EXPECT_EQ(2, Count(WM_PAINT));
  // Posted messages still come first.
  InvalidateRect(hwnd, nullptr, FALSE);
  // Posted after the invalidation yet fetched first, since WM_PAINT is only produced when no
  // posted message is waiting.
  PostMessageA(hwnd, WM_USER, 0, 0);
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<UINT>(WM_USER), msg.message);
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<UINT>(WM_PAINT), msg.message);
}

struct HitCase {
  const char* name;
  POINT pt;
  int expected;  // 0: none, 1: the border window, 2: the app window, 3: the child, 4: desktop
};

class HitTest : public Windows, public ::testing::WithParamInterface<HitCase> {};

// The border window is a 2-pixel frame (region) over an application window
// with an edit control; the capture area inside the frame belongs to the
// application.
TEST_P(HitTest, WindowFromPointRespectsRegionsAndStacking) {
  const HitCase& c = GetParam();
  HWND app = vdesk::AddAppWindow(RECT{0, 0, 800, 600}, "Editor", APP_THREAD);
  HWND child = vdesk::AddChildWindow(app, RECT{50, 50, 250, 80});
  // Created last and covering the application window, so it would take hits such as (300, 150) if
  // invisible windows were not skipped.
  HWND hidden = vdesk::AddAppWindow(RECT{0, 0, 900, 900}, "Hidden", APP_THREAD + 1);
  vdesk::SetWindowVisible(hidden, false);
  HWND border = Create(RECT{100, 100, 300, 300});
  // The region is in window coordinates and matches the 200 by 200 window. On success the window
  // owns it, so the test must not delete it.
  ASSERT_NE(0, SetWindowRgn(border, FrameRegion(200, 200, 2), TRUE));
  ShowWindow(border, SW_SHOWNA);
  // Case values are built before any window exists, so they name windows by index; the order here
  // must match the numbers in HitCase.
  const HWND expected[] = {nullptr, border, app, child, GetDesktopWindow()};
  EXPECT_EQ(expected[c.expected], WindowFromPoint(c.pt));
}

// On screen the frame covers columns and rows 100, 101, 298 and 299, so (102, 102) is the first
// point of the hole and (300, 150) lies just outside. The child spans rows 50 to 79, above the
// frame's top at 100. Row 1080 is the first below the screen, where not even the desktop is hit.
INSTANTIATE_TEST_SUITE_P(
    Table, HitTest,
    ::testing::Values(
        HitCase{"frame_top_left", {100, 100}, 1}, HitCase{"frame_inner_edge", {101, 150}, 1},
        HitCase{"frame_bottom_right", {299, 299}, 1}, HitCase{"hole_edge", {102, 102}, 2},
        HitCase{"hole_centre", {200, 200}, 2}, HitCase{"right_of_frame", {300, 150}, 2},
        HitCase{"child_in_app", {60, 60}, 3}, HitCase{"child_under_frame", {102, 60}, 3},
        HitCase{"desktop", {1000, 700}, 4}, HitCase{"off_screen", {-5, 10}, 0},
        HitCase{"below_screen", {10, 1080}, 0}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST_F(Windows, GetAncestorFindsTheRootOfAChild) {
  HWND app = vdesk::AddAppWindow(RECT{0, 0, 800, 600}, "Editor", APP_THREAD);
  HWND panel = vdesk::AddChildWindow(app, RECT{0, 30, 800, 600});
  HWND edit = vdesk::AddChildWindow(panel, RECT{10, 40, 400, 70});
  // Child rectangles are in screen coordinates: measured from the panel's top at 30, the edit
  // would span rows 70 to 99 and miss row 50.
  EXPECT_EQ(edit, WindowFromPoint(POINT{20, 50}));
  EXPECT_EQ(app, GetAncestor(edit, GA_ROOT));
  // GA_PARENT climbs one step, from edit to panel, while GA_ROOT climbs on to the top-level
  // window.
  EXPECT_EQ(panel, GetAncestor(edit, GA_PARENT));
  EXPECT_EQ(app, GetAncestor(app, GA_ROOT));
  EXPECT_EQ(GetDesktopWindow(), GetAncestor(app, GA_PARENT));
  EXPECT_EQ(APP_THREAD, GetWindowThreadProcessId(edit, nullptr));
  vdesk::RemoveWindow(app);
  // Removing the top-level window takes its descendants along, here two levels down.
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(nullptr, GetAncestor(edit, GA_ROOT));
}

TEST_F(Windows, StackingFollowsCreationForegroundAndTopmost) {
  HWND first = vdesk::AddAppWindow(RECT{0, 0, 500, 500}, "First", APP_THREAD);
  HWND second = vdesk::AddAppWindow(RECT{100, 100, 600, 600}, "Second", APP_THREAD + 1);
  POINT overlap = {200, 200};
  EXPECT_EQ(second, WindowFromPoint(overlap));
  vdesk::SetForeground(first);
  EXPECT_EQ(first, WindowFromPoint(overlap));
  HWND ours = Create(RECT{150, 150, 250, 250});
  ShowWindow(ours, SW_SHOWNA);
  EXPECT_EQ(ours, WindowFromPoint(overlap));
  // An application brought forward stays below a topmost window.
  vdesk::SetForeground(second);
  EXPECT_EQ(ours, WindowFromPoint(overlap));
  // This point is outside the topmost window but inside both applications, so it shows that the
  // second did rise above the first.
  EXPECT_EQ(second, WindowFromPoint(POINT{400, 400}));
}

TEST_F(Windows, SetForegroundWindowCallsAreLogged) {
  HWND app = vdesk::AddAppWindow(RECT{0, 0, 800, 600}, "Editor", APP_THREAD);
  HWND edit = vdesk::AddChildWindow(app, RECT{10, 40, 400, 70});
  HWND stale = Create(RECT{0, 0, 10, 10});
  DestroyWindow(stale);
  EXPECT_TRUE(SetForegroundWindow(edit));
  EXPECT_EQ(app, GetForegroundWindow());  // a child's root becomes the foreground
  EXPECT_FALSE(SetForegroundWindow(stale));
  EXPECT_EQ(app, GetForegroundWindow());
  // Requests are logged in call order with the handle as passed: the child and not its root, and
  // the refused call too.
  EXPECT_EQ((std::vector<HWND>{edit, stale}), vdesk::ForegroundRequests());
  // The user's own switching is not a request of the library.
  vdesk::SetForeground(nullptr);
  EXPECT_EQ(2u, vdesk::ForegroundRequests().size());
  EXPECT_EQ(nullptr, GetForegroundWindow());
}

TEST_F(Windows, TheWindowOwnsItsRegion) {
  // Counts are compared with this starting value, so regions already alive do not matter.
  int regionsBefore = vdesk::LiveGdiCounts().regions;
  HWND hwnd = Create(RECT{0, 0, 100, 100});
  HRGN first = FrameRegion(100, 100, 2);
  HRGN second = FrameRegion(100, 100, 4);
  ASSERT_NE(0, SetWindowRgn(hwnd, first, FALSE));
  EXPECT_EQ(first, vdesk::internal::WindowRegion(hwnd));
  ASSERT_NE(0, SetWindowRgn(hwnd, second, FALSE));
  vdesk::WindowRecord rec;
  vdesk::FindWindowRecord(hwnd, &rec);
  EXPECT_EQ(second, rec.region);
  EXPECT_EQ(regionsBefore + 1, vdesk::LiveGdiCounts().regions);  // the first one was deleted
  DestroyWindow(hwnd);
  EXPECT_EQ(regionsBefore, vdesk::LiveGdiCounts().regions);
  // A region handed to a dead window stays the caller's.
  HRGN third = CreateRectRgn(0, 0, 5, 5);
  // A failed call takes no ownership, which is why the DeleteObject below still has a region to
  // delete.
  EXPECT_EQ(0, SetWindowRgn(hwnd, third, FALSE));
  EXPECT_TRUE(DeleteObject(third));
}

TEST_F(Windows, ClientAreaOfAnApplicationWindowLiesBelowItsCaption) {
  vdesk::AppWindowSpec plan;
  plan.rect = RECT{100, 50, 500, 350};
  plan.threadId = APP_THREAD;
  plan.captionHeight = 24;
  HWND app = vdesk::AddWindow(plan);
  RECT client;
  ASSERT_TRUE(GetClientRect(app, &client));
  EXPECT_EQ(400, client.right);
  // 350 - 50 = 300 rows less the 24 of the caption. The same 24 enters the conversion below: 50 +
  // 24 + 6 = 80, while x is just 100 + 5.
  EXPECT_EQ(276, client.bottom);
  POINT pt = {5, 6};
  ASSERT_TRUE(ClientToScreen(app, &pt));
  EXPECT_EQ(105, pt.x);
  EXPECT_EQ(80, pt.y);
  ASSERT_TRUE(ScreenToClient(app, &pt));
  EXPECT_EQ(5, pt.x);
  EXPECT_EQ(6, pt.y);
}

TEST_F(Windows, AnotherApplicationsWindowCannotBeDestroyedFromHere) {
  HWND app = vdesk::AddAppWindow(RECT{0, 0, 800, 600}, "Editor", APP_THREAD);
  EXPECT_FALSE(DestroyWindow(app));
  // A live window of another thread gives a different error than a dead handle, which gives
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(IsWindow(app));
  // Posting to it succeeds; its queue is not ours to see.
  EXPECT_TRUE(PostMessageA(app, WM_USER, 0, 0));
}

TEST_F(Windows, ResetDropsEverythingTheLibraryLeftBehind) {
  HWND hwnd = Create(RECT{0, 0, 10, 10});
  SetTimer(hwnd, 1, 100, nullptr);
  HHOOK hook = SetWindowsHookExA(
      WH_MOUSE_LL, [](int c, WPARAM w, LPARAM l) { return CallNextHookEx(nullptr, c, w, l); },
      vdesk::LibraryModule(), 0);
  ASSERT_NE(nullptr, hook);
  vdesk::AddAppWindow(RECT{0, 0, 100, 100}, "App", APP_THREAD);
  vdesk::SetPointer(5, 5);
  vdesk::Reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(vdesk::Timers().empty());
  EXPECT_EQ(0, vdesk::LiveHookCount(WH_MOUSE_LL));
  // The point lay inside the application window added above, so hitting the desktop shows that
  // window is gone too.
  EXPECT_EQ(GetDesktopWindow(), WindowFromPoint(POINT{50, 50}));
  // The fixture had chosen Auto; since a reset undoes that, StartAutoTime must set the mode after
  // its reset, not before.
  EXPECT_EQ(vdesk::TimeMode::RealTime, vdesk::GetTimeMode());
  EXPECT_EQ(960, vdesk::Pointer().x);
  EXPECT_EQ(540, vdesk::Pointer().y);
  EXPECT_TRUE(vdesk::CreatedWindows().empty());
  // The class stays registered, as it does for the rest of a process: a
  // later session creates its window without registering again.
  EXPECT_NE(nullptr, Create(RECT{0, 0, 10, 10}));
}

}  // namespace
