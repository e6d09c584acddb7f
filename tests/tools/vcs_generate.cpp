// vcs-generate: a valid recording of a busy screen, as large as asked, made
// quickly, for measuring the inspector on long recordings. Every picture is
// noise: screenshots of the whole rectangle now and then, frames of a
// quarter of it in between, each with a pointer move, and a press, release
// and text entry every ten frames.
//   vcs-generate OUT WIDTH HEIGHT MEGABYTES
//                [png|rgb|mixed|screenshots|busy-screenshots [few-steps]]
// screenshots: every picture a whole-screen PNG of a desktop (flat windows,
// one busy panel), compressed as the engine compresses, as a session of
// screenshots only makes. busy-screenshots: every picture a whole-screen
// PNG of noise, as large as its pixels: a recording whose every step is
// as costly as can be, in as few steps as its size allows.
// With few-steps only every tenth frame has its pointer move and press: a
// file as large with a tenth of the steps to paint.
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Writer {
  FILE* out;
  uint64_t written = 0;
  bool ok = true;

  void Bytes(const void* data, size_t size) {
    ok = ok && fwrite(data, 1, size, out) == size;
    written += size;
  }
  void Int(int32_t v) {
    uint32_t u = uint32_t(v);
    uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    Bytes(b, 4);
  }
  void Byte(uint8_t b) { Bytes(&b, 1); }
  void Tag(int32_t type, int32_t length) {
    Int(type);
    Int(length);
  }
};

// Noise that does not compress, quickly.
void Noise(std::vector<uint8_t>& pixels, uint64_t& state) {
  size_t i = 0;
  for (; i + 8 <= pixels.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    memcpy(&pixels[i], &state, 8);
  }
  for (; i < pixels.size(); i++) pixels[i] = uint8_t(state >> (i % 8));
}

