// The capture stream: the bytes of every tag layout written with the
// primitives and read back through tools/, the primitives' success tests on
// good and failing streams, and creating and closing the capture file.
#include "hex_bytes.h"
#include "capture_files.h"
#include "capture_test.h"
#include "file_size_limit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recording/VCaptureStream.h"
#include "session/VCaptureWindow.h"
#include "vcs_reader.h"

namespace {

using capture::test::FileBytes;
using capture::test::FileSizeLimit;
using capture::test::HasError;
using capture::test::Level;
using capture::test::LogCollector;
using capture::test::LogLine;
using capture::test::ScratchFolder;
using Bytes = std::vector<uint8_t>;

const char* const CREATE_FAILED = "VCaptureWindow::CreateCaptureFile Unable to create capture file";
const char* const END_TAG_FAILED =
    "VCaptureWindow::CloseCaptureFile Unable to write end tag to file";
const char* const HEADER_FAILED =
    "VCaptureWindow::CreateCaptureFile Unable to write tag file header to file";

using capture::test::Hex;

// A writable stream over a temporary file whose bytes a test can read back.
class TempStream {
public:
  TempStream() : file(tmpfile()) {}
  ~TempStream() {
    if (file) fclose(file);
  }
  TempStream(const TempStream&) = delete;
  TempStream& operator=(const TempStream&) = delete;

  Bytes Contents() {
    fflush(file);
    long end = ftell(file);
    Bytes bytes(size_t(end > 0 ? end : 0));
    rewind(file);
    size_t got = fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(got);
    fseek(file, 0, SEEK_END);
    return bytes;
  }

  FILE* file;
};

// ---------------------------------------------------------------------------
// Every tag layout, written field by field as its capturer writes it: the
// exact bytes, and the same bytes read back through the reader.

struct TagExample {
  const char* name;
  std::function<bool(FILE*)> write;
  const char* bytes;
  const char* readBack;  // the reader's description of the tag
};

void PrintTo(const TagExample& c, std::ostream* os) { *os << c.name; }

class TagLayout : public testing::TestWithParam<TagExample> {};

TEST_P(TagLayout, BytesAndReadBack) {
  const TagExample& c = GetParam();
  TempStream stream;
  ASSERT_NE(stream.file, nullptr);
  ASSERT_TRUE(c.write(stream.file));
  Bytes tag = stream.Contents();
  EXPECT_EQ(tag, Hex(c.bytes));

  TempStream whole;
  ASSERT_TRUE(WriteCaptureHeader(whole.file, VRect{0, 0, 640, 480}));
  ASSERT_TRUE(WriteBlock(whole.file, tag.data(), tag.size()));
  ASSERT_TRUE(VTag(TAG_END, 0).Write(whole.file));
  vcs::CaptureFile f = vcs::Parse(whole.Contents());
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tags.size(), 2u);
  EXPECT_EQ(vcs::Describe(f.tags[0]), c.readBack);
}

