// Focus, caret and cursor of other applications' threads, as the text-entry
// and cursor capturers read them: GetGUIThreadInfo, AttachThreadInput with
// GetCursor, GetCursorInfo and user32's GetAccCursorInfo.
#include "platform/vdesk.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

// One signature fits both GetCursorInfo and the GetAccCursorInfo looked up by name, so a single
// parameterized body can call either.
typedef BOOL(WINAPI* CursorInfoProc)(PCURSORINFO);

// Each test starts with one application window owned by APP_THREAD, an edit child that has the
// focus and the ibeam cursor, and the pointer over that child. The untouched world therefore
// answers app for the active window, edit for the focus and ibeam for the cursor; a test changes
// one of these and checks what follows.
class ThreadsAndCursors : public ::testing::Test {
protected:
  void SetUp() override {
    // There is no TearDown: what one test leaves behind is cleared here, before the next one
    // builds its world. Cursors die with the reset, so they must be created after it.
    vdesk::Reset();
    ibeam = vdesk::CreateMonochromeCursor({"###", ".#.", "###"}, 1, 1);
    hand = vdesk::CreateMonochromeCursor({"#o#", "ooo", ".o."}, 1, 0);
    // A null ibeam or hand would make a later comparison with a null GetCursor pass, so the test
    // body must not run without them.
    ASSERT_NE(nullptr, ibeam);
    ASSERT_NE(nullptr, hand);
    vdesk::AppWindowSpec plan;
    plan.rect = RECT{100, 100, 900, 700};
    plan.title = "Notes";
    plan.threadId = APP_THREAD;
    plan.captionHeight = 24;
    app = vdesk::AddWindow(plan);
    // The rectangle is in screen coordinates, not relative to app: the caret test finds client
    // point (40, 5) at (150, 145), which is 110 + 40 and 140 + 5.
    edit = vdesk::AddChildWindow(app, RECT{110, 140, 890, 690}, ibeam);
    vdesk::SetForeground(app);
    vdesk::SetThreadFocus(APP_THREAD, edit);
    vdesk::SetPointer(500, 400);  // over the edit control
  }

  // The default size is the structure with four-byte handles: 8 bytes for size and flags, 6 * 4
  // for the windows, 16 for the caret rectangle. With eight-byte handles sizeof gives 72 instead.
  GUITHREADINFO Info(DWORD cbSize = 48) {
    GUITHREADINFO gui;
    // The filler is neither null nor zero, so an expected nullptr or 0 passes only if the call
    // really wrote that field.
    memset(&gui, 0xCD, sizeof gui);
    gui.cbSize = cbSize;
    return gui;
  }

  // Makes a window that belongs to the calling thread, at (0, 0) to (50, 50) and clear of app,
  // which starts at (100, 100). The class is registered anew on each call so that it carries the
  // cursor handle of the current test.
  HWND OurWindow(HCURSOR classCursor) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = classCursor;
    wc.lpszClassName = "CoreCursorTest";
    UnregisterClassA("CoreCursorTest", nullptr);  // classes outlive Reset(), cursors do not
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "CoreCursorTest", "", WS_POPUP, 0, 0, 50, 50,
                                nullptr, nullptr, vdesk::LibraryModule(), nullptr);
    // WindowFromPoint skips hidden windows, so it has to be shown; SW_SHOWNA does so without
    // activating it.
    ShowWindow(hwnd, SW_SHOWNA);
    return hwnd;
  }

  // The failure tests use 0x777 and 0x999 as threads nobody knows, so this number must differ from
  // both.
  static constexpr DWORD APP_THREAD = 0x1A4;
  HCURSOR ibeam = nullptr;
  HCURSOR hand = nullptr;
  HWND app = nullptr;
  HWND edit = nullptr;
};

