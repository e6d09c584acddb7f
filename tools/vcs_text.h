// printf-style formatting into a std::string, for the reader's lines.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <string>

namespace vcs {

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace vcs
