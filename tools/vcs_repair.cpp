// Recovery of a file that was cut short or damaged: every tag that is sound
// and stands on sound tags, closed with TAG_END.
#include "vcs_reader.h"
#include "vcs_render.h"
#include "vcs_text.h"

#include <set>

namespace vcs {

namespace {

unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

// "offset 48: text" without its offset, which the line around it names.
std::string WithoutOffset(const std::string& text) {
  size_t colon = text.find(": ");
  return text.rfind("offset ", 0) == 0 && colon != std::string::npos ? text.substr(colon + 2)
                                                                     : text;
}

class VectorOut : public ByteOut {
public:
  explicit VectorOut(std::vector<uint8_t>* to) : to(to) {}
  bool Write(const void* data, size_t size, std::string*) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    to->insert(to->end(), p, p + size);
    return true;
  }

private:
  std::vector<uint8_t>* to;
};

class Repairer {
public:
  Repairer(TagFeed& feed, Source& source, ByteOut* out, Repaired* result)
      : source(source),
        out(out),
        result(result),
        feed(feed),
        checker(Header()),
        composer(Header(), false) {}

  bool Run(std::string* error) {
    *result = Repaired();
    if (!feed.Status().hasHeader) {
      while (feed.Next()) {
      }
      *error = "nothing to keep: " + feed.Status().error;
      return false;
    }
    const Header& header = feed.FileHeader();
    checker = Checker(header);
    composer = Composer(header, false);
    Report headerReport;
    checker.CheckHeader(&headerReport);
    if (!headerReport.ok()) {
      *error = "nothing to keep: " + headerReport.errors.front().text;
      return false;
    }
    if (!Copy(0, HEADER_SIZE, error)) return false;
    size_t index = 0;
    for (const Tag* next = feed.Next(); next; next = feed.Next(), index++) {
      const TagFields tag = *next;
      const Step* step = composer.Take(tag, index);
      if (tag.type == TAG_END) continue;
      if (tag.IsImage() || tag.type == TAG_CURSOR) {
        if (hasLead) LeaveOut(lead, "the tag after it does not name it");
        lead = tag;
        hasLead = true;
        continue;
      }
      if (!Decide(tag, step, error)) return false;
    }
    const CaptureFile& status = feed.Status();
    if (hasLead) LeaveOut(lead, "the file stops after it");
    if (!status.ok) {
      result->stoppedAt = status.errorOffset;
      result->stopped = status.error;
    } else {
      result->stoppedAt = status.fileSize;
    }
    if (status.problem == Problem::Io) {
      *error = status.error;
      return false;
    }
    result->whole = status.ok && result->dropped.empty();
    const uint8_t end[TAG_HEADER_SIZE] = {};
    return Write(end, sizeof end, error);
  }

private:
  // A tag that makes a step, or stands alone, with the image or cursor it
  // comes with: kept whole or left out whole.
  bool Decide(const TagFields& tag, const Step* step, std::string* error) {
    std::string why;
    if (tag.type == TAG_ANI_FRAME && backgroundLost)
      why = "it is drawn over the screenshot left out before it";
    else if (tag.type == TAG_ANI_FRAME && !hasLead && droppedImages.count(tag.imageId))
      why = Format("it shows image %d, which is left out", tag.imageId);
    Checker trial = checker;
    if (why.empty()) {
      Report found;
      if (hasLead) trial.Take(lead, &found);
      trial.Take(tag, &found);
      if (!found.ok()) why = found.errors.front().text;
    }
    const bool keep = why.empty();
    if (tag.type == TAG_SCREENSHOT) backgroundLost = !keep;
    if (keep) {
      checker = trial;
      if (hasLead && !Copy(lead.offset, lead.size, error)) return false;
      if (!Copy(tag.offset, tag.size, error)) return false;
      result->kept += hasLead ? 2 : 1;
    } else {
      std::string what = step ? Format("step %llu (%s at offset %llu)", ULL(step->number),
                                       step->kind.c_str(), ULL(tag.offset))
                              : Format("%s at offset %llu", TypeName(tag.type), ULL(tag.offset));
      if (hasLead) {
        what +=
            Format(" with %s %d at offset %llu", TypeName(lead.type), lead.id, ULL(lead.offset));
        if (lead.IsImage()) droppedImages.insert(lead.id);
      }
      result->dropped.push_back(what + ": " + WithoutOffset(why));
    }
    hasLead = false;
    return true;
  }

  void LeaveOut(const TagFields& tag, const char* why) {
    if (tag.IsImage()) droppedImages.insert(tag.id);
    result->dropped.push_back(
        Format("%s %d at offset %llu: %s", TypeName(tag.type), tag.id, ULL(tag.offset), why));
  }

  bool Write(const void* data, size_t size, std::string* error) {
    if (!out->Write(data, size, error)) return false;
    result->size += size;
    return true;
  }

  // The original's bytes, a buffer at a time.
  bool Copy(uint64_t offset, uint64_t size, std::string* error) {
    buffer.resize(size_t(std::min<uint64_t>(size, uint64_t(1) << 20)));
    for (uint64_t done = 0; done < size;) {
      size_t n = size_t(std::min<uint64_t>(size - done, buffer.size()));
      if (!source.ReadAt(offset + done, buffer.data(), n, error)) return false;
      if (!Write(buffer.data(), n, error)) return false;
      done += n;
    }
    return true;
  }

  Source& source;
  ByteOut* out;
  Repaired* result;
  TagFeed& feed;
  // What the output holds so far, by verify's rules.
  Checker checker;
  // Numbers the original's steps.
  Composer composer;
  TagFields lead;  // an image or cursor waiting for the tag that names it
  bool hasLead = false;
  bool backgroundLost = false;
  std::set<int32_t> droppedImages;
  std::vector<uint8_t> buffer;
};

}  // namespace

bool Repair(TagFeed& feed, Source& source, ByteOut* out, Repaired* result, std::string* error) {
  return Repairer(feed, source, out, result).Run(error);
}

bool Repair(const std::vector<uint8_t>& original, Repaired* result, std::string* error) {
  MemorySource source(original.data(), original.size());
  StreamFeed feed(source, {false, true});
  std::vector<uint8_t> bytes;
  VectorOut out(&bytes);
  bool ok = Repair(feed, source, &out, result, error);
  result->bytes = std::move(bytes);
  return ok;
}

}  // namespace vcs
