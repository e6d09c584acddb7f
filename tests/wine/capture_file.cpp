/*
 * Turns the bytes of a capture file into a list of decoded tags and a list of broken rules.
 * ReadCaptureFile checks the header, then walks the tags by offset and hands each payload to
 * DecodeTag, which passes PNG streams on to ReadPng. A bad field is noted and the walk goes on; it
 * stops early only where the next tag cannot be located. CheckOrder then compares neighbouring
 * tags, so it needs the finished list and the header's rectangle.
 */
#include "capture_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Big-endian: 00 00 02 80 gives 640 and FF FF FF FB gives -5. Each byte is widened to unsigned
// first, since shifting a promoted int by 24 would overflow from 0x80 up. Nothing is
// bounds-checked here; the caller must have four bytes at p.
int32_t ReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

std::string At(size_t offset) {
  return "at offset " + std::to_string(offset) + ": ";
}

// Payload bytes of each type whose size is fixed. TAG_TEXT_ENTERED says 8
// in its length field but is followed by 16 bytes.
//   type               length   payload
//   TAG_END                 0         0
//   TAG_SCREENSHOT          4         4
//   TAG_MOUSE_UP           12        12
//   TAG_MOUSE_DOWN         15        15
//   TAG_MOUSE_MOVE         12        12
//   TAG_MOUSE_WHEEL         4         4
//   TAG_TEXT_ENTERED        8        16
//   TAG_ANI_FRAME          13        13
struct FixedSize {
  int32_t type;
  // What the length field has to say; a different value is reported as an error.
  int32_t length;
  // What the reader consumes, whatever the length field says.
  size_t payload;
};
// The two image types and TAG_CURSOR are absent because their size varies and comes from the tag's
// own length.
const FixedSize FIXED_SIZES[] = {
    {TAG_END, 0, 0},         {TAG_SCREENSHOT, 4, 4},    {TAG_MOUSE_UP, 12, 12},     {TAG_MOUSE_DOWN, 15, 15},
    {TAG_MOUSE_MOVE, 12, 12}, {TAG_MOUSE_WHEEL, 4, 4},  {TAG_TEXT_ENTERED, 8, 16}, {TAG_ANI_FRAME, 13, 13},
};

