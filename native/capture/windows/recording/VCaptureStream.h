// The capture stream: one buffered binary FILE* per session, written front to
// back. Every field of the file goes out through the three primitives below,
// each telling whether it succeeded; the byte order of the file is theirs.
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
// error every later call fails, so a damaged file stops at the damage.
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
