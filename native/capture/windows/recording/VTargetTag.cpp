#include "recording/VTargetTag.h"

#include "bridge/VException.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"

namespace {

// Bytes in the UTF-8 character that starts at `text[i]`, 0 when none does.
size_t CharacterLength(const std::string& text, size_t i) {
  uint8_t c = static_cast<uint8_t>(text[i]);
  size_t length = c < 0x80                   ? 1
                  : (c >= 0xC2 && c <= 0xDF) ? 2
                  : (c >= 0xE0 && c <= 0xEF) ? 3
                  : (c >= 0xF0 && c <= 0xF4) ? 4
                                             : 0;
  if (length == 0 || length > text.size() - i) return 0;
  for (size_t k = 1; k < length; k++) {
    if ((static_cast<uint8_t>(text[i + k]) >> 6) != 2) return 0;
  }
  return length;
}

void WriteString(FILE* file, const std::string& text) {
  if (!WriteInt32(file, static_cast<int32_t>(text.size())) ||
      (!text.empty() && !WriteBlock(file, text.data(), text.size()))) {
    throw VException("Writing Target Name Failed");
  }
}

}  // namespace

std::string TargetString(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = CharacterLength(text, i);
    size_t taken = length != 0 ? length : 1;
    if (out.size() + (length != 0 ? length : 1) > TARGET_STRING_MAX) break;
    if (length != 0) {
      out.append(text, i, length);
    } else {
      out += '?';
    }
    i += taken;
  }
  return out;
}

static bool WriteWhole(FILE* file, const VRect& captureRect, const VTargetSubject& subject,
                       const VTargetDescription& target) {
  const bool answered = target.answer == TARGET_ANSWERED;
  const bool hidden = !answered || (target.flags & TARGET_FLAG_PROTECTED) != 0;
  const std::string strings[] = {
      hidden ? std::string() : TargetString(target.name),
      hidden ? std::string() : TargetString(target.className),
      hidden ? std::string() : TargetString(target.windowTitle),
      hidden ? std::string() : TargetString(target.executable),
  };
  int32_t length = TARGET_FIXED_LENGTH;
  for (const std::string& s : strings) length += static_cast<int32_t>(s.size());
  const RECT& r = target.rect;
  const bool sized = answered && r.right > r.left && r.bottom > r.top;
  try {
    VCaptureRecord record(file);
    if (!VTag(TAG_TARGET, length).Write(file) || !WriteByte(file, subject.subject) ||
        !WriteInt32(file, subject.x) || !WriteInt32(file, subject.y) ||
        !WriteByte(file, subject.modifiers) || !WriteInt32(file, subject.key) ||
        !WriteByte(file, target.answer) || !WriteByte(file, answered ? target.kind : 0) ||
        !WriteByte(file, answered ? target.flags : 0) ||
        !WriteInt32(file, answered ? target.role : 0) ||
        !WriteInt32(file, sized ? r.left - captureRect.x : 0) ||
        !WriteInt32(file, sized ? r.top - captureRect.y : 0) ||
        !WriteInt32(file, sized ? r.right - r.left : 0) ||
        !WriteInt32(file, sized ? r.bottom - r.top : 0)) {
      throw VException("Writing Target Tag Failed");
    }
    for (const std::string& s : strings) WriteString(file, s);
    if (!record.Commit()) throw VException("Flushing Target Tag Failed");
    return true;
  } catch (VException& e) {
    VLogger::Error("WriteTargetTag Failed: %s", e.GetMessage());
    return false;
  }
}

bool WriteTargetTag(FILE* file, const VRect& captureRect, const VTargetSubject& subject,
                    const VTargetDescription& target) {
  try {
    return WriteWhole(file, captureRect, subject, target);
  } catch (...) {
    VLogger::Error("WriteTargetTag Failed: out of memory");
    return false;
  }
}
