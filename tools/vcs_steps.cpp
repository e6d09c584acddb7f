#include "vcs_steps.h"
#include "vcs_text.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <map>

namespace vcs {

namespace {

const char* const FRAME_WORDS[] = {"Picture",    "Mouse up",  "Mouse down", "Mouse over",
                                   "Mouse move", "Key press", "Scroll"};
constexpr uint8_t FRAME_KEY_CLICK = 5;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Which TAG_TARGET describes which tag: a press and a text entry by their
// point, a chord by the latest key-click frame or screenshot without one
// (Enter, Tab and Esc take a screenshot in place of a key-click frame).
std::map<size_t, size_t> PairTargets(const CaptureFile& file) {
  std::map<size_t, size_t> paired;
  std::vector<size_t> presses, texts;
  size_t keyFrame = SIZE_MAX;
  auto take = [&](std::vector<size_t>& open, const Tag& target, size_t at) {
    for (size_t k = open.size(); k-- > 0;) {
      const Tag& t = file.tags[open[k]];
      if (t.x == target.subjectX && t.y == target.subjectY) {
        paired[open[k]] = at;
        open.erase(open.begin() + long(k));
        return;
      }
    }
  };
  for (size_t i = 0; i < file.tags.size(); i++) {
    const Tag& t = file.tags[i];
    if (t.type == TAG_MOUSE_DOWN) presses.push_back(i);
    if (t.type == TAG_TEXT_ENTERED) texts.push_back(i);
    if ((t.type == TAG_ANI_FRAME && t.kind == FRAME_KEY_CLICK) || t.type == TAG_SCREENSHOT)
      keyFrame = i;
    if (t.type != TAG_TARGET) continue;
    if (t.subject == 1) take(presses, t, i);
    if (t.subject == 2) take(texts, t, i);
    if (t.subject == 3 && keyFrame != SIZE_MAX) {
      paired[keyFrame] = i;
      keyFrame = SIZE_MAX;
    }
  }
  return paired;
}

// "'Save' (push button)", "a protected edit", "an edit"; empty when the
// description names nothing.
std::string Element(const Tag& target) {
  std::string kind = TargetKindName(target.targetKind);
  if (!target.name.empty()) return Quoted(target.name) + (kind.empty() ? "" : " (" + kind + ")");
  if (target.targetFlags & 1) return "a protected " + (kind.empty() ? "field" : kind);
  if (kind.empty()) return "";
  return (strchr("aeiou", kind[0]) ? "an " : "a ") + kind;
}

// " in 'Invoice editor'", unless the element is the window itself.
std::string InWindow(const Tag& target) {
  if (target.windowTitle.empty() || target.windowTitle == target.name) return "";
  return " in " + Quoted(target.windowTitle);
}

// "Left-click", "Double-click", "Right-click", "Ctrl+click",
// "Shift+right double-click".
std::string Click(const Tag& press) {
  std::string modifiers;
  if (press.modifiers & 2) modifiers += "Ctrl+";
  if (press.modifiers & 1) modifiers += "Shift+";
  const bool twice = press.clickCount >= 2;
  std::string what = press.button == 1   ? (twice ? "middle double-click" : "middle-click")
                     : press.button == 2 ? (twice ? "right double-click" : "right-click")
                     : twice             ? "double-click"
                     : modifiers.empty() ? "left-click"
                                         : "click";
  std::string out = modifiers + what;
  out[0] = char(toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string Point(int32_t x, int32_t y) { return Format("%d, %d", x, y); }

struct Box {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

Box Normalized(int64_t x, int64_t y, int64_t w, int64_t h) {
  return {std::min(x, x + w), std::min(y, y + h), w < 0 ? -w : w, h < 0 ? -h : h};
}

void SetBox(StepWords& words, Box b, const Storyboard& board) {
  int64_t x0 = std::max<int64_t>(b.x, 0), y0 = std::max<int64_t>(b.y, 0);
  int64_t x1 = std::min<int64_t>(b.x + b.w, board.width);
  int64_t y1 = std::min<int64_t>(b.y + b.h, board.height);
  if (x1 <= x0 || y1 <= y0) return;
  words.x = int32_t(x0);
  words.y = int32_t(y0);
  words.width = int32_t(x1 - x0);
  words.height = int32_t(y1 - y0);
}

bool Answered(const Tag* target) { return target && target->answer == 0; }

bool HasRect(const Tag* target) {
  return Answered(target) && target->targetWidth > 0 && target->targetHeight > 0;
}

// "Press Ctrl+S in 'Invoice editor'": the element when it is not the window
// itself, then the window.
std::string ChordSentence(const Tag& target) {
  std::string sentence = "Press " + KeyChordName(target.keyModifiers, target.virtualKey);
  std::string element = Answered(&target) ? Element(target) : "";
  bool window = target.name.empty() || target.name == target.windowTitle;
  if (!element.empty() && !window) sentence += " on " + element;
  if (Answered(&target) && !target.windowTitle.empty())
    sentence += " in " + Quoted(target.windowTitle);
  return sentence;
}

}  // namespace

bool HasTargets(const CaptureFile& file) {
  return std::any_of(file.tags.begin(), file.tags.end(),
                     [](const Tag& t) { return t.type == TAG_TARGET; });
}

std::vector<StepWords> DescribeSteps(const CaptureFile& file, const Storyboard& board,
                                     bool pictures) {
  std::map<size_t, size_t> targets = PairTargets(file);
  std::map<int32_t, size_t> images;
  std::vector<StepWords> out;
  bool pressed = false;
  size_t index = 0;
  for (const Step& step : board.steps) {
    for (; index < file.tags.size() && file.tags[index].offset != step.offset; index++)
      if (file.tags[index].IsImage()) images[file.tags[index].id] = index;
    if (index == file.tags.size()) break;
    const Tag& tag = file.tags[index];
    auto paired = targets.find(index);
    const Tag* target = paired == targets.end() ? nullptr : &file.tags[paired->second];
    index++;
    StepWords words;
    words.described = Answered(target);
    switch (tag.type) {
      case TAG_SCREENSHOT:
        words.sentence = target ? ChordSentence(*target) : "Screenshot";
        if (HasRect(target))
          SetBox(words,
                 {target->targetX, target->targetY, target->targetWidth, target->targetHeight},
                 board);
        break;
      case TAG_ANI_FRAME: {
        words.sentence = tag.kind < sizeof(FRAME_WORDS) / sizeof(FRAME_WORDS[0])
                             ? FRAME_WORDS[tag.kind]
                             : "Picture";
        if (target) words.sentence = ChordSentence(*target);
        auto image = images.find(tag.imageId);
        if (HasRect(target))
          SetBox(words,
                 {target->targetX, target->targetY, target->targetWidth, target->targetHeight},
                 board);
        else if (image != images.end())
          SetBox(words,
                 {tag.x, tag.y, file.tags[image->second].width, file.tags[image->second].height},
                 board);
        break;
      }
      case TAG_MOUSE_DOWN: {
        words.press = true;
        pressed = true;
        std::string element = Answered(target) ? Element(*target) : "";
        words.sentence =
            Click(tag) + " " + (element.empty() ? "at " + Point(tag.x, tag.y) : element);
        if (Answered(target)) words.sentence += InWindow(*target);
        if (HasRect(target))
          SetBox(words,
                 {target->targetX, target->targetY, target->targetWidth, target->targetHeight},
                 board);
        break;
      }
      case TAG_MOUSE_UP:
        words.sentence = "Release at " + Point(tag.x, tag.y);
        pressed = false;
        break;
      case TAG_MOUSE_MOVE:
        words.sentence = (pressed ? "Drag to " : "Move to ") + Point(tag.x, tag.y);
        break;
      case TAG_MOUSE_WHEEL:
        words.sentence = tag.direction == 1   ? "Scrolled up"
                         : tag.direction == 2 ? "Scrolled down"
                                              : "Scrolled";
        break;
      case TAG_TEXT_ENTERED: {
        Box typed = Normalized(tag.x, tag.y, tag.width, tag.height);
        std::string element = Answered(target) ? Element(*target) : "";
        words.sentence =
            element.empty()
                ? Format("Typed into the region %lld,%lld\xe2\x80\x93%lld,%lld",
                         static_cast<long long>(typed.x), static_cast<long long>(typed.y),
                         static_cast<long long>(typed.x + typed.w),
                         static_cast<long long>(typed.y + typed.h))
                : "Typed into " + element;
        if (HasRect(target))
          SetBox(words,
                 {target->targetX, target->targetY, target->targetWidth, target->targetHeight},
                 board);
        else
          SetBox(words,
                 {typed.x, typed.y, std::max<int64_t>(typed.w, 1), std::max<int64_t>(typed.h, 1)},
                 board);
        break;
      }
      default: words.sentence = step.kind;
    }
    if (pictures && tag.type == TAG_ANI_FRAME && out.size() > 0)
      words.same = SamePicture(file, board, board.steps[out.size() - 1], step);
    out.push_back(std::move(words));
  }
  out.resize(board.steps.size());
  return out;
}

}  // namespace vcs