const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Checks the chunk layout that the encoder promises (IHDR, IDAT..., IEND and
// nothing else, RGB 8-bit, not interlaced), then decodes the pixels.
bool ReadPng(const uint8_t* data, size_t size, CaptureTag& tag, std::string& error) {
  if (size < 8 || std::memcmp(data, PNG_SIGNATURE, 8) != 0) {
    error = "PNG stream without the PNG signature";
    return false;
  }
  size_t pos = 8;
  bool first = true;
  bool ended = false;
  // A chunk takes at least 12 bytes: length, type and CRC of four each around the body. The CRC is
  // stepped over here and left to libpng.
  while (pos + 12 <= size && !ended) {
    uint32_t length = uint32_t(ReadInt32(data + pos));
    std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
    // The loop condition keeps this subtraction from wrapping. The length is unsigned, so one with
    // its top bit set counts as huge and is refused here.
    if (length > size - pos - 12) {
      error = "PNG chunk " + type + " runs past the end of the tag";
      return false;
    }
    const uint8_t* body = data + pos + 8;
    if (first) {
      if (type != "IHDR" || length != 13) {
        error = "PNG stream does not start with IHDR";
        return false;
      }
      tag.width = ReadInt32(body);
      tag.height = ReadInt32(body + 4);
      if (body[8] != 8 || body[9] != 2 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
        error = "PNG IHDR is not 8-bit RGB, compression 0, filter 0, no interlace";
        return false;
      }
      first = false;
    } else if (type == "IEND") {
      // Ends the loop after this chunk, so that anything behind it shows up as pos short of size.
      ended = true;
    } else if (type != "IDAT") {
      error = "PNG stream has a chunk " + type;
      return false;
    }
    // IHDR with its 13-byte body moves pos from 8 to 33, the start of the next chunk.
    pos += 12 + length;
  }
  if (!ended || pos != size) {
    error = ended ? "bytes after the PNG IEND chunk" : "PNG stream without IEND";
    return false;
  }

  png_image image;
  // The simplified libpng API requires a zeroed structure with the version filled in before the
  // first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    error = std::string("PNG stream cannot be read: ") + image.message;
    return false;
  }
  // The format has to be set before PNG_IMAGE_SIZE, which derives the byte count from it: 2 x 2 in
  // RGB needs 12 bytes. The row stride of 0 below means rows without padding.
  image.format = PNG_FORMAT_RGB;
  tag.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, tag.pixels.data(), 0, nullptr)) {
    error = std::string("PNG stream cannot be decoded: ") + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

// Reads one tag's fields from its payload; false with an error when the
// payload does not hold what its type needs.
bool DecodeTag(const uint8_t* p, CaptureTag& tag, std::string& error) {
  // The reads below are unchecked. They rely on ReadCaptureFile having verified that the payload
  // lies inside the file and holds at least the fixed fields of its type.
  switch (tag.type) {
    case TAG_RGB_IMAGE:
      tag.id = ReadInt32(p);
      tag.width = ReadInt32(p + 4);
      tag.height = ReadInt32(p + 8);
      // A 4x2 image needs length 12 + 3 * 4 * 2 = 36. The sum is done in 64 bits because in 32
      // bits 65536x65536 would wrap to 0 and match a length of 12. Testing the signs first keeps
      // two negative sizes from giving a positive product.
      if (tag.width < 1 || tag.height < 1 || int64_t(tag.length) != 12 + 3 * int64_t(tag.width) * tag.height) {
        error = "TAG_RGB_IMAGE " + std::to_string(tag.width) + "x" + std::to_string(tag.height) + " with length " +
                std::to_string(tag.length);
        return false;
      }
      tag.pixels.assign(p + 12, p + tag.length);
      return true;
    case TAG_PNG_IMAGE:
      tag.id = ReadInt32(p);
      // The id takes the first four bytes and the rest is the stream. Width and height come from
      // its IHDR, as this tag has no size fields.
      return ReadPng(p + 4, size_t(tag.length) - 4, tag, error);
    case TAG_SCREENSHOT:
      tag.id = ReadInt32(p);
      return true;
    case TAG_CURSOR:
      tag.id = ReadInt32(p);
      tag.hotspotX = ReadInt32(p + 4);
      tag.hotspotY = ReadInt32(p + 8);
      tag.width = ReadInt32(p + 12);
      tag.height = ReadInt32(p + 16);
      // Same rule as for RGB images, with 20 bytes of fields and four bytes per pixel: a 1x1
      // cursor has length 24.
      if (tag.width < 1 || tag.height < 1 || int64_t(tag.length) != 20 + 4 * int64_t(tag.width) * tag.height) {
        error = "TAG_CURSOR " + std::to_string(tag.width) + "x" + std::to_string(tag.height) + " with length " +
                std::to_string(tag.length);
        return false;
      }
      if (tag.hotspotX < 0 || tag.hotspotX >= tag.width || tag.hotspotY < 0 || tag.hotspotY >= tag.height) {
        error = "TAG_CURSOR hot spot outside the cursor image";
        return false;
      }
      tag.pixels.assign(p + 20, p + tag.length);
      return true;
    case TAG_MOUSE_UP:
    case TAG_MOUSE_MOVE:
    case TAG_MOUSE_DOWN:
      // The three mouse types share these 12 bytes; only a press carries three more. Positions are
      // not range-checked, so negative ones pass.
      tag.id = ReadInt32(p);
      tag.x = ReadInt32(p + 4);
      tag.y = ReadInt32(p + 8);
      if (tag.type == TAG_MOUSE_DOWN) {
        tag.clickCount = p[12];
        tag.button = p[13];
        tag.modifiers = p[14];
        if (tag.clickCount != 1 || tag.button > 2 || tag.modifiers > 15) {
          error = "TAG_MOUSE_DOWN with click count " + std::to_string(tag.clickCount) + ", button " +
                  std::to_string(tag.button) + ", modifiers " + std::to_string(tag.modifiers);
          return false;
        }
      }
      return true;
    case TAG_MOUSE_WHEEL:
      tag.direction = ReadInt32(p);
      if (tag.direction != 1 && tag.direction != 2) {
        error = "TAG_MOUSE_WHEEL direction " + std::to_string(tag.direction);
        return false;
      }
      return true;
    case TAG_TEXT_ENTERED:
      tag.x = ReadInt32(p);
      tag.y = ReadInt32(p + 4);
      tag.width = ReadInt32(p + 8);
      tag.height = ReadInt32(p + 12);
      return true;
    case TAG_ANI_FRAME:
      tag.x = ReadInt32(p);
      tag.y = ReadInt32(p + 4);
      tag.id = ReadInt32(p + 8);
      tag.kind = p[12];
      if (tag.kind > 6) {
        error = "TAG_ANI_FRAME of kind " + std::to_string(tag.kind);
        return false;
      }
      return true;
    default:
      return true;
  }
}

bool IsImage(int32_t type) {
  return type == TAG_RGB_IMAGE || type == TAG_PNG_IMAGE;
}

bool IsMouse(int32_t type) {
  return type == TAG_MOUSE_UP || type == TAG_MOUSE_DOWN || type == TAG_MOUSE_MOVE;
}

// The ordering rules between tags: each image is named by the tag right
// after it, a screenshot covers the capture rectangle, a cursor comes right
// before the first mouse tag that names it, and ids only grow.
void CheckOrder(CaptureFile& file) {
  // Starting from 0 means the first image and the first cursor need an id of at least 1.
  int32_t lastImageId = 0;
  int32_t lastCursorId = 0;
  std::set<int32_t> cursors;
  // Points into file.tags, which stays valid because the loop adds to file.errors only.
  const CaptureTag* previous = nullptr;
  for (const CaptureTag& tag : file.tags) {
    std::string at = At(tag.offset);
    // Looks back from the tag after the image, so an image that is the last tag is not reported
    // here; the missing TAG_END already is. A wrong id in the naming tag is left to the cases
    // below.
    if (previous && IsImage(previous->type) && tag.type != TAG_SCREENSHOT && tag.type != TAG_ANI_FRAME) {
      file.errors.push_back(At(previous->offset) + "image " + std::to_string(previous->id) +
                            " is followed by " + TypeName(tag.type) + ", not by the tag that names it");
    }
    if (previous && previous->type == TAG_CURSOR && !(IsMouse(tag.type) && tag.id == previous->id)) {
      file.errors.push_back(At(previous->offset) + "cursor " + std::to_string(previous->id) +
                            " is not followed by a mouse tag that names it");
    }
    bool afterImage = previous && IsImage(previous->type);
    switch (tag.type) {
      case TAG_RGB_IMAGE:
      case TAG_PNG_IMAGE:
        if (tag.id <= lastImageId) {
          file.errors.push_back(at + "image id " + std::to_string(tag.id) + " after image id " +
                                std::to_string(lastImageId));
        }
        // Updated even after an error, so ids 5, 3, 4 give one message, for 3, and 4 is then
        // measured against 3.
        lastImageId = tag.id;
        break;
      case TAG_SCREENSHOT:
        // The afterImage test comes first because previous is null at the first tag.
        if (!afterImage || previous->id != tag.id) {
          file.errors.push_back(at + "TAG_SCREENSHOT " + std::to_string(tag.id) +
                                " does not directly follow the image it names");
        } else if (previous->width != file.width || previous->height != file.height) {
          file.errors.push_back(at + "screenshot image " + std::to_string(previous->width) + "x" +
                                std::to_string(previous->height) + " is not the capture rectangle's size");
        }
        break;
      case TAG_ANI_FRAME:
        // Right after an image the frame must name and place that image. Otherwise it stands for
        // an unchanged picture and must name the latest image, or 0 when there has been none.
        if (afterImage) {
          if (previous->id != tag.id) {
            file.errors.push_back(at + "TAG_ANI_FRAME names image " + std::to_string(tag.id) +
                                  " but follows image " + std::to_string(previous->id));
          } else if (tag.x < 0 || tag.y < 0 || int64_t(tag.x) + previous->width > file.width ||
                     int64_t(tag.y) + previous->height > file.height) {
            file.errors.push_back(at + "frame image does not fit the capture rectangle at its place");
          }
        } else if (tag.id != lastImageId) {
          file.errors.push_back(at + "unchanged TAG_ANI_FRAME names image " + std::to_string(tag.id) +
                                ", not the latest image " + std::to_string(lastImageId));
        }
        break;
      case TAG_CURSOR:
        if (tag.id <= lastCursorId) {
          file.errors.push_back(at + "cursor id " + std::to_string(tag.id) + " after cursor id " +
                                std::to_string(lastCursorId));
        }
        lastCursorId = tag.id;
        cursors.insert(tag.id);
        break;
      case TAG_MOUSE_UP:
      case TAG_MOUSE_DOWN:
      case TAG_MOUSE_MOVE:
        // Any earlier cursor will do, so mouse tags can return to an old cursor without a new
        // TAG_CURSOR.
        if (!cursors.count(tag.id)) {
          file.errors.push_back(at + TypeName(tag.type) + " names cursor " + std::to_string(tag.id) +
                                ", which no earlier TAG_CURSOR defined");
        }
        break;
      default:
        break;
    }
    previous = &tag;
  }
}

}  // namespace

