// A growable byte buffer: the PNG encoder collects libpng's output in one.
#pragma once

#include <stdint.h>

class VByteBuffer {
public:
  // data is null when the first block could not be allocated.
  explicit VByteBuffer(uint32_t capacity);
  ~VByteBuffer();

  // Doubles the capacity (or grows to just fit, if that is more) when count
  // does not fit, so a large stream is copied only a few times. False, with
  // the buffer as it was, when the larger block cannot be had.
  bool Append(const void* source, uint32_t count);

  // Room for `total` bytes in all, the bytes held kept: grows as Append
  // does. False, with the buffer as it was, when the block cannot be had.
  bool Reserve(uint32_t total);

  uint32_t capacity;
  uint32_t length;
  uint8_t* data;

private:
  VByteBuffer(const VByteBuffer&) = delete;
  VByteBuffer& operator=(const VByteBuffer&) = delete;
};
