// Test helpers: little-endian words for files built in tests, the pixels of
// a slot as red, green, blue bytes (top row first), and PPM files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/decode_frame.h"
#include "core/run_rows.h"
#include "core/slot.h"

// Little-endian words appended to a file being built.
inline void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

inline bool read_ppm(const std::string &path, RgbImage *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string magic;
  int maxval = 0;
  f >> magic >> out->width >> out->height >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255) return false;
  out->rgb.resize(size_t(out->width) * out->height * 3);
  f.read(reinterpret_cast<char *>(out->rgb.data()), std::streamsize(out->rgb.size()));
  return bool(f);
}

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Packed bits of image row y (top row first) of a slot of any form.
inline std::vector<uint8_t> slot_row_bytes(const ImageSlot *s, int y) {
  std::vector<uint8_t> row(size_t(s->bytes_per_line) + 8, 0);
  if (s->is_runs) {
    const uint8_t *area = reinterpret_cast<const uint8_t *>(s->dib) + RUN_AREA_OFFSET;
    const int32_t *rec = reinterpret_cast<const int32_t *>(area + s->run_offsets[y]);
    runs_to_bits(s->width, rec + 1, row.data());
  } else {
    const uint8_t *rows = reinterpret_cast<const uint8_t *>(s->dib) + IMG_HEADER_BYTES +
                          dib_palette_bytes(s->dib->bits);
    std::memcpy(row.data(), rows + int64_t(s->height - 1 - y) * s->bytes_per_line,
                size_t(s->bytes_per_line));
  }
  return row;
}

inline RgbImage slot_rgb(int handle) {
  RgbImage img;
  const ImageSlot *s = slot_get(handle);
  if (!s || !s->dib) return img;
  const BitmapHeaderBlock *h = s->dib;
  img.width = s->width;
  img.height = s->height;
  img.rgb.resize(size_t(img.width) * img.height * 3);
  for (int y = 0; y < img.height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    if (h->bits == 32) cmyk_to_rgb_row(row.data(), row.data(), img.width * 4, h->compression);
    for (int x = 0; x < img.width; ++x) {
      uint8_t *o = &img.rgb[(size_t(y) * img.width + x) * 3];
      int index = -1;
      switch (h->bits) {
        case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: index = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4; break;
        case 8: index = row[x]; break;
        case 16: index = row[2 * x + 1]; break;
        default: o[0] = row[3 * x + 2], o[1] = row[3 * x + 1], o[2] = row[3 * x];
      }
      if (index >= 0) {
        const PaletteEntry &p = h->palette[index];
        o[0] = p.red, o[1] = p.green, o[2] = p.blue;
      }
    }
  }
  return img;
}

// First differing pixel as text, or empty when equal under the channel masks.
inline std::string first_difference(const RgbImage &a, const RgbImage &b,
                                    const uint8_t mask[3] = nullptr) {
  std::ostringstream why;
  if (a.width != b.width || a.height != b.height) {
    why << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    return why.str();
  }
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t m = mask ? mask[c] : 0xFF;
        if ((a.at(x, y)[c] & m) != (b.at(x, y)[c] & m)) {
          why << "pixel " << x << "," << y << " channel " << c << ": " << int(a.at(x, y)[c])
              << " vs " << int(b.at(x, y)[c]);
          return why.str();
        }
      }
  return "";
}
