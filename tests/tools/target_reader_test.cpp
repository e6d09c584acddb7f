// The step-description tag in the reader: its fields read back, dump's line,
// the layout of its counted strings, and Verify's rules for which record it
// names.
#include "../support/hex_bytes.h"
#include "vcs_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class Builder {
public:
  Builder& Int(int32_t v) {
    uint32_t u = uint32_t(v);
    bytes.insert(bytes.end(), {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
    return *this;
  }
  Builder& Byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  Builder& Str(const std::string& s) {
    Int(int32_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Builder& Header() {
    bytes.insert(bytes.end(), {'V', 'C', 'S', 1});
    return Int(0).Int(0).Int(640).Int(480);
  }
  Builder& Cursor() {
    return Int(vcs::TAG_CURSOR).Int(24).Int(1).Int(0).Int(0).Int(1).Int(1).Int(0);
  }
  Builder& Press(int32_t x, int32_t y) {
    return Int(vcs::TAG_MOUSE_DOWN).Int(15).Int(1).Int(x).Int(y).Byte(1).Byte(0).Byte(0);
  }
  Builder& Text(int32_t x, int32_t y) {
    return Int(vcs::TAG_TEXT_ENTERED).Int(8).Int(x).Int(y).Int(30).Int(12);
  }
  Builder& KeyFrame() { return Int(vcs::TAG_ANI_FRAME).Int(13).Int(0).Int(0).Int(0).Byte(5); }
  Builder& End() { return Int(0).Int(0); }
  size_t Size() const { return bytes.size(); }
  Bytes bytes;
};

struct Target {
  uint8_t subject = vcs::TARGET_PRESS;
  int32_t x = 0, y = 0;
  uint8_t modifiers = 0;
  int32_t vk = 0;
  uint8_t answer = vcs::TARGET_ANSWERED;
  uint8_t kind = 1, flags = 0;
  int32_t role = 43;
  int32_t left = 5, top = 6, width = 70, height = 20;
  std::string name = "Save", className = "Button", title = "Invoice editor",
              executable = "editor.exe";
};

// As the writer lays it out; `extra` bytes after the strings, `length`
// overriding the exact one when not -1.
Builder& Put(Builder& b, const Target& t, int32_t length = -1, size_t extra = 0,
             int32_t executableCount = -1) {
  int32_t exact = int32_t(53 + t.name.size() + t.className.size() + t.title.size() +
                          t.executable.size() + extra);
  b.Int(vcs::TAG_TARGET).Int(length >= 0 ? length : exact);
  b.Byte(t.subject).Int(t.x).Int(t.y).Byte(t.modifiers).Int(t.vk).Byte(t.answer);
  b.Byte(t.kind).Byte(t.flags).Int(t.role).Int(t.left).Int(t.top).Int(t.width).Int(t.height);
  b.Str(t.name).Str(t.className).Str(t.title);
  b.Int(executableCount >= 0 ? executableCount : int32_t(t.executable.size()));
  b.bytes.insert(b.bytes.end(), t.executable.begin(), t.executable.end());
  for (size_t i = 0; i < extra; i++) b.Byte(0);
  return b;
}

Target Pressed(int32_t x, int32_t y) {
  Target t;
  t.x = x;
  t.y = y;
  return t;
}

Target NoAnswer(uint8_t subject, int32_t x, int32_t y, uint8_t answer = vcs::TARGET_NO_ANSWER) {
  Target t;
  t.subject = subject;
  t.x = x;
  t.y = y;
  t.answer = answer;
  t.kind = t.flags = 0;
  t.role = t.left = t.top = t.width = t.height = 0;
  t.name = t.className = t.title = t.executable = "";
  return t;
}

Target Chord(uint8_t modifiers, int32_t vk) {
  Target t;
  t.subject = vcs::TARGET_KEY_CHORD;
  t.modifiers = modifiers;
  t.vk = vk;
  t.kind = 4;
  t.role = 42;
  t.name = "Customer name:";
  t.className = "Edit";
  return t;
}

TEST(TargetTag, ReadsBackFieldByField) {
  Builder b;
  b.Header().Cursor().Press(12, 34);
  Target t = Pressed(12, 34);
  t.name = "Caf\xC3\xA9 \"Save\"";
  Put(b, t).End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tags.size(), 4u);
  const vcs::Tag& g = f.tags[2];
  EXPECT_EQ(g.type, vcs::TAG_TARGET);
  EXPECT_EQ(g.length, int32_t(53 + t.name.size() + 6 + 14 + 10));
  EXPECT_EQ(g.size, uint64_t(8 + g.length));
  EXPECT_EQ(g.subject, vcs::TARGET_PRESS);
  EXPECT_EQ(g.subjectX, 12);
  EXPECT_EQ(g.subjectY, 34);
  EXPECT_EQ(g.answer, vcs::TARGET_ANSWERED);
  EXPECT_EQ(g.targetKind, 1);
  EXPECT_EQ(g.role, 43);
  EXPECT_EQ(g.targetX, 5);
  EXPECT_EQ(g.targetY, 6);
  EXPECT_EQ(g.targetWidth, 70);
  EXPECT_EQ(g.targetHeight, 20);
  EXPECT_EQ(g.name, t.name);
  EXPECT_EQ(g.className, "Button");
  EXPECT_EQ(g.windowTitle, "Invoice editor");
  EXPECT_EQ(g.executable, "editor.exe");
  EXPECT_TRUE(g.targetError.empty());
  EXPECT_EQ(vcs::Describe(g),
            "TAG_TARGET length=" + std::to_string(g.length) +
                " subject=1 (press) subjectX=12 subjectY=34 answer=0 (answered) kind=1 (push "
                "button) flags=0 role=43 rect=(5,6 70x20) name=\"Caf\xC3\xA9 \\\"Save\\\"\" "
                "className=\"Button\" windowTitle=\"Invoice editor\" executable=\"editor.exe\"");
  vcs::Report r = vcs::Verify(f);
  EXPECT_TRUE(r.ok()) << r.errors[0].text;
}

TEST(TargetTag, DescribeOfChordAndOfNoAnswer) {
  Builder b;
  b.Header().KeyFrame();
  Target chord = Chord(vcs::CHORD_CTRL, 'S');
  chord.flags = vcs::TARGET_PROTECTED;
  chord.name = "";
  Put(b, chord).Cursor().Press(1, 2);
  Put(b, NoAnswer(vcs::TARGET_PRESS, 1, 2)).End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(
      vcs::Describe(f.tags[1]),
      "TAG_TARGET length=81 subject=3 (key chord) keyModifiers=2 virtualKey=0x53 (Ctrl+S) "
      "answer=0 (answered) kind=4 (edit) flags=1 (protected) role=42 rect=(5,6 70x20) "
      "name=\"\" className=\"Edit\" windowTitle=\"Invoice editor\" executable=\"editor.exe\"");
  EXPECT_EQ(vcs::Describe(f.tags[4]),
            "TAG_TARGET length=53 subject=1 (press) subjectX=1 subjectY=2 answer=1 (no answer)");
  EXPECT_TRUE(vcs::Verify(f).ok());
}

TEST(TargetTag, ShorterThanItsFixedFieldsIsBadLength) {
  Builder b;
  b.Header().Int(vcs::TAG_TARGET).Int(52);
  for (int i = 0; i < 52; i++) b.Byte(0);
  b.End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  EXPECT_EQ(f.problem, vcs::Problem::BadLength);
  EXPECT_EQ(f.error, "offset 20: tag TAG_TARGET declares length 52, its layout needs at least 53");
}

TEST(TargetTag, KeyChordNames) {
  const struct {
    uint8_t modifiers;
    int32_t vk;
    const char* name;
  } cases[] = {
      {vcs::CHORD_CTRL, 'S', "Ctrl+S"},
      {vcs::CHORD_ALT, 0x73, "Alt+F4"},
      {0, 0x0D, "Enter"},
      {0, 0x87, "F24"},
      {vcs::CHORD_SHIFT | vcs::CHORD_CTRL | vcs::CHORD_ALT | vcs::CHORD_WIN, '7',
       "Ctrl+Alt+Shift+Win+7"},
      {vcs::CHORD_CTRL, 0x22, "Ctrl+Page Down"},
      {0, 0x2E, "Delete"},
      {vcs::CHORD_WIN, 0xE7, "Win+Key 0xE7"},
  };
  for (const auto& c : cases) EXPECT_EQ(vcs::KeyChordName(c.modifiers, c.vk), c.name);
  EXPECT_STREQ(vcs::TargetKindName(8), "menu item");
  EXPECT_STREQ(vcs::TargetKindName(0), "");
  EXPECT_STREQ(vcs::TargetKindName(16), "");
}

// ---------------------------------------------------------------------------
// Verify: layout and the record it names.

struct RuleCase {
  const char* name;
  std::function<void(Builder&)> tags;  // after the header, a cursor and a move naming it
  const char* error;                   // expected among the errors, null: none at all
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class TargetRules : public testing::TestWithParam<RuleCase> {};

TEST_P(TargetRules, Finds) {
  const RuleCase& c = GetParam();
  Builder b;
  b.Header().Cursor().Int(vcs::TAG_MOUSE_MOVE).Int(12).Int(1).Int(0).Int(0);
  c.tags(b);
  b.End();
  vcs::CaptureFile f = vcs::Parse(b.bytes);
  ASSERT_TRUE(f.ok) << f.error;
  vcs::Report r = vcs::Verify(f);
  std::string all;
  bool found = false;
  for (const vcs::Finding& e : r.errors) {
    all += "\n  " + e.text;
    found = found || (c.error && e.text == c.error);
  }
  if (c.error)
    EXPECT_TRUE(found) << "errors:" << all;
  else
    EXPECT_TRUE(r.ok()) << "errors:" << all;
  EXPECT_TRUE(r.notes.empty());
}

// Offsets: header 20, cursor 32 and move 20 bytes, so the first tag after
// them is at 72 and a press takes 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetRules,
    testing::Values(
        RuleCase{"PressThenItsTargetLater",
                 [](Builder& b) {
                   b.Press(3, 4).KeyFrame();
                   Put(b, Pressed(3, 4));
                 },
                 nullptr},
        RuleCase{"TextChordAndNothingThere",
                 [](Builder& b) {
                   b.Text(7, 8);
                   Put(b, NoAnswer(vcs::TARGET_TEXT_ENTRY, 7, 8, vcs::TARGET_NOTHING_THERE));
                   b.KeyFrame();
                   Put(b, Chord(vcs::CHORD_CTRL | vcs::CHORD_SHIFT, 'Z'));
                 },
                 nullptr},
        RuleCase{"CountBeyondLimit",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.name = std::string(1025, 'a');
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET name count 1025 is outside 0..1024"},
        RuleCase{"NotUtf8",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.title = "ab\xC3(";
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET windowTitle is not UTF-8 at its byte 2"},
        RuleCase{"UnknownAnswer",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Put(b, NoAnswer(vcs::TARGET_PRESS, 3, 4, 3));
                 },
                 "offset 95: TAG_TARGET answer 3 is none of 0, 1, 2"},
        RuleCase{"NoAnswerWithDescription",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.answer = vcs::TARGET_NO_ANSWER;
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET answer 1 carries a description; it must be all zero"},
        RuleCase{"UnknownKind",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.kind = 16;
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET kind 16 is unknown"},
        RuleCase{"ProtectedFieldNamed",
                 [](Builder& b) {
                   b.Text(7, 8);
                   Target t = Pressed(7, 8);
                   t.subject = vcs::TARGET_TEXT_ENTRY;
                   t.flags = vcs::TARGET_PROTECTED;
                   Put(b, t);
                 },
                 "offset 96: TAG_TARGET of a protected field names it"},
        RuleCase{"OtherFlagBits",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.flags = 2;
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET flags 2 has bits beyond 1"},
        RuleCase{"UnknownSubject",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.subject = 4;
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET subject 4 is none of 1, 2, 3"},
        RuleCase{"PressTargetWithoutPress", [](Builder& b) { Put(b, Pressed(3, 4)); },
                 "offset 72: TAG_TARGET of subject 1 follows no TAG_MOUSE_DOWN"},
        RuleCase{"PressTargetAtOtherPoint",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Put(b, Pressed(3, 5));
                 },
                 "offset 95: TAG_TARGET names a press at (3,5); the latest press is at (3,4)"},
        RuleCase{"PressDescribedTwice",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Put(b, Pressed(3, 4));
                   Put(b, NoAnswer(vcs::TARGET_PRESS, 3, 4));
                 },
                 "offset 190: TAG_TARGET of subject 1: the TAG_MOUSE_DOWN at offset 72 is "
                 "described already"},
        RuleCase{"EarlierPressDescribedAfterTheNext",
                 [](Builder& b) {
                   b.Press(3, 4).Press(9, 9);
                   Put(b, Pressed(3, 4));
                 },
                 "offset 118: TAG_TARGET names a press at (3,4); the latest press is at (9,9)"},
        RuleCase{"TextTargetAtOtherCorner",
                 [](Builder& b) {
                   b.Text(7, 8);
                   Put(b, NoAnswer(vcs::TARGET_TEXT_ENTRY, 7, 9));
                 },
                 "offset 96: TAG_TARGET names a text entry at (7,9); the latest is at (7,8)"},
        RuleCase{"ChordWithoutKeyStep", [](Builder& b) { Put(b, Chord(vcs::CHORD_CTRL, 'S')); },
                 "offset 72: TAG_TARGET of subject 3 follows no key-click TAG_ANI_FRAME or "
                 "TAG_SCREENSHOT"},
        RuleCase{"ChordWithSubjectPoint",
                 [](Builder& b) {
                   b.KeyFrame();
                   Target t = Chord(vcs::CHORD_CTRL, 'S');
                   t.x = 1;
                   Put(b, t);
                 },
                 "offset 93: TAG_TARGET of a key chord has subject point (1,0), not (0,0)"},
        RuleCase{"ChordKeyOutOfRange",
                 [](Builder& b) {
                   b.KeyFrame();
                   Put(b, Chord(vcs::CHORD_CTRL, 0x100));
                 },
                 "offset 93: TAG_TARGET virtualKey 256 is outside 1..254"},
        RuleCase{"PressWithChordFields",
                 [](Builder& b) {
                   b.Press(3, 4);
                   Target t = Pressed(3, 4);
                   t.vk = 'S';
                   Put(b, t);
                 },
                 "offset 95: TAG_TARGET of subject 1 has a key chord (0, 83)"}));

}  // namespace
