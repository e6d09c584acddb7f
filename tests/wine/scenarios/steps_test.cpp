// Step descriptions on the real DLL: a Smart session with the setting on
// clicks each control of the test program, types into its edit box, presses
// Ctrl+S and Enter, opens its menu and clicks its item, then clicks the
// window that does not answer and at once the button again. The same input
// with the setting off gives the same tags, without descriptions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "controls_window.h"
#include "session_harness.h"

namespace {

using namespace vcs;

// Inside the capture rectangle (200,150 321x241), apart from each other.
const RECT EDITOR_AT = {205, 155, 430, 330};
const RECT HUNG_AT = {440, 170, 515, 250};
const int TOLERANCE = 2;

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

RECT WindowRectOf(HWND window) {
  RECT r = {0, 0, 0, 0};
  GetWindowRect(window, &r);
  return r;
}

void ClickAt(POINT p) {
  SetCursorPos(p.x, p.y);
  Sleep(30);
  SendMouseButton(MOUSEEVENTF_LEFTDOWN);
  Sleep(50);
  SendMouseButton(MOUSEEVENTF_LEFTUP);
}

// What one press is expected to be described as.
struct Expected {
  const char* what;
  RECT rect;  // on screen
  const char* name;
  int kind;  // -1: whatever the platform says (printed)
};

bool Near(int32_t a, long b) { return std::abs(long(a) - b) <= TOLERANCE; }

class StepsRun {
public:
  explicit StepsRun(ControlsWindow& app) : app(app) {}

  void Play() {
    const RECT button = WindowRectOf(app.Button());
    ClickAt(Centre(button));
    Sleep(400);
    ClickAt(Centre(WindowRectOf(app.Check())));
    Sleep(400);
    ClickAt(Centre(WindowRectOf(app.Edit())));
    Sleep(300);
    for (WORD key : {WORD('A'), WORD('B')}) {
      SendKey(key);
      Sleep(120);
    }
    // Apart, so that the release of Ctrl does not stand in for the S's.
    SendKeyEvent(VK_CONTROL, false);
    SendKey('S');
    Sleep(150);
    SendKeyEvent(VK_CONTROL, true);
    Sleep(300);
    SendKey(VK_RETURN);
    Sleep(400);
    RECT file = {0, 0, 0, 0};
    GetMenuItemRect(app.Editor(), GetMenu(app.Editor()), 0, &file);
    menuBar = file;
    ClickAt(Centre(file));
    Sleep(500);
    RECT item = {0, 0, 0, 0};
    GetMenuItemRect(app.Editor(), app.FileMenu(), 0, &item);
    menuItem = item;
    ClickAt(Centre(item));
    Sleep(400);
    ClickAt(Centre(WindowRectOf(app.Hung())));
    Sleep(20);
    ClickAt(Centre(button));
    Sleep(600);
  }