TEST_F(ThreadsAndCursors, GuiThreadInfoGivesFocusAndCaretOfTheThread) {
  vdesk::SetCaret(APP_THREAD, edit, RECT{40, 5, 41, 21});
  // Both rounds must give the same answers because app, the foreground window, belongs to
  // APP_THREAD. The cast gives the braced list a single element type.
  for (DWORD thread : {APP_THREAD, static_cast<DWORD>(0)}) {  // 0: the foreground thread
    SCOPED_TRACE(thread);
    GUITHREADINFO gui = Info();
    ASSERT_TRUE(GetGUIThreadInfo(thread, &gui));
    // The size the caller passed in must come back unchanged, not replaced by the host's own.
    EXPECT_EQ(48u, gui.cbSize);
    EXPECT_EQ(app, gui.hwndActive);
    EXPECT_EQ(edit, gui.hwndFocus);
    EXPECT_EQ(edit, gui.hwndCaret);
    EXPECT_EQ(nullptr, gui.hwndCapture);
    // The caret rectangle is relative to the client area of hwndCaret, exactly as it was given to
    // SetCaret.
    EXPECT_EQ(40, gui.rcCaret.left);
    EXPECT_EQ(5, gui.rcCaret.top);
    EXPECT_EQ(41, gui.rcCaret.right);
    EXPECT_EQ(21, gui.rcCaret.bottom);
    EXPECT_NE(0u, gui.flags & GUI_CARETBLINKING);
  }
  // The caret in screen coordinates, the way the library converts it.
  POINT corner = {40, 5};
  ClientToScreen(edit, &corner);
  EXPECT_EQ(150, corner.x);
  EXPECT_EQ(145, corner.y);
}

TEST_F(ThreadsAndCursors, WithoutACaretOnlyTheFocusIsReported) {
  GUITHREADINFO gui = Info();
  ASSERT_TRUE(GetGUIThreadInfo(APP_THREAD, &gui));
  EXPECT_EQ(edit, gui.hwndFocus);
  EXPECT_EQ(nullptr, gui.hwndCaret);
  // Zero here, not the 0xCD filler: a missing caret is written out as an empty rectangle.
  EXPECT_EQ(0, gui.rcCaret.right);
  EXPECT_EQ(0u, gui.flags);
  // The focus goes with its window.
  vdesk::SetCaret(APP_THREAD, edit, RECT{1, 1, 2, 17});
  vdesk::RemoveWindow(edit);
  gui = Info();
  ASSERT_TRUE(GetGUIThreadInfo(APP_THREAD, &gui));
  EXPECT_EQ(app, gui.hwndFocus);  // the active window keeps the focus
  EXPECT_EQ(nullptr, gui.hwndCaret);
}

TEST_F(ThreadsAndCursors, GuiThreadInfoFailures) {
  struct Case {
    const char* name;
    DWORD thread;
    DWORD cbSize;
  } cases[] = {
      {"size_zero", APP_THREAD, 0},
      {"size_one_short", APP_THREAD, 47},
      {"unknown_thread", 0x777, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUITHREADINFO gui = Info(c.cbSize);
    // Clears the code left by the previous row, so the one checked below comes from this call.
    SetLastError(0);
    EXPECT_FALSE(GetGUIThreadInfo(c.thread, &gui));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
  // The fault hits one call only: the next one fails, and the last call of this test succeeds
  // again.
  vdesk::FailNext(vdesk::Fault::GetGUIThreadInfo);
  GUITHREADINFO gui = Info();
  EXPECT_FALSE(GetGUIThreadInfo(APP_THREAD, &gui));
  // A failed call leaves the filler in place. The cast through uintptr_t cuts the constant to the
  // width of a handle.
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(0xCDCDCDCDCDCDCDCDull)), gui.hwndFocus);
  gui = Info(sizeof(GUITHREADINFO));  // the host's own size is accepted too
  EXPECT_TRUE(GetGUIThreadInfo(APP_THREAD, &gui));
}

