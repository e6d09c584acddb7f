// Pictures of recordings made by the engine (tests/tools/recordings): the
// renders against golden PNGs, the player page in headless Chromium against
// those renders pixel for pixel, and the inspector's verify, repair and
// extract on damaged copies of them. VCS_UPDATE_GOLDEN=1 rewrites the
// golden PNGs from the current renderer.
#include "../support/scratch_folder.h"
#include "file_bytes.h"
#include "target_tags.h"
#include "vcs_steps.h"
#include "vcs_reader.h"
#include "vcs_render.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using capture::test::Bytes;
using capture::test::Slurp;
using capture::test::Spit;

const char* const RECORDINGS[] = {"click-drag.vcs", "typing-wheel.vcs", "manual.vcs"};

std::string Recording(const char* name) { return std::string(VCS_RECORDINGS_DIR) + "/" + name; }

// RGB pixels of a PNG that the renderer wrote; empty with a failure.
Bytes Pixels(const Bytes& png, int32_t* w = nullptr, int32_t* h = nullptr) {
  vcs::PngInfo info;
  Bytes rgb;
  std::string error;
  if (!vcs::DecodePng(png.data(), png.size(), &info, &rgb, &error)) ADD_FAILURE() << error;
  if (w) *w = info.width;
  if (h) *h = info.height;
  return rgb;
}

// RGB of any PNG (the browser's has chunks of its own), opaque expected.
Bytes BrowserPixels(const Bytes& png, int32_t* w, int32_t* h) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *w = int32_t(image.width);
  *h = int32_t(image.height);
  Bytes rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i + 3], 255) << "transparent canvas pixel " << i / 4;
    rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  }
  return rgb;
}

// A scratch folder of the test's own.
class TempDir : public capture::test::ScratchFolder {
public:
  TempDir() : ScratchFolder("vcs-render") {}
};

// Runs a command; standard output to `out`, the exit status returned.
int Shell(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t got;
  out->clear();
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out->append(chunk, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Inspect(const std::string& args) { return std::string(VCS_INSPECT) + " " + args; }

// ---------------------------------------------------------------------------
// Golden renders: one PNG per step with its name, and the contact sheet.

class GoldenRender : public testing::TestWithParam<const char*> {};

TEST_P(GoldenRender, MatchesTheGoldenPictures) {
  const std::string name = GetParam();
  vcs::CaptureFile file = vcs::ReadFile(Recording(GetParam()));
  ASSERT_TRUE(file.ok) << file.error;
  TempDir out;
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(vcs::RenderSteps(file, out.path, &written, &error)) << error;
  const std::string golden = std::string(VCS_GOLDEN_DIR) + "/" + name.substr(0, name.size() - 4);
  const char* update = getenv("VCS_UPDATE_GOLDEN");
  if (update && *update == '1') {
    fs::remove_all(golden);
    fs::create_directories(golden);
    for (const std::string& path : written)
      fs::copy_file(path, golden + "/" + fs::path(path).filename().string());
  }
  std::vector<std::string> expected, actual;
  for (const auto& entry : fs::directory_iterator(golden))
    expected.push_back(entry.path().filename());
  for (const std::string& path : written) actual.push_back(fs::path(path).filename());
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  ASSERT_EQ(actual, expected);
  for (const std::string& file : actual) {
    SCOPED_TRACE(file);
    int32_t gw = 0, gh = 0, w = 0, h = 0;
    Bytes want = Pixels(Slurp(golden + "/" + file), &gw, &gh);
    Bytes got = Pixels(Slurp(out.path + "/" + file), &w, &h);
    EXPECT_EQ(w, gw);
    EXPECT_EQ(h, gh);
    EXPECT_TRUE(got == want) << "pixels differ from the golden " << golden << "/" << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, GoldenRender, testing::ValuesIn(RECORDINGS),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.size() - 4);
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

// What each kind of step shows, on the click and drag recording.
TEST(Render, StepsComposeScreenFrameCursorAndMarks) {
  vcs::CaptureFile file = vcs::ReadFile(Recording("click-drag.vcs"));
  ASSERT_TRUE(file.ok) << file.error;
  vcs::Storyboard board = vcs::Compose(file);
  std::vector<std::string> kinds;
  for (const vcs::Step& s : board.steps) kinds.push_back(s.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{
                "screenshot", "frame-mouse-over", "mouse-down", "frame-mouse-down", "mouse-up",
                "screenshot", "frame-mouse-over", "mouse-down", "frame-mouse-down",
                "frame-mouse-move", "mouse-move", "frame-mouse-move", "mouse-move",
                "frame-mouse-move", "mouse-move", "frame-mouse-move", "mouse-up", "screenshot"}));
  // Step 3, the press: the frame's image over the screenshot, the press
  // mark and the cursor on top. The first screenshot has no cursor yet.
  const std::vector<vcs::Op> press = board.Ops(board.steps[2]);
  ASSERT_GE(press.size(), 3u);
  EXPECT_EQ(press[0].type, vcs::Op::Image);
  EXPECT_EQ(file.tags[press[0].tag].type, vcs::TAG_PNG_IMAGE);
  EXPECT_EQ(press.back().type, vcs::Op::Cursor);
  const vcs::Tag& cursor = file.tags[press.back().tag];
  EXPECT_EQ(press.back().x, 40 - cursor.hotspotX);
  EXPECT_EQ(press.back().y, 30 - cursor.hotspotY);
  for (const vcs::Op& op : board.Ops(board.steps[0])) EXPECT_NE(op.type, vcs::Op::Cursor);
  // A screenshot clears the marks of the scene before it.
  for (const vcs::Op& op : board.Ops(board.steps[5]))
    EXPECT_TRUE(op.type == vcs::Op::Image || op.type == vcs::Op::Cursor);
  // The drag's path grows by one line for each recorded point and the release.
  auto lines = [&](const vcs::Step& s) {
    std::vector<vcs::Op> ops = board.Ops(s);
    return std::count_if(ops.begin(), ops.end(),
                         [](const vcs::Op& o) { return o.type == vcs::Op::Line; });
  };
  EXPECT_EQ(lines(board.steps[10]), 2);              // first move: shadow and colour
  EXPECT_EQ(lines(board.steps[16]), 4 * 2 + 2 * 2);  // four segments and the release's cross
}

// A wide picture is shrunk by whole blocks, each the rounded mean of its
// pixels; one at most 160 wide is kept as it is.
TEST(Render, ThumbnailAveragesWholeBlocks) {
  vcs::Canvas wide;
  wide.width = 322;
  wide.height = 2;
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 322; x++) {
      uint8_t v = uint8_t((x % 3) * 10 + y);
      wide.rgb.insert(wide.rgb.end(), {v, uint8_t(255 - v), 7});
    }
  vcs::Canvas t = vcs::Thumbnail(wide);
  EXPECT_EQ(t.width, 107);  // blocks of 3
  EXPECT_EQ(t.height, 1);   // 2 rows: one partial block
  // Block 0: x 0..2, rows 0..1: values 0,10,20,1,11,21, mean 10.5 -> 11.
  EXPECT_EQ(t.rgb[0], 11);
  EXPECT_EQ(t.rgb[1], 245);  // 255 - 10.5 = 244.5 -> 245
  EXPECT_EQ(t.rgb[2], 7);
  vcs::Canvas narrow;
  narrow.width = 160;
  narrow.height = 1;
  narrow.rgb.assign(480, 9);
  EXPECT_EQ(vcs::Thumbnail(narrow).rgb, narrow.rgb);
}

// A recording that names an image again long after it: six screenshots,
// then a frame that names the first of them, older than the pictures a
// stream keeps. Verify calls that an error; render still draws it.
Bytes ImageNamedAgainLater() {
  Bytes b = {'V', 'C', 'S', 1};
  auto put = [&](int32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(uint32_t(v) >> shift));
  };
  for (int32_t v : {0, 0, 8, 6}) put(v);
  put(vcs::TAG_CURSOR);
  put(20 + 4 * 2 * 2);
  for (int32_t v : {1, 0, 0, 2, 2}) put(v);
  for (int i = 0; i < 16; i++) b.push_back(uint8_t(i % 4 == 0 ? 255 : 40 * i));
  for (int32_t id = 1; id <= 6; id++) {
    put(vcs::TAG_RGB_IMAGE);
    put(12 + 8 * 6 * 3);
    for (int32_t v : {id, 8, 6}) put(v);
    for (int i = 0; i < 8 * 6 * 3; i++) b.push_back(uint8_t(id * 40 + i));
    put(vcs::TAG_SCREENSHOT);
    put(4);
    put(id);
    if (id == 1) {
      put(vcs::TAG_MOUSE_MOVE);
      put(12);
      for (int32_t v : {1, 3, 2}) put(v);
    }
  }
  put(vcs::TAG_ANI_FRAME);
  put(13);
  for (int32_t v : {0, 0, 1}) put(v);
  b.push_back(4);
  put(vcs::TAG_MOUSE_MOVE);
  put(12);
  for (int32_t v : {1, 5, 4}) put(v);
  put(vcs::TAG_END);
  put(0);
  return b;
}

