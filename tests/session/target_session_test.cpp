// Step descriptions through whole sessions on virtual time: what each
// recorded press, typing run and command chord acted on, as the virtual
// desktop's windows describe it (name from the window text or the label
// made before it, kind from class and style), where its TAG_TARGET lands,
// applications that do not answer, elements that go, decisions with
// lookups in flight, and a session with the setting off.
#include <algorithm>
#include <chrono>
#include <thread>

#include "session/VTargetLookup.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

const DWORD APP_THREAD = 7;
const DWORD BUSY_THREAD = 9;
// The capture rectangle is 100,100 800x600; the editor lies under its left
// part, with its centre.
const RECT APP_RECT = {50, 50, 590, 800};
const RECT SAVE_RECT = {200, 150, 320, 190};
const RECT COPY_RECT = {200, 210, 320, 240};
const RECT LABEL_RECT = {380, 150, 480, 170};
const RECT NAME_RECT = {380, 175, 580, 201};
const RECT SECRET_LABEL_RECT = {380, 220, 480, 240};
const RECT SECRET_RECT = {380, 245, 580, 271};
// Another program's window, beside the editor.
const RECT BUSY_RECT = {600, 400, 850, 600};

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

std::vector<const vcs::Tag*> Targets(const vcs::CaptureFile& f, uint8_t subject) {
  std::vector<const vcs::Tag*> found;
  for (const vcs::Tag* t : TagsOf(f, vcs::TAG_TARGET)) {
    if (t->subject == subject) found.push_back(t);
  }
  return found;
}

// The file without its TAG_TARGET tags, byte for byte.
std::vector<uint8_t> WithoutTargets(const std::string& path, const vcs::CaptureFile& f) {
  std::vector<uint8_t> bytes, kept;
  std::string error;
  EXPECT_TRUE(vcs::ReadBytes(path, &bytes, &error)) << error;
  kept.assign(bytes.begin(), bytes.begin() + vcs::HEADER_SIZE);
  for (const vcs::Tag& t : f.tags) {
    if (t.type == vcs::TAG_TARGET) continue;
    kept.insert(kept.end(), bytes.begin() + t.offset, bytes.begin() + t.offset + t.size);
  }
  return kept;
}