  ControlsWindow& app;
  RECT menuBar = {0, 0, 0, 0};
  RECT menuItem = {0, 0, 0, 0};
};

std::vector<int32_t> TypesWithoutTargetsOrImages(const CaptureFile& f) {
  std::vector<int32_t> types;
  for (const Tag& t : f.tags) {
    if (t.type != TAG_TARGET && !t.IsImage()) types.push_back(t.type);
  }
  return types;
}

std::string Describe(const Tag* t) { return t ? vcs::Describe(*t) : "none"; }

TEST_F(SessionTest, StepsNameWhatEachPressTypingAndChordActedOn) {
  ControlsWindow app;
  ASSERT_TRUE(app.Open(EDITOR_AT, HUNG_AT)) << "setup: the test program did not come up";
  CaptureFile files[2];
  StepsRun runs[2] = {StepsRun(app), StepsRun(app)};
  // Off first: the window that does not answer is asked nothing by it.
  for (int on = 0; on < 2; on++) {
    HostSettings settings = BaseSettings(MODE_SMART);
    settings.describeTargets = on == 1;
    SessionRun run(host, natives.createSession, settings, FilePath(on ? "" : "-off"), u"slides");
    if (StartSession(run)) {
      WaitForEvents(2, 3.0);
      runs[on].Play();
    }
    Request(natives.stop);
    Finish(run);
    EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
    files[on] = ReadBack(run);
    if (!on) {
      EXPECT_EQ(app.HungQuestions(), 0) << "the session with the setting off asked";
      EXPECT_EQ(GetModuleHandleA("oleacc.dll"), nullptr)
          << "the session with the setting off loaded oleacc";
    } else {
      EXPECT_NE(GetModuleHandleA("oleacc.dll"), nullptr) << "no lookup loaded oleacc";
    }
  }
  EXPECT_TRUE(JniUsedCleanly());
  EXPECT_TRUE(TagsOf(files[0], TAG_TARGET).empty()) << "descriptions with the setting off";
  EXPECT_EQ(TypesWithoutTargetsOrImages(files[1]), TypesWithoutTargetsOrImages(files[0]))
      << "the setting changed other tags";

  const CaptureFile& f = files[1];
  std::vector<const Tag*> presses, pressTargets, textTargets, chords;
  for (const Tag* t : TagsOf(f, TAG_TARGET)) {
    (t->subject == TARGET_PRESS        ? pressTargets
     : t->subject == TARGET_TEXT_ENTRY ? textTargets
                                       : chords)
        .push_back(t);
  }
  presses = TagsOf(f, TAG_MOUSE_DOWN);
  const Expected expected[] = {
      {"push button", WindowRectOf(app.Button()), "Save", 1},
      {"check box", WindowRectOf(app.Check()), "Send copy", 2},
      {"labelled edit", WindowRectOf(app.Edit()), "Customer name:", 4},
      {"menu bar item", runs[1].menuBar, "File", 8},
      {"menu item", runs[1].menuItem, "Save", 8},
  };
  ASSERT_EQ(presses.size(), 7u);
  ASSERT_EQ(pressTargets.size(), 7u);
  for (size_t i = 0; i < 7; i++) {
    const Tag* t = pressTargets[i];
    Info(Format("press %zu (%ld,%ld): %s", i, long(presses[i]->x), long(presses[i]->y),
                Describe(t).c_str()));
    EXPECT_TRUE(t->subjectX == presses[i]->x && t->subjectY == presses[i]->y) << Describe(t);
  }
  for (size_t i = 0; i < 5; i++) {
    const Expected& e = expected[i];
    const Tag* t = pressTargets[i];
    EXPECT_EQ(t->answer, TARGET_ANSWERED) << e.what << ": " << Describe(t);
    if (e.kind < 0) continue;
    EXPECT_EQ(t->name, e.name) << e.what;
    EXPECT_EQ(t->targetKind, e.kind) << e.what;
    EXPECT_TRUE(Near(t->targetX, e.rect.left - CAPTURE_X) &&
                Near(t->targetY, e.rect.top - CAPTURE_Y) &&
                Near(t->targetWidth, e.rect.right - e.rect.left) &&
                Near(t->targetHeight, e.rect.bottom - e.rect.top))
        << e.what << ": " << Describe(t)
        << Format(" expected %ld,%ld %ldx%ld", e.rect.left - CAPTURE_X, e.rect.top - CAPTURE_Y,
                  e.rect.right - e.rect.left, e.rect.bottom - e.rect.top);
    EXPECT_EQ(t->windowTitle, "Invoice editor") << e.what;
  }
  // The window that does not answer, then the button again at once.
  EXPECT_EQ(pressTargets[5]->answer, TARGET_NO_ANSWER) << Describe(pressTargets[5]);
  // When it went into the file, after the hook saw the press (the library's
  // own line; the file is not shared while the session writes it).
  long noAnswerMs = -1;
  for (const HostLogLine& line : host.LogLines()) {
    long ms = 0;
    if (sscanf(line.text.c_str(), "WriteTarget press: no answer, %ld ms", &ms) == 1) {
      noAnswerMs = ms;
    }
  }
  Info(Format("hung window: \"no answer\" written %ld ms after the press", noAnswerMs));
  // The session waits until 200 ms after the press, then gives up at once;
  // a busy machine may reach the next press a little later.
  EXPECT_TRUE(noAnswerMs >= 200 && noAnswerMs <= 300)
      << Format("the hung window's \"no answer\" was written %ld ms after its press", noAnswerMs);
  EXPECT_EQ(pressTargets[6]->name, "Save") << Describe(pressTargets[6]);

  // The field typed into, right after its entry.
  const std::vector<const Tag*> texts = TagsOf(f, TAG_TEXT_ENTERED);
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(textTargets.size(), 1u);
  EXPECT_EQ(textTargets[0], texts[0] + 1) << Describe(textTargets[0]);
  EXPECT_EQ(textTargets[0]->name, "Customer name:");
  EXPECT_EQ(textTargets[0]->targetKind, 4);

  // Ctrl+S and Enter, in the edit box.
  ASSERT_EQ(chords.size(), 2u);
  EXPECT_EQ(KeyChordName(chords[0]->keyModifiers, chords[0]->virtualKey), "Ctrl+S");
  EXPECT_EQ(KeyChordName(chords[1]->keyModifiers, chords[1]->virtualKey), "Enter");
  for (const Tag* c : chords) {
    Info("chord: " + Describe(c));
    EXPECT_EQ(c->name, "Customer name:") << Describe(c);
    EXPECT_EQ(c->targetKind, 4) << Describe(c);
  }
  app.Close();
  EXPECT_TRUE(harness.BringPictureToFront());
}

}  // namespace
