// The capture stream: one buffered binary FILE* per session, written front to
// back. Every field of the file goes out through the three primitives below,
// each telling whether it succeeded; the byte order of the file is theirs.
// The tags go out in records (VCaptureRecord): each reaches the file whole,
// or the file is cut back to where it began.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "bridge/VRect.h"

// Tag types.
const int32_t TAG_END = 0;
const int32_t TAG_RGB_IMAGE = 1;
const int32_t TAG_PNG_IMAGE = 2;
const int32_t TAG_SCREENSHOT = 3;
const int32_t TAG_CURSOR = 4;
const int32_t TAG_MOUSE_UP = 5;
const int32_t TAG_MOUSE_DOWN = 6;
const int32_t TAG_MOUSE_MOVE = 7;
const int32_t TAG_MOUSE_WHEEL = 8;
// Declares length 8 although 16 payload bytes follow; readers rely on it.
const int32_t TAG_TEXT_ENTERED = 9;
const int32_t TAG_ANI_FRAME = 10;
// What a step acted on (VTargetRecorder); only with the setting on.
const int32_t TAG_TARGET = 11;

const size_t CAPTURE_HEADER_SIZE = 20;
const uint8_t CAPTURE_FILE_VERSION = 1;

// The header in front of every tag's payload.
struct VTag {
  int32_t type;
  int32_t length;

  VTag(int32_t type, int32_t length) : type(type), length(length) {}

  // type, then length; false at the first write that fails.
  bool Write(FILE* file) const;
};

// Big-endian int32 with one word write of the runtime. Once the stream is in
// error this and the two below fail without writing, so a damaged record
// stops at the damage.
bool WriteInt32(FILE* file, int32_t value);
// One unsigned byte.
bool WriteByte(FILE* file, uint8_t value);
// `size` bytes as they are, in one block write.
bool WriteBlock(FILE* file, const void* data, size_t size);

// `value` as four big-endian bytes at `out`, for fields that go out inside
// a block (the file header, the five int32 that open a cursor).
void PutInt32(uint8_t* out, int32_t value);

// The 20-byte file header for the capture rectangle `bounds`, assembled in
// memory and written as one block.
bool WriteCaptureHeader(FILE* file, const VRect& bounds);

// The tags that one capture step writes (a screenshot's image and its
// TAG_SCREENSHOT, a cursor, one mouse record, ...), opened before the first
// of them. Commit hands every byte of the record to the system, so that a
// process dying afterwards loses none of it, and tells whether it got there:
// only then does the record count as written. A record that fails, or is
// left without Commit, is cut off the file again and the stream's error
// cleared, so that the file always ends after a whole tag and the next
// record follows it directly. Should the cut itself fail, the stream stays in
// error and takes no further record.
class VCaptureRecord {
public:
  explicit VCaptureRecord(FILE* file);
  ~VCaptureRecord();

  bool Commit();

private:
  void CutBack();

  FILE* file;
  // Where the record began; -1 when the stream cannot say (or was already
  // in error), and nothing can be cut.
  int64_t start;
  bool finished;

  VCaptureRecord(const VCaptureRecord&) = delete;
  VCaptureRecord& operator=(const VCaptureRecord&) = delete;
};