// A desktop: a flat background, a few windows that move with k, and a
// panel of noise where something busy plays.
void Desktop(std::vector<uint8_t>& rgb, int32_t w, int32_t h, int64_t k, uint64_t& state) {
  auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int32_t y = std::max(0, y0); y < std::min(h, y1); y++)
      for (int32_t x = std::max(0, x0); x < std::min(w, x1); x++) {
        uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
  };
  fill(0, 0, w, h, 40, 90, 140);
  for (int i = 0; i < 4; i++) {
    int32_t x = int32_t((k * 17 + i * 300) % (w - 200)),
            y = int32_t((k * 11 + i * 170) % (h - 150));
    fill(x, y, x + w / 3, y + h / 3, 235, 235, 230);
    fill(x, y, x + w / 3, y + 24, uint8_t(60 + i * 40), 60, 160);
  }
  std::vector<uint8_t> panel(size_t(w / 6) * 3);
  for (int32_t y = h / 2; y < h / 2 + h / 6; y++) {
    Noise(panel, state);
    memcpy(&rgb[(size_t(y) * w + w / 2) * 3], panel.data(), panel.size());
  }
}

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Stored, unfiltered: as valid as any PNG and as fast as copying.
bool EncodePng(int32_t w, int32_t h, const std::vector<uint8_t>& rgb, bool stored,
               std::vector<uint8_t>* out) {
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, Append, nullptr);
  if (stored) {
    png_set_compression_level(png, 0);
    png_set_filter(png, 0, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < h; y++)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * w * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7 || (argc == 7 && strcmp(argv[6], "few-steps") != 0)) {
    fprintf(stderr, "usage: vcs-generate OUT WIDTH HEIGHT MEGABYTES [FORMAT [few-steps]]\n");
    return 2;
  }
  const int32_t width = atoi(argv[2]), height = atoi(argv[3]);
  const uint64_t target = uint64_t(strtoull(argv[4], nullptr, 10)) << 20;
  const std::string format = argc >= 6 ? argv[5] : "mixed";
  const bool fewSteps = argc == 7;
  const bool screenshots = format == "screenshots";
  const bool busyScreenshots = format == "busy-screenshots";
  if (width < 400 || height < 300 ||
      (format != "png" && format != "rgb" && format != "mixed" && !screenshots &&
       !busyScreenshots)) {
    fprintf(stderr, "vcs-generate: bad size or format\n");
    return 2;
  }
  Writer w{fopen(argv[1], "wb")};
  if (!w.out) {
    perror(argv[1]);
    return 2;
  }
  static char buffer[1 << 20];
  setvbuf(w.out, buffer, _IOFBF, sizeof buffer);
  w.Bytes("VCS\x01", 4);
  w.Int(0);
  w.Int(0);
  w.Int(width);
  w.Int(height);
  // The pointer: a 32x32 cursor, opaque in its top-left quarter.
  w.Tag(4, 20 + 32 * 32 * 4);
  w.Int(1);
  w.Int(0);
  w.Int(0);
  w.Int(32);
  w.Int(32);
  for (int i = 0; i < 32 * 32; i++) {
    uint8_t argb[4] = {uint8_t((i % 32 < 16 && i / 32 < 16) ? 255 : 0), 255, 255, 255};
    w.Bytes(argb, 4);
  }
  w.Tag(7, 12);
  w.Int(1);
  w.Int(width / 2);
  w.Int(height / 2);

  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<uint8_t> pixels, png;
  int32_t id = 0;
  for (int64_t k = 0; w.ok && w.written < target; k++) {
    const bool screenshot = screenshots || busyScreenshots || k % 25 == 0;
    const int32_t iw = screenshot ? width : width / 2, ih = screenshot ? height : height / 2;
    const int32_t x = screenshot ? 0 : int32_t(k * 37 % (width - iw + 1));
    const int32_t y = screenshot ? 0 : int32_t(k * 23 % (height - ih + 1));
    pixels.resize(size_t(iw) * ih * 3);
    if (screenshots)
      Desktop(pixels, iw, ih, k, state);
    else
      Noise(pixels, state);
    id++;
    const bool asPng =
        format == "png" || screenshots || busyScreenshots || (format == "mixed" && k % 2 == 0);
    if (asPng) {
      if (!EncodePng(iw, ih, pixels, !screenshots, &png)) {
        fprintf(stderr, "vcs-generate: cannot encode\n");
        return 1;
      }
      w.Tag(2, int32_t(4 + png.size()));
      w.Int(id);
      w.Bytes(png.data(), png.size());
    } else {
      w.Tag(1, int32_t(12 + pixels.size()));
      w.Int(id);
      w.Int(iw);
      w.Int(ih);
      w.Bytes(pixels.data(), pixels.size());
    }
    if (screenshot) {
      w.Tag(3, 4);
      w.Int(id);
    } else {
      w.Tag(10, 13);
      w.Int(x);
      w.Int(y);
      w.Int(id);
      w.Byte(4);  // a frame for a pointer move
    }
    if (fewSteps && k % 10 != 5) continue;
    const int32_t px = int32_t(k * 53 % width), py = int32_t(k * 29 % height);
    w.Tag(7, 12);
    w.Int(1);
    w.Int(px);
    w.Int(py);
    if (k % 10 == 5) {
      w.Tag(6, 15);
      w.Int(1);
      w.Int(px);
      w.Int(py);
      w.Byte(1);
      w.Byte(0);
      w.Byte(0);
      w.Tag(5, 12);
      w.Int(1);
      w.Int(px);
      w.Int(py);
      w.Tag(9, 8);  // its length says 8; it carries 16
      w.Int(px / 2);
      w.Int(py / 2);
      w.Int(40);
      w.Int(12);
    }
  }
  w.Tag(0, 0);
  if (fclose(w.out) != 0 || !w.ok) {
    fprintf(stderr, "vcs-generate: cannot write %s\n", argv[1]);
    return 1;
  }
  printf("%s: %llu bytes, %d images\n", argv[1], static_cast<unsigned long long>(w.written), id);
  return 0;
}
