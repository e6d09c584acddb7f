#include "vcs_reader.h"
#include "vcs_text.h"

#include <png.h>
#include <stdio.h>

#include <filesystem>
#include <set>

namespace vcs {

namespace {

struct FileCloser {
  FILE* file;
  ~FileCloser() {
    if (file) fclose(file);
  }
};

// libpng reports errors by longjmp; nothing with a destructor may live
// between setjmp and the calls that can jump.
bool EncodePng(FILE* out, int32_t width, int32_t height, int colorType,
               const std::vector<const uint8_t*>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (const uint8_t* row : rows) png_write_row(png, const_cast<png_bytep>(row));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteEncoded(const std::string& path, const Tag& tag, std::string* error) {
  std::vector<uint8_t> rgba;
  const uint8_t* pixels = tag.pixels.data();
  int channels = 3;
  int colorType = PNG_COLOR_TYPE_RGB;
  if (tag.type == TAG_CURSOR) {
    // Cursors are stored a, r, g, b; PNG wants r, g, b, a.
    rgba.resize(tag.pixels.size());
    for (size_t i = 0; i + 3 < tag.pixels.size(); i += 4) {
      rgba[i] = tag.pixels[i + 1];
      rgba[i + 1] = tag.pixels[i + 2];
      rgba[i + 2] = tag.pixels[i + 3];
      rgba[i + 3] = tag.pixels[i];
    }
    pixels = rgba.data();
    channels = 4;
    colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  }
  if (tag.width <= 0 || tag.height <= 0) {
    *error = Format("offset %llu: cannot encode an image of %dx%d pixels",
                    static_cast<unsigned long long>(tag.offset), tag.width, tag.height);
    return false;
  }
  if (tag.pixels.size() != size_t(tag.width) * size_t(tag.height) * size_t(channels)) {
    *error = Format("offset %llu: the image was read without its pixels",
                    static_cast<unsigned long long>(tag.offset));
    return false;
  }
  std::vector<const uint8_t*> rows(tag.height);
  for (int32_t y = 0; y < tag.height; y++) rows[y] = pixels + size_t(y) * tag.width * channels;

  FileCloser out{fopen(path.c_str(), "wb")};
  if (!out.file || !EncodePng(out.file, tag.width, tag.height, colorType, rows)) {
    *error = "cannot write " + path;
    return false;
  }
  FILE* file = out.file;
  out.file = nullptr;
  if (fclose(file) != 0) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WriteRaw(const std::string& path, const Tag& tag, std::string* error) {
  const std::vector<uint8_t>& bytes = tag.png;
  if (bytes.size() != size_t(tag.length) - 4) {
    *error = Format("offset %llu: the image was read without its PNG stream",
                    static_cast<unsigned long long>(tag.offset));
    return false;
  }
  FileCloser out{fopen(path.c_str(), "wb")};
  bool ok = out.file && fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
  if (out.file) {
    ok = fclose(out.file) == 0 && ok;
    out.file = nullptr;
  }
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace

bool ExtractImages(const CaptureFile& file, const std::string& dir,
                   std::vector<std::string>* written, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  std::set<std::string> names;
  for (const Tag& tag : file.tags) {
    if (!tag.IsImage() && tag.type != TAG_CURSOR) continue;
    std::string name = Format("%s-%d", tag.type == TAG_CURSOR ? "cursor" : "image", tag.id);
    // A damaged file may repeat an id; keep both images.
    if (!names.insert(name).second)
      name += Format("-at-%llu", static_cast<unsigned long long>(tag.offset));
    names.insert(name);
    std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    bool ok = tag.type == TAG_PNG_IMAGE ? WriteRaw(path, tag, error)
                                        : WriteEncoded(path, tag, error);
    if (!ok) return false;
    if (written) written->push_back(path);
  }
  return true;
}

}  // namespace vcs
