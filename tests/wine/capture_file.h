// Reads a capture file back for the harness: the header, every tag with its
// decoded fields, and the rules of the format that a whole file must keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum CaptureTagType {
  TAG_END = 0,
  TAG_RGB_IMAGE = 1,
  TAG_PNG_IMAGE = 2,
  TAG_SCREENSHOT = 3,
  TAG_CURSOR = 4,
  TAG_MOUSE_UP = 5,
  TAG_MOUSE_DOWN = 6,
  TAG_MOUSE_MOVE = 7,
  TAG_MOUSE_WHEEL = 8,
  TAG_TEXT_ENTERED = 9,
  TAG_ANI_FRAME = 10,
};

struct CaptureTag {
  int32_t type = 0;
  int32_t length = 0;       // as the tag says
  size_t offset = 0;        // of the tag header in the file
  size_t payloadSize = 0;   // bytes that actually follow (16 for TAG_TEXT_ENTERED)
  // Decoded fields; which are set depends on the type.
  int32_t id = 0;           // image id, cursor id, backgroundId, ani-frame imageId, mouse cursorId
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;        // image, cursor, text region
  int32_t height = 0;
  int32_t hotspotX = 0;
  int32_t hotspotY = 0;
  uint8_t clickCount = 0;
  uint8_t button = 0;
  uint8_t modifiers = 0;
  uint8_t kind = 0;         // ani-frame kind
  int32_t direction = 0;    // wheel
  std::vector<uint8_t> pixels;  // RGB rows (images), ARGB rows (cursors), decoded from PNG as RGB
};

struct CaptureFile {
  bool headerValid = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<CaptureTag> tags;    // TAG_END included when present
  std::vector<std::string> errors;  // every broken rule, with its offset
  size_t size = 0;

  std::vector<int32_t> Types() const;
};

CaptureFile ReadCaptureFile(const std::vector<uint8_t>& bytes);
bool LoadFile(const std::string& path, std::vector<uint8_t>& bytes);
std::string TypeName(int32_t type);
std::string DescribeTypes(const std::vector<int32_t>& types);
