// Pictures of recordings made by the engine (tests/tools/recordings): the
// renders against golden PNGs, the player page in headless Chromium against
// those renders pixel for pixel, and the inspector's verify, repair and
// extract on damaged copies of them. VCS_UPDATE_GOLDEN=1 rewrites the
// golden PNGs from the current renderer.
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
using Bytes = std::vector<uint8_t>;

const char* const RECORDINGS[] = {"click-drag.vcs", "typing-wheel.vcs", "manual.vcs"};

Bytes Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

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

class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/vcs-render-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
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

// ---------------------------------------------------------------------------
// The player page in headless Chromium.

std::string Chromium() {
  const char* env = getenv("CAPTURE_CHROMIUM");
  return env && *env ? env : VCS_CHROMIUM;
}

// Appended to the page by the test: waits for the player, reads its state
// and every step's canvas, presses keys, and leaves it all in the DOM.
const char PROBE[] = R"PROBE(<script>
window.addEventListener('load', function () {
  const canvas = document.getElementById('screen');
  const lines = ['initial ' + player.current + ' ' + location.hash];
  lines.push('frame 0 ' + canvas.toDataURL());
  for (let n = 1; n <= player.count; n++) {
    player.show(n);
    lines.push('frame ' + n + ' ' + canvas.toDataURL());
  }
  function key(k) { document.dispatchEvent(new KeyboardEvent('keydown', {key: k})); return player.current; }
  lines.push('keys ' + [key('End'), key('Home'), key('ArrowRight'), key('ArrowRight'), key('ArrowLeft')].join(' '));
  key(' ');
  const playing = player.playing;
  key(' ');
  lines.push('play ' + playing + ' ' + player.playing + ' ' + location.hash);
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

class Player : public testing::TestWithParam<const char*> {};

TEST_P(Player, ShowsEveryStepAsRenderDoes) {
  const std::string chromium = Chromium();
  ASSERT_FALSE(chromium.empty())
      << "chromium not found: install it (scripts/install-deps) or set CAPTURE_CHROMIUM";
  TempDir tmp;
  const std::string page = tmp.path + "/player.html";
  std::string out;
  ASSERT_EQ(Shell(Inspect("html " + Recording(GetParam()) + " -o " + page), &out), 0) << out;
  ASSERT_EQ(Shell(Inspect("render " + Recording(GetParam()) + " " + tmp.path + "/render"), &out), 0)
      << out;
  std::vector<std::string> renders;
  std::istringstream listed(out);
  for (std::string line; std::getline(listed, line);)
    if (line.find("contact-sheet") == std::string::npos) renders.push_back(line);

  std::string html;
  {
    Bytes bytes = Slurp(page);
    html.assign(bytes.begin(), bytes.end());
  }
  // Self-contained: nothing is fetched from anywhere.
  EXPECT_EQ(html.find("http://"), std::string::npos);
  EXPECT_EQ(html.find("https://"), std::string::npos);
  EXPECT_EQ(html.find(" src=\"http"), std::string::npos);
  size_t body = html.rfind("</body>");
  ASSERT_NE(body, std::string::npos);
  html.insert(body, PROBE);
  Spit(page, Bytes(html.begin(), html.end()));

  const size_t start = renders.size() / 2 + 1;
  std::string command =
      "'" + chromium + "' --headless --disable-gpu --disable-quic --no-first-run" +
      " --disable-background-networking --disable-component-update --disable-sync" +
      " --user-data-dir=" + tmp.path + "/profile" + (geteuid() == 0 ? " --no-sandbox" : "") +
      " --enable-logging=stderr --v=0 --dump-dom" + " 'file://" + page +
      "#step=" + std::to_string(start) + "' 2>" + tmp.path + "/chromium.log";
  ASSERT_EQ(Shell(command, &out), 0) << "chromium failed; see its log";
  Bytes logBytes = Slurp(tmp.path + "/chromium.log");
  std::string log(logBytes.begin(), logBytes.end());
  std::istringstream logLines(log);
  for (std::string line; std::getline(logLines, line);)
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos)
        << "the page wrote to the console: " << line;

  size_t probe = out.find("<pre id=\"probe\">");
  ASSERT_NE(probe, std::string::npos) << "the player never became ready";
  std::istringstream lines(out.substr(probe + 16, out.find("</pre>", probe) - probe - 16));
  std::vector<Bytes> frames;
  std::string initial, keys, play;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("initial ", 0) == 0) initial = line.substr(8);
    if (line.rfind("keys ", 0) == 0) keys = line.substr(5);
    if (line.rfind("play ", 0) == 0) play = line.substr(5);
    if (line.rfind("frame ", 0) == 0) frames.push_back(Base64(line.substr(line.find(',') + 1)));
  }
  const std::string count = std::to_string(renders.size());
  EXPECT_EQ(initial, std::to_string(start) + " #step=" + std::to_string(start));
  EXPECT_EQ(keys, count + " 1 2 3 2");
  EXPECT_EQ(play, "true false #step=2");
  ASSERT_EQ(frames.size(), renders.size() + 1);
  // Frame 0 is what #step=start showed before anything was pressed.
  EXPECT_TRUE(frames[0] == frames[start]) << "#step=" << start << " showed another picture";
  for (size_t n = 1; n < frames.size(); n++) {
    SCOPED_TRACE(renders[n - 1]);
    int32_t w = 0, h = 0, rw = 0, rh = 0;
    Bytes shown = BrowserPixels(frames[n], &w, &h);
    Bytes rendered = Pixels(Slurp(renders[n - 1]), &rw, &rh);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    size_t differ = 0;
    for (size_t i = 0; i < shown.size() && i < rendered.size(); i++)
      differ += shown[i] != rendered[i];
    EXPECT_EQ(differ, 0u) << "canvas bytes that differ from the render";
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Player, testing::ValuesIn(RECORDINGS),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.size() - 4);
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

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
