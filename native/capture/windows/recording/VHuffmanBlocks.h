// Deflate blocks of literals alone: each block of up to BLOCK_BYTES input
// bytes gets its own Huffman code, built from its byte counts (RFC 1951,
// dynamic codes with no matches), or goes out stored when that code would
// not make it smaller. What zlib's Z_HUFFMAN_ONLY writes, in one pass over
// the counts and one over the bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace VHuffmanBlocks {

const size_t BLOCK_BYTES = 131072;

// Room that the blocks of n bytes always fit in, the flush included.
size_t Bound(size_t n);

// The blocks of data[0, n) into out, which has Bound(n) bytes of room. The
// last of a stream ends with the final block; any other ends, as after
// zlib's Z_SYNC_FLUSH, with an empty stored block on a byte boundary, so
// that another stream's blocks may follow. Returns the bytes written.
size_t Write(const uint8_t* data, size_t n, bool last, uint8_t* out);

}  // namespace VHuffmanBlocks
