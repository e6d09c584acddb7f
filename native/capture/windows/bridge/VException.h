// The error the capturers throw when a write or a screen operation fails;
// the public capture operation that catches it logs the text and goes on.
#pragma once

#include <stdarg.h>

#include "bridge/VPrintfFormat.h"
// Windows names GetMessage as a macro: every user must see the same name.
#include "platform/win32.h"

class VException {
public:
  // Capacity of the message, terminator included.
  static const int MESSAGE_SIZE = 1024;

  explicit VException(const char* format, ...) VPRINTF_FORMAT(2, 3);
  // Throwing may copy; each copy owns its own text.
  VException(const VException& other);
  virtual ~VException();

  const char* GetMessage() const;

private:
  VException& operator=(const VException&) = delete;

  char* message;
};
