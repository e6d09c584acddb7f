/*
 * Holds a formatted error text in a heap buffer of its own, allocated so that a failure gives null
 * instead of throwing bad_alloc.
 */
#include "bridge/VException.h"

#include <stdio.h>
#include <string.h>

#include <new>

VException::VException(const char* format, ...) : message(new (std::nothrow) char[MESSAGE_SIZE]) {
  if (!message) return;
  va_list args;
  va_start(args, format);
  vsnprintf(message, MESSAGE_SIZE, format, args);
  va_end(args);
  message[MESSAGE_SIZE - 1] = '\0';
}

VException::VException(const VException& other) : message(new (std::nothrow) char[MESSAGE_SIZE]) {
  // GetMessage also covers a source without a buffer: the copy then holds the fallback text.
  if (message) memcpy(message, other.GetMessage(), strlen(other.GetMessage()) + 1);
}

VException::~VException() { delete[] message; }

const char* VException::GetMessage() const {
  // Out of memory at the throw: the catcher still gets a text.
  return message ? message : "out of memory";
}