TEST_F(ThreadsAndCursors, NoForegroundWindowMeansNothingActive) {
  vdesk::SetForeground(nullptr);
  GUITHREADINFO gui = Info();
  ASSERT_TRUE(GetGUIThreadInfo(0, &gui));
  EXPECT_EQ(nullptr, gui.hwndActive);
  EXPECT_EQ(nullptr, gui.hwndFocus);
}

// The cursor capturer's way: attach to the thread of the window under the
// pointer, read GetCursor, detach.
TEST_F(ThreadsAndCursors, AttachedGetCursorGivesTheOtherThreadsCursor) {
  DWORD self = GetCurrentThreadId();
  HCURSOR arrow = vdesk::SystemCursor(32512);
  HWND under = WindowFromPoint(vdesk::Pointer());
  ASSERT_EQ(edit, under);
  DWORD owner = GetWindowThreadProcessId(under, nullptr);
  ASSERT_EQ(APP_THREAD, owner);
  EXPECT_EQ(arrow, GetCursor());  // our own thread shows nothing here
  // While attached, GetCursor answers for the other thread, so the same call goes from arrow to
  // ibeam and, after the detach, back to arrow.
  ASSERT_TRUE(AttachThreadInput(self, owner, TRUE));
  EXPECT_EQ(ibeam, GetCursor());
  vdesk::SetThreadCursor(APP_THREAD, hand);  // what the application set itself wins
  EXPECT_EQ(hand, GetCursor());
  ASSERT_TRUE(AttachThreadInput(self, owner, FALSE));
  EXPECT_EQ(arrow, GetCursor());
  EXPECT_EQ(0, vdesk::LiveAttachCount());
  std::vector<vdesk::AttachRecord> calls = vdesk::AttachCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_TRUE(calls[0].attach);
  EXPECT_FALSE(calls[1].attach);
  EXPECT_EQ(self, calls[0].from);
  EXPECT_EQ(APP_THREAD, calls[0].to);
}

TEST_F(ThreadsAndCursors, AttachedThreadOffItsWindowsShowsTheArrow) {
  // Outside app, which ends at x = 900 and y = 700, so no class cursor applies.
  vdesk::SetPointer(1500, 900);  // the desktop
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), APP_THREAD, TRUE));
  EXPECT_EQ(vdesk::SystemCursor(32512), GetCursor());
  AttachThreadInput(GetCurrentThreadId(), APP_THREAD, FALSE);
}

TEST_F(ThreadsAndCursors, AttachThreadInputFailures) {
  DWORD self = GetCurrentThreadId();
  struct Case {
    const char* name;
    DWORD from, to;
    BOOL attach;
  } cases[] = {
      {"to_itself", self, self, TRUE},
      {"unknown_thread", self, 0x999, TRUE},
      {"thread_zero", self, 0, TRUE},
      {"detach_not_attached", self, APP_THREAD, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(AttachThreadInput(c.from, c.to, c.attach));
  }
  vdesk::FailNext(vdesk::Fault::AttachThreadInput);
  EXPECT_FALSE(AttachThreadInput(self, APP_THREAD, TRUE));
  // The pointer is over the edit control, so a working attach would have given ibeam.
  EXPECT_NE(ibeam, GetCursor());  // the failed attach changed nothing
  EXPECT_EQ(0, vdesk::LiveAttachCount());
}

TEST_F(ThreadsAndCursors, OverOurOwnWindowGetCursorGivesItsClassCursor) {
  HWND ours = OurWindow(hand);
  vdesk::SetPointer(10, 10);
  ASSERT_EQ(ours, WindowFromPoint(vdesk::Pointer()));
  EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(ours, nullptr));
  EXPECT_EQ(hand, GetCursor());
  vdesk::FailNext(vdesk::Fault::GetCursor);
  EXPECT_EQ(nullptr, GetCursor());
  EXPECT_EQ(hand, GetCursor());
}

