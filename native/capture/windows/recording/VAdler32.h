// Adler-32 of the PNG encoder's filtered rows, the checksum that ends a
// zlib stream: kernels for the instruction sets the processor has, each
// giving zlib's adler32 value.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The checksum `adler` continued over `length` bytes, the fastest kernel this
// processor runs. The same value as zlib's adler32(adler, data, length) for
// every start value and length, null data included (the start value 1).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length);

// zlib's loop, a byte at a time: the reference for the others.
uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t length);

// Every checksum kernel compiled in and usable on this processor, the plain
// one first and the one Adler32 uses last.
struct VAdlerKernel {
  const char* name;
  uint32_t (*adler32)(uint32_t adler, const uint8_t* data, size_t length);
  size_t block;  // bytes between two reductions of the sums
};
int Adler32Kernels(const VAdlerKernel** kernels);
