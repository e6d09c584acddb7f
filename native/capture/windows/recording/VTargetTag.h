// The TAG_TARGET record: what one step acted on, after the record it names.
//   subject (1 byte: 1 press, 2 text entry, 3 key chord), subjectX, subjectY
//   (the press point or the text corner as their tags give them; 0 for a
//   chord), keyModifiers (1 byte), virtualKey, answer, kind, flags (1 byte
//   each), role, left, top, width, height (the element's rectangle relative
//   to the capture rectangle), then name, className, windowTitle and
//   executable, each an int32 byte count and that many bytes of UTF-8, at
//   most 1024. length = 53 + the four counts. When answer is not 0 every
//   field after it is 0 and the strings are empty.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "bridge/VRect.h"
#include "recording/VTargetDescriber.h"

const uint8_t TARGET_OF_PRESS = 1;
const uint8_t TARGET_OF_TEXT_ENTRY = 2;
const uint8_t TARGET_OF_KEY_CHORD = 3;

const int32_t TARGET_FIXED_LENGTH = 53;
const size_t TARGET_STRING_MAX = 1024;

struct VTargetSubject {
  uint8_t subject = TARGET_OF_PRESS;
  int32_t x = 0;  // relative to the capture rectangle, as in the named record
  int32_t y = 0;
  uint8_t modifiers = 0;
  int32_t key = 0;
};

// Writes one whole record; false (logged) when the file took none of it.
bool WriteTargetTag(FILE* file, const VRect& captureRect, const VTargetSubject& subject,
                    const VTargetDescription& target);

// `text` as the tag carries it: bytes that are not UTF-8 become '?', and
// the whole is cut to TARGET_STRING_MAX bytes at a character boundary.
std::string TargetString(const std::string& text);