// The inspector streams its file and keeps a few pictures; what it writes
// is byte for byte what the whole file read at once gives, also where an
// image is named again after the stream let it go.
TEST(Streaming, RenderAndPageAreThoseOfTheWholeFile) {
  TempDir tmp;
  std::vector<std::string> inputs;
  for (const char* name : RECORDINGS) inputs.push_back(Recording(name));
  inputs.push_back(tmp.path + "/again.vcs");
  Spit(inputs.back(), ImageNamedAgainLater());
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    vcs::CaptureFile file = vcs::ReadFile(input);
    ASSERT_TRUE(file.ok) << file.error;
    const std::string whole = tmp.path + "/whole", streamed = tmp.path + "/streamed";
    std::vector<std::string> written;
    std::string error, said;
    ASSERT_TRUE(vcs::RenderSteps(file, whole, &written, &error)) << error;
    int status = Shell(Inspect("render " + input + " " + streamed + " 2>&1"), &said);
    EXPECT_EQ(status, vcs::Verify(file).ok() ? 0 : 1) << said;
    ASSERT_GT(written.size(), 1u);
    for (const std::string& path : written) {
      const std::string name = fs::path(path).filename().string();
      EXPECT_TRUE(Slurp(streamed + "/" + name) == Slurp(path)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(streamed), fs::directory_iterator()),
              std::ptrdiff_t(written.size()));
    std::string page;
    ASSERT_TRUE(vcs::PlayerPage(file, fs::path(input).filename().string(), &page, &error));
    Shell(Inspect("html " + input + " -o " + tmp.path + "/page.html 2>&1"), &said);
    EXPECT_TRUE(Slurp(tmp.path + "/page.html") == Bytes(page.begin(), page.end()));
    fs::remove_all(whole);
    fs::remove_all(streamed);
  }
}

// A page past its limit is not made: the browser would not hold it.
TEST(Player, PagePastItsLimitIsRefused) {
  vcs::CaptureFile file = vcs::ReadFile(Recording("click-drag.vcs"));
  ASSERT_TRUE(file.ok) << file.error;
  std::string html, error;
  ASSERT_TRUE(vcs::PlayerPage(file, "click-drag.vcs", &html, &error)) << error;
  struct Out : vcs::PageOut {
    std::string text;
    bool Write(const std::string& part, std::string*) override {
      text += part;
      return true;
    }
  };
  for (uint64_t limit : {uint64_t(html.size()), uint64_t(html.size() - 1), uint64_t(1000)}) {
    SCOPED_TRACE(limit);
    vcs::WholeFeed feed(file);
    Out out;
    bool made = vcs::WritePlayerPage(feed, vcs::DescribeSteps(file, vcs::Compose(file)), false,
                                     "click-drag.vcs", &out, &error, limit);
    EXPECT_EQ(made, limit >= html.size());
    if (made) {
      EXPECT_EQ(out.text, html);
    } else {
      EXPECT_LE(out.text.size(), limit);
      EXPECT_NE(error.find("the player page would pass "), std::string::npos) << error;
      EXPECT_NE(error.find("render"), std::string::npos) << error;
    }
  }
}

// The page is tools/player/ with the recording's values at its @NAME@
// markers: every marker is filled, and a value is never searched again.
TEST(Player, PageFillsEveryMarkerOnce) {
  vcs::CaptureFile file = vcs::ReadFile(Recording("click-drag.vcs"));
  ASSERT_TRUE(file.ok) << file.error;
  std::string html, error;
  ASSERT_TRUE(vcs::PlayerPage(file, "a@STEPS@b", &html, &error)) << error;
  for (const char* marker :
       {"@TITLE@", "@STYLE@", "@WIDTH@", "@HEIGHT@", "@IMAGES@", "@DATA@", "@SCRIPT@"})
    EXPECT_EQ(html.find(marker), std::string::npos) << marker;
  EXPECT_NE(html.find("<h1>a@STEPS@b</h1>"), std::string::npos);
  EXPECT_NE(html.find("<title>a@STEPS@b &middot; 18 steps</title>"), std::string::npos);
  EXPECT_NE(html.find("<canvas id=\"screen\" width=\"" + std::to_string(file.header.width) +
                      "\" height=\"" + std::to_string(file.header.height) + "\">"),
            std::string::npos);
}

// The data of the side panel for the kinds the click and drag recording
// has not: text entry, the wheel and raw RGB images (typing and wheel).
TEST(Player, PageDataDescribesTextWheelAndRawImages) {
  vcs::CaptureFile file = vcs::ReadFile(Recording("typing-wheel.vcs"));
  ASSERT_TRUE(file.ok) << file.error;
  std::string html, error;
  ASSERT_TRUE(vcs::PlayerPage(file, "typing-wheel.vcs", &html, &error)) << error;
  const char* const fragments[] = {
      // Header: the capture rectangle and what the images are stored as.
      R"J("header":[["capture rectangle","100, 160, 160x64"],["image format","raw RGB, 8 images"])J",
      // Step 1, the screenshot: its image as stored.
      R"J(["image","1 at offset 20"],["image size","160x64"],["image format","raw RGB, 30720 bytes"])J",
      // Step 4, the text entry: the typed region and its signed extent, the
      // zoom on the box drawn around it.
      R"J(["kind","text"],["text rectangle","24, 13 to 39, 27 (extent 15, 14)"],)J"
      R"J(["tag","TAG_TEXT_ENTERED, 24 bytes"],["tag offset","31502"]],"focus":[20,9,24,23]})J",
      // Step 9, the wheel before any pointer position: the arrow in the middle.
      R"J(["kind","wheel"],["wheel direction","forward (up)"],)J"
      R"J(["tag","TAG_MOUSE_WHEEL, 12 bytes"],["tag offset","91201"]],"focus":[48,0,64,64]})J",
      R"J("damage":null})J",
  };
  for (const char* fragment : fragments)
    EXPECT_NE(html.find(fragment), std::string::npos) << fragment;
}

// ---------------------------------------------------------------------------
// Steps in words, on the engine's recordings and on a copy of the click and
// drag recording with step descriptions (TAG_TARGET) put in where the
// engine writes them: a press answered, a key chord, a text entry and a
// chord in the field typed into, and a press whose lookup did not answer.

Bytes Int32(int32_t v) {
  uint32_t u = uint32_t(v);
  return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}