// Lookups run on real threads beside the virtual time: before a decision
// that the test does not mean to cut lookups short, the ones that can answer
// are given the (real) time to.
void SettleLookups(int stuck) {
  for (int i = 0; i < 5000 && VTargetLookup::BusyCount() > stuck; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The index of the tag in the file.
size_t IndexOf(const vcs::CaptureFile& f, const vcs::Tag* tag) {
  return static_cast<size_t>(tag - f.tags.data());
}

class TargetSessionTest : public SessionTest {
protected:
  static constexpr DWORD kInputAt = kStart + 1000;

  void SetUp() override {
    SessionTest::SetUp();
    app = vdesk::AddAppWindow(APP_RECT, "Invoice editor", APP_THREAD);
    vdesk::SetExecutable(APP_THREAD, "editor.exe");
    save = Child(SAVE_RECT, "Button", BS_PUSHBUTTON, "&Save");
    copy = Child(COPY_RECT, "Button", BS_AUTOCHECKBOX, "Send copy");
    Child(LABEL_RECT, "Static", 0, "Customer name:");
    name = Child(NAME_RECT, "Edit", 0, "what was typed");
    Child(SECRET_LABEL_RECT, "Static", 0, "Password:");
    secret = Child(SECRET_RECT, "Edit", ES_PASSWORD, "hunter2");
    busy = vdesk::AddAppWindow(BUSY_RECT, "Busy report", BUSY_THREAD);
    vdesk::SetExecutable(BUSY_THREAD, "report.exe");
  }

  void TearDown() override {
    // Lets the lookups still waiting on it come back, and waits for their
    // threads: a stuck one outlives its session by design.
    if (IsWindow(busy)) vdesk::SetWindowAnswering(busy, true);
    for (int i = 0; i < 2000 && VTargetLookup::ThreadCount() > 0; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(VTargetLookup::ThreadCount(), 0);
    SessionTest::TearDown();
  }

  HWND Child(const RECT& rect, const char* className, DWORD style, const char* title) {
    vdesk::AppWindowSpec plan;
    plan.rect = rect;
    plan.parent = app;
    plan.className = className;
    plan.style = style;
    plan.title = title;
    return vdesk::AddWindow(plan);
  }

  static SettingsSpec Smart(bool describe = true) {
    SettingsSpec plan = QuietSettings();
    plan.mode = 1;
    plan.compressDuringCapture = false;
    plan.describeTargets = describe;
    return plan;
  }

  void Click(DWORD t, POINT p) { vdesk::Click(t, vdesk::Button::Left, p.x, p.y, 50); }

  // Focus and caret in `field`, then two letters.
  void TypeInto(DWORD t, HWND field, const RECT& rect) {
    vdesk::At(t - 20, [=] { vdesk::SetThreadFocus(APP_THREAD, field); });
    CaretAt(t - 10, APP_THREAD, field,
            RECT{rect.left + 4, rect.top + 4, rect.left + 5, rect.top + 20});
    vdesk::KeyPress(t, 'A', 30);
    CaretAt(t + 40, APP_THREAD, field,
            RECT{rect.left + 12, rect.top + 4, rect.left + 13, rect.top + 20});
    vdesk::KeyPress(t + 100, 'B', 30);
  }

  // `stuck`: the lookups that are not to answer before the stop.
  vcs::CaptureFile RunUntil(const SettingsSpec& plan, DWORD stopAt, std::string* pathOut = nullptr,
                            int stuck = 0) {
    vdesk::At(stopAt, [stuck] {
      SettleLookups(stuck);
      StopCapture();
    });
    const std::string path = FilePath();
    EXPECT_EQ(Run(plan, path), kStopped);
    if (pathOut) *pathOut = path;
    vcs::CaptureFile f = Read(path);
    EXPECT_TRUE(f.ok) << f.error;
    vcs::Report report = vcs::Verify(f);
    for (const vcs::Finding& e : report.errors) ADD_FAILURE() << e.text;
    return f;
  }

  HWND app = nullptr, save = nullptr, copy = nullptr, name = nullptr, secret = nullptr,
       busy = nullptr;
};

struct PressCase {
  const char* what;
  RECT rect;  // of the element, on screen
  POINT at;   // where the press goes; the element's centre when 0,0
  const char* name;
  uint8_t kind;
  const char* className;
  const char* title;
  const char* executable;
};

void PrintTo(const PressCase& c, std::ostream* out) { *out << c.what; }

class TargetPressTest : public TargetSessionTest,
                        public ::testing::WithParamInterface<PressCase> {};

// One press, and its description after its TAG_MOUSE_DOWN: the name (mnemonic gone, an edit by
// its label, never its text), the kind from class and style, the rectangle
// relative to the capture rectangle, the class, the top-level title and
// the program.
TEST_P(TargetPressTest, NamesTheElementUnderThePress) {
  const PressCase& c = GetParam();
  POINT at = c.at.x != 0 ? c.at : Centre(c.rect);
  Click(kInputAt, at);
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 1500);

  const std::vector<const vcs::Tag*> presses = TagsOf(f, vcs::TAG_MOUSE_DOWN);
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(presses.size(), 1u);
  ASSERT_EQ(targets.size(), 1u);
  const vcs::Tag& t = *targets[0];
  EXPECT_GT(IndexOf(f, &t), IndexOf(f, presses[0]));
  EXPECT_EQ(t.subjectX, at.x - 100);
  EXPECT_EQ(t.subjectY, at.y - 100);
  EXPECT_EQ(t.answer, vcs::TARGET_ANSWERED);
  EXPECT_EQ(t.name, c.name);
  EXPECT_EQ(t.targetKind, c.kind);
  EXPECT_EQ(t.targetFlags, 0);
  EXPECT_EQ(t.role, 0);
  EXPECT_EQ(t.targetX, c.rect.left - 100);
  EXPECT_EQ(t.targetY, c.rect.top - 100);
  EXPECT_EQ(t.targetWidth, c.rect.right - c.rect.left);
  EXPECT_EQ(t.targetHeight, c.rect.bottom - c.rect.top);
  EXPECT_EQ(t.className, c.className);
  EXPECT_EQ(t.windowTitle, c.title);
  EXPECT_EQ(t.executable, c.executable);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, TargetPressTest,
    ::testing::Values(
        PressCase{
            "PushButton", SAVE_RECT, {0, 0}, "Save", 1, "Button", "Invoice editor", "editor.exe"},
        PressCase{"CheckBox",
                  COPY_RECT,
                  {0, 0},
                  "Send copy",
                  2,
                  "Button",
                  "Invoice editor",
                  "editor.exe"},
        PressCase{"LabelledEdit",
                  NAME_RECT,
                  {0, 0},
                  "Customer name:",
                  4,
                  "Edit",
                  "Invoice editor",
                  "editor.exe"},
        PressCase{"TopLevelWindow",
                  APP_RECT,
                  {150, 650},
                  "Invoice editor",
                  11,
                  "AppWindow",
                  "Invoice editor",
                  "editor.exe"},
        PressCase{"OtherProgram",
                  BUSY_RECT,
                  {0, 0},
                  "Busy report",
                  11,
                  "AppWindow",
                  "Busy report",
                  "report.exe"}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return info.param.what; });

// A password field gives its kind and rectangle only.
TEST_F(TargetSessionTest, ProtectedFieldGivesNoNames) {
  Click(kInputAt, Centre(SECRET_RECT));
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 1500);
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->answer, vcs::TARGET_ANSWERED);
  EXPECT_EQ(targets[0]->targetFlags, vcs::TARGET_PROTECTED);
  EXPECT_EQ(targets[0]->targetKind, 4);
  EXPECT_EQ(targets[0]->targetWidth, 200);
  EXPECT_EQ(targets[0]->length, vcs::TARGET_FIXED_LENGTH);
}

