// TAG_TARGET records for the tests: the description of a press, a text
// entry or a key chord, laid out field by field as the engine writes it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace capture::test {

struct Target {
  uint8_t subject = 1;  // 1 press, 2 text entry, 3 key chord
  int32_t subjectX = 0, subjectY = 0;
  uint8_t keyModifiers = 0;
  int32_t virtualKey = 0;
  uint8_t answer = 0;
  uint8_t kind = 0;
  uint8_t flags = 0;
  int32_t role = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::string name, className, windowTitle, executable;
};

// The whole tag, its 8-byte header included.
inline std::vector<uint8_t> TargetTag(const Target& t) {
  std::vector<uint8_t> out;
  auto byte = [&](uint8_t b) { out.push_back(b); };
  auto int32 = [&](int32_t v) {
    uint32_t u = uint32_t(v);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(u >> shift));
  };
  auto text = [&](const std::string& s) {
    int32(int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  };
  int32(11);
  int32(int32_t(53 + t.name.size() + t.className.size() + t.windowTitle.size() +
                t.executable.size()));
  byte(t.subject);
  int32(t.subjectX);
  int32(t.subjectY);
  byte(t.keyModifiers);
  int32(t.virtualKey);
  byte(t.answer);
  byte(t.kind);
  byte(t.flags);
  int32(t.role);
  int32(t.left);
  int32(t.top);
  int32(t.width);
  int32(t.height);
  text(t.name);
  text(t.className);
  text(t.windowTitle);
  text(t.executable);
  return out;
}

}  // namespace capture::test