Bytes KeyFrame(int32_t x, int32_t y, int32_t image) {
  Bytes out = Int32(vcs::TAG_ANI_FRAME);
  for (int32_t v : {13, x, y, image}) {
    Bytes b = Int32(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.push_back(5);  // a key click
  return out;
}

Bytes TextEntered(int32_t x, int32_t y, int32_t w, int32_t h) {
  Bytes out;
  for (int32_t v : {vcs::TAG_TEXT_ENTERED, 8, x, y, w, h}) {
    Bytes b = Int32(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes DescribedRecording() {
  Bytes original = Slurp(Recording("click-drag.vcs"));
  vcs::CaptureFile file = vcs::Parse(original, {false});
  EXPECT_TRUE(file.ok) << file.error;
  using capture::test::Target;
  Target save;
  save.subjectX = 40;
  save.subjectY = 30;
  save.kind = 1;
  save.role = 43;
  save.left = 20;
  save.top = 20;
  save.width = 50;
  save.height = 20;
  save.name = "Save";
  save.className = "Button";
  save.windowTitle = "Invoice editor";
  save.executable = "invoice.exe";
  Target window = save;  // Ctrl+S with the window itself focused
  window.subject = 3;
  window.subjectX = window.subjectY = 0;
  window.keyModifiers = 2;
  window.virtualKey = 'S';
  window.kind = 11;
  window.role = 9;
  window.left = window.top = 0;
  window.width = 160;
  window.height = 120;
  window.name = "Invoice editor";
  window.className = "InvoiceFrame";
  Target field = save;
  field.subject = 2;
  field.subjectX = 30;
  field.subjectY = 60;
  field.kind = 4;
  field.role = 42;
  field.left = 26;
  field.top = 56;
  field.width = 60;
  field.height = 20;
  field.name = "Customer name";
  field.className = "Edit";
  Target enter = field;
  enter.subject = 3;
  enter.subjectX = enter.subjectY = 0;
  enter.virtualKey = 0x0D;
  Target late;  // the second press: no answer in time
  late.subjectX = 107;
  late.subjectY = 27;
  late.answer = 1;
  Bytes out(original.begin(), original.begin() + vcs::HEADER_SIZE);
  int screenshots = 0;
  for (size_t i = 0; i < file.tags.size(); i++) {
    const vcs::Tag& t = file.tags[i];
    out.insert(out.end(), original.begin() + long(t.offset),
               original.begin() + long(t.offset + t.size));
    std::vector<Bytes> after;
    if (t.type == vcs::TAG_MOUSE_DOWN && t.x == 40) after = {capture::test::TargetTag(save)};
    if (t.type == vcs::TAG_MOUSE_UP && t.x == 40)
      after = {KeyFrame(20, 20, 2), capture::test::TargetTag(window), TextEntered(30, 60, 40, 12),
               capture::test::TargetTag(field)};
    // Enter takes a screenshot, not a key-click frame: its chord follows that.
    if (t.type == vcs::TAG_SCREENSHOT && ++screenshots == 2)
      after = {capture::test::TargetTag(enter)};
    // The lookup of the second press answers after its frame.
    if (t.type == vcs::TAG_ANI_FRAME && t.imageId == 4) after = {capture::test::TargetTag(late)};
    for (const Bytes& b : after) out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

const char* const DESCRIBED_STEPS[] = {
    "Screenshot",
    "Mouse over",
    "Left-click 'Save' (push button) in 'Invoice editor'",
    "Mouse down",
    "Release at 40, 30",
    "Press Ctrl+S in 'Invoice editor'",
    "Typed into 'Customer name' (edit)",
    "Press Enter on 'Customer name' (edit) in 'Invoice editor'",
    "Mouse over",
    "Left-click at 107, 27",
    "Mouse down",
    "Mouse move",
    "Drag to 131, 43",
    "Mouse move",
    "Drag to 143, 51",
    "Mouse move",
    "Drag to 155, 59",
    "Mouse move",
    "Release at 155, 59",
    "Screenshot",
};

TEST(Steps, DescribedRecordingVerifiesAndNamesEachStep) {
  vcs::CaptureFile file = vcs::Parse(DescribedRecording());
  ASSERT_TRUE(file.ok) << file.error;
  vcs::Report report = vcs::Verify(file);
  for (const vcs::Finding& f : report.errors) ADD_FAILURE() << f.text;
  vcs::Storyboard board = vcs::Compose(file);
  std::vector<vcs::StepWords> words = vcs::DescribeSteps(file, board);
  std::vector<std::string> sentences;
  for (const vcs::StepWords& w : words) sentences.push_back(w.sentence);
  EXPECT_EQ(sentences,
            std::vector<std::string>(std::begin(DESCRIBED_STEPS), std::end(DESCRIBED_STEPS)));
  // The click box and the field typed into, as described; the late press
  // has none; the screenshot is about the whole picture.
  struct Box {
    size_t step;
    bool described;
    int32_t x, y, w, h;
  };
  const Box boxes[] = {{3, true, 20, 20, 50, 20}, {7, true, 26, 56, 60, 20},
                       {8, true, 26, 56, 60, 20}, {6, true, 0, 0, 160, 120},
                       {10, false, 0, 0, 0, 0},   {1, false, 0, 0, 0, 0},
                       {4, false, 20, 20, 50, 20}};
  for (const Box& b : boxes) {
    SCOPED_TRACE("step " + std::to_string(b.step));
    const vcs::StepWords& w = words[b.step - 1];
    EXPECT_EQ(w.described, b.described);
    EXPECT_EQ(std::vector<int32_t>({w.x, w.y, w.width, w.height}),
              std::vector<int32_t>({b.x, b.y, b.w, b.h}));
  }
}

// Without descriptions a step says what the file knows: the button and
// point, the typed region, the wheel's way, the frame's cause.
TEST(Steps, UndescribedStepsSayWhatTheFileHolds) {
  struct Case {
    const char* recording;
    size_t step;
    const char* sentence;
  };
  const Case cases[] = {
      {"click-drag.vcs", 1, "Screenshot"},
      {"click-drag.vcs", 2, "Mouse over"},
      {"click-drag.vcs", 3, "Left-click at 40, 30"},
      {"click-drag.vcs", 11, "Drag to 131, 43"},
      {"click-drag.vcs", 17, "Release at 155, 59"},
      {"typing-wheel.vcs", 2, "Key press"},
      {"typing-wheel.vcs", 4,
       "Typed into the region 24,13\xe2\x80\x93"
       "39,27"},
      {"typing-wheel.vcs", 6, "Scroll"},
      {"typing-wheel.vcs", 9, "Scrolled up"},
      {"manual.vcs", 2, "Move to 50, 50"},
      {"manual.vcs", 3, "Picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recording) + " step " + std::to_string(c.step));
    vcs::CaptureFile file = vcs::ReadFile(Recording(c.recording));
    ASSERT_TRUE(file.ok) << file.error;
    vcs::Storyboard board = vcs::Compose(file);
    std::vector<vcs::StepWords> words = vcs::DescribeSteps(file, board);
    ASSERT_GE(words.size(), c.step);
    EXPECT_EQ(words[c.step - 1].sentence, c.sentence);
  }
}

// The element in words, from what a description holds and leaves out.
TEST(Steps, SentencesFromEachPartOfADescription) {
  using capture::test::Target;
  struct Case {
    const char* name;
    bool press;  // else a text entry at 24,13 15x14
    uint8_t button, clicks, modifiers;
    Target target;
    const char* sentence;
  };
  auto target = [](uint8_t subject, uint8_t answer, uint8_t kind, uint8_t flags, const char* name,
                   const char* window) {
    Target t;
    t.subject = subject;
    t.subjectX = subject == 1 ? 40 : 24;
    t.subjectY = subject == 1 ? 30 : 13;
    t.answer = answer;
    t.kind = kind;
    t.flags = flags;
    t.name = name;
    t.windowTitle = window;
    return t;
  };
  const Case cases[] = {
      {"protected", false, 0, 0, 0, target(2, 0, 4, 1, "", "Sign in"),
       "Typed into a protected edit"},
      {"unnamed", false, 0, 0, 0, target(2, 0, 5, 0, "", ""), "Typed into a combo box"},
      {"no kind", false, 0, 0, 0, target(2, 0, 0, 0, "Notes", ""), "Typed into 'Notes'"},
      {"nothing there", false, 0, 0, 0, target(2, 2, 0, 0, "", ""),
       "Typed into the region 24,13\xe2\x80\x93"
       "39,27"},
      {"right double", true, 2, 2, 2, target(1, 0, 7, 0, "Row 3", "Orders"),
       "Ctrl+right double-click 'Row 3' (list item) in 'Orders'"},
      {"shift click", true, 0, 1, 1, target(1, 0, 8, 0, "Open", "Orders"),
       "Shift+click 'Open' (menu item) in 'Orders'"},
      {"double", true, 0, 2, 0, target(1, 0, 6, 0, "", "Orders"),
       "Double-click a list in 'Orders'"},
      {"window itself", true, 1, 1, 0, target(1, 0, 11, 0, "Orders", "Orders"),
       "Middle-click 'Orders' (window)"},
      {"unknown kind", true, 0, 1, 0, target(1, 0, 99, 0, "", ""), "Left-click at 40, 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = {'V', 'C', 'S', 1};
    for (int32_t v : {0, 0, 160, 64}) {
      Bytes b = Int32(v);
      file.insert(file.end(), b.begin(), b.end());
    }
    if (c.press) {
      for (int32_t v : {vcs::TAG_CURSOR, 20 + 4, 1, 0, 0, 1, 1, -1}) {
        Bytes b = Int32(v);
        file.insert(file.end(), b.begin(), b.end());
      }
      for (int32_t v : {vcs::TAG_MOUSE_DOWN, 15, 1, 40, 30}) {
        Bytes b = Int32(v);
        file.insert(file.end(), b.begin(), b.end());
      }
      file.insert(file.end(), {c.clicks, c.button, c.modifiers});
    } else {
      Bytes text = TextEntered(24, 13, 15, 14);
      file.insert(file.end(), text.begin(), text.end());
    }
    Bytes tag = capture::test::TargetTag(c.target);
    file.insert(file.end(), tag.begin(), tag.end());
    file.resize(file.size() + 8, 0);
    vcs::CaptureFile f = vcs::Parse(file);
    ASSERT_TRUE(f.ok) << f.error;
    vcs::Storyboard board = vcs::Compose(f);
    std::vector<vcs::StepWords> words = vcs::DescribeSteps(f, board);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].sentence, c.sentence);
  }
}

// Captions keep to three lines of the cell, whatever their length, and a
// character beyond ASCII shows as one '?'.
TEST(Steps, CaptionsStayInsideTheirCell) {
  vcs::Canvas thumb;
  thumb.width = 160;
  thumb.height = 90;
  thumb.rgb.assign(160 * 90 * 3, 0x40);
  const std::string longName(1024, 'W');
  auto sheet = [&](const std::string& caption) { return vcs::ContactSheet({thumb}, {caption}); };
  vcs::Canvas plain = vcs::ContactSheet({thumb});
  vcs::Canvas cut = sheet("Left-click '" + longName + "'");
  EXPECT_EQ(cut.width, plain.width);
  EXPECT_EQ(cut.height, plain.height + 33);
  EXPECT_TRUE(sheet("Caf\xc3\xa9 \xe2\x80\x93 1").rgb == sheet("Caf? ? 1").rgb);
  EXPECT_FALSE(sheet("Caf\xc3\xa9").rgb == sheet("Cafe").rgb);
  // Broken at a space: the second word starts the second line.
  EXPECT_TRUE(sheet(std::string(20, 'a') + " " + std::string(10, 'b')).rgb ==
              sheet(std::string(20, 'a') + "      " + std::string(10, 'b')).rgb);
}

TEST(Steps, ChordNames) {
  struct Case {
    uint8_t modifiers;
    int32_t key;
    const char* name;
  };
  const Case cases[] = {{2, 'S', "Ctrl+S"},
                        {4, 0x73, "Alt+F4"},
                        {0, 0x0D, "Enter"},
                        {0, 0x87, "F24"},
                        {1 | 2 | 4 | 8, '7', "Ctrl+Alt+Shift+Win+7"},
                        {0, 0x22, "Page Down"},
                        {8, 0x5D, "Win+Key 0x5D"},
                        {0, 0x1B, "Esc"},
                        {0, 0x2E, "Delete"}};
  for (const Case& c : cases) EXPECT_EQ(vcs::KeyChordName(c.modifiers, c.key), c.name);
}

// A frame step is the same picture as the step before it exactly when the
// two paint the same pixels, on every recording.
TEST(Steps, SameMeansTheSamePixels) {
  std::vector<vcs::CaptureFile> files;
  for (const char* name : RECORDINGS) files.push_back(vcs::ReadFile(Recording(name)));
  files.push_back(vcs::Parse(DescribedRecording()));
  size_t same = 0, differ = 0;
  for (const vcs::CaptureFile& file : files) {
    ASSERT_TRUE(file.ok) << file.error;
    vcs::Storyboard board = vcs::Compose(file);
    std::vector<vcs::StepWords> words = vcs::DescribeSteps(file, board);
    vcs::Canvas before, now;
    std::string error;
    for (size_t i = 1; i < board.steps.size(); i++) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      ASSERT_TRUE(vcs::Paint(file, board, board.steps[i - 1], &before, &error)) << error;
      ASSERT_TRUE(vcs::Paint(file, board, board.steps[i], &now, &error)) << error;
      bool frame = board.steps[i].kind.rfind("frame", 0) == 0;
      EXPECT_EQ(words[i].same, frame && before.rgb == now.rgb);
      if (frame) (before.rgb == now.rgb ? same : differ)++;
    }
  }
  // Both answers occur, or the comparison above shows nothing.
  EXPECT_GT(same, 0u);
  EXPECT_GT(differ, 0u);
}

// The contact sheet of a described recording: each press's sentence under
// its thumbnail, and the click box drawn on it.
TEST(Steps, ContactSheetCaptionsEachPressAndDrawsItsClickBox) {
  TempDir tmp;
  const std::string in = tmp.path + "/described.vcs";
  Spit(in, DescribedRecording());
  std::string out;
  ASSERT_EQ(Shell(Inspect("render " + in + " " + tmp.path + "/render"), &out), 0) << out;
  int32_t w = 0, h = 0;
  Bytes sheet = Pixels(Slurp(tmp.path + "/render/contact-sheet.png"), &w, &h);
  ASSERT_FALSE(sheet.empty());
  // Six cells of 160x120 a row, 6 apart, under a 14-pixel number, over
  // three caption lines.
  const int32_t cellW = 160, cellH = 120, captionH = 33, pad = 6, label = 14;
  ASSERT_EQ(w, pad + 6 * (cellW + pad));
  ASSERT_EQ(h, pad + 4 * (label + cellH + captionH + pad));  // 20 steps
  auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = &sheet[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  auto thumbX = [&](size_t step) { return pad + int32_t((step - 1) % 6) * (cellW + pad); };
  auto thumbY = [&](size_t step) {
    return pad + int32_t((step - 1) / 6) * (label + cellH + captionH + pad) + label;
  };
  // The caption's pixels: the white ones, as a picture of their own.
  auto caption = [&](size_t step) {
    std::vector<bool> lit;
    for (int32_t y = thumbY(step) + cellH; y < thumbY(step) + cellH + captionH; y++)
      for (int32_t x = thumbX(step); x < thumbX(step) + cellW; x++)
        lit.push_back(pixel(x, y) == 0xFFFFFF);
    return lit;
  };
  auto lit = [](const std::vector<bool>& c) { return std::count(c.begin(), c.end(), true); };
  EXPECT_GT(lit(caption(3)), 100);   // the answered press
  EXPECT_GT(lit(caption(10)), 100);  // the press with no answer, by its point
  EXPECT_NE(caption(3), caption(10));
  EXPECT_EQ(lit(caption(1)), 0);  // a screenshot has none
  EXPECT_EQ(lit(caption(5)), 0);  // nor a release
  // The press's click box, 20,20 50x20, a pixel wide on its thumbnail.
  const uint32_t box = 0x3CF07A;
  const int32_t x = thumbX(3), y = thumbY(3);
  for (auto [dx, dy] : std::vector<std::pair<int32_t, int32_t>>{
           {20, 20}, {69, 20}, {20, 39}, {69, 39}, {45, 20}, {20, 30}, {69, 30}, {45, 39}})
    EXPECT_EQ(pixel(x + dx, y + dy), box) << dx << "," << dy;
  EXPECT_NE(pixel(x + 45, y + 30), box);
  EXPECT_NE(pixel(x + 19, y + 30), box);
  // The late press has no box: nothing of its colour on its thumbnail.
  size_t green = 0;
  for (int32_t ty = thumbY(11); ty < thumbY(11) + cellH; ty++)
    for (int32_t tx = thumbX(11); tx < thumbX(11) + cellW; tx++) green += pixel(tx, ty) == box;
  EXPECT_EQ(green, 0u);
}

// ---------------------------------------------------------------------------
// The player page in headless Chromium.

std::string Chromium() {
  const char* env = getenv("CAPTURE_CHROMIUM");
  return env && *env ? env : VCS_CHROMIUM;
}

// Appended to the page by the test: waits for the player, reads its state
// and every step's canvas, presses keys, and leaves it all in the DOM.
const char PROBE[] = R"PROBE(<script>
window.addEventListener('load', async function () {
  await player.ready;
  const canvas = document.getElementById('screen');
  const lines = ['initial ' + player.current + ' ' + location.hash];
  lines.push('frame 0 ' + canvas.toDataURL());
  for (let n = 1; n <= player.count; n++) {
    await player.show(n);
    lines.push('frame ' + n + ' ' + canvas.toDataURL());
  }
  function key(k) { document.dispatchEvent(new KeyboardEvent('keydown', {key: k})); return player.current; }
  lines.push('keys ' + [key('End'), key('Home'), key('ArrowRight'), key('ArrowRight'), key('ArrowLeft')].join(' '));
  key(' ');
  const playing = player.playing;
  key(' ');
  lines.push('play ' + playing + ' ' + player.playing + ' ' + location.hash);
  await player.painted;
  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = lines.join('\n');
  document.body.appendChild(pre);
});
</script>
)PROBE";

Bytes Base64(const std::string& s) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

// The last `count` lines of a file, for a failure message: the file goes
// with the test's folder.
std::string LastLines(const std::string& path, size_t count) {
  Bytes bytes = Slurp(path);
  std::vector<std::string> lines;
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  std::string tail;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); i++)
    tail += "  " + lines[i] + "\n";
  return tail.empty() ? "  (nothing)\n" : tail;
}

// Chromium's sandbox needs user namespaces or the setuid helper of
// chromium-sandbox (scripts/install-deps --all installs it); root gets none.
// Where it has neither (a chroot, most containers) Chromium refuses to start,
// and it is run without, said once.
bool& WithoutSandbox() {
  static bool without = geteuid() == 0;
  return without;
}

// Chromium with `arguments`, its log in `log`, its standard output in `out`;
// false, with the end of its log in the failure, when it fails.
bool RunChromium(const std::string& chromium, const std::string& arguments, const std::string& log,
                 std::string* out) {
  auto command = [&] {
    return "'" + chromium + "'" + (WithoutSandbox() ? " --no-sandbox" : "") + arguments + " 2>" +
           log;
  };
  int status = Shell(command(), out);
  if (status != 0 && !WithoutSandbox()) {
    Bytes bytes = Slurp(log);
    if (std::string(bytes.begin(), bytes.end()).find("No usable sandbox") != std::string::npos) {
      WithoutSandbox() = true;
      fprintf(stderr,
              "chromium has no usable sandbox here (no user namespaces, no chromium-sandbox): "
              "running it with --no-sandbox\n");
      status = Shell(command(), out);
    }
  }
  if (status == 0) return true;
  ADD_FAILURE() << "chromium failed (exit " << status << "); the end of its log:\n"
                << LastLines(log, 20);
  return false;
}

// The page at `page` with `probe` put before </body>, loaded in headless
// Chromium at `hash`: the lines the probe left in <pre id="probe">, none
// when the player never got there. The page writes nothing to the console.
std::vector<std::string> ProbePage(const std::string& dir, const std::string& page,
                                   const std::string& hash, const char* probe) {
  const std::string chromium = Chromium();
  if (chromium.empty()) {
    ADD_FAILURE()
        << "chromium not found: install it (scripts/install-deps --all) or set CAPTURE_CHROMIUM";
    return {};
  }
  Bytes bytes = Slurp(page);
  std::string html(bytes.begin(), bytes.end());
  // Self-contained: nothing is fetched from anywhere.
  EXPECT_EQ(html.find("http://"), std::string::npos);
  EXPECT_EQ(html.find("https://"), std::string::npos);
  EXPECT_EQ(html.find(" src=\"http"), std::string::npos);
  size_t body = html.rfind("</body>");
  if (body == std::string::npos) {
    ADD_FAILURE() << page << " has no </body>";
    return {};
  }
  // Virtual time jumps to the end of its budget once no timer is due, even
  // while a picture decodes on another thread: a timer due every virtual
  // millisecond holds it until the probe has left its lines.
  html.insert(body, std::string(R"(<script>
(function () {
  const awake = setInterval(function () {}, 1);
  new MutationObserver(function () { if (document.getElementById('probe')) clearInterval(awake); })
    .observe(document.documentElement, {childList: true, subtree: true});
})();
</script>
)") + probe);
  Spit(page, Bytes(html.begin(), html.end()));

  static int runs = 0;
  const std::string profile = dir + "/profile-" + std::to_string(++runs);
  const std::string log = profile + ".log";
  std::string out;
  if (!RunChromium(chromium,
                   " --headless --disable-gpu --disable-quic --no-first-run"
                   " --disable-background-networking --disable-component-update --disable-sync"
                   " --window-size=1280,800 --force-device-scale-factor=1 --user-data-dir=" +
                       profile + " --enable-logging=stderr --v=0 --dump-dom" +
                       // The dump waits for the budget of virtual time to run out (below).
                       " --virtual-time-budget=3600000 'file://" + page + hash + "'",
                   log, &out))
    return {};
  Bytes logBytes = Slurp(log);
  std::istringstream logLines(std::string(logBytes.begin(), logBytes.end()));
  for (std::string line; std::getline(logLines, line);)
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos)
        << "the page wrote to the console: " << line;
  size_t at = out.find("<pre id=\"probe\">");
  if (at == std::string::npos) {
    ADD_FAILURE() << "the player never became ready";
    return {};
  }
  std::vector<std::string> lines;
  std::istringstream text(out.substr(at + 16, out.find("</pre>", at) - at - 16));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The line that starts with `key` and a space, without them.
std::string Line(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  ADD_FAILURE() << "the probe left no line " << key;
  return "";
}

// The PNG of a data URI (the canvas's toDataURL, a saved frame).
Bytes DataUriBytes(const std::string& uri) { return Base64(uri.substr(uri.find(',') + 1)); }

// Writes the player page and the renders of a recording into `dir`; the
// paths of the step renders, in step order.
std::vector<std::string> PageAndRenders(const std::string& recording, const std::string& dir,
                                        const std::string& page) {
  std::string out;
  EXPECT_EQ(Shell(Inspect("html " + recording + " -o " + page), &out), 0) << out;
  EXPECT_EQ(Shell(Inspect("render " + recording + " " + dir + "/render"), &out), 0) << out;
  std::vector<std::string> renders;
  std::istringstream listed(out);
  for (std::string line; std::getline(listed, line);)
    if (line.find("contact-sheet") == std::string::npos) renders.push_back(line);
  return renders;
}

// The canvas's pixels against the render's, byte for byte.
void ExpectSamePixels(const Bytes& browserPng, const std::string& render) {
  int32_t w = 0, h = 0, rw = 0, rh = 0;
  Bytes shown = BrowserPixels(browserPng, &w, &h);
  Bytes rendered = Pixels(Slurp(render), &rw, &rh);
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  size_t differ = 0;
  for (size_t i = 0; i < shown.size() && i < rendered.size(); i++)
    differ += shown[i] != rendered[i];
  EXPECT_EQ(differ, 0u) << "canvas bytes that differ from the render";
}

class Player : public testing::TestWithParam<const char*> {};

TEST_P(Player, ShowsEveryStepAsRenderDoes) {
  TempDir tmp;
  const std::string page = tmp.path + "/player.html";
  std::vector<std::string> renders = PageAndRenders(Recording(GetParam()), tmp.path, page);
  ASSERT_FALSE(renders.empty());
  const size_t start = renders.size() / 2 + 1;
  std::vector<std::string> lines =
      ProbePage(tmp.path, page, "#step=" + std::to_string(start), PROBE);
  ASSERT_FALSE(lines.empty());
  std::vector<Bytes> frames;
  for (const std::string& line : lines)
    if (line.rfind("frame ", 0) == 0) frames.push_back(DataUriBytes(line));
  const std::string count = std::to_string(renders.size());
  EXPECT_EQ(Line(lines, "initial"), std::to_string(start) + " #step=" + std::to_string(start));
  EXPECT_EQ(Line(lines, "keys"), count + " 1 2 3 2");
  EXPECT_EQ(Line(lines, "play"), "true false #step=2");
  ASSERT_EQ(frames.size(), renders.size() + 1);
  // Frame 0 is what #step=start showed before anything was pressed.
  EXPECT_TRUE(frames[0] == frames[start]) << "#step=" << start << " showed another picture";
  for (size_t n = 1; n < frames.size(); n++) {
    SCOPED_TRACE(renders[n - 1]);
    ExpectSamePixels(frames[n], renders[n - 1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Player, testing::ValuesIn(RECORDINGS),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.size() - 4);
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

// Appended to the page by the test: drives the panel, the list, the
// timeline, the speeds on a clock of its own, the zooms, saving and the
// help, and leaves what they showed in the DOM.
const char CONTROLS_PROBE[] = R"PROBE(<script>
window.addEventListener('load', async function () {
  await player.ready;
  const lines = [];
  function key(k) { document.dispatchEvent(new KeyboardEvent('keydown', {key: k})); return player.current; }
  function rows(id) {
    const out = [];
    document.querySelectorAll('#' + id + ' dt').forEach(function (dt) {
      out.push(dt.textContent + '=' + dt.nextElementSibling.textContent);
    });
    return out.join('; ');
  }
  lines.push('banner ' + document.getElementById('banner').hidden);
  player.show(3);
  lines.push('details3 ' + rows('details'));
  player.show(4);
  lines.push('details4 ' + rows('details'));
  lines.push('header ' + rows('header'));

  const items = document.querySelectorAll('#steps li');
  items[6].click();
  lines.push('list ' + items.length + ' ' + player.current + ' ' + location.hash + ' ' +
             document.querySelector('#steps li.current').textContent + ' ' + rows('details').split('; ')[0]);

  const timeline = document.getElementById('timeline');
  const r = timeline.getBoundingClientRect();
  function pointer(type, n) {
    timeline.dispatchEvent(new PointerEvent(type, {clientX: r.left + (n - 0.5) * r.width / player.count,
      clientY: r.top + r.height / 2, pointerId: 1, isPrimary: true, bubbles: true, buttons: type === 'pointerup' ? 0 : 1}));
    return player.current;
  }
  lines.push('drag ' + [pointer('pointermove', 2), pointer('pointerdown', 4), pointer('pointermove', 9),
                        pointer('pointermove', 12), pointer('pointerup', 12), pointer('pointermove', 2)].join(' '));

  const asked = [];
  let pending = null;
  player.clock = {after: function (ms, fn) { asked.push(ms); pending = fn; return asked.length; },
                  cancel: function () { pending = null; }};
  player.show(1);
  document.querySelector('#speeds [data-speed="2"]').click();
  key(' ');
  pending();
  const afterTick = player.current;
  document.querySelector('#speeds [data-speed="0.5"]').click();
  key('+'); key('+'); key('+'); key('+');
  key(' ');
  const stopped = !player.playing && pending === null;
  player.show(player.count - 1);
  key(' ');
  const asks = asked.length;
  pending();
  lines.push('speed ' + asked.join(',') + ' ' + afterTick + ' ' + player.speed + ' ' + stopped + ' ' +
             player.current + ' ' + player.playing + ' ' + (asked.length - asks));

  const canvas = document.getElementById('screen'), view = document.getElementById('view');
  function inView(f) {
    const c = canvas.getBoundingClientRect(), v = view.getBoundingClientRect(), s = player.scale;
    return c.left + f[0] * s >= v.left && c.left + (f[0] + f[2]) * s <= v.right &&
           c.top + f[1] * s >= v.top && c.top + (f[1] + f[3]) * s <= v.bottom;
  }
  player.show(4);
  key('1');
  const one = player.zoomMode + ' ' + canvas.style.width + ' ' + canvas.style.height;
  key('f');
  const fit = player.zoomMode + ' ' + (player.scale > 1) + ' ' + inView([0, 0, canvas.width, canvas.height]);
  const fitScale = player.scale;
  key('z');
  const step = player.zoomMode + ' ' + (player.scale > fitScale) + ' ' + inView([20, 20, 50, 20]);
  document.querySelector('#zooms [data-zoom="fit"]').click();
  lines.push('zoom ' + one + ' | ' + fit + ' | ' + step + ' | ' + (player.scale === fitScale));

  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (this.download) lines.push('saved ' + this.download + ' ' + this.href); else click.call(this);
  };
  player.show(8);
  key('s');
  await player.painted;  // the save waits for the picture, and goes first
  player.show(9);
  document.getElementById('save').click();
  await player.painted;

  const help = document.getElementById('help');
  const closed = help.hidden;
  key('?');
  const open = !help.hidden && help.textContent.indexOf('play or pause') >= 0;
  key('Escape');
  const closedAgain = help.hidden;
  document.getElementById('help-open').click();
  lines.push('help ' + closed + ' ' + open + ' ' + closedAgain + ' ' + !help.hidden);
  await player.painted;

  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = lines.join('\n');
  document.body.appendChild(pre);
});
</script>
)PROBE";

// The controls on the click and drag recording: what the panel, the list,
// the timeline, the speeds, the zooms, saving and the help show.
TEST(Player, ControlsShowWhatTheRecordingHolds) {
  TempDir tmp;
  const std::string page = tmp.path + "/player.html";
  std::vector<std::string> renders = PageAndRenders(Recording("click-drag.vcs"), tmp.path, page);
  ASSERT_EQ(renders.size(), 18u);
  std::vector<std::string> lines = ProbePage(tmp.path, page, "", CONTROLS_PROBE);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Line(lines, "banner"), "true");
  // Step 3 presses the left button at (40, 30); step 4 is the frame that
  // shows it, image 2 of 50x20 at (20, 20).
  EXPECT_EQ(Line(lines, "details3"),
            "step=Left-click at 40, 30; kind=mouse-down; position=40, 30; button=left; click "
            "count=1; modifiers=none; "
            "cursor=1; tag=TAG_MOUSE_DOWN, 23 bytes; tag offset=4629");
  EXPECT_EQ(Line(lines, "details4"),
            "step=Mouse down; kind=frame-mouse-down; position=20, 20; image=2 at offset 4652; "
            "image size=50x20; "
            "image format=PNG, 110 bytes, 8-bit RGB; tag=TAG_ANI_FRAME, 21 bytes; tag offset=4774");
  EXPECT_EQ(Line(lines, "header"),
            "capture rectangle=100, 100, 160x120; image format=PNG, 9 images; "
            "file=VCS version 1, 6701 bytes; tags=29; cursors=1; steps=18");
  EXPECT_EQ(Line(lines, "list"), "18 7 #step=7 7Mouse over step=Mouse over");
  // A move without a press does nothing; the step follows the pressed
  // pointer and stays where it was let go.
  EXPECT_EQ(Line(lines, "drag"), "7 4 9 12 12 12");
  // 700 ms a step at 1x: asked at 2x, again after the tick, 0.5x, then
  // 1x, 2x and 4x (4x is the fastest: a fourth + asks nothing), 4x again
  // from the last step but one; the tick to the last step stops the play.
  EXPECT_EQ(Line(lines, "speed"), "350,350,1400,700,350,175,175 2 4 true 18 false 0");
  EXPECT_EQ(Line(lines, "zoom"), "1:1 160px 120px | fit true true | step true true | true");
  std::vector<std::string> saved;
  for (const std::string& line : lines)
    if (line.rfind("saved ", 0) == 0) saved.push_back(line.substr(6));
  ASSERT_EQ(saved.size(), 2u);
  for (size_t i = 0; i < saved.size(); i++) {
    const std::string& render = renders[7 + i];
    SCOPED_TRACE(render);
    EXPECT_EQ(saved[i].substr(0, saved[i].find(' ')), fs::path(render).filename().string());
    ExpectSamePixels(DataUriBytes(saved[i]), render);
  }
  EXPECT_EQ(Line(lines, "help"), "true true true true");
}

// Appended to the page by the test: the steps' names in the list, the
// outline over the picture, every frame, the switch that hides unchanged
// frames, the list and the buttons by keyboard.
const char WORDS_PROBE[] = R"PROBE(<script>
window.addEventListener('load', async function () {
  await player.ready;
  const lines = [];
  const canvas = document.getElementById('screen'), outline = document.getElementById('outline');
  const list = document.getElementById('steps');
  function key(k, on) {
    (on || document).dispatchEvent(new KeyboardEvent('keydown', {key: k, bubbles: true}));
    return player.current;
  }
  lines.push('names ' + Array.from(list.children).map(function (li) {
    return li.querySelector('span').textContent;
  }).join('|'));
  for (let n = 1; n <= player.count; n++) {
    await player.show(n);
    lines.push('frame ' + n + ' ' + canvas.toDataURL());
    // The outline's inside, in pixels of the recording.
    const c = canvas.getBoundingClientRect(), o = outline.getBoundingClientRect(), s = player.scale;
    const b = outline.clientLeft;
    lines.push('outline ' + n + ' ' + (outline.hidden ? 'none' : [outline.className || 'plain',
      (o.left + b - c.left) / s, (o.top + b - c.top) / s, (o.width - 2 * b) / s, (o.height - 2 * b) / s]
      .map(function (v) { return typeof v === 'number' ? Math.round(v * 100) / 100 : v; }).join(' ')));
  }

  const hide = document.getElementById('hide-same');
  player.show(1);
  hide.click();
  const hidden = Array.from(list.children).filter(function (li) { return li.hidden; })
    .map(function (li) { return li.dataset.n; });
  const walk = [player.current];
  for (let i = 0; i < 4; i++) walk.push(key('ArrowRight'));
  lines.push('hidden ' + hidden.join(',') + ' | ' + player.order.length + ' | ' + walk.join(','));
  key('h');
  lines.push('shown ' + hide.checked + ' ' + player.order.length + ' ' +
             Array.from(list.children).filter(function (li) { return li.hidden; }).length);

  // The list: a listbox in the tab order, its current option the one shown.
  player.show(5);
  list.focus();
  const down = [key('ArrowDown', list), key('ArrowDown', list), key('ArrowUp', list)];
  const selected = document.querySelectorAll('#steps [aria-selected="true"]');
  lines.push('list ' + list.getAttribute('role') + ' ' + list.tabIndex + ' ' +
             (document.activeElement === list) + ' ' + down.join(',') + ' ' +
             list.getAttribute('aria-activedescendant') + ' ' + selected.length + ' ' + selected[0].id);

  // A pressed button keeps the focus; Space and Enter on it are its own.
  const focused = [];
  ['next', 'prev', 'last', 'first', 'play', 'help-open'].forEach(function (id) {
    const b = document.getElementById(id);
    b.focus();
    b.click();
    focused.push(id + '=' + (document.activeElement === b));
    if (id === 'play') b.click();
    if (id === 'help-open') b.click();
  });
  document.querySelector('#speeds [data-speed="2"]').focus();
  document.querySelector('#speeds [data-speed="2"]').click();
  focused.push('speed=' + (document.activeElement === document.querySelector('#speeds [data-speed="2"]')));
  const next = document.getElementById('next');
  next.focus();
  const before = player.current;
  key(' ', next);
  key('Enter', next);
  lines.push('focus ' + focused.join(' ') + ' | ' + player.playing + ' ' + (player.current === before));
  await player.painted;

  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = lines.join('\n');
  document.body.appendChild(pre);
});
</script>
)PROBE";

// The described recording in the page: each step named in its sentence,
// the step's rectangle outlined over the picture (never in it: every frame
// stays the render's), the unchanged frames hidden on request, and the
// list and the buttons usable by keyboard.
TEST(Player, NamesStepsOutlinesTheirRectanglesAndKeepsTheFocus) {
  TempDir tmp;
  const std::string in = tmp.path + "/described.vcs", page = tmp.path + "/player.html";
  Spit(in, DescribedRecording());
  std::vector<std::string> renders = PageAndRenders(in, tmp.path, page);
  ASSERT_EQ(renders.size(), std::size(DESCRIBED_STEPS));
  std::vector<std::string> lines = ProbePage(tmp.path, page, "", WORDS_PROBE);
  ASSERT_FALSE(lines.empty());
  std::string names;
  for (const char* name : DESCRIBED_STEPS) names += (names.empty() ? "" : "|") + std::string(name);
  EXPECT_EQ(Line(lines, "names"), names);
  for (size_t n = 1; n <= renders.size(); n++) {
    SCOPED_TRACE(renders[n - 1]);
    ExpectSamePixels(DataUriBytes(Line(lines, "frame " + std::to_string(n))), renders[n - 1]);
  }
  // The click box, the field typed into (for the typing and the chord in
  // it, whose Enter took a screenshot), the window of Ctrl+S; a frame's
  // image; nothing for a plain screenshot,
  // a release or a press whose lookup did not answer.
  const std::pair<size_t, const char*> outlines[] = {{3, "described 20 20 50 20"},
                                                     {7, "described 26 56 60 20"},
                                                     {8, "described 26 56 60 20"},
                                                     {6, "described 0 0 160 120"},
                                                     {4, "plain 20 20 50 20"},
                                                     {1, "none"},
                                                     {5, "none"},
                                                     {10, "none"},
                                                     {11, "plain 100 20 27 23"}};
  for (const auto& [step, outline] : outlines)
    EXPECT_EQ(Line(lines, "outline " + std::to_string(step)), outline) << "step " << step;

  vcs::CaptureFile file = vcs::Parse(DescribedRecording());
  vcs::Storyboard board = vcs::Compose(file);
  std::vector<vcs::StepWords> words = vcs::DescribeSteps(file, board);
  std::string same;
  std::vector<size_t> order;
  for (size_t i = 0; i < words.size(); i++) {
    if (words[i].same)
      same += (same.empty() ? "" : ",") + std::to_string(i + 1);
    else
      order.push_back(i + 1);
  }
  ASSERT_FALSE(same.empty());
  ASSERT_GE(order.size(), 5u);
  std::string walk;
  for (size_t i = 0; i < 5; i++) walk += (i ? "," : "") + std::to_string(order[i]);
  EXPECT_EQ(Line(lines, "hidden"), same + " | " + std::to_string(order.size()) + " | " + walk);
  EXPECT_EQ(Line(lines, "shown"), "false " + std::to_string(words.size()) + " 0");
  EXPECT_EQ(Line(lines, "list"), "listbox 0 true 6,7,6 step-6 1 step-6");
  EXPECT_EQ(Line(lines, "focus"),
            "next=true prev=true last=true first=true play=true help-open=true speed=true | "
            "false true");
}

// A long recording made here: a screenshot every 250 steps, and between
// them frames of full-size images (each decoded to 230 KB, so the page's
// cache cannot keep them all), pointer moves, wheel turns and typing.
Bytes LongRecording(size_t steps) {
  const int32_t w = 320, h = 180;
  Bytes out = {'V', 'C', 'S', 1};
  auto int32 = [&](int32_t v) {
    Bytes b = Int32(v);
    out.insert(out.end(), b.begin(), b.end());
  };
  int32_t nextId = 1;
  auto image = [&]() {
    const int32_t id = nextId++;
    Bytes rgb;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        rgb.insert(rgb.end(),
                   {uint8_t(x * 3 + id * 7), uint8_t(y * 5 + id * 11), uint8_t(x + y + id)});
    Bytes png;
    EXPECT_TRUE(vcs::EncodePng(w, h, rgb.data(), nullptr, &png));
    int32(vcs::TAG_PNG_IMAGE);
    int32(int32_t(4 + png.size()));
    int32(id);
    out.insert(out.end(), png.begin(), png.end());
    return id;
  };
  for (int32_t v : {0, 0, w, h}) int32(v);
  const int32_t first = image();
  for (int32_t v : {vcs::TAG_SCREENSHOT, 4, first}) int32(v);
  for (int32_t v : {vcs::TAG_CURSOR, 20 + 4 * 8 * 8, 1, 0, 0, 8, 8}) int32(v);
  for (int i = 0; i < 64; i++) out.insert(out.end(), {255, 255, uint8_t(i * 4), 0});
  for (size_t n = 2; n <= steps; n++) {
    const int32_t i = int32_t(n);
    if (n % 250 == 0) {
      const int32_t id = image();
      for (int32_t v : {vcs::TAG_SCREENSHOT, 4, id}) int32(v);
    } else if (n % 4 == 0) {
      const int32_t id = image();
      for (int32_t v : {vcs::TAG_ANI_FRAME, 13, 0, 0, id}) int32(v);
      out.push_back(4);
    } else if (n % 4 == 1 || n == 2) {
      for (int32_t v : {vcs::TAG_MOUSE_MOVE, 12, 1, i % 300, i % 170}) int32(v);
    } else if (n % 4 == 2) {
      for (int32_t v : {vcs::TAG_MOUSE_WHEEL, 4, 1 + (i / 4) % 2}) int32(v);
    } else {
      for (int32_t v : {vcs::TAG_TEXT_ENTERED, 8, 10 + i % 200, 20, 30, 12}) int32(v);
    }
  }
  int32(vcs::TAG_END);
  int32(0);
  return out;
}

const char LONG_PROBE[] = R"PROBE(<script>
window.addEventListener('load', async function () {
  await player.ready;
  const lines = [];
  const root = document.documentElement;
  const timeline = document.getElementById('timeline'), bar = document.getElementById('timeline-bar');
  const mark = document.getElementById('timeline-mark'), list = document.getElementById('steps');
  const kinds = JSON.parse(document.getElementById('recording').textContent).steps.map(function (s) {
    return s.kind === 'screenshot' || s.kind === 'wheel' || s.kind === 'text' ? s.kind
         : s.kind.indexOf('frame') === 0 ? 'frame' : 'mouse';
  });
  const t = timeline.getBoundingClientRect();
  lines.push('fits ' + (t.left >= 0 && t.right <= root.clientWidth) + ' ' + (root.scrollWidth <= root.clientWidth));

  // Each pixel of the strip has the legend's colour of the step a press on
  // it picks, and the mark then stands over that pixel.
  function legend(group) {
    const c = getComputedStyle(document.querySelector('#legend .k-' + group)).backgroundColor;
    return c.match(/\d+/g).slice(0, 3).join(',');
  }
  const r = bar.getBoundingClientRect();
  const px = bar.getContext('2d').getImageData(0, 0, bar.width, bar.height).data;
  const row = Math.floor(bar.height / 2);
  let wrong = 0, off = 0;
  const colours = new Set(), picked = new Set();
  for (let x = 0; x < bar.width; x++) {
    const clientX = r.left + (x + 0.5) * r.width / bar.width;
    const at = {clientX: clientX, clientY: r.top + r.height / 2, pointerId: 1, isPrimary: true, bubbles: true};
    timeline.dispatchEvent(new PointerEvent('pointerdown', Object.assign({buttons: 1}, at)));
    timeline.dispatchEvent(new PointerEvent('pointerup', at));
    const n = player.current;
    picked.add(n);
    const i = (row * bar.width + x) * 4;
    const colour = [px[i], px[i + 1], px[i + 2]].join(',');
    colours.add(colour);
    if (colour !== legend(kinds[n - 1])) wrong++;
    const m = mark.getBoundingClientRect();
    if (clientX < m.left || clientX > m.right) off++;
  }
  lines.push('timeline ' + bar.width + ' ' + picked.size + ' ' + wrong + ' ' + off + ' ' + colours.size);
  // The step numbers under the strip: a press above each picks its step.
  const labels = Array.from(document.querySelectorAll('#timeline-scale span'));
  lines.push('scale ' + labels.map(function (label) {
    const b = label.getBoundingClientRect(), x = (b.left + b.right) / 2;
    const at = {clientX: x, clientY: r.top + r.height / 2, pointerId: 1, isPrimary: true, bubbles: true};
    timeline.dispatchEvent(new PointerEvent('pointerdown', Object.assign({buttons: 1}, at)));
    timeline.dispatchEvent(new PointerEvent('pointerup', at));
    return label.textContent + (player.current === Number(label.textContent) ? '' : '!' + player.current);
  }).join(' '));
  function key(k) { document.dispatchEvent(new KeyboardEvent('keydown', {key: k})); return player.current; }
  lines.push('keys ' + [key('End'), key('Home'), key('PageDown'), key('ArrowRight')].join(' '));

  // Every frame in turn: the decoded pictures stay within the cache.
  let most = 0, frames = 0;
  for (let n = 1; n <= player.count; n++) {
    if (kinds[n - 1] !== 'frame') continue;
    await player.show(n);
    most = Math.max(most, player.cacheBytes);
    frames++;
  }
  lines.push('cache ' + frames + ' ' + (most <= player.cacheLimit) + ' ' + (most > player.cacheLimit / 2));
  for (const n of [1, 1001, 1999, 2000]) {
    await player.show(n);
    lines.push('frame ' + n + ' ' + document.getElementById('screen').toDataURL());
  }

  // Thumbnails for the rows in view only, at the top and in the middle.
  async function thumbnails(where) {
    list.scrollTop = where;
    await new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(done); }); });
    await player.thumbnailsMade();
    const view = list.getBoundingClientRect();
    let made = 0, far = 0, missing = 0;
    Array.from(list.children).forEach(function (li) {
      const b = li.getBoundingClientRect(), has = !!li.querySelector('canvas.thumb');
      const inView = b.bottom > view.top && b.top < view.bottom;
      if (has) made++;
      if (has && (b.bottom < view.top - 100 || b.top > view.bottom + 100)) far++;
      if (inView && !has) missing++;
    });
    return [made > 0, made <= 60, made === player.thumbnails, far, missing].join(' ');
  }
  lines.push('thumbs ' + await thumbnails(0) + ' | ' + await thumbnails(list.scrollHeight / 2));

  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = lines.join('\n');
  document.body.appendChild(pre);
});
</script>
)PROBE";

