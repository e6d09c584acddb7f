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

// Inflates the IDAT data row by row and unfilters each row as it completes.
// Without `rgb` only two rows are held.
bool InflateRows(const std::vector<Span>& idat, uint32_t width, uint32_t height,
                 std::vector<uint8_t>* rgb, std::string* error) {
  const size_t stride = size_t(width) * 3;
  const size_t rowBytes = stride + 1;
  std::vector<uint8_t> filtered(rowBytes);
  std::vector<uint8_t> rows(rgb ? stride : 2 * stride, 0);
  std::vector<uint8_t> zeros(stride, 0);
  if (rgb) rgb->assign(stride * height, 0);

  Inflater inflater;
  if (!inflater.ok) {
    *error = "zlib cannot start inflating";
    return false;
  }
  z_stream& z = inflater.z;
  size_t next = 0;
  uint32_t done = 0;
  size_t inRow = 0;
  uint8_t beyond = 0;
  const uint64_t need = uint64_t(height) * rowBytes;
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
      if (z.avail_out == 0) {
        *error = Format("zlib stream holds more than the %llu bytes of %ux%u pixels", ULL(need),
                        width, height);
        return false;
      }
    } else {
      inRow = rowBytes - z.avail_out;
      if (inRow == rowBytes) {
        uint8_t* out =
            rgb ? rgb->data() + size_t(done) * stride : rows.data() + (done % 2) * stride;
        const uint8_t* prev = done == 0 ? zeros.data()
                              : rgb     ? out - stride
                                        : rows.data() + ((done + 1) % 2) * stride;
        if (!Unfilter(filtered[0], filtered.data() + 1, prev, out, stride)) {
          *error = Format("row %u has filter type %u", done, filtered[0]);
          return false;
        }
        done++;
        inRow = 0;
      }
    }
    if (result == Z_STREAM_END) break;
    if (result == Z_BUF_ERROR && z.avail_in == 0 && next == idat.size()) {
      *error = Format("zlib stream is cut short after %llu of %llu bytes",
                      ULL(uint64_t(done) * rowBytes + inRow), ULL(need));
      return false;
    }
    if (result == Z_BUF_ERROR && z.avail_in > 0) {
      *error = "zlib stream makes no progress";
      return false;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      *error = Format("zlib stream is damaged (%s)", z.msg ? z.msg : "no message");
      return false;
    }
  }
  if (done < height) {
    *error = Format("zlib stream ends after %llu of %llu bytes",
                    ULL(uint64_t(done) * rowBytes + inRow), ULL(need));
    return false;
  }
  uint64_t left = z.avail_in;
  for (size_t i = next; i < idat.size(); i++) left += idat[i].size;
  if (left > 0) {
    *error = Format("%llu bytes in IDAT after the end of the zlib stream", ULL(left));
    return false;
  }
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* png, size_t size, PngInfo* info, std::vector<uint8_t>* rgb,
               std::string* error) {
  *info = PngInfo();
  if (rgb) rgb->clear();
  if (size < 8 || memcmp(png, PNG_SIGNATURE, 8) != 0) {
    *error = "no PNG signature";
    return false;
  }
  std::vector<Span> idat;
  uint64_t idatBytes = 0;
  bool ended = false;
  size_t pos = 8;
  while (!ended) {
    if (pos == size) {
      *error = "stream ends without IEND";
      return false;
    }
    if (size - pos < 12) {
      *error = Format("byte %llu: chunk needs 12 bytes, %llu present", ULL(pos), ULL(size - pos));
      return false;
    }
    const uint32_t length = GetUint32(png + pos);
    const uint8_t* type = png + pos + 4;
    const std::string name = ChunkName(type);
    if (length > size - pos - 12) {
      *error = Format("byte %llu: chunk %s of %u bytes runs past the end of the stream", ULL(pos),
                      name.c_str(), length);
      return false;
    }
    const uint8_t* body = type + 4;
    const uint32_t stored = GetUint32(body + length);
    const uint32_t computed = uint32_t(crc32(crc32(0, nullptr, 0), type, uInt(length + 4)));
    if (stored != computed) {
      *error = Format("byte %llu: chunk %s has CRC %08X, its bytes give %08X", ULL(pos),
                      name.c_str(), stored, computed);
      return false;
    }
    const bool first = pos == 8;
    if (first != (name == "IHDR")) {
      *error = first ? Format("first chunk is %s, not IHDR", name.c_str())
                     : Format("byte %llu: a second IHDR", ULL(pos));
      return false;
    }
    if (first) {
      if (length != 13) {
        *error = Format("IHDR of %u bytes, not 13", length);
        return false;
      }
      info->width = int32_t(GetUint32(body));
      info->height = int32_t(GetUint32(body + 4));
      info->bitDepth = body[8];
      info->colorType = body[9];
      info->interlace = body[12];
      if (info->width <= 0 || info->height <= 0) {
        *error = Format("IHDR gives a size of %dx%d pixels", info->width, info->height);
        return false;
      }
      if (body[8] != 8 || body[9] != 2 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
        *error = Format(
            "IHDR says bit depth %u, colour type %u, compression %u, filter %u, "
            "interlace %u; expected 8, 2, 0, 0, 0",
            body[8], body[9], body[10], body[11], body[12]);
        return false;
      }
    } else if (name == "IDAT") {
      idat.push_back({body, length});
      idatBytes += length;
    } else if (name == "IEND") {
      if (idat.empty()) {
        *error = "IEND before any IDAT";
        return false;
      }
      if (length != 0) {
        *error = Format("IEND of %u bytes, not 0", length);
        return false;
      }
      ended = true;
    } else {
      *error = Format("byte %llu: chunk %s; only IHDR, IDAT and IEND belong in the stream",
                      ULL(pos), name.c_str());
      return false;
    }
    pos += 12 + size_t(length);
  }
  if (pos != size) {
    *error = Format("%llu bytes after IEND", ULL(size - pos));
    return false;
  }
  const uint64_t need = uint64_t(info->height) * (uint64_t(info->width) * 3 + 1);
  if (need > idatBytes * MAX_INFLATE_RATIO ||
      need > uint64_t(std::numeric_limits<size_t>::max() / 2)) {
    *error = Format("%llu bytes of IDAT cannot hold the %llu bytes of %dx%d pixels", ULL(idatBytes),
                    ULL(need), info->width, info->height);
    return false;
  }
  if (!InflateRows(idat, uint32_t(info->width), uint32_t(info->height), rgb, error)) {
    if (rgb) rgb->clear();
    return false;
  }
  return true;
}

}  // namespace vcs
