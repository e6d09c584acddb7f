// A growable byte buffer: the PNG encoder collects libpng's output in one.
#pragma once

#include <stdint.h>

class VByteBuffer {
 public:
  // data is null when the first block could not be allocated.
  VByteBuffer(uint32_t capacity, uint32_t growth);
  ~VByteBuffer();

  // Grows by at least `growth` bytes when count does not fit. False, with
  // the buffer as it was, when the larger block cannot be had.
  bool Append(const void* source, uint32_t count);

  uint32_t capacity;
  uint32_t length;
  uint32_t growth;
  uint8_t* data;

 private:
  VByteBuffer(const VByteBuffer&) = delete;
  VByteBuffer& operator=(const VByteBuffer&) = delete;
};
