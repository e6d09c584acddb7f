#include "recording/VByteBuffer.h"

#include <string.h>

#include "platform/win32.h"

VByteBuffer::VByteBuffer(uint32_t capacity) : capacity(0), length(0), data(nullptr) {
  data = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, capacity));
  // After a failed allocation the capacity stays 0, so the next non-empty Append tries for a block
  // again.
  if (data) this->capacity = capacity;
}

VByteBuffer::~VByteBuffer() {
  if (data) HeapFree(GetProcessHeap(), 0, data);
}

bool VByteBuffer::Append(const void* source, uint32_t count) {
  // 64-bit sums: a 32-bit length + count could wrap and pass the test.
  const uint64_t needed = static_cast<uint64_t>(length) + count;
  if (needed > UINT32_MAX || !Reserve(static_cast<uint32_t>(needed))) return false;
  if (count) memcpy(data + length, source, count);
  length += count;
  return true;
}

bool VByteBuffer::Reserve(uint32_t total) {
  const uint64_t needed = total;
  if (needed > capacity) {
    uint64_t newCapacity = static_cast<uint64_t>(capacity) * 2;
    if (newCapacity < needed) newCapacity = needed;
    if (newCapacity > UINT32_MAX) newCapacity = UINT32_MAX;
    uint8_t* block =
        static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(newCapacity)));
    if (!block) return false;
    if (length) memcpy(block, data, length);
    if (data) HeapFree(GetProcessHeap(), 0, data);
    data = block;
    capacity = static_cast<uint32_t>(newCapacity);
  }
  return true;
}