// 2,000 steps: the timeline fits the page, shows every kind in the colour
// of the legend and marks the step a press picks; the pictures decode on
// demand into a bounded cache and still paint what render paints; the
// list makes thumbnails only for the rows in view.
TEST(Player, LongRecordingStaysReadableAndBounded) {
  TempDir tmp;
  const std::string in = tmp.path + "/long.vcs", page = tmp.path + "/player.html";
  const Bytes bytes = LongRecording(2000);
  Spit(in, bytes);
  std::string out;
  ASSERT_EQ(Shell(Inspect("html " + in + " -o " + page), &out), 0) << out;
  std::vector<std::string> lines = ProbePage(tmp.path, page, "", LONG_PROBE);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Line(lines, "fits"), "true true");
  std::istringstream timeline(Line(lines, "timeline"));
  size_t columns = 0, picked = 0, wrong = 1, off = 1, colours = 0;
  timeline >> columns >> picked >> wrong >> off >> colours;
  EXPECT_GT(columns, 300u);
  EXPECT_EQ(picked, columns);  // fewer pixels than steps: each its own step
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(colours, 5u);
  // 1, round numbers, 2000; each picked by a press above it.
  std::istringstream scale(Line(lines, "scale"));
  std::vector<std::string> labels{std::istream_iterator<std::string>(scale),
                                  std::istream_iterator<std::string>()};
  ASSERT_GE(labels.size(), 3u) << Line(lines, "scale");
  EXPECT_EQ(Line(lines, "scale").find('!'), std::string::npos) << Line(lines, "scale");
  EXPECT_EQ(labels.front(), "1");
  EXPECT_EQ(labels.back(), "2000");
  for (size_t i = 1; i + 1 < labels.size(); i++)
    EXPECT_EQ(std::stoi(labels[i]) % 100, 0) << Line(lines, "scale");
  EXPECT_EQ(Line(lines, "keys"), "2000 1 11 12");
  vcs::CaptureFile file = vcs::Parse(bytes);
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_TRUE(vcs::Verify(file).ok());
  vcs::Storyboard board = vcs::Compose(file);
  ASSERT_EQ(board.steps.size(), 2000u);
  const auto frames = std::count_if(board.steps.begin(), board.steps.end(), [](const vcs::Step& s) {
    return s.kind.rfind("frame", 0) == 0;
  });
  EXPECT_EQ(Line(lines, "cache"), std::to_string(frames) + " true true");
  for (size_t n : {1, 1001, 1999, 2000}) {
    SCOPED_TRACE("step " + std::to_string(n));
    vcs::Canvas canvas;
    std::string error;
    ASSERT_TRUE(vcs::Paint(file, board, board.steps[n - 1], &canvas, &error)) << error;
    int32_t w = 0, h = 0;
    Bytes shown = BrowserPixels(DataUriBytes(Line(lines, "frame " + std::to_string(n))), &w, &h);
    EXPECT_EQ(w, canvas.width);
    EXPECT_EQ(h, canvas.height);
    EXPECT_TRUE(shown == canvas.rgb) << "the page's picture differs from the render's";
  }
  EXPECT_EQ(Line(lines, "thumbs"), "true true true 0 0 | true true true 0 0");
}

