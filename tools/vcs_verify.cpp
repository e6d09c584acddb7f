// The ordering rules between tags that the writers keep, checked on a file
// that has been read.
#include "vcs_reader.h"
#include "vcs_text.h"

namespace vcs {

namespace {

constexpr int FRAME_KIND_COUNT = 7;
constexpr uint8_t FRAME_KEY_CLICK = 5;

unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

void Checker::CheckHeader(Report* to) const {
  if (header.width > 0 && header.height > 0) return;
  to->errors.push_back(
      {12, Format("offset 12: the capture rectangle is %dx%d pixels; it needs a positive width "
                  "and height",
                  header.width, header.height)});
}

void Checker::Take(const TagFields& tag, Report* to) {
  report = to;
  // An image or a cursor is named by the tag right after it; a file cut
  // short after one lost that tag, which the read error already says.
  if (hasLead) CheckNamed(lead, tag);
  hasLead = tag.IsImage() || tag.type == TAG_CURSOR;
  if (hasLead) lead = tag;
  CheckTag(tag, hasPrev ? &prev : nullptr);
  prev = tag;
  hasPrev = true;
  report = nullptr;
}

void Checker::Error(const TagFields& tag, const std::string& text) {
  report->errors.push_back({tag.offset, Format("offset %llu: ", ULL(tag.offset)) + text});
}

void Checker::Note(const TagFields& tag, const std::string& text) {
  report->notes.push_back({tag.offset, Format("offset %llu: ", ULL(tag.offset)) + text});
}

void Checker::CheckNamed(const TagFields& tag, const TagFields& next) {
  if (tag.type == TAG_CURSOR) {
    if (!next.IsMouse() || next.cursorId != tag.id)
      Error(tag, Format("TAG_CURSOR %d is not followed by a mouse tag naming it", tag.id));
    return;
  }
  bool named = next.type == TAG_SCREENSHOT  ? next.backgroundId == tag.id
               : next.type == TAG_ANI_FRAME ? next.imageId == tag.id
                                            : false;
  if (!named)
    Error(tag, Format("image %d is not followed by the TAG_SCREENSHOT or TAG_ANI_FRAME that "
                      "names it",
                      tag.id));
}

void Checker::CheckTag(const TagFields& tag, const TagFields* prev) {
  switch (tag.type) {
    case TAG_RGB_IMAGE:
    case TAG_PNG_IMAGE: CheckImage(tag); break;
    case TAG_SCREENSHOT: CheckScreenshot(tag, prev); break;
    case TAG_ANI_FRAME: CheckAniFrame(tag, prev); break;
    case TAG_CURSOR: CheckCursor(tag); break;
    case TAG_MOUSE_UP:
    case TAG_MOUSE_DOWN:
    case TAG_MOUSE_MOVE: CheckMouse(tag); break;
    case TAG_MOUSE_WHEEL:
      if (tag.direction != 1 && tag.direction != 2)
        Error(tag, Format("TAG_MOUSE_WHEEL direction %d is neither 1 nor 2", tag.direction));
      break;
    case TAG_TEXT_ENTERED:
      if (tag.length != 8)
        Note(tag, Format("TAG_TEXT_ENTERED declares length %d; its writer puts 8", tag.length));
      lastText = tag;
      hasLastText = true;
      textDescribed = false;
      break;
    case TAG_TARGET: CheckTarget(tag); break;
  }
  if (tag.type == TAG_MOUSE_DOWN) {
    lastPress = tag;
    hasLastPress = true;
    pressDescribed = false;
  }
  // Enter, Tab and Esc take a screenshot where other keys take a
  // key-click frame: a chord names whichever came last.
  if ((tag.type == TAG_ANI_FRAME && tag.kind == FRAME_KEY_CLICK) || tag.type == TAG_SCREENSHOT) {
    lastKeyStep = tag;
    hasLastKeyStep = true;
    keyStepDescribed = false;
  }
}

void Checker::CheckTarget(const TagFields& tag) {
  if (!tag.targetError.empty()) {
    Error(tag, tag.targetError);
    return;
  }
  CheckTargetFields(tag);
  CheckTargetSubject(tag);
}

void Checker::CheckTargetFields(const TagFields& tag) {
  if (tag.answer > TARGET_NOTHING_THERE)
    Error(tag, Format("TAG_TARGET answer %u is none of 0, 1, 2", tag.answer));
  if (tag.answer != TARGET_ANSWERED) {
    bool empty = tag.targetKind == 0 && tag.targetFlags == 0 && tag.role == 0 && tag.targetX == 0 &&
                 tag.targetY == 0 && tag.targetWidth == 0 && tag.targetHeight == 0 &&
                 tag.length == TARGET_FIXED_LENGTH;
    if (!empty)
      Error(tag,
            Format("TAG_TARGET answer %u carries a description; it must be all zero", tag.answer));
    return;
  }
  if (tag.targetKind >= TARGET_KIND_COUNT)
    Error(tag, Format("TAG_TARGET kind %u is unknown", tag.targetKind));
  if (tag.targetFlags & ~TARGET_PROTECTED)
    Error(tag, Format("TAG_TARGET flags %u has bits beyond 1", tag.targetFlags));
  if ((tag.targetFlags & TARGET_PROTECTED) && !tag.name.empty())
    Error(tag, "TAG_TARGET of a protected field names it");
  if (tag.targetWidth < 0 || tag.targetHeight < 0)
    Error(tag, Format("TAG_TARGET rectangle %dx%d is negative", tag.targetWidth, tag.targetHeight));
}

// A description follows the record it names, before the next record of
// that kind, and names it once.
void Checker::CheckTargetSubject(const TagFields& tag) {
  switch (tag.subject) {
    case TARGET_PRESS:
      CheckDescribed(tag, hasLastPress ? &lastPress : nullptr, pressDescribed, "TAG_MOUSE_DOWN");
      if (hasLastPress && (lastPress.x != tag.subjectX || lastPress.y != tag.subjectY))
        Error(tag, Format("TAG_TARGET names a press at (%d,%d); the latest press is at (%d,%d)",
                          tag.subjectX, tag.subjectY, lastPress.x, lastPress.y));
      break;
    case TARGET_TEXT_ENTRY:
      CheckDescribed(tag, hasLastText ? &lastText : nullptr, textDescribed, "TAG_TEXT_ENTERED");
      if (hasLastText && (lastText.x != tag.subjectX || lastText.y != tag.subjectY))
        Error(tag, Format("TAG_TARGET names a text entry at (%d,%d); the latest is at (%d,%d)",
                          tag.subjectX, tag.subjectY, lastText.x, lastText.y));
      break;
    case TARGET_KEY_CHORD:
      CheckDescribed(tag, hasLastKeyStep ? &lastKeyStep : nullptr, keyStepDescribed,
                     "key-click TAG_ANI_FRAME or TAG_SCREENSHOT");
      if (tag.subjectX != 0 || tag.subjectY != 0)
        Error(tag, Format("TAG_TARGET of a key chord has subject point (%d,%d), not (0,0)",
                          tag.subjectX, tag.subjectY));
      if (tag.keyModifiers > 15)
        Error(tag, Format("TAG_TARGET keyModifiers %u has bits beyond 8", tag.keyModifiers));
      if (tag.virtualKey < 1 || tag.virtualKey > 254)
        Error(tag, Format("TAG_TARGET virtualKey %d is outside 1..254", tag.virtualKey));
      return;
    default: Error(tag, Format("TAG_TARGET subject %u is none of 1, 2, 3", tag.subject)); return;
  }
  if (tag.keyModifiers != 0 || tag.virtualKey != 0)
    Error(tag, Format("TAG_TARGET of subject %u has a key chord (%u, %d)", tag.subject,
                      tag.keyModifiers, tag.virtualKey));
}

void Checker::CheckDescribed(const TagFields& tag, const TagFields* subject, bool& described,
                             const char* what) {
  if (!subject) {
    Error(tag, Format("TAG_TARGET of subject %u follows no %s", tag.subject, what));
    return;
  }
  if (described)
    Error(tag, Format("TAG_TARGET of subject %u: the %s at offset %llu is described already",
                      tag.subject, what, ULL(subject->offset)));
  described = true;
}

// Ids start at 1 and grow by 1. A write that failed leaves its id unused,
// so a gap is possible; going back never is.
void Checker::CheckSequence(const TagFields& tag, const char* what, int32_t& last) {
  if (tag.id <= last) {
    Error(tag, Format("%s id %d does not follow %d", what, tag.id, last));
    return;
  }
  if (tag.id > last + 1) {
    if (tag.id - last == 2)
      Note(tag, Format("%s id %d follows %d: id %d is missing", what, tag.id, last, last + 1));
    else
      Note(tag, Format("%s id %d follows %d: ids %d to %d are missing", what, tag.id, last,
                       last + 1, tag.id - 1));
  }
  last = tag.id;
}

void Checker::CheckImage(const TagFields& tag) {
  CheckSequence(tag, "image", lastImageId);
  if (tag.type == TAG_PNG_IMAGE && !tag.pngError.empty())
    Error(tag, Format("PNG image %d: %s", tag.id, tag.pngError.c_str()));
}

void Checker::CheckScreenshot(const TagFields& tag, const TagFields* prev) {
  if (prev && prev->IsImage()) {
    latestImage = *prev;
    hasLatestImage = true;
    keptX = 0;
    keptY = 0;
  }
  if (!prev || !prev->IsImage() || prev->id != tag.backgroundId) {
    if (prev && prev->IsImage())
      Error(tag, Format("TAG_SCREENSHOT names image %d, the image in front of it is %d",
                        tag.backgroundId, prev->id));
    else
      Error(tag, Format("TAG_SCREENSHOT names image %d, the tag in front of it is %s",
                        tag.backgroundId, prev ? TypeName(prev->type) : "the header"));
    return;
  }
  if (prev->width >= 0 && (prev->width != header.width || prev->height != header.height))
    Error(tag, Format("background image %d is %dx%d, the capture rectangle %dx%d", prev->id,
                      prev->width, prev->height, header.width, header.height));
}

void Checker::CheckAniFrame(const TagFields& tag, const TagFields* prev) {
  if (tag.kind >= FRAME_KIND_COUNT) Error(tag, Format("unknown frame kind %u", tag.kind));
  if (prev && prev->IsImage() && prev->id == tag.imageId) {
    // A frame that differed: its image at its own rectangle.
    latestImage = *prev;
    hasLatestImage = true;
    keptX = tag.x;
    keptY = tag.y;
    CheckFrameFits(tag, *prev);
    return;
  }
  // A frame that did not differ names the most recently taken image id
  // again, at the corner of the rectangle kept for it.
  if (!hasLatestImage) {
    if (tag.imageId == 0) {
      if (tag.x != 0 || tag.y != 0)
        Error(tag, Format("unchanged TAG_ANI_FRAME before any image is at (%d,%d); the "
                          "rectangle kept then is all zero",
                          tag.x, tag.y));
    } else if (tag.imageId > 0 && tag.imageId > lastImageId) {
      Note(tag, Format("TAG_ANI_FRAME names image %d, which is not in the file: a write that "
                       "failed took its id",
                       tag.imageId));
    } else {
      Error(tag,
            Format("TAG_ANI_FRAME names image %d, which no tag before it defines", tag.imageId));
    }
    return;
  }
  if (tag.imageId < latestImage.id) {
    Error(tag, Format("unchanged TAG_ANI_FRAME names image %d, older than the latest image %d",
                      tag.imageId, latestImage.id));
  } else if (tag.imageId > latestImage.id) {
    Note(tag, Format("TAG_ANI_FRAME names image %d, which is not in the file: a write that "
                     "failed took its id",
                     tag.imageId));
  } else if (tag.x != keptX || tag.y != keptY) {
    Error(tag, Format("unchanged TAG_ANI_FRAME names image %d at (%d,%d); the rectangle kept "
                      "for it starts at (%d,%d)",
                      tag.imageId, tag.x, tag.y, keptX, keptY));
  }
}

void Checker::CheckFrameFits(const TagFields& tag, const TagFields& image) {
  if (image.width < 0) return;
  if (tag.x < 0 || tag.y < 0 || int64_t(tag.x) + image.width > header.width ||
      int64_t(tag.y) + image.height > header.height)
    Error(tag,
          Format("frame image %d of %dx%d at (%d,%d) leaves the %dx%d capture rectangle", image.id,
                 image.width, image.height, tag.x, tag.y, header.width, header.height));
}

void Checker::CheckCursor(const TagFields& tag) {
  CheckSequence(tag, "cursor", lastCursorId);
  cursors.insert(tag.id);
}

void Checker::CheckMouse(const TagFields& tag) {
  if (cursors.find(tag.cursorId) == cursors.end())
    Error(tag, Format("%s names cursor %d, which no TAG_CURSOR before it defines",
                      TypeName(tag.type), tag.cursorId));
  if (tag.type != TAG_MOUSE_DOWN) return;
  if (tag.clickCount != 1) Error(tag, Format("clickCount %u is not 1", tag.clickCount));
  if (tag.button > 2) Error(tag, Format("button %u is none of 0, 1, 2", tag.button));
  if (tag.modifiers > 15) Error(tag, Format("modifiers %u has bits beyond 8", tag.modifiers));
}

Report Verify(const CaptureFile& file) {
  Report report;
  if (!file.error.empty()) report.errors.push_back({file.errorOffset, file.error});
  if (!file.hasHeader) return report;
  Checker checker(file.header);
  checker.CheckHeader(&report);
  for (const Tag& tag : file.tags) checker.Take(tag, &report);
  return report;
}

Verdict Judge(const CaptureFile& file, const Report& report) {
  if (report.ok()) return Verdict::Sound;
  // The read error is the first of the errors; a cut short file has no other.
  if (!file.ok && IsCutShort(file.problem) && report.errors.size() == 1) return Verdict::CutShort;
  return Verdict::Damaged;
}

}  // namespace vcs
