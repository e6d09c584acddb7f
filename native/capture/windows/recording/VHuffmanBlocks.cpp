#include "recording/VHuffmanBlocks.h"

#include <string.h>

#include <algorithm>

namespace {

const int LITERALS = 257;  // the bytes and the end of the block
const int END_OF_BLOCK = 256;
const int MAX_BITS = 15;
const int CODE_LENGTH_CODES = 19;
const int MAX_CODE_LENGTH_BITS = 7;
const uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits to the output, the first bit the lowest, as deflate wants them.
class BitWriter {
public:
  explicit BitWriter(uint8_t* out) : start(out), at(out) {}

  void Put(uint32_t value, int count) {
    buffer |= static_cast<uint64_t>(value) << used;
    used += count;
    if (used >= 32) {
      const uint32_t word = static_cast<uint32_t>(buffer);
      at[0] = static_cast<uint8_t>(word);
      at[1] = static_cast<uint8_t>(word >> 8);
      at[2] = static_cast<uint8_t>(word >> 16);
      at[3] = static_cast<uint8_t>(word >> 24);
      at += 4;
      buffer >>= 32;
      used -= 32;
    }
  }

  // Pads with zero bits to the next byte boundary and writes what is held.
  void Align() {
    while (used > 0) {
      *at++ = static_cast<uint8_t>(buffer);
      buffer >>= 8;
      used = used > 8 ? used - 8 : 0;
    }
    buffer = 0;
  }

  // Only on a byte boundary (after Align).
  void Bytes(const uint8_t* data, size_t n) {
    memcpy(at, data, n);
    at += n;
  }