// An application that has stopped answering: the press's description is
// "no answer", written before the next press's records; the next press is
// described as usual, on a thread of its own.
TEST_F(TargetSessionTest, HungApplicationGivesNoAnswerBeforeTheNextPress) {
  vdesk::SetWindowAnswering(busy, false);
  Click(kInputAt, Centre(BUSY_RECT));
  Click(kInputAt + 400, Centre(SAVE_RECT));
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 1500, nullptr, 1);

  const std::vector<const vcs::Tag*> presses = TagsOf(f, vcs::TAG_MOUSE_DOWN);
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(presses.size(), 2u);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0]->answer, vcs::TARGET_NO_ANSWER);
  EXPECT_EQ(targets[0]->length, vcs::TARGET_FIXED_LENGTH);
  EXPECT_GT(IndexOf(f, targets[0]), IndexOf(f, presses[0]));
  EXPECT_LT(IndexOf(f, targets[0]), IndexOf(f, presses[1]));
  EXPECT_EQ(targets[1]->answer, vcs::TARGET_ANSWERED);
  EXPECT_EQ(targets[1]->name, "Save");
}

// The system refuses a lookup its thread: that press is "nothing there",
// the session records on, and the next press gets a thread and its name.
TEST_F(TargetSessionTest, RefusedLookupThreadIsNothingThere) {
  vdesk::At(kInputAt - 10, [] { vdesk::FailNext(vdesk::Fault::CreateThread); });
  Click(kInputAt, Centre(SAVE_RECT));
  Click(kInputAt + 400, Centre(SAVE_RECT));
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 1500);
  EXPECT_EQ(vdesk::FailedCount(vdesk::Fault::CreateThread), 1);
  ASSERT_EQ(TagsOf(f, vcs::TAG_MOUSE_DOWN).size(), 2u);
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0]->answer, vcs::TARGET_NOTHING_THERE);
  EXPECT_EQ(targets[0]->length, vcs::TARGET_FIXED_LENGTH);
  EXPECT_EQ(targets[1]->answer, vcs::TARGET_ANSWERED);
  EXPECT_EQ(targets[1]->name, "Save");
}

