// The ordering rules between tags that the writers keep, checked on a file
// that has been read.
#include "vcs_reader.h"
#include "vcs_text.h"

#include <map>

namespace vcs {

namespace {

constexpr int FRAME_KIND_COUNT = 7;
constexpr uint8_t FRAME_KEY_CLICK = 5;

class Verifier {
public:
  // Keeps a reference, and later pointers into file.tags; the file must outlive the Verifier and
  // its tags must not move during Run.
  explicit Verifier(const CaptureFile& file) : file(file) {}

  Report Run() {
    // Goes in first, ahead of everything found in the tags, so the front of the errors is the
    // reason reading stopped.
    if (!file.error.empty()) report.errors.push_back({file.errorOffset, file.error});
    const std::vector<Tag>& tags = file.tags;
    for (size_t i = 0; i < tags.size(); i++) {
      const Tag* prev = i > 0 ? &tags[i - 1] : nullptr;
      // A file cut short ends after any tag; the tag that should have come
      // next is the one that was lost, which the read error already says.
      const Tag* next = i + 1 < tags.size() ? &tags[i + 1] : nullptr;
      // True just for the last tag of a file whose end was not reached. In a file that did end, a
      // last image or cursor with nothing after it is still an error.
      bool cutAfter = next == nullptr && !file.ended;
      CheckTag(tags[i], prev, next, cutAfter);
    }
    return report;
  }

private:
  static unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

  void Error(const Tag& tag, const std::string& text) {
    // The offset is kept as a number as well as in the text: vcs::Repair cuts the file at the
    // smallest one.
    report.errors.push_back({tag.offset, Format("offset %llu: ", ULL(tag.offset)) + text});
  }
  void Note(const Tag& tag, const std::string& text) {
    report.notes.push_back({tag.offset, Format("offset %llu: ", ULL(tag.offset)) + text});
  }

  void CheckTag(const Tag& tag, const Tag* prev, const Tag* next, bool cutAfter) {
    switch (tag.type) {
      case TAG_RGB_IMAGE:
      case TAG_PNG_IMAGE: CheckImage(tag, next, cutAfter); break;
      case TAG_SCREENSHOT: CheckScreenshot(tag, prev); break;
      case TAG_ANI_FRAME: CheckAniFrame(tag, prev); break;
      case TAG_CURSOR: CheckCursor(tag, next, cutAfter); break;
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
        lastText = &tag;
        textDescribed = false;
        break;
      case TAG_TARGET: CheckTarget(tag); break;
    }
    if (tag.type == TAG_MOUSE_DOWN) {
      lastPress = &tag;
      pressDescribed = false;
    }
    // Enter, Tab and Esc take a screenshot where other keys take a
    // key-click frame: a chord names whichever came last.
    if ((tag.type == TAG_ANI_FRAME && tag.kind == FRAME_KEY_CLICK) || tag.type == TAG_SCREENSHOT) {
      lastKeyStep = &tag;
      keyStepDescribed = false;
    }
  }

  void CheckTarget(const Tag& tag) {
    if (!tag.targetError.empty()) {
      Error(tag, tag.targetError);
      return;
    }
    CheckTargetFields(tag);
    CheckTargetSubject(tag);
  }

  void CheckTargetFields(const Tag& tag) {
    if (tag.answer > TARGET_NOTHING_THERE)
      Error(tag, Format("TAG_TARGET answer %u is none of 0, 1, 2", tag.answer));
    if (tag.answer != TARGET_ANSWERED) {
      bool empty = tag.targetKind == 0 && tag.targetFlags == 0 && tag.role == 0 &&
                   tag.targetX == 0 && tag.targetY == 0 && tag.targetWidth == 0 &&
                   tag.targetHeight == 0 && tag.length == TARGET_FIXED_LENGTH;
      if (!empty)
        Error(tag, Format("TAG_TARGET answer %u carries a description; it must be all zero",
                          tag.answer));
      return;
    }
    if (tag.targetKind >= TARGET_KIND_COUNT)
      Error(tag, Format("TAG_TARGET kind %u is unknown", tag.targetKind));
    if (tag.targetFlags & ~TARGET_PROTECTED)
      Error(tag, Format("TAG_TARGET flags %u has bits beyond 1", tag.targetFlags));
    if ((tag.targetFlags & TARGET_PROTECTED) && !tag.name.empty())
      Error(tag, "TAG_TARGET of a protected field names it");
    if (tag.targetWidth < 0 || tag.targetHeight < 0)
      Error(tag,
            Format("TAG_TARGET rectangle %dx%d is negative", tag.targetWidth, tag.targetHeight));
  }