  size_t Written() const { return static_cast<size_t>(at - start); }

private:
  uint8_t* const start;
  uint8_t* at;
  uint64_t buffer = 0;
  int used = 0;
};

// Huffman code lengths of at most maxBits for the counts; a symbol that
// never occurs gets none. Counts that would need longer codes are halved
// (an occurring symbol keeps at least one) until the code fits.
void BuildLengths(const uint32_t* counts, int symbols, int maxBits, uint8_t* lengths) {
  uint32_t freq[LITERALS];
  for (int s = 0; s < symbols; ++s) freq[s] = counts[s];
  for (;;) {
    int order[LITERALS];
    int used = 0;
    for (int s = 0; s < symbols; ++s) {
      lengths[s] = 0;
      if (freq[s] > 0) order[used++] = s;
    }
    if (used == 1) {
      lengths[order[0]] = 1;
      return;
    }
    std::sort(order, order + used,
              [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
    // Two queues: the leaves in order of count, then the inner nodes as
    // they are made, which come in order of count too.
    uint64_t weight[2 * LITERALS];
    int parent[2 * LITERALS];
    for (int i = 0; i < used; ++i) weight[i] = freq[order[i]];
    int leaf = 0, inner = used, made = used;
    auto take = [&]() {
      if (leaf < used && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    while (made < 2 * used - 1) {
      const int a = take();
      const int b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    // Depths from the root (the last node made) down.
    int depth[2 * LITERALS];
    depth[made - 1] = 0;
    int deepest = 0;
    for (int node = made - 2; node >= 0; --node) {
      depth[node] = depth[parent[node]] + 1;
      if (node < used) deepest = std::max(deepest, depth[node]);
    }
    if (deepest <= maxBits) {
      for (int i = 0; i < used; ++i) lengths[order[i]] = static_cast<uint8_t>(depth[i]);
      return;
    }
    for (int s = 0; s < symbols; ++s) {
      if (freq[s] > 0) freq[s] = (freq[s] >> 1) | 1;
    }
  }
}

// The canonical codes of the lengths, bit-reversed for the writer.
void BuildCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
  int perLength[MAX_BITS + 1] = {};
  for (int s = 0; s < symbols; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  uint32_t next[MAX_BITS + 2] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= MAX_BITS; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < symbols; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    uint32_t c = next[len]++;
    uint32_t reversed = 0;
    for (int i = 0; i < len; ++i) {
      reversed = (reversed << 1) | (c & 1);
      c >>= 1;
    }
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

// The code lengths of the literals and of the one unused distance code, as
// the code-length alphabet writes them: runs of zeros as 17 and 18, repeats
// of a length as 16.
struct LengthRun {
  uint8_t symbol;
  uint8_t extra;  // the value of the extra bits
};

int RunLengthCode(const uint8_t* lengths, int count, LengthRun* runs) {
  int n = 0;
  for (int i = 0; i < count;) {
    const uint8_t len = lengths[i];
    int run = 1;
    while (i + run < count && lengths[i + run] == len) ++run;
    if (len == 0 && run >= 3) {
      const int take = std::min(run, 138);
      runs[n++] = take <= 10 ? LengthRun{17, static_cast<uint8_t>(take - 3)}
                             : LengthRun{18, static_cast<uint8_t>(take - 11)};
      i += take;
    } else if (len != 0 && run >= 4) {
      runs[n++] = LengthRun{len, 0};
      const int take = std::min(run - 1, 6);
      runs[n++] = LengthRun{16, static_cast<uint8_t>(take - 3)};
      i += 1 + take;
    } else {
      runs[n++] = LengthRun{len, 0};
      i += 1;
    }
  }
  return n;
}

const int EXTRA_BITS[CODE_LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

void WriteStored(BitWriter& bits, const uint8_t* data, size_t n, bool final) {
  do {
    const size_t take = std::min<size_t>(n, 65535);
    n -= take;
    bits.Put(final && n == 0 ? 1 : 0, 1);
    bits.Put(0, 2);
    bits.Align();
    const uint8_t header[4] = {static_cast<uint8_t>(take), static_cast<uint8_t>(take >> 8),
                               static_cast<uint8_t>(~take), static_cast<uint8_t>(~take >> 8)};
    bits.Bytes(header, 4);
    bits.Bytes(data, take);
    data += take;
  } while (n > 0);
}

void WriteBlock(BitWriter& bits, const uint8_t* data, size_t n, bool final) {
  uint32_t counts[LITERALS] = {};
  // Four tables so that repeated bytes do not wait on one counter.
  uint32_t partial[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++partial[0][data[i]];
    ++partial[1][data[i + 1]];
    ++partial[2][data[i + 2]];
    ++partial[3][data[i + 3]];
  }
  for (; i < n; ++i) ++partial[0][data[i]];
  for (int s = 0; s < 256; ++s) {
    counts[s] = partial[0][s] + partial[1][s] + partial[2][s] + partial[3][s];
  }
  counts[END_OF_BLOCK] = 1;

  uint8_t lengths[LITERALS + 1];
  BuildLengths(counts, LITERALS, MAX_BITS, lengths);
  lengths[LITERALS] = 0;  // one distance code, of no bits: there are no matches
  LengthRun runs[LITERALS + 1];
  const int runCount = RunLengthCode(lengths, LITERALS + 1, runs);
  uint32_t lengthCounts[CODE_LENGTH_CODES] = {};
  for (int r = 0; r < runCount; ++r) ++lengthCounts[runs[r].symbol];
  // zlib refuses a code-length code of one symbol: a second, unused one
  // makes it whole.
  int lengthSymbols = 0;
  for (uint32_t c : lengthCounts) lengthSymbols += c > 0;
  if (lengthSymbols == 1) ++lengthCounts[lengthCounts[0] ? 1 : 0];
  uint8_t lengthLengths[CODE_LENGTH_CODES];
  BuildLengths(lengthCounts, CODE_LENGTH_CODES, MAX_CODE_LENGTH_BITS, lengthLengths);
  uint16_t lengthCodes[CODE_LENGTH_CODES] = {};
  BuildCodes(lengthLengths, CODE_LENGTH_CODES, lengthCodes);
  int sent = CODE_LENGTH_CODES;
  while (sent > 4 && lengthLengths[CODE_LENGTH_ORDER[sent - 1]] == 0) --sent;

  uint64_t cost = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(sent);
  for (int r = 0; r < runCount; ++r) {
    cost += lengthLengths[runs[r].symbol] + EXTRA_BITS[runs[r].symbol];
  }
  for (int s = 0; s < LITERALS; ++s) cost += static_cast<uint64_t>(counts[s]) * lengths[s];
  // Stored costs its bytes, a header of five per 64 KiB and the alignment.
  if (cost >= 8 * (n + 5 * (n / 65535 + 1))) {
    WriteStored(bits, data, n, final);
    return;
  }

  uint16_t codes[LITERALS] = {};
  BuildCodes(lengths, LITERALS, codes);
  bits.Put(final ? 1 : 0, 1);
  bits.Put(2, 2);  // dynamic codes
  bits.Put(LITERALS - 257, 5);
  bits.Put(0, 5);  // one distance code
  bits.Put(static_cast<uint32_t>(sent - 4), 4);
  for (int k = 0; k < sent; ++k) bits.Put(lengthLengths[CODE_LENGTH_ORDER[k]], 3);
  for (int r = 0; r < runCount; ++r) {
    const int symbol = runs[r].symbol;
    bits.Put(lengthCodes[symbol], lengthLengths[symbol]);
    if (EXTRA_BITS[symbol]) bits.Put(runs[r].extra, EXTRA_BITS[symbol]);
  }
  // Two bytes a step: two codes of at most 15 bits fit one Put.
  i = 0;
  for (; i + 2 <= n; i += 2) {
    const uint8_t a = data[i], b = data[i + 1];
    bits.Put(codes[a] | static_cast<uint32_t>(codes[b]) << lengths[a], lengths[a] + lengths[b]);
  }
  if (i < n) bits.Put(codes[data[i]], lengths[data[i]]);
  bits.Put(codes[END_OF_BLOCK], lengths[END_OF_BLOCK]);
}

}  // namespace

namespace VHuffmanBlocks {

// A block goes out stored unless its code makes it smaller: at most the
// bytes, five for each stored piece of 64 KiB, one of alignment, and the
// flush's empty block.
size_t Bound(size_t n) { return n + 5 * (n / 65535 + 2 * (n / BLOCK_BYTES + 1)) + 16; }

size_t Write(const uint8_t* data, size_t n, bool last, uint8_t* out) {
  BitWriter bits(out);
  size_t at = 0;
  do {
    const size_t take = std::min(n - at, BLOCK_BYTES);
    WriteBlock(bits, data + at, take, last && at + take == n);
    at += take;
  } while (at < n);
  if (!last) {
    // An empty stored block ends the strip on a byte boundary.
    bits.Put(0, 3);
    bits.Align();
    const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
    bits.Bytes(empty, 4);
  } else {
    bits.Align();
  }
  return bits.Written();
}

}  // namespace VHuffmanBlocks