// Past the bound of lookup threads every one is stuck: a press that would
// answer gets "no answer" at once, and the stuck threads, left by the
// session, end on their own once the application answers again.
TEST_F(TargetSessionTest, StuckThreadsAreBoundedAndLeftToFinish) {
  vdesk::SetWindowAnswering(busy, false);
  for (int i = 0; i < MAX_LOOKUP_THREADS; i++) {
    Click(kInputAt + 400 * i, POINT{610 + 10 * i, 450});
  }
  Click(kInputAt + 400 * MAX_LOOKUP_THREADS, Centre(SAVE_RECT));
  const vcs::CaptureFile f =
      RunUntil(Smart(), kInputAt + 400 * MAX_LOOKUP_THREADS + 1000, nullptr, MAX_LOOKUP_THREADS);

  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(targets.size(), size_t(MAX_LOOKUP_THREADS + 1));
  for (const vcs::Tag* t : targets) EXPECT_EQ(t->answer, vcs::TARGET_NO_ANSWER);
  EXPECT_EQ(VTargetLookup::ThreadCount(), MAX_LOOKUP_THREADS);
  // TearDown lets the application answer and waits for the threads to end.
}

// The element goes while its lookup waits for it to answer: nothing there.
TEST_F(TargetSessionTest, ElementGoneBeforeItAnswersIsNothingThere) {
  vdesk::SetWindowAnswering(busy, false);
  Click(kInputAt, Centre(BUSY_RECT));
  vdesk::At(kInputAt + 20, [this] {
    // Once the lookup waits for the window's answer (real time, beside the
    // virtual one).
    for (int i = 0; i < 5000 && vdesk::WaitingSenders(busy) == 0; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(vdesk::WaitingSenders(busy), 1);
    vdesk::RemoveWindow(busy);
  });
  Click(kInputAt + 400, Centre(SAVE_RECT));
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 1500);
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0]->answer, vcs::TARGET_NOTHING_THERE);
  EXPECT_EQ(targets[1]->name, "Save");
}

struct DecisionCase {
  const char* what;
  std::function<void()> decide;
  int status;
};

void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.what; }

class TargetDecisionTest : public TargetSessionTest,
                           public ::testing::WithParamInterface<DecisionCase> {};

// A decision while a lookup is still out: its press gets "no answer" at
// once, in front of the decision; nothing else follows but what the
// decision itself writes.
TEST_P(TargetDecisionTest, WritesNoAnswerBeforeTheDecision) {
  const DecisionCase& c = GetParam();
  vdesk::SetWindowAnswering(busy, false);
  Click(kInputAt, Centre(BUSY_RECT));
  vdesk::At(kInputAt + 20, c.decide);
  vdesk::At(kInputAt + 500, [] { StopCapture(); });
  const std::string path = FilePath();
  EXPECT_EQ(Run(Smart(), path), c.status);
  const vcs::CaptureFile f = Read(path);
  ASSERT_TRUE(f.ok) << f.error;
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_PRESS);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->answer, vcs::TARGET_NO_ANSWER);
  const std::vector<int32_t> types = Types(f);
  std::vector<int32_t> after(types.begin() + IndexOf(f, targets[0]) + 1, types.end());
  EXPECT_EQ(after, std::vector<int32_t>{vcs::TAG_END});
  EXPECT_TRUE(vcs::Verify(f).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, TargetDecisionTest,
    ::testing::Values(DecisionCase{"Stop", [] { StopCapture(); }, kStopped},
                      DecisionCase{"Cancel", [] { CancelCapture(); }, kCancelled},
                      DecisionCase{"Pause", [] { PauseCapture(); }, kStopped}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.what; });

