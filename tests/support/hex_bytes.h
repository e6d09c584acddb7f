// Byte fixtures written the way the format's worked examples are: hex pairs.
#pragma once

#include <ctype.h>
#include <stdint.h>

#include <vector>

namespace capture::test {

// "00 00 00 07, FF" -> bytes; anything but hex digits separates.
inline std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (const char* p = text; *p; p++) {
    int v = isdigit(*p) ? *p - '0' : isxdigit(*p) ? (tolower(*p) - 'a' + 10) : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(uint8_t(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

}  // namespace capture::test
