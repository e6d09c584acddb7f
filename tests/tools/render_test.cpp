// Pictures of recordings made by the engine (tests/tools/recordings): the
// renders against golden PNGs, the player page in headless Chromium against
// those renders pixel for pixel, and the inspector's verify, repair and
// extract on damaged copies of them. VCS_UPDATE_GOLDEN=1 rewrites the
// golden PNGs from the current renderer.
#include "file_bytes.h"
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
  html.insert(body, probe);
  Spit(page, Bytes(html.begin(), html.end()));

  static int runs = 0;
  const std::string profile = dir + "/profile-" + std::to_string(++runs);
  const std::string log = profile + ".log";
  std::string out;
  if (!RunChromium(chromium,
                   " --headless --disable-gpu --disable-quic --no-first-run"
                   " --disable-background-networking --disable-component-update --disable-sync"
                   " --window-size=1280,800 --force-device-scale-factor=1 --user-data-dir=" +
                       profile + " --enable-logging=stderr --v=0 --dump-dom 'file://" + page +
                       hash + "'",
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
window.addEventListener('load', function () {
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
  player.show(9);
  document.getElementById('save').click();

  const help = document.getElementById('help');
  const closed = help.hidden;
  key('?');
  const open = !help.hidden && help.textContent.indexOf('play or pause') >= 0;
  key('Escape');
  const closedAgain = help.hidden;
  document.getElementById('help-open').click();
  lines.push('help ' + closed + ' ' + open + ' ' + closedAgain + ' ' + !help.hidden);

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
            "kind=mouse-down; position=40, 30; button=left; click count=1; modifiers=none; "
            "cursor=1; tag=TAG_MOUSE_DOWN, 23 bytes; tag offset=4629");
  EXPECT_EQ(Line(lines, "details4"),
            "kind=frame-mouse-down; position=20, 20; image=2 at offset 4652; image size=50x20; "
            "image format=PNG, 110 bytes, 8-bit RGB; tag=TAG_ANI_FRAME, 21 bytes; tag offset=4774");
  EXPECT_EQ(Line(lines, "header"),
            "capture rectangle=100, 100, 160x120; image format=PNG, 9 images; "
            "file=VCS version 1, 6701 bytes; tags=29; cursors=1; steps=18");
  EXPECT_EQ(Line(lines, "list"), "18 7 #step=7 7frame-mouse-over kind=frame-mouse-over");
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