  // A description follows the record it names, before the next record of
  // that kind, and names it once.
  void CheckTargetSubject(const Tag& tag) {
    switch (tag.subject) {
      case TARGET_PRESS:
        CheckNamed(tag, lastPress, pressDescribed, "TAG_MOUSE_DOWN");
        if (lastPress && (lastPress->x != tag.subjectX || lastPress->y != tag.subjectY))
          Error(tag, Format("TAG_TARGET names a press at (%d,%d); the latest press is at (%d,%d)",
                            tag.subjectX, tag.subjectY, lastPress->x, lastPress->y));
        break;
      case TARGET_TEXT_ENTRY:
        CheckNamed(tag, lastText, textDescribed, "TAG_TEXT_ENTERED");
        if (lastText && (lastText->x != tag.subjectX || lastText->y != tag.subjectY))
          Error(tag, Format("TAG_TARGET names a text entry at (%d,%d); the latest is at (%d,%d)",
                            tag.subjectX, tag.subjectY, lastText->x, lastText->y));
        break;
      case TARGET_KEY_CHORD:
        CheckNamed(tag, lastKeyStep, keyStepDescribed, "key-click TAG_ANI_FRAME or TAG_SCREENSHOT");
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

  void CheckNamed(const Tag& tag, const Tag* subject, bool& described, const char* what) {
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
  void CheckSequence(const Tag& tag, const char* what, int32_t& last) {
    // `last` stays as it is after an id that goes back, so later ids are measured against the
    // highest. For 1, 4, 3, 5: 4 notes that 2 to 3 are missing, 3 is an error, and 5 follows 4.
    // Returning here also keeps last + 1 from overflowing, since an id above `last` means `last`
    // is below INT32_MAX.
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

  void CheckImage(const Tag& tag, const Tag* next, bool cutAfter) {
    CheckSequence(tag, "image", lastImageId);
    if (tag.type == TAG_PNG_IMAGE && !tag.pngError.empty())
      Error(tag, Format("PNG image %d: %s", tag.id, tag.pngError.c_str()));
    // The id and the PNG stream were checked above even for the last tag of a cut file; only the
    // tag that should name the image is beyond judging.
    if (cutAfter) return;
    bool named = next && (next->type == TAG_SCREENSHOT  ? next->backgroundId == tag.id
                          : next->type == TAG_ANI_FRAME ? next->imageId == tag.id
                                                        : false);
    if (!named)
      Error(tag, Format("image %d is not followed by the TAG_SCREENSHOT or TAG_ANI_FRAME that "
                        "names it",
                        tag.id));
  }

  void CheckScreenshot(const Tag& tag, const Tag* prev) {
    // Any image in front becomes the latest, even when the screenshot names another id, so that
    // one wrong id does not bring errors on the unchanged frames after it.
    if (prev && prev->IsImage()) {
      latestImage = prev;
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
    // An image with a negative width is left out of the comparison, as in CheckFrameFits.
    if (prev->width >= 0 &&
        (prev->width != file.header.width || prev->height != file.header.height))
      Error(tag, Format("background image %d is %dx%d, the capture rectangle %dx%d", prev->id,
                        prev->width, prev->height, file.header.width, file.header.height));
  }

  void CheckAniFrame(const Tag& tag, const Tag* prev) {
    if (tag.kind >= FRAME_KIND_COUNT) Error(tag, Format("unknown frame kind %u", tag.kind));
    // An image in front with another id is not taken as this frame's. The frame is then judged as
    // an unchanged one, and CheckImage has already reported that image.
    if (prev && prev->IsImage() && prev->id == tag.imageId) {
      // A frame that differed: its image at its own rectangle.
      latestImage = prev;
      // An unchanged frame later on has to repeat exactly this corner.
      keptX = tag.x;
      keptY = tag.y;
      CheckFrameFits(tag, *prev);
      return;
    }
    // A frame that did not differ names the most recently taken image id
    // again, at the corner of the rectangle kept for it.
    if (!latestImage) {
      // Before any image is kept, the frame may carry id 0 at (0,0), which passes without a
      // finding.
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
    // With image 7 kept at (40,30): naming 6 is an error, 8 a note, 7 at (40,30) passes and 7 at
    // (0,0) is an error.
    if (tag.imageId < latestImage->id) {
      Error(tag, Format("unchanged TAG_ANI_FRAME names image %d, older than the latest image %d",
                        tag.imageId, latestImage->id));
    } else if (tag.imageId > latestImage->id) {
      Note(tag, Format("TAG_ANI_FRAME names image %d, which is not in the file: a write that "
                       "failed took its id",
                       tag.imageId));
    } else if (tag.x != keptX || tag.y != keptY) {
      Error(tag, Format("unchanged TAG_ANI_FRAME names image %d at (%d,%d); the rectangle kept "
                        "for it starts at (%d,%d)",
                        tag.imageId, tag.x, tag.y, keptX, keptY));
    }
  }

  void CheckFrameFits(const Tag& tag, const Tag& image) {
    if (image.width < 0) return;
    // The sums are made in 64 bits because a position near INT32_MAX plus a width would overflow
    // 32. Touching the edge is allowed: x 600 with width 200 fits a capture rectangle 800 wide.
    if (tag.x < 0 || tag.y < 0 || int64_t(tag.x) + image.width > file.header.width ||
        int64_t(tag.y) + image.height > file.header.height)
      Error(tag, Format("frame image %d of %dx%d at (%d,%d) leaves the %dx%d capture rectangle",
                        image.id, image.width, image.height, tag.x, tag.y, file.header.width,
                        file.header.height));
  }

  void CheckCursor(const Tag& tag, const Tag* next, bool cutAfter) {
    CheckSequence(tag, "cursor", lastCursorId);
    // Entered even if the id was out of sequence, so the mouse tags that name it do not each add
    // an error. emplace leaves the first entry in place for a repeated id.
    cursors.emplace(tag.id, &tag);
    if (cutAfter) return;
    if (!next || !next->IsMouse() || next->cursorId != tag.id)
      Error(tag, Format("TAG_CURSOR %d is not followed by a mouse tag naming it", tag.id));
  }

  void CheckMouse(const Tag& tag) {
    // Any cursor defined earlier will do, not just the one directly in front, since a cursor can
    // be named again by later mouse tags.
    if (cursors.find(tag.cursorId) == cursors.end())
      Error(tag, Format("%s names cursor %d, which no TAG_CURSOR before it defines",
                        TypeName(tag.type), tag.cursorId));
    if (tag.type != TAG_MOUSE_DOWN) return;
    if (tag.clickCount != 1) Error(tag, Format("clickCount %u is not 1", tag.clickCount));
    if (tag.button > 2) Error(tag, Format("button %u is none of 0, 1, 2", tag.button));
    // Four bits are known, 1 + 2 + 4 + 8 = 15, so 16 is the first value refused.
    if (tag.modifiers > 15) Error(tag, Format("modifiers %u has bits beyond 8", tag.modifiers));
  }

  const CaptureFile& file;
  Report report;
  int32_t lastImageId = 0;
  int32_t lastCursorId = 0;
  std::map<int32_t, const Tag*> cursors;
  // The image most recently written, and the corner of the rectangle kept
  // for it: (0,0) after a screenshot, the frame's after a frame.
  const Tag* latestImage = nullptr;
  int32_t keptX = 0;
  int32_t keptY = 0;
  // The latest record each kind of description names, and whether one has.
  const Tag* lastPress = nullptr;
  bool pressDescribed = false;
  const Tag* lastText = nullptr;
  bool textDescribed = false;
  const Tag* lastKeyStep = nullptr;
  bool keyStepDescribed = false;
};

}  // namespace

// A new Verifier for each call, so nothing remembered from one file reaches the next.
Report Verify(const CaptureFile& file) { return Verifier(file).Run(); }

// CutShort needs a read that failed by running out of file and no second error. A cut file that
// also has a mouse tag with an undefined cursor has two errors and counts as Damaged.
Verdict Judge(const CaptureFile& file, const Report& report) {
  if (report.ok()) return Verdict::Sound;
  // The read error is the first of the errors; a cut short file has no other.
  if (!file.ok && IsCutShort(file.problem) && report.errors.size() == 1) return Verdict::CutShort;
  return Verdict::Damaged;
}

}  // namespace vcs