// Typing: the field is described right after its TAG_TEXT_ENTERED, from the
// focus at the run's first key; a password field by kind and rectangle only.
TEST_F(TargetSessionTest, TypingNamesTheFieldAfterItsEntry) {
  TypeInto(kInputAt, name, NAME_RECT);
  Click(kInputAt + 500, Centre(SAVE_RECT));
  TypeInto(kInputAt + 1000, secret, SECRET_RECT);
  Click(kInputAt + 1500, Centre(COPY_RECT));
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 2500);

  const std::vector<const vcs::Tag*> texts = TagsOf(f, vcs::TAG_TEXT_ENTERED);
  const std::vector<const vcs::Tag*> targets = Targets(f, vcs::TARGET_TEXT_ENTRY);
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_EQ(targets.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(IndexOf(f, targets[i]), IndexOf(f, texts[i]) + 1);
    EXPECT_EQ(targets[i]->subjectX, texts[i]->x);
    EXPECT_EQ(targets[i]->subjectY, texts[i]->y);
    EXPECT_EQ(targets[i]->answer, vcs::TARGET_ANSWERED);
    EXPECT_EQ(targets[i]->targetKind, 4);
  }
  EXPECT_EQ(targets[0]->name, "Customer name:");
  EXPECT_EQ(targets[0]->targetX, NAME_RECT.left - 100);
  EXPECT_EQ(targets[1]->targetFlags, vcs::TARGET_PROTECTED);
  EXPECT_EQ(targets[1]->length, vcs::TARGET_FIXED_LENGTH);
}

// Command chords are steps, after the key-click frame of their release
// (Enter's screenshot); a plain letter, the session's own hot key and any
// chord in a password field are not.
TEST_F(TargetSessionTest, CommandChordsAreStepsAfterTheirFrame) {
  const DWORD t = kInputAt;
  vdesk::At(t - 20, [this] { vdesk::SetThreadFocus(APP_THREAD, name); });
  CaretAt(t - 10, APP_THREAD, name, RECT{384, 179, 385, 195});
  vdesk::KeyPress(t, 'A', 30);
  vdesk::KeyDown(t + 200, VK_CONTROL);
  vdesk::KeyPress(t + 230, 'S', 30);
  vdesk::KeyUp(t + 300, VK_CONTROL);
  vdesk::KeyPress(t + 500, VK_RETURN, 30);
  vdesk::KeyPress(t + 700, VK_F1, 30);
  // In the password field: neither the chord nor the function key.
  vdesk::At(t + 880, [this] { vdesk::SetThreadFocus(APP_THREAD, secret); });
  vdesk::KeyDown(t + 900, VK_CONTROL);
  vdesk::KeyPress(t + 930, 'V', 30);
  vdesk::KeyUp(t + 1000, VK_CONTROL);
  vdesk::KeyPress(t + 1100, VK_F2, 30);
  // The pause hot key (Ctrl+Shift+P) is the session's, not a step; the
  // session is resumed from Java.
  vdesk::At(t + 1180, [this] { vdesk::SetThreadFocus(APP_THREAD, name); });
  vdesk::KeyDown(t + 1200, VK_CONTROL);
  vdesk::KeyDown(t + 1210, VK_SHIFT);
  vdesk::KeyPress(t + 1220, 'P', 30);
  vdesk::KeyUp(t + 1300, VK_SHIFT);
  vdesk::KeyUp(t + 1310, VK_CONTROL);
  vdesk::At(t + 1500, [] { ResumeCapture(); });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 2500);

  const std::vector<const vcs::Tag*> chords = Targets(f, vcs::TARGET_KEY_CHORD);
  ASSERT_EQ(chords.size(), 3u);
  EXPECT_EQ(vcs::KeyChordName(chords[0]->keyModifiers, chords[0]->virtualKey), "Ctrl+S");
  EXPECT_EQ(vcs::KeyChordName(chords[1]->keyModifiers, chords[1]->virtualKey), "Enter");
  EXPECT_EQ(vcs::KeyChordName(chords[2]->keyModifiers, chords[2]->virtualKey), "F1");
  for (const vcs::Tag* c : chords) {
    EXPECT_EQ(c->answer, vcs::TARGET_ANSWERED);
    EXPECT_EQ(c->name, "Customer name:");
    EXPECT_EQ(c->windowTitle, "Invoice editor");
    const vcs::Tag& before = f.tags[IndexOf(f, c) - 1];
    const bool frame = before.type == vcs::TAG_ANI_FRAME && before.kind == 5;
    EXPECT_TRUE(frame || before.type == vcs::TAG_SCREENSHOT) << vcs::Describe(before);
  }
  EXPECT_EQ(f.tags[IndexOf(f, chords[1]) - 1].type, vcs::TAG_SCREENSHOT);
}