std::vector<int32_t> CaptureFile::Types() const {
  std::vector<int32_t> types;
  for (const CaptureTag& tag : tags) {
    types.push_back(tag.type);
  }
  return types;
}

CaptureFile ReadCaptureFile(const std::vector<uint8_t>& bytes) {
  CaptureFile file;
  file.size = bytes.size();
  // Four bytes of signature and version, then four integers. Both early returns leave tags empty
  // and skip the order check.
  if (bytes.size() < 20) {
    file.errors.push_back("file of " + std::to_string(bytes.size()) + " bytes has no complete header");
    return file;
  }
  const uint8_t* p = bytes.data();
  if (p[0] != 'V' || p[1] != 'C' || p[2] != 'S' || p[3] != 1) {
    file.errors.push_back("header does not start with \"VCS\" and version 1");
    return file;
  }
  file.headerValid = true;
  file.x = ReadInt32(p + 4);
  file.y = ReadInt32(p + 8);
  file.width = ReadInt32(p + 12);
  file.height = ReadInt32(p + 16);

  size_t offset = 20;
  bool ended = false;
  while (offset < bytes.size()) {
    if (bytes.size() - offset < 8) {
      file.errors.push_back(At(offset) + "tag header cut short");
      break;
    }
    CaptureTag tag;
    tag.offset = offset;
    tag.type = ReadInt32(p + offset);
    tag.length = ReadInt32(p + offset + 4);
    if (tag.type < TAG_END || tag.type > TAG_ANI_FRAME) {
      file.errors.push_back(At(offset) + "unknown tag type " + std::to_string(tag.type));
      break;
    }
    // Must come before the cast to size_t, which would turn a negative length into a huge one.
    if (tag.length < 0) {
      file.errors.push_back(At(offset) + TypeName(tag.type) + " with negative length");
      break;
    }
    tag.payloadSize = size_t(tag.length);
    for (const FixedSize& fixed : FIXED_SIZES) {
      if (fixed.type == tag.type) {
        if (tag.length != fixed.length) {
          file.errors.push_back(At(offset) + TypeName(tag.type) + " with length " + std::to_string(tag.length) +
                                " instead of " + std::to_string(fixed.length));
        }
        // The table wins over a wrong length field. A wheel tag that claims 8 bytes still advances
        // by 4, so its other 4 bytes are read as the start of the next tag.
        tag.payloadSize = fixed.payload;
      }
    }
    // Enough for the fields DecodeTag reads at fixed places. A PNG tag of exactly 4 passes here
    // and fails in ReadPng for want of a signature.
    size_t minimum = tag.type == TAG_RGB_IMAGE ? 12 : tag.type == TAG_PNG_IMAGE ? 4 : tag.type == TAG_CURSOR ? 20 : 0;
    if (tag.payloadSize < minimum) {
      file.errors.push_back(At(offset) + TypeName(tag.type) + " with length " + std::to_string(tag.length));
      break;
    }
    // Eight header bytes are known to be there, so the subtraction cannot wrap.
    if (tag.payloadSize > bytes.size() - offset - 8) {
      file.errors.push_back(At(offset) + TypeName(tag.type) + " of " + std::to_string(tag.payloadSize) +
                            " payload bytes runs past the end of the file");
      break;
    }
    std::string error;
    if (!DecodeTag(p + offset + 8, tag, error)) {
      file.errors.push_back(At(offset) + error);
    }
    // Kept even when decoding failed, so that the order check still sees the tag in its place.
    file.tags.push_back(tag);
    // For TAG_TEXT_ENTERED this is 24 bytes, not the 16 that its length field would give.
    offset += 8 + tag.payloadSize;
    if (tag.type == TAG_END) {
      ended = true;
      break;
    }
  }
  // Every break above except the one for TAG_END leads here too, so a file cut short gets this
  // message besides the specific one.
  if (!ended) {
    file.errors.push_back("the file does not end with TAG_END");
  } else if (offset != bytes.size()) {
    file.errors.push_back(std::to_string(bytes.size() - offset) + " bytes after TAG_END");
  }
  CheckOrder(file);
  return file;
}

// If the file cannot be opened, bytes is left as it was. After a read error it holds the part read
// so far and the result is false; an empty file gives true and no bytes.
bool LoadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 at the end and on an error alike, so the stream is asked which it was, before
  // it is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string TypeName(int32_t type) {
  // Indexed by the tag value, so the order must follow CaptureTagType.
  static const char* const NAMES[] = {"TAG_END",        "TAG_RGB_IMAGE",  "TAG_PNG_IMAGE",    "TAG_SCREENSHOT",
                                      "TAG_CURSOR",     "TAG_MOUSE_UP",   "TAG_MOUSE_DOWN",   "TAG_MOUSE_MOVE",
                                      "TAG_MOUSE_WHEEL", "TAG_TEXT_ENTERED", "TAG_ANI_FRAME"};
  if (type >= 0 && type <= TAG_ANI_FRAME) {
    return NAMES[type];
  }
  return "type " + std::to_string(type);
}

std::string DescribeTypes(const std::vector<int32_t>& types) {
  std::string out;
  for (int32_t type : types) {
    // No type name is empty, so an empty string marks the first entry, which gets no space before
    // it.
    out += (out.empty() ? "" : " ") + TypeName(type);
  }
  return out.empty() ? "(none)" : out;
}