const char BANNER_PROBE[] = R"PROBE(<script>
window.addEventListener('load', function () {
  const banner = document.getElementById('banner');
  const before = player.current;
  document.getElementById('banner-step').click();
  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = 'banner ' + banner.hidden + ' ' + banner.className + ' ' + before + ' ' +
                    player.current + '\ntext ' + document.getElementById('banner-text').textContent;
  document.body.appendChild(pre);
});
</script>
)PROBE";

// A cut or damaged file says so above the player and names the step.
TEST(Player, BannerNamesTheStepWhereTheDamageIs) {
  Bytes original = Slurp(Recording("click-drag.vcs"));
  vcs::CaptureFile file = vcs::Parse(original, {false});
  ASSERT_TRUE(file.ok) << file.error;
  // The second image, that step 4 (the frame at 4774) shows.
  const vcs::Tag& image = file.tags[5];
  ASSERT_EQ(image.type, vcs::TAG_PNG_IMAGE);
  ASSERT_EQ(image.id, 2);
  Bytes flipped = original;
  flipped[image.offset + 8 + 4 + 50] ^= 0xFF;  // inside its IDAT data
  struct Case {
    const char* name;
    Bytes bytes;
    const char* banner;
    const char* text;
  };
  const Case cases[] = {
      {"cut", Bytes(original.begin(), original.begin() + image.offset + 10), "false cut 1 3",
       "Cut short: offset 4652: tag TAG_PNG_IMAGE declares 114 payload bytes, 2 present. "
       "The recording stops after step 3."},
      {"flipped", flipped, "false damaged 1 4",
       "Damaged: offset 4652: PNG image 2: byte 33: chunk IDAT has CRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string in = tmp.path + "/" + c.name + ".vcs", page = tmp.path + "/player.html";
    Spit(in, c.bytes);
    std::string out;
    Shell(Inspect("html " + in + " -o " + page + " 2>&1"), &out);  // damage is not a usage error
    ASSERT_TRUE(fs::exists(page)) << out;
    std::vector<std::string> lines = ProbePage(tmp.path, page, "", BANNER_PROBE);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Line(lines, "banner"), c.banner);
    EXPECT_EQ(Line(lines, "text").rfind(c.text, 0), 0u) << Line(lines, "text");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The inspector on damaged copies of a recording.

namespace {

class Damaged : public testing::Test {
protected:
  void SetUp() override {
    original = Slurp(Recording("click-drag.vcs"));
    file = vcs::Parse(original, {false});
    ASSERT_TRUE(file.ok) << file.error;
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = tmp.path + "/" + name;
    Spit(path, bytes);
    return path;
  }
  // The first tag of a type.
  const vcs::Tag& First(int32_t type) {
    for (const vcs::Tag& t : file.tags)
      if (t.type == type) return t;
    ADD_FAILURE() << "no tag of type " << type;
    return file.tags[0];
  }

  TempDir tmp;
  Bytes original;
  vcs::CaptureFile file;
};

struct IoCase {
  const char* name;
  const char* path;  // relative to the temporary folder unless absolute
  const char* error;
};

TEST_F(Damaged, PathsThatOpenButCannotBeReadAreIoProblems) {
  // A failing device: reading address 0 of one's own memory is an I/O error.
  const IoCase cases[] = {{"directory", "", "Is a directory"},
                          {"device", "/proc/self/mem", "Input/output error"},
                          {"missing", "none.vcs", "No such file or directory"}};
  for (const IoCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path[0] == '/' ? c.path : tmp.path + "/" + c.path;
    for (const char* command : {"verify", "dump"}) {
      std::string out;
      EXPECT_EQ(Shell(Inspect(std::string(command) + " " + path + " 2>&1"), &out), 2) << out;
      EXPECT_NE(out.find("vcs-inspect: cannot "), std::string::npos) << out;
      EXPECT_NE(out.find(c.error), std::string::npos) << out;
    }
  }
}

TEST_F(Damaged, VerifyTellsACutShortTailFromAMalformedFile) {
  const vcs::Tag& down = First(vcs::TAG_MOUSE_DOWN);
  std::string out;
  // Cut inside the press: the tags before it are sound.
  std::string cut = Write("cut.vcs", Bytes(original.begin(), original.begin() + down.offset + 10));
  EXPECT_EQ(Shell(Inspect("verify " + cut + " 2>&1"), &out), 3);
  EXPECT_NE(out.find("cut.vcs is cut short: offset " + std::to_string(down.offset) + ": tag "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" whole tags before it are sound"), std::string::npos) << out;
  // The same length with a damaged length field is malformed.
  Bytes bad = original;
  bad[down.offset + 7] = 16;
  EXPECT_EQ(Shell(Inspect("verify " + Write("bad.vcs", bad) + " 2>&1"), &out), 1);
  EXPECT_NE(out.find("declares length 16, its layout has 15"), std::string::npos) << out;
  EXPECT_EQ(out.find("cut short"), std::string::npos) << out;
  // A cut-short file whose whole part breaks a rule is malformed.
  const vcs::Tag& up = First(vcs::TAG_MOUSE_UP);
  Bytes broken(original.begin(), original.begin() + up.offset + 5);
  broken[down.offset + 11] = 9;  // the press names cursor 9
  EXPECT_EQ(Shell(Inspect("verify " + Write("broken.vcs", broken) + " 2>&1"), &out), 1);
  EXPECT_NE(out.find("names cursor 9"), std::string::npos) << out;
  EXPECT_EQ(out.find("cut short"), std::string::npos) << out;
}

// An RGB image whose size fields disagree with its length is damage, even
// when the length also runs past the end of the file.
TEST_F(Damaged, ImageSizeThatDisagreesIsNotTakenForACut) {
  Bytes rgb = Slurp(Recording("typing-wheel.vcs"));
  vcs::CaptureFile f = vcs::Parse(rgb, {false});
  ASSERT_TRUE(f.ok) << f.error;
  const vcs::Tag& image = f.tags[0];
  ASSERT_EQ(image.type, vcs::TAG_RGB_IMAGE);
  rgb[image.offset + 4] = 0x7F;     // length beyond the file
  rgb[image.offset + 8 + 11] ^= 1;  // height one off
  std::string out;
  EXPECT_EQ(Shell(Inspect("verify " + Write("size.vcs", rgb)), &out), 1) << out;
  EXPECT_NE(out.find("pixels needs length"), std::string::npos) << out;
}

TEST_F(Damaged, RepairKeepsEveryWholeTagAndSaysWhereTheOriginalStopped) {
  const vcs::Tag& down = First(vcs::TAG_MOUSE_DOWN);
  // Cut inside the press, in the screenshot after an image, at a tag
  // boundary, and in the header of the last tag.
  struct Cut {
    size_t keep;
    size_t tags;  // whole tags kept, TAG_END not counted
    const char* dropped;
  };
  size_t screenshotIndex = 0;
  for (size_t i = 1; i < file.tags.size(); i++)
    if (file.tags[i].type == vcs::TAG_SCREENSHOT && i > 2) {
      screenshotIndex = i;
      break;
    }
  ASSERT_GT(screenshotIndex, 0u);
  size_t downIndex = 0;
  while (file.tags[downIndex].offset != down.offset) downIndex++;
  const vcs::Tag& shot = file.tags[screenshotIndex];
  const Cut cuts[] = {{size_t(down.offset) + 10, downIndex - 1, "TAG_CURSOR"},
                      {size_t(shot.offset) + 3, screenshotIndex - 1, "TAG_PNG_IMAGE"},
                      {size_t(down.offset), downIndex - 1, "TAG_CURSOR"},
                      {original.size() - 3, file.tags.size() - 1, nullptr}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(c.keep));
    Bytes part(original.begin(), original.begin() + c.keep);
    std::string in = Write("part.vcs", part), out = tmp.path + "/repaired.vcs";
    std::string said;
    // Cut short it stays: the repaired copy is written, the status says so.
    ASSERT_EQ(Shell(Inspect("repair " + in + " " + out), &said), 3) << said;
    EXPECT_NE(said.find("the original stops at offset "), std::string::npos) << said;
    if (c.dropped) {
      EXPECT_NE(said.find(std::string("left out ") + c.dropped), std::string::npos) << said;
    }
    vcs::CaptureFile repaired = vcs::ReadFile(out);
    ASSERT_TRUE(repaired.ok) << repaired.error;
    EXPECT_TRUE(vcs::Verify(repaired).ok());
    ASSERT_EQ(repaired.tags.size(), c.tags + 1);
    // Byte for byte the original's tags, then TAG_END.
    Bytes bytes = Slurp(out);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end() - 8, original.begin()));
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), Bytes(8, 0));
  }
  std::string said;
  EXPECT_EQ(Shell(Inspect("repair " +
                          Write("header.vcs", Bytes(original.begin(), original.begin() + 12)) +
                          " " + tmp.path + "/none.vcs 2>&1"),
                  &said),
            3);
  EXPECT_NE(said.find("nothing to keep"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(tmp.path + "/none.vcs"));
  EXPECT_EQ(
      Shell(Inspect("repair " + Recording("click-drag.vcs") + " " + tmp.path + "/copy.vcs"), &said),
      0);
  EXPECT_EQ(Slurp(tmp.path + "/copy.vcs"), original);
}