class CursorInfoEntries : public ThreadsAndCursors, public ::testing::WithParamInterface<bool> {
protected:
  // GetCursorInfo itself, or user32's GetAccCursorInfo looked up by name.
  CursorInfoProc Entry() {
    // The parameter picks the entry: false is the direct call, true the lookup. A failed lookup
    // gives nullptr, which the tests assert against before calling.
    if (!GetParam()) return GetCursorInfo;
    HMODULE user32 = GetModuleHandleA("User32");
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<CursorInfoProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetAccCursorInfo")));
  }
};

TEST_P(CursorInfoEntries, ReportTheShownCursorAndPosition) {
  CursorInfoProc entry = Entry();
  ASSERT_NE(nullptr, entry);
  // 20 bytes is the structure with a four-byte cursor handle: 4 + 4 + 4 + 8. With eight-byte
  // handles sizeof is 24, and both sizes must be accepted.
  for (DWORD cbSize : {static_cast<DWORD>(20), static_cast<DWORD>(sizeof(CURSORINFO))}) {
    SCOPED_TRACE(cbSize);
    CURSORINFO info = {};
    info.cbSize = cbSize;
    ASSERT_TRUE(entry(&info));
    EXPECT_EQ(static_cast<DWORD>(CURSOR_SHOWING), info.flags);
    EXPECT_EQ(ibeam, info.hCursor);
    EXPECT_EQ(500, info.ptScreenPos.x);
    EXPECT_EQ(400, info.ptScreenPos.y);
  }
  // Hiding the cursor clears only the flag; its handle and position are still reported.
  vdesk::SetCursorShowing(false);
  vdesk::SetPointer(1500, 900);
  CURSORINFO info = {};
  info.cbSize = 20;
  ASSERT_TRUE(entry(&info));
  EXPECT_EQ(0u, info.flags);
  EXPECT_EQ(vdesk::SystemCursor(32512), info.hCursor);
  EXPECT_EQ(1500, info.ptScreenPos.x);
}

TEST_P(CursorInfoEntries, FailureFillsNothing) {
  CursorInfoProc entry = Entry();
  ASSERT_NE(nullptr, entry);
  CURSORINFO info;
  memset(&info, 0xAB, sizeof info);
  info.cbSize = 20;
  vdesk::FailNext(vdesk::Fault::GetCursorInfo);
  EXPECT_FALSE(entry(&info));
  CURSORINFO untouched;
  memset(&untouched, 0xAB, sizeof untouched);
  untouched.cbSize = 20;
  // Both structures began with the same filler and size, so one byte written by the failed call
  // would show.
  EXPECT_EQ(0, memcmp(&untouched, &info, sizeof info));
  info.cbSize = 16;
  EXPECT_FALSE(entry(&info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

INSTANTIATE_TEST_SUITE_P(Both, CursorInfoEntries, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The text becomes part of the test name, so it has to be unique and
                           // made of letters, digits or underscores.
                           return std::string(info.param ? "GetAccCursorInfo" : "GetCursorInfo");
                         });

TEST_F(ThreadsAndCursors, User32IsFoundByAnySpellingAndCanLackGetAccCursorInfo) {
  HMODULE user32 = GetModuleHandleA("User32");
  ASSERT_NE(nullptr, user32);
  for (const char* name : {"user32", "user32.dll", "USER32.DLL", "User32.Dll"})
    EXPECT_EQ(user32, GetModuleHandleA(name)) << name;
  EXPECT_NE(GetModuleHandleA(nullptr), user32);
  // Only the next lookup fails; the same name is found again two lines further on.
  vdesk::FailNext(vdesk::Fault::GetAccCursorInfo);
  EXPECT_EQ(nullptr, GetProcAddress(user32, "GetAccCursorInfo"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  EXPECT_NE(nullptr, GetProcAddress(user32, "GetAccCursorInfo"));
  EXPECT_EQ(nullptr, GetProcAddress(user32, "NoSuchFunction"));
}

}  // namespace