bool MouseTag(FILE* f, int32_t type, int32_t cursor, int32_t x, int32_t y) {
  return VTag(type, 12).Write(f) && WriteInt32(f, cursor) && WriteInt32(f, x) && WriteInt32(f, y);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TagLayout,
    testing::Values(
        TagExample{"MouseMove", [](FILE* f) { return MouseTag(f, TAG_MOUSE_MOVE, 1, 100, 50); },
                   "00 00 00 07, 00 00 00 0C, 00 00 00 01, 00 00 00 64, 00 00 00 32",
                   "TAG_MOUSE_MOVE length=12 cursorId=1 x=100 y=50"},
        TagExample{"MouseUpLeftOfRectangle",
                   [](FILE* f) { return MouseTag(f, TAG_MOUSE_UP, 1, -5, 7); },
                   "00 00 00 05, 00 00 00 0C, 00 00 00 01, FF FF FF FB, 00 00 00 07",
                   "TAG_MOUSE_UP length=12 cursorId=1 x=-5 y=7"},
        TagExample{"ExtremeValues",
                   [](FILE* f) { return MouseTag(f, TAG_MOUSE_MOVE, INT32_MAX, INT32_MIN, -1); },
                   "00 00 00 07, 00 00 00 0C, 7F FF FF FF, 80 00 00 00, FF FF FF FF",
                   "TAG_MOUSE_MOVE length=12 cursorId=2147483647 x=-2147483648 y=-1"},
        TagExample{"MouseDown",
                   [](FILE* f) {
                     return VTag(TAG_MOUSE_DOWN, 15).Write(f) && WriteInt32(f, 2) &&
                            WriteInt32(f, 3) && WriteInt32(f, 4) && WriteByte(f, 1) &&
                            WriteByte(f, 2) && WriteByte(f, 1 | 2);
                   },
                   "00 00 00 06, 00 00 00 0F, 00 00 00 02, 00 00 00 03, 00 00 00 04, 01, 02, 03",
                   "TAG_MOUSE_DOWN length=15 cursorId=2 x=3 y=4 clickCount=1 button=2 modifiers=3"},
        // Declares 8 and carries 16: 24 bytes in all.
        TagExample{"TextEntered",
                   [](FILE* f) {
                     return VTag(TAG_TEXT_ENTERED, 8).Write(f) && WriteInt32(f, 10) &&
                            WriteInt32(f, 20) && WriteInt32(f, 35) && WriteInt32(f, 0);
                   },
                   "00 00 00 09, 00 00 00 08, 00 00 00 0A, 00 00 00 14, 00 00 00 23, 00 00 00 00",
                   "TAG_TEXT_ENTERED length=8 x=10 y=20 width=35 height=0"},
        TagExample{"AniFrame",
                   [](FILE* f) {
                     return VTag(TAG_ANI_FRAME, 13).Write(f) && WriteInt32(f, 40) &&
                            WriteInt32(f, 16) && WriteInt32(f, 3) && WriteByte(f, 3);
                   },
                   "00 00 00 0A, 00 00 00 0D, 00 00 00 28, 00 00 00 10, 00 00 00 03, 03",
                   "TAG_ANI_FRAME length=13 x=40 y=16 imageId=3 kind=3 FRAME_MOUSE_OVER"},
        TagExample{"RgbImage",
                   [](FILE* f) {
                     const uint8_t pixels[] = {0xFF, 0, 0, 0, 0, 0xFF};
                     return VTag(TAG_RGB_IMAGE, 12 + 6).Write(f) && WriteInt32(f, 4) &&
                            WriteInt32(f, 2) && WriteInt32(f, 1) &&
                            WriteBlock(f, pixels, sizeof pixels);
                   },
                   "00 00 00 01, 00 00 00 12, 00 00 00 04, 00 00 00 02, 00 00 00 01, FF 00 00, "
                   "00 00 FF",
                   "TAG_RGB_IMAGE length=18 id=4 2x1"},
        // Five int32 in one block, hot spot before size.
        TagExample{"Cursor",
                   [](FILE* f) {
                     uint8_t fields[20];
                     const int32_t values[] = {1, 0, 1, 1, 1};
                     for (int i = 0; i < 5; i++) PutInt32(fields + 4 * i, values[i]);
                     const uint8_t argb[] = {0xFF, 0x11, 0x22, 0x33};
                     return VTag(TAG_CURSOR, 20 + 4).Write(f) && WriteBlock(f, fields, 20) &&
                            WriteBlock(f, argb, 4);
                   },
                   "00 00 00 04, 00 00 00 18, 00 00 00 01, 00 00 00 00, 00 00 00 01, "
                   "00 00 00 01, 00 00 00 01, FF 11 22 33",
                   "TAG_CURSOR length=24 id=1 hotspot=(0,1) 1x1"},
        TagExample{"Screenshot",
                   [](FILE* f) { return VTag(TAG_SCREENSHOT, 4).Write(f) && WriteInt32(f, 4); },
                   "00 00 00 03, 00 00 00 04, 00 00 00 04",
                   "TAG_SCREENSHOT length=4 backgroundId=4"},
        TagExample{"MouseWheel",
                   [](FILE* f) { return VTag(TAG_MOUSE_WHEEL, 4).Write(f) && WriteInt32(f, 2); },
                   "00 00 00 08, 00 00 00 04, 00 00 00 02",
                   "TAG_MOUSE_WHEEL length=4 direction=2"}),
    [](const testing::TestParamInfo<TagExample>& info) { return info.param.name; });

