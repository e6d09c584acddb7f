// Recovery of a file that was cut short or damaged: its header and every
// whole tag before the damage, closed with TAG_END.
#include "vcs_reader.h"
#include "vcs_text.h"

namespace vcs {

bool Repair(const std::vector<uint8_t>& original, Repaired* out, std::string* error) {
  *out = Repaired();
  ReadOptions options;
  options.pixels = false;
  options.checkPng = false;
  CaptureFile file = Parse(original, options);
  if (!file.hasHeader) {
    *error = "no whole header to keep: " + file.error;
    return false;
  }
  out->whole = file.ok;
  out->stoppedAt = file.ok ? file.fileSize : file.errorOffset;
  out->stopped = file.ok ? "" : file.error;
  std::vector<Tag> tags = file.tags;
  if (!tags.empty() && tags.back().type == TAG_END) tags.pop_back();
  // An image or a cursor stands directly before the tag that names it; with
  // that tag lost it names nothing and is left out.
  while (!file.ok && !tags.empty() && (tags.back().IsImage() || tags.back().type == TAG_CURSOR)) {
    const Tag& t = tags.back();
    out->dropped.push_back(Format("%s %d at offset %llu", TypeName(t.type), t.id,
                                  static_cast<unsigned long long>(t.offset)));
    tags.pop_back();
  }
  uint64_t end = tags.empty() ? HEADER_SIZE : tags.back().offset + tags.back().size;
  out->bytes.assign(original.begin(), original.begin() + size_t(end));
  out->bytes.insert(out->bytes.end(), TAG_HEADER_SIZE, 0);
  out->kept = tags.size();
  return true;
}

}  // namespace vcs