// A chord whose key-click frame or screenshot did not reach the file (the
// screen could not be copied) is no step: its description would name the
// step before it.
TEST_F(TargetSessionTest, ChordWithoutItsFrameIsNoStep) {
  const DWORD t = kInputAt;
  vdesk::At(t - 20, [this] { vdesk::SetThreadFocus(APP_THREAD, name); });
  CaretAt(t - 10, APP_THREAD, name, RECT{384, 179, 385, 195});
  vdesk::KeyPress(t, VK_F1, 30);
  vdesk::At(t + 100, [] { vdesk::FailAlways(vdesk::Fault::BitBlt); });
  vdesk::KeyDown(t + 200, VK_CONTROL);
  vdesk::KeyPress(t + 230, 'S', 30);
  vdesk::KeyPress(t + 400, VK_RETURN, 30);
  vdesk::At(t + 600, [] { vdesk::ClearFault(vdesk::Fault::BitBlt); });
  vdesk::KeyUp(t + 700, VK_CONTROL);
  const vcs::CaptureFile f = RunUntil(Smart(), t + 1500);
  const std::vector<const vcs::Tag*> chords = Targets(f, vcs::TARGET_KEY_CHORD);
  ASSERT_EQ(chords.size(), 1u);
  EXPECT_EQ(vcs::KeyChordName(chords[0]->keyModifiers, chords[0]->virtualKey), "F1");
}

// The same input with the setting off and on: off writes no description
// and starts no lookup thread; on adds the descriptions and changes no
// other byte.
TEST_F(TargetSessionTest, SettingOffWritesTheSameTagsWithoutDescriptions) {
  auto script = [this] {
    Click(kInputAt, Centre(SAVE_RECT));
    TypeInto(kInputAt + 400, name, NAME_RECT);
    vdesk::KeyDown(kInputAt + 700, VK_CONTROL);
    vdesk::KeyPress(kInputAt + 730, 'S', 30);
    vdesk::KeyUp(kInputAt + 800, VK_CONTROL);
    Click(kInputAt + 1000, Centre(COPY_RECT));
  };
  std::vector<uint8_t> files[2];
  for (int on = 0; on < 2; on++) {
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    vdesk::SetTime(kStart);
    SetUp();
    script();
    std::string path;
    const vcs::CaptureFile f = RunUntil(Smart(on == 1), kInputAt + 2000, &path);
    const size_t described = TagsOf(f, vcs::TAG_TARGET).size();
    EXPECT_EQ(described, on ? 4u : 0u);
    files[on] = WithoutTargets(path, f);
    if (!on) {
      EXPECT_EQ(VTargetLookup::ThreadCount(), 0);
    }
  }
  EXPECT_EQ(files[0], files[1]);
}

}  // namespace
}  // namespace capture::test
