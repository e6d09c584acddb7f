#include "vcs_reader.h"
#include "vcs_render.h"
#include "vcs_text.h"

#include <filesystem>
#include <set>

namespace vcs {

namespace {

bool WriteEncoded(const std::string& path, const Tag& tag, std::string* error) {
  const int channels = tag.type == TAG_CURSOR ? 4 : 3;
  if (tag.width <= 0 || tag.height <= 0) {
    *error = Format("offset %llu: cannot encode an image of %dx%d pixels",
                    static_cast<unsigned long long>(tag.offset), tag.width, tag.height);
    return false;
  }
  // Widened before multiplying, so large dimensions do not overflow int. A 3x2 image needs 18
  // bytes, a 3x2 cursor 24.
  if (tag.pixels.size() != size_t(tag.width) * size_t(tag.height) * size_t(channels)) {
    *error = Format("offset %llu: the image was read without its pixels",
                    static_cast<unsigned long long>(tag.offset));
    return false;
  }
  const uint8_t* rgb = tag.pixels.data();
  std::vector<uint8_t> colour, alpha;
  if (tag.type == TAG_CURSOR) {
    // Cursors are stored a, r, g, b.
    for (size_t i = 0; i + 3 < tag.pixels.size(); i += 4) {
      // EncodePng takes colour and alpha as separate buffers, so each a, r, g, b pixel is split
      // between them.
      alpha.push_back(tag.pixels[i]);
      colour.insert(colour.end(), tag.pixels.begin() + i + 1, tag.pixels.begin() + i + 4);
    }
    rgb = colour.data();
  }
  std::vector<uint8_t> png;
  if (!EncodePng(tag.width, tag.height, rgb, alpha.empty() ? nullptr : alpha.data(), &png)) {
    *error = "cannot encode " + path;
    return false;
  }
  return WriteBytes(path, png, error);
}

bool WriteRaw(const std::string& path, const Tag& tag, std::string* error) {
  const std::vector<uint8_t>& bytes = tag.png;
  if (!tag.pngError.empty()) {
    *error = Format("offset %llu: PNG image %d is not written: %s",
                    static_cast<unsigned long long>(tag.offset), tag.id, tag.pngError.c_str());
    return false;
  }
  // The tag's length also counts 4 bytes that are not part of the PNG stream.
  if (bytes.size() != size_t(tag.length) - 4) {
    *error = Format("offset %llu: the image was read without its PNG stream",
                    static_cast<unsigned long long>(tag.offset));
    return false;
  }
  return WriteBytes(path, bytes, error);
}

}  // namespace

bool ExtractImages(const CaptureFile& file, const std::string& dir,
                   std::vector<std::string>* written, std::string* error) {
  WholeFeed feed(file);
  return ExtractImages(feed, dir, written, error);
}

bool ExtractImages(TagFeed& feed, const std::string& dir, std::vector<std::string>* written,
                   std::string* error) {
  if (!MakeDirectory(dir, error)) return false;
  std::set<std::string> names;
  std::vector<std::string> failures;
  for (const Tag* t = feed.Next(); t; t = feed.Next()) {
    const Tag& tag = *t;
    if (!tag.IsImage() && tag.type != TAG_CURSOR) continue;
    std::string name = Format("%s-%d", tag.type == TAG_CURSOR ? "cursor" : "image", tag.id);
    // A damaged file may repeat an id; keep both images.
    if (!names.insert(name).second)
      name += Format("-at-%llu", static_cast<unsigned long long>(tag.offset));
    names.insert(name);
    std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    std::string failure;
    bool ok = tag.type == TAG_PNG_IMAGE ? WriteRaw(path, tag, &failure)
                                        : WriteEncoded(path, tag, &failure);
    if (!ok) {
      failures.push_back(failure);
      continue;
    }
    if (written) written->push_back(path);
  }
  error->clear();
  for (const std::string& line : failures) *error += (error->empty() ? "" : "\n") + line;
  return failures.empty();
}

bool IsExtractFileName(const std::string& name) {
  auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  return (starts("image-") || starts("cursor-")) && name.size() > 4 &&
         name.compare(name.size() - 4, 4, ".png") == 0;
}

}  // namespace vcs