TEST(CaptureHeader, Bytes) {
  struct {
    VRect bounds;
    const char* bytes;
  } cases[] = {
      {{100, 200, 640, 480}, "56 43 53 01 00 00 00 64 00 00 00 C8 00 00 02 80 00 00 01 E0"},
      // Monitors left of and above the primary one.
      {{-1920, -8, 1920, 1080}, "56 43 53 01 FF FF F8 80 FF FF FF F8 00 00 07 80 00 00 04 38"},
  };
  for (const auto& c : cases) {
    TempStream stream;
    ASSERT_TRUE(WriteCaptureHeader(stream.file, c.bounds));
    EXPECT_EQ(stream.Contents(), Hex(c.bytes));
  }
}

// ---------------------------------------------------------------------------
// Success tests of the primitives. A stream that cannot write makes every
// primitive report failure, including the int32 write of -1, whose word is
// also the runtime's error value.

struct StreamCase {
  const char* name;
  std::function<FILE*()> open;
  bool writable;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

FILE* Unbuffered(FILE* file) {
  if (file) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

class Primitives : public testing::TestWithParam<StreamCase> {
protected:
  void SetUp() override {
    file = GetParam().open();
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    if (file) fclose(file);
  }
  FILE* file = nullptr;
};

TEST_P(Primitives, ReportWhatHappened) {
  bool w = GetParam().writable;
  const uint8_t block[] = {1, 2, 3};
  EXPECT_EQ(WriteInt32(file, 0x01020304), w);
  EXPECT_EQ(WriteInt32(file, -1), w);
  EXPECT_EQ(WriteInt32(file, 0), w);
  EXPECT_EQ(WriteByte(file, 0xFF), w);
  EXPECT_EQ(WriteByte(file, 0), w);
  EXPECT_EQ(WriteBlock(file, block, sizeof block), w);
  EXPECT_EQ(VTag(TAG_MOUSE_MOVE, 12).Write(file), w);
  EXPECT_EQ(WriteCaptureHeader(file, VRect{1, 2, 3, 4}), w);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Primitives,
    testing::Values(StreamCase{"TempFile", [] { return tmpfile(); }, true},
                    StreamCase{"DiskFull", [] { return Unbuffered(fopen("/dev/full", "wb")); },
                               false},
                    StreamCase{"ReadOnlyStream", [] { return fopen("/dev/null", "rb"); }, false},
                    // The stream's descriptor no longer takes writes, as after a lost
                    // device; the descriptor number stays taken so nothing else lands
                    // on it.
                    StreamCase{"DescriptorNotWritable",
                               [] {
                                 FILE* file = Unbuffered(tmpfile());
                                 int readOnly = open("/dev/null", O_RDONLY);
                                 if (!file || readOnly < 0 || dup2(readOnly, fileno(file)) < 0)
                                   return (FILE*)nullptr;
                                 close(readOnly);
                                 return file;
                               },
                               false}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(PrimitiveBytes, GoodStreamGetsExactBytes) {
  TempStream stream;
  const uint8_t block[] = {0xAB, 0xCD};
  ASSERT_TRUE(WriteInt32(stream.file, -1));
  ASSERT_TRUE(WriteInt32(stream.file, 0x01020304));
  ASSERT_TRUE(WriteByte(stream.file, 0xFF));
  ASSERT_TRUE(WriteBlock(stream.file, block, sizeof block));
  ASSERT_TRUE(WriteBlock(stream.file, block, 0));
  EXPECT_EQ(stream.Contents(), Hex("FF FF FF FF 01 02 03 04 FF AB CD"));
}

// After a failed write the stream stays in error: later int32 writes fail
// although the buffer has room, so every later tag stops at its VTag.
TEST(PrimitiveBytes, ErrorStateFailsLaterInt32Writes) {
  FILE* file = fopen("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  static char buffer[4096];
  setvbuf(file, buffer, _IOFBF, sizeof buffer);
  std::vector<uint8_t> big(3 * sizeof buffer, 0x55);
  EXPECT_FALSE(WriteBlock(file, big.data(), big.size()));
  ASSERT_TRUE(ferror(file));
  EXPECT_FALSE(WriteInt32(file, 7));
  // The word of -1 equals EOF: only the error state shows it failed.
  EXPECT_FALSE(WriteInt32(file, -1));
  EXPECT_FALSE(VTag(TAG_END, 0).Write(file));
  fclose(file);
}

// ---------------------------------------------------------------------------
// Creating and closing the capture file.

// The descriptors of this process open on `dir` or on anything in it. Only
// those: the JVM's threads open and close others at any time.
size_t DescriptorsOpenUnder(const std::string& folder) {
  size_t count = 0;
  std::error_code error;
  // The links name the file as the system resolved it.
  const std::string dir = std::filesystem::canonical(folder, error).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && (target == dir || target.rfind(dir + "/", 0) == 0)) count++;
  }
  return count;
}

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

class CaptureFileTest : public testing::Test {
protected:
  void SetUp() override {
    dir = folder.path;
    ASSERT_FALSE(dir.empty());
    for (char c : dir) ASSERT_TRUE((unsigned char)c < 0x80) << "temp dir is not ASCII: " << dir;
  }

  std::string Path(const char* name) const { return dir + "/" + name; }
  std::u16string WidePath(const char16_t* name) const { return Widen(dir) + u"/" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::vector<LogLine> Errors() const {
    std::vector<LogLine> errors;
    for (const LogLine& line : log.Lines())
      if (line.level == Level::Error) errors.push_back(line);
    return errors;
  }

  LogCollector log;
  ScratchFolder folder{"capture_stream"};
  std::string dir;
};

TEST_F(CaptureFileTest, SessionWithoutRecordsLeavesHeaderAndEnd) {
  std::u16string path = WidePath(u"empty.vcs");
  FILE* file = VCaptureWindow::CreateCaptureFile(path.c_str(), VRect{100, 200, 640, 480});
  ASSERT_NE(file, nullptr);
  VCaptureWindow::CloseCaptureFile(file);

  Bytes bytes = FileBytes(Path("empty.vcs"));
  EXPECT_EQ(bytes, Hex("56 43 53 01 00 00 00 64 00 00 00 C8 00 00 02 80 00 00 01 E0"
                       "00 00 00 00 00 00 00 00"));
  vcs::CaptureFile f = vcs::Parse(bytes);
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.tags.size(), 1u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(CaptureFileTest, ExistingFileIsTruncated) {
  {
    FILE* old = fopen(Path("old.vcs").c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::vector<char> junk(5000, 'x');
    fwrite(junk.data(), 1, junk.size(), old);
    fclose(old);
  }
  std::u16string path = WidePath(u"old.vcs");
  FILE* file = VCaptureWindow::CreateCaptureFile(path.c_str(), VRect{0, 0, 8, 8});
  ASSERT_NE(file, nullptr);
  VCaptureWindow::CloseCaptureFile(file);
  EXPECT_EQ(FileBytes(Path("old.vcs")).size(), 28u);
}

TEST_F(CaptureFileTest, NonAsciiNameIsCreatedAsGiven) {
  std::u16string path = WidePath(u"Größe-日本.vcs");
  FILE* file = VCaptureWindow::CreateCaptureFile(path.c_str(), VRect{0, 0, 8, 8});
  ASSERT_NE(file, nullptr);
  VCaptureWindow::CloseCaptureFile(file);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Gr\xC3\xB6\xC3\x9F"
                                                "e-\xE6\x97\xA5\xE6\x9C\xAC.vcs"});
  EXPECT_EQ(FileBytes(Path("Gr\xC3\xB6\xC3\x9F"
                           "e-\xE6\x97\xA5\xE6\x9C\xAC.vcs"))
                .size(),
            28u);
}

struct RefusedPath {
  const char* name;
  std::function<std::u16string(const std::string& dir)> path;  // empty: null path
  std::string reason;  // the start of the second line, after the caller
};

void PrintTo(const RefusedPath& c, std::ostream* os) { *os << c.name; }

class CaptureFileRefused : public CaptureFileTest,
                           public testing::WithParamInterface<RefusedPath> {};

// The second line says why, and (but for no path) which path it was.
TEST_P(CaptureFileRefused, LogsAndReturnsNull) {
  std::u16string path = GetParam().path(dir);
  ASSERT_EQ(DescriptorsOpenUnder(dir), 0u);
  FILE* file =
      VCaptureWindow::CreateCaptureFile(path.empty() ? nullptr : path.c_str(), VRect{0, 0, 8, 8});
  EXPECT_EQ(file, nullptr);
  if (file) fclose(file);
  std::vector<LogLine> errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (LogLine{Level::Error, CREATE_FAILED}));
  EXPECT_EQ(errors[1].text.rfind("VCaptureWindow::CreateCaptureFile " + GetParam().reason, 0), 0u)
      << errors[1].text;
  if (!path.empty()) {
    EXPECT_NE(errors[1].text.find(dir), std::string::npos) << errors[1].text;
  }
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(DescriptorsOpenUnder(dir), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CaptureFileRefused,
    testing::Values(RefusedPath{"NullPath", [](const std::string&) { return std::u16string(); },
                                "No path was given"},
                    RefusedPath{
                        "MissingFolder",
                        [](const std::string& dir) { return Widen(dir) + u"/missing/x.vcs"; },
                        "No such file or directory: \""},
                    RefusedPath{"PathIsFolder", [](const std::string& dir) { return Widen(dir); },
                                "Not a regular file: \""},
                    // No UTF-8 name matches it; a replacement character would name
                    // another file.
                    RefusedPath{"UnpairedSurrogate",
                                [](const std::string& dir) {
                                  return Widen(dir) +
                                         u"/a\xD800"
                                         u"b.vcs";
                                },
                                "The path is not valid UTF-16: \""}),
    [](const testing::TestParamInfo<RefusedPath>& info) { return info.param.name; });

// The disk is full when the session ends: the end tag is reported lost,
// the close says the file is not finished, the stream is closed all the
// same, and the header stays.
TEST_F(CaptureFileTest, CloseOnAFullDiskLogsEndTagLineAndFails) {
  ASSERT_EQ(DescriptorsOpenUnder(dir), 0u);
  std::u16string path = WidePath(u"full.vcs");
  {
    FileSizeLimit limit(CAPTURE_HEADER_SIZE);
    FILE* file = VCaptureWindow::CreateCaptureFile(path.c_str(), VRect{0, 0, 8, 8});
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(VCaptureWindow::CloseCaptureFile(file));
  }
  EXPECT_EQ(Errors(), (std::vector<LogLine>{{Level::Error, END_TAG_FAILED}}));
  EXPECT_EQ(DescriptorsOpenUnder(dir), 0u);
  EXPECT_EQ(FileBytes(Path("full.vcs")),
            Hex("56 43 53 01 00 00 00 00 00 00 00 00 00 00 00 08 00 00 00 08"));
}

TEST_F(CaptureFileTest, CloseOfAFinishedFileSucceeds) {
  std::u16string path = WidePath(u"done.vcs");
  FILE* file = VCaptureWindow::CreateCaptureFile(path.c_str(), VRect{0, 0, 8, 8});
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(VCaptureWindow::CloseCaptureFile(file));
  EXPECT_TRUE(Errors().empty());
}

// The header goes to the disk before the session goes on: a file system
// that takes no bytes fails the creation, not some later step, and leaves
// no new file behind.
TEST_F(CaptureFileTest, HeaderThatCannotReachTheDiskFailsTheCreation) {
  ASSERT_EQ(DescriptorsOpenUnder(dir), 0u);
  FILE* file;
  {
    FileSizeLimit limit(0);
    file = VCaptureWindow::CreateCaptureFile(WidePath(u"new.vcs").c_str(), VRect{0, 0, 8, 8});
  }
  EXPECT_EQ(file, nullptr);
  if (file) fclose(file);
  // The system's reason and the path, as an open failure gives them.
  EXPECT_EQ(
      Errors(),
      (std::vector<LogLine>{{Level::Error, std::string(HEADER_FAILED) + ": File too large: \"" +
                                               Path("new.vcs") + "\""}}));
  EXPECT_EQ(DescriptorsOpenUnder(dir), 0u);
  EXPECT_TRUE(Entries().empty());
}

// The header is written over the old bytes before anything is cut: an old
// recording survives a header that cannot be written.
TEST_F(CaptureFileTest, HeaderThatCannotBeWrittenLeavesAnExistingFileAsItWas) {
  const Bytes old(5000, 0x5A);
  {
    FILE* f = fopen(Path("old.vcs").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(old.data(), 1, old.size(), f);
    fclose(f);
  }
  FILE* file;
  {
    FileSizeLimit limit(0);
    file = VCaptureWindow::CreateCaptureFile(WidePath(u"old.vcs").c_str(), VRect{0, 0, 8, 8});
  }
  EXPECT_EQ(file, nullptr);
  if (file) fclose(file);
  EXPECT_EQ(
      Errors(),
      (std::vector<LogLine>{{Level::Error, std::string(HEADER_FAILED) + ": File too large: \"" +
                                               Path("old.vcs") + "\""}}));
  EXPECT_EQ(FileBytes(Path("old.vcs")), old);
}

// A disk that fills up in the middle of an image: nothing of that record
// stays, and what follows once there is room lands right after the header.
TEST_F(CaptureFileTest, DiskFullInImageLeavesTheFileAtTheLastWholeTag) {
  const int32_t w = 200, h = 200;
  std::vector<uint8_t> pixels(size_t(3) * w * h, 0x7F);
  std::u16string path = WidePath(u"full.vcs");
  FILE* file = VCaptureWindow::CreateCaptureFile(path.c_str(), VRect{0, 0, w, h});
  ASSERT_NE(file, nullptr);
  {
    FileSizeLimit limit(100000);
    VCaptureRecord image(file);
    EXPECT_TRUE(VTag(TAG_RGB_IMAGE, 12 + 3 * w * h).Write(file) && WriteInt32(file, 1) &&
                WriteInt32(file, w) && WriteInt32(file, h));
    EXPECT_FALSE(WriteBlock(file, pixels.data(), pixels.size()));
  }
  {
    VCaptureRecord move(file);
    EXPECT_TRUE(MouseTag(file, TAG_MOUSE_MOVE, 1, 100, 50));
    EXPECT_TRUE(move.Commit());
  }
  EXPECT_TRUE(VCaptureWindow::CloseCaptureFile(file));
  EXPECT_TRUE(Errors().empty());

  vcs::CaptureFile f = vcs::ReadFile(Path("full.vcs"));
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.fileSize, CAPTURE_HEADER_SIZE + 20 + 8);
  ASSERT_EQ(f.tags.size(), 2u);
  EXPECT_EQ(vcs::Describe(f.tags[0]), "TAG_MOUSE_MOVE length=12 cursorId=1 x=100 y=50");
}

// ---------------------------------------------------------------------------
// Records: whole on the disk once committed, or gone.

// The bytes of the file as another reader (or what a dying process leaves)
// sees them, whatever the stream still buffers.
Bytes OnDisk(const std::string& path) { return FileBytes(path); }

struct RecordCase {
  const char* name;
  bool unbuffered;
  rlim_t room;     // bytes the file may grow by during the record
  bool commit;     // false: the writer gave up part way
  bool committed;  // what Commit reports
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordTest : public CaptureFileTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, IsOnTheDiskWholeOrNotAtAll) {
  const RecordCase& c = GetParam();
  const std::string path = Path("record.vcs");
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  static char buffer[64 * 1024];
  if (c.unbuffered) {
    setvbuf(file, nullptr, _IONBF, 0);
  } else {
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
  }
  {
    VCaptureRecord header(file);
    ASSERT_TRUE(WriteCaptureHeader(file, VRect{0, 0, 8, 8}));
    ASSERT_TRUE(header.Commit());
  }
  ASSERT_EQ(OnDisk(path).size(), CAPTURE_HEADER_SIZE) << "a committed record is on the disk";

  std::vector<uint8_t> pixels(1000, 0x42);
  bool committed = false;
  {
    FileSizeLimit limit(CAPTURE_HEADER_SIZE + c.room);
    VCaptureRecord image(file);
    bool written = VTag(TAG_RGB_IMAGE, 12 + 999).Write(file) && WriteInt32(file, 1) &&
                   WriteInt32(file, 333) && WriteInt32(file, 1) &&
                   WriteBlock(file, pixels.data(), 999);
    if (c.commit && written) committed = image.Commit();
  }
  EXPECT_EQ(committed, c.committed);
  const size_t imageTag = 8 + 12 + 999;
  EXPECT_EQ(OnDisk(path).size(), CAPTURE_HEADER_SIZE + (c.committed ? imageTag : 0));
  EXPECT_FALSE(ferror(file)) << "the next record may go on";

  // The next record follows the last whole tag.
  {
    VCaptureRecord move(file);
    ASSERT_TRUE(MouseTag(file, TAG_MOUSE_MOVE, 1, 2, 3));
    ASSERT_TRUE(move.Commit());
  }
  {
    VCaptureRecord end(file);
    ASSERT_TRUE(VTag(TAG_END, 0).Write(file));
    ASSERT_TRUE(end.Commit());
  }
  vcs::CaptureFile f = vcs::Parse(OnDisk(path));
  fclose(file);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tags.size(), c.committed ? 3u : 2u);
  EXPECT_EQ(f.tags[c.committed ? 1 : 0].type, TAG_MOUSE_MOVE);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordTest,
    testing::Values(RecordCase{"Committed", false, 100000, true, true},
                    RecordCase{"CommittedUnbuffered", true, 100000, true, true},
                    // The whole record sits in the buffer; the disk refuses it at the flush.
                    RecordCase{"RefusedAtTheFlush", false, 500, true, false},
                    // Each write goes out at once; the block is cut short on the disk.
                    RecordCase{"RefusedInTheBlock", true, 500, true, false},
                    RecordCase{"RefusedInTheTagHeader", true, 6, true, false},
                    // The writer gave up after writing, as when a later field failed.
                    RecordCase{"LeftWithoutCommit", false, 100000, false, false},
                    RecordCase{"LeftWithoutCommitUnbuffered", true, 100000, false, false}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// A stream already in error when the record opens (a write outside any
// record failed, or a cut failed) takes nothing: the record cannot know
// where the last whole tag is.
TEST(Record, StreamAlreadyInErrorTakesNothing) {
  FILE* file = fopen("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  setvbuf(file, nullptr, _IONBF, 0);
  EXPECT_FALSE(WriteByte(file, 1));
  ASSERT_TRUE(ferror(file));
  VCaptureRecord record(file);
  EXPECT_FALSE(WriteBlock(file, "ab", 2));
  EXPECT_FALSE(record.Commit());
  EXPECT_TRUE(ferror(file));
  fclose(file);
}

}  // namespace
