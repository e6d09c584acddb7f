// Recovery of a file that was cut short or damaged: its header and every
// whole tag before the first thing verify calls an error, closed with
// TAG_END.
#include "vcs_reader.h"
#include "vcs_text.h"

#include <algorithm>

namespace vcs {

bool Repair(const std::vector<uint8_t>& original, Repaired* out, std::string* error) {
  *out = Repaired();
  ReadOptions options;
  options.pixels = false;
  CaptureFile file = Parse(original, options);
  if (!file.hasHeader) {
    *error = "nothing to keep: " + file.error;
    return false;
  }
  Report report = Verify(file);
  out->whole = report.ok();
  // Every error names the tag it was found at, the read error the place the
  // framing stopped; the sound part ends at the earliest of them.
  const Finding* first = nullptr;
  for (const Finding& f : report.errors)
    if (!first || f.offset < first->offset) first = &f;
  out->stoppedAt = first ? first->offset : file.fileSize;
  out->stopped = first ? first->text : "";
  std::vector<Tag> tags = file.tags;
  if (!tags.empty() && tags.back().type == TAG_END) tags.pop_back();
  auto cut = std::find_if(tags.begin(), tags.end(),
                          [&](const Tag& t) { return t.offset >= out->stoppedAt; });
  out->after = size_t(tags.end() - cut);
  tags.erase(cut, tags.end());
  // An image or a cursor stands directly before the tag that names it; with
  // that tag not kept it names nothing and is left out.
  while (!out->whole && !tags.empty() &&
         (tags.back().IsImage() || tags.back().type == TAG_CURSOR)) {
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
