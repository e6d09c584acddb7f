// The PNG streams of image tags, checked byte by byte and decoded with zlib
// alone: the encoder writes one layout only, and anything else in a stream
// is damage that a general decoder would quietly accept.
#include "vcs_reader.h"
#include "vcs_text.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace vcs {

namespace {

const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate emits at most 258 bytes for a length and a distance code of one
// bit each, so no stream inflates to more than 1032 times its size. An IHDR
// that asks for more than that cannot be satisfied and allocates nothing.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

uint32_t GetUint32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

std::string ChunkName(const uint8_t* type) {
  std::string name;
  for (int i = 0; i < 4; i++) {
    uint8_t c = type[i];
    name += (c >= 0x20 && c < 0x7F) ? std::string(1, char(c)) : Format("\\x%02X", c);
  }
  return name;
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = int(a) + int(b) - int(c);
  int pa = p > a ? p - a : a - p;
  int pb = p > b ? p - b : b - p;
  int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the filter of one row of 3-byte pixels into `out`; `prev` is the
// unfiltered row above (zeros for the first row). Each byte was stored as
// the raw byte minus a predictor from a (left), b (above), c (above left):
//   filter   predictor
//   0 None   0
//   1 Sub    a
//   2 Up     b
//   3 Avg    (a + b) / 2, rounded down
//   4 Paeth  whichever of a, b, c is nearest a + b - c (ties: a, then b)
bool Unfilter(uint8_t filter, const uint8_t* in, const uint8_t* prev, uint8_t* out, size_t n) {
  switch (filter) {
    case 0: memcpy(out, in, n); return true;
    case 1:
      for (size_t i = 0; i < n; i++) out[i] = uint8_t(in[i] + (i >= 3 ? out[i - 3] : 0));
      return true;
    case 2:
      for (size_t i = 0; i < n; i++) out[i] = uint8_t(in[i] + prev[i]);
      return true;
    case 3:
      for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(in[i] + ((i >= 3 ? out[i - 3] : 0) + prev[i]) / 2);
      return true;
    case 4:
      for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(in[i] + Paeth(i >= 3 ? out[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0));
      return true;
  }
  return false;
}

struct Span {
  const uint8_t* data;
  size_t size;
};

class Inflater {
public:
  Inflater() { ok = inflateInit(&z) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&z);
  }
  z_stream z{};
  bool ok = false;
};

// One chunk as framed: length, type, body, CRC.
struct Chunk {
  size_t pos = 0;  // of its length field
  uint32_t length = 0;
  const uint8_t* type = nullptr;
  const uint8_t* body = nullptr;
  std::string name;
};

// The check of one stream, a step per rule in the order the bytes come.
// Each step returns false through Fail, which alone writes the error line.
class Decoder {
public:
  Decoder(const uint8_t* png, size_t size, PngInfo* info, std::vector<uint8_t>* rgb,
          std::string* error)
      : png(png), size(size), info(info), rgb(rgb), error(error) {}

  bool Run() {
    *info = PngInfo();
    if (rgb) rgb->clear();
    if (CheckSignature() && ReadChunks() && CheckIdatCanHoldPixels() && InflateRows()) return true;
    if (rgb) rgb->clear();
    return false;
  }

private:
  bool Fail(std::string text) {
    *error = std::move(text);
    return false;
  }

  bool CheckSignature() {
    if (size < 8 || memcmp(png, PNG_SIGNATURE, 8) != 0) return Fail("no PNG signature");
    return true;
  }

  bool ReadChunks() {
    size_t pos = 8;
    while (!ended) {
      Chunk chunk;
      if (!FrameChunk(pos, &chunk) || !CheckCrc(chunk) || !TakeChunk(chunk)) return false;
      pos += 12 + size_t(chunk.length);
    }
    if (pos != size) return Fail(Format("%llu bytes after IEND", ULL(size - pos)));
    return true;
  }

  bool FrameChunk(size_t pos, Chunk* chunk) {
    if (pos == size) return Fail("stream ends without IEND");
    if (size - pos < 12)
      return Fail(
          Format("byte %llu: chunk needs 12 bytes, %llu present", ULL(pos), ULL(size - pos)));
    chunk->pos = pos;
    chunk->length = GetUint32(png + pos);
    chunk->type = png + pos + 4;
    chunk->body = chunk->type + 4;
    chunk->name = ChunkName(chunk->type);
    if (chunk->length > size - pos - 12)
      return Fail(Format("byte %llu: chunk %s of %u bytes runs past the end of the stream",
                         ULL(pos), chunk->name.c_str(), chunk->length));
    return true;
  }

  bool CheckCrc(const Chunk& chunk) {
    const uint32_t stored = GetUint32(chunk.body + chunk.length);
    const uint32_t computed =
        uint32_t(crc32(crc32(0, nullptr, 0), chunk.type, uInt(chunk.length + 4)));
    if (stored != computed)
      return Fail(Format("byte %llu: chunk %s has CRC %08X, its bytes give %08X", ULL(chunk.pos),
                         chunk.name.c_str(), stored, computed));
    return true;
  }

  // The encoder's layout: IHDR first and once, then IDAT chunks, then IEND.
  bool TakeChunk(const Chunk& chunk) {
    const bool first = chunk.pos == 8;
    if (first && chunk.name != "IHDR")
      return Fail(Format("first chunk is %s, not IHDR", chunk.name.c_str()));
    if (first) return ReadIhdr(chunk);
    if (chunk.name == "IHDR") return Fail(Format("byte %llu: a second IHDR", ULL(chunk.pos)));
    if (chunk.name == "IDAT") {
      idat.push_back({chunk.body, chunk.length});
      idatBytes += chunk.length;
      return true;
    }
    if (chunk.name == "IEND") return ReadIend(chunk);
    return Fail(Format("byte %llu: chunk %s; only IHDR, IDAT and IEND belong in the stream",
                       ULL(chunk.pos), chunk.name.c_str()));
  }

  // The size is kept even when the format is refused: the reader reports it.
  bool ReadIhdr(const Chunk& chunk) {
    if (chunk.length != 13) return Fail(Format("IHDR of %u bytes, not 13", chunk.length));
    const uint8_t* body = chunk.body;
    info->width = int32_t(GetUint32(body));
    info->height = int32_t(GetUint32(body + 4));
    info->bitDepth = body[8];
    info->colorType = body[9];
    info->interlace = body[12];
    if (info->width <= 0 || info->height <= 0)
      return Fail(Format("IHDR gives a size of %dx%d pixels", info->width, info->height));
    if (body[8] != 8 || body[9] != 2 || body[10] != 0 || body[11] != 0 || body[12] != 0)
      return Fail(
          Format("IHDR says bit depth %u, colour type %u, compression %u, filter %u, "
                 "interlace %u; expected 8, 2, 0, 0, 0",
                 body[8], body[9], body[10], body[11], body[12]));
    return true;
  }

  bool ReadIend(const Chunk& chunk) {
    if (idat.empty()) return Fail("IEND before any IDAT");
    if (chunk.length != 0) return Fail(Format("IEND of %u bytes, not 0", chunk.length));
    ended = true;
    return true;
  }

  uint64_t RowBytes() const { return uint64_t(info->width) * 3 + 1; }
  uint64_t InflatedBytes() const { return uint64_t(info->height) * RowBytes(); }

  bool CheckIdatCanHoldPixels() {
    const uint64_t need = InflatedBytes();
    if (need > idatBytes * MAX_INFLATE_RATIO ||
        need > uint64_t(std::numeric_limits<size_t>::max() / 2))
      return Fail(Format("%llu bytes of IDAT cannot hold the %llu bytes of %dx%d pixels",
                         ULL(idatBytes), ULL(need), info->width, info->height));
    return true;
  }

  // Inflates the IDAT data row by row and unfilters each row as it
  // completes. Without `rgb` only two rows are held.
  bool InflateRows() {
    const uint32_t width = uint32_t(info->width), height = uint32_t(info->height);
    const size_t stride = size_t(width) * 3;
    const size_t rowBytes = stride + 1;
    std::vector<uint8_t> filtered(rowBytes);
    std::vector<uint8_t> rows(rgb ? stride : 2 * stride, 0);
    std::vector<uint8_t> zeros(stride, 0);
    if (rgb) rgb->assign(stride * height, 0);

    Inflater inflater;
    if (!inflater.ok) return Fail("zlib cannot start inflating");
    z_stream& z = inflater.z;
    size_t next = 0;
    uint32_t done = 0;
    size_t inRow = 0;
    uint8_t beyond = 0;
    const uint64_t need = InflatedBytes();
    for (;;) {
      if (z.avail_in == 0 && next < idat.size()) {
        z.next_in = const_cast<Bytef*>(idat[next].data);
        z.avail_in = uInt(idat[next].size);
        next++;
      }
      if (done == height) {
        z.next_out = &beyond;
        z.avail_out = 1;
      } else {
        z.next_out = filtered.data() + inRow;
        z.avail_out = uInt(rowBytes - inRow);
      }
      int result = inflate(&z, Z_NO_FLUSH);
      if (done == height) {
        if (z.avail_out == 0)
          return Fail(Format("zlib stream holds more than the %llu bytes of %ux%u pixels",
                             ULL(need), width, height));
      } else {
        inRow = rowBytes - z.avail_out;
        if (inRow == rowBytes) {
          uint8_t* out =
              rgb ? rgb->data() + size_t(done) * stride : rows.data() + (done % 2) * stride;
          const uint8_t* prev = done == 0 ? zeros.data()
                                : rgb     ? out - stride
                                          : rows.data() + ((done + 1) % 2) * stride;
          if (!Unfilter(filtered[0], filtered.data() + 1, prev, out, stride))
            return Fail(Format("row %u has filter type %u", done, filtered[0]));
          done++;
          inRow = 0;
        }
      }
      if (result == Z_STREAM_END) break;
      if (result == Z_BUF_ERROR && z.avail_in == 0 && next == idat.size())
        return Fail(Format("zlib stream is cut short after %llu of %llu bytes",
                           ULL(uint64_t(done) * rowBytes + inRow), ULL(need)));
      if (result == Z_BUF_ERROR && z.avail_in > 0) return Fail("zlib stream makes no progress");
      if (result != Z_OK && result != Z_BUF_ERROR)
        return Fail(Format("zlib stream is damaged (%s)", z.msg ? z.msg : "no message"));
    }
    if (done < height)
      return Fail(Format("zlib stream ends after %llu of %llu bytes",
                         ULL(uint64_t(done) * rowBytes + inRow), ULL(need)));
    uint64_t left = z.avail_in;
    for (size_t i = next; i < idat.size(); i++) left += idat[i].size;
    if (left > 0)
      return Fail(Format("%llu bytes in IDAT after the end of the zlib stream", ULL(left)));
    return true;
  }

  const uint8_t* png;
  const size_t size;
  PngInfo* info;
  std::vector<uint8_t>* rgb;
  std::string* error;
  std::vector<Span> idat;
  uint64_t idatBytes = 0;
  bool ended = false;
};

}  // namespace

bool DecodePng(const uint8_t* png, size_t size, PngInfo* info, std::vector<uint8_t>* rgb,
               std::string* error) {
  return Decoder(png, size, info, rgb, error).Run();
}

}  // namespace vcs
