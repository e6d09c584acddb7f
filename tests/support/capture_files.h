// Capture files of the recording and session tests: a scratch folder of the
// test's own, a file opened with its header as a capturer is given one, what
// was written read back, the tag lists the checks compare, and VRect in the
// test macros (vrect_print.h).
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/VRect.h"
#include "recording/VCaptureStream.h"
#include "scratch_folder.h"
#include "session/VCaptureWindow.h"
#include "vcs_reader.h"
#include "vrect_print.h"

namespace capture::test {

// Every byte of a file; empty when it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  int c;
  while ((c = fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  fclose(in);
  return bytes;
}

// A test whose capturers write one capture file: `path` in a scratch folder,
// and `file` open on it once StartFile has written the header. The file is
// closed after the test's own TearDown, so capturers go first.
class CaptureFileFixture : public ::testing::Test {
protected:
  ~CaptureFileFixture() override {
    if (file != nullptr) fclose(file);
  }

  // Creates the file with the header of that capture rectangle. Unbuffered,
  // a refused byte fails the very write that sent it.
  void StartFile(const VRect& capture, bool unbuffered = false) {
    file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (unbuffered) setvbuf(file, nullptr, _IONBF, 0);
    ASSERT_TRUE(WriteCaptureHeader(file, capture));
  }

  // Ends the file as a session does and reads it back.
  vcs::CaptureFile CloseAndRead() {
    VCaptureWindow::CloseCaptureFile(file);
    file = nullptr;
    return vcs::ReadFile(path);
  }

  std::vector<uint8_t> FileBytes() const { return capture::test::FileBytes(path); }

  ScratchFolder folder{"capture-file"};
  std::string path = folder.File("capture.vcs");
  FILE* file = nullptr;
};

using vcs::Types;

// The tags of one type, in file order.
inline std::vector<const vcs::Tag*> TagsOf(const vcs::CaptureFile& f, int32_t type) {
  std::vector<const vcs::Tag*> tags;
  for (const vcs::Tag& t : f.tags) {
    if (t.type == type) tags.push_back(&t);
  }
  return tags;
}

// The kind of every animation frame, in file order.
inline std::vector<int32_t> FrameKinds(const vcs::CaptureFile& f) {
  std::vector<int32_t> kinds;
  for (const vcs::Tag& t : f.tags) {
    if (t.type == vcs::TAG_ANI_FRAME) kinds.push_back(t.kind);
  }
  return kinds;
}

// A record that met a full disk, bytesLeft bytes after the header: it is
// cut back whole, and the end tag follows the header where it fits.
struct WriteFailure {
  const char* name;
  size_t bytesLeft;  // after the header
  const char* error;
};

inline void PrintTo(const WriteFailure& c, std::ostream* out) { *out << c.name; }

inline void ExpectOnlyTheEndTagAfterTheHeader(const vcs::CaptureFile& f, size_t bytesLeft) {
  const bool endFits = bytesLeft >= 8;
  EXPECT_EQ(f.ok, endFits) << f.error;
  EXPECT_EQ(f.fileSize, CAPTURE_HEADER_SIZE + (endFits ? 8 : 0));
  ASSERT_EQ(f.tags.size(), endFits ? 1u : 0u);
  if (endFits) {
    EXPECT_EQ(f.tags[0].type, vcs::TAG_END);
  }
}

}  // namespace capture::test