TEST_F(Damaged, ExtractWritesNoFileForADamagedImageAndSaysWhy) {
  const vcs::Tag& image = First(vcs::TAG_PNG_IMAGE);
  Bytes bad = original;
  bad[image.offset + 8 + 4 + 50] ^= 0xFF;  // inside its IDAT data
  std::string out;
  std::string dir = tmp.path + "/images";
  EXPECT_EQ(Shell(Inspect("extract " + Write("bad.vcs", bad) + " " + dir + " 2>&1"), &out), 1);
  EXPECT_NE(out.find("PNG image " + std::to_string(image.id) +
                     " is not written: byte 33: chunk IDAT has CRC"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(dir + "/image-" + std::to_string(image.id) + ".png"));
  EXPECT_TRUE(fs::exists(dir + "/image-" + std::to_string(image.id + 1) + ".png"));
  EXPECT_TRUE(fs::exists(dir + "/cursor-1.png"));
}

TEST(Inspector, HelpGoesToStandardOutput) {
  std::string out;
  EXPECT_EQ(Shell(Inspect("--help 2>/dev/null"), &out), 0);
  EXPECT_NE(out.find("vcs-inspect render FILE DIR"), std::string::npos) << out;
  EXPECT_NE(out.find("vcs-inspect html FILE -o OUT"), std::string::npos) << out;
  EXPECT_EQ(Shell(Inspect("html x.vcs 2>&1 >/dev/null"), &out), 2);
  EXPECT_NE(out.find("usage:"), std::string::npos) << out;
}

}  // namespace
