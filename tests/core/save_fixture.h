// Small images in slots for the save tests, a pixel reader for packed
// bitmaps and a PNM reader for the output of the netpbm tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

namespace save_fixture {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

inline std::ostream &operator<<(std::ostream &os, const Rgb &c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A deterministic sample of depth `bits` at (x, y), y = 0 the top row.
inline uint32_t sample(int bits, int x, int y) {
  switch (bits) {
    case 1: return ((x * 7 + y * 3) % 5) < 2 ? 0 : 1;
    case 4: return uint32_t(x * 7 + y * 3) & 15;
    case 8: return uint32_t(x * 11 + y * 29) & 255;
    case 16: return uint32_t(x * 1031 + y * 77 + 5) & 0xFFFF;
    default:
      return (uint32_t(x * 5 + y) & 255) | ((uint32_t(x * 3 + 2 * y) & 255) << 8) |
             ((uint32_t(x ^ (y * 9)) & 255) << 16) | (uint32_t(x + y) & 255) << 24;
  }
}

inline void put_sample(BitmapHeaderBlock *dib, int x, int y, uint32_t v) {
  int bits = dib->bits;
  uint8_t *row = dib_pixels(dib) + int64_t(dib->height - 1 - y) * dib_bytes_per_line(dib->width, bits);
  switch (bits) {
    case 1:
      if (v) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      else row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
      break;
    case 4:
      row[x / 2] = (x & 1) ? uint8_t((row[x / 2] & 0xF0) | v) : uint8_t((row[x / 2] & 0x0F) | (v << 4));
      break;
    case 8: row[x] = uint8_t(v); break;
    case 16: row[2 * x] = uint8_t(v); row[2 * x + 1] = uint8_t(v >> 8); break;
    default:
      for (int k = 0; k < bits / 8; ++k) row[x * (bits / 8) + k] = uint8_t(v >> (8 * k));
  }
}

// Palette kinds: colour entries, or a grey ramp.
inline void fill_palette(BitmapHeaderBlock *dib, bool grey) {
  int n = dib->bits == 16 ? 256 : (dib->bits <= 8 ? 1 << dib->bits : 0);
  for (int i = 0; i < n; ++i) {
    PaletteEntry &e = dib->palette[i];
    if (dib->bits == 1) {
      e.blue = e.green = e.red = i ? 255 : 0;
    } else if (grey || dib->bits == 16) {
      e.blue = e.green = e.red = uint8_t(i * 255 / (n - 1));
    } else {
      e.blue = uint8_t(i * 37 + 11);
      e.green = uint8_t(i * 91 + 3);
      e.red = uint8_t(255 - i * 13);
    }
    e.zero = 0;
  }
}

// A packed slot of the given size and depth filled with sample().
inline int make_slot(int width, int height, int bits, uint32_t compression = 0, bool grey = false,
                     int x_dpi = 0, int y_dpi = 0) {
  size_t bytes = size_t(IMG_HEADER_BYTES) + size_t(dib_palette_bytes(bits)) +
                 size_t(dib_bytes_per_line(width, bits)) * size_t(height);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES;
  dib->width = width;
  dib->height = height;
  dib->planes = 1;
  dib->bits = int16_t(bits);
  dib->compression = compression;
  dib->image_size = uint32_t(dib_bytes_per_line(width, bits) * height);
  dib->x_resolution = x_dpi;
  dib->y_resolution = y_dpi;
  fill_palette(dib, grey);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put_sample(dib, x, y, sample(bits, x, y));
  int handle = IMG_create_handle_keep(dib);
  EXPECT_GE(handle, 0);
  return handle;
}

// Colour of pixel (x, y) of a packed bitmap as a viewer shows it.
inline Rgb pixel_rgb(const BitmapHeaderBlock *dib, const uint8_t *pixels, int x, int y,
                     bool bottom_up = true) {
  int bits = dib->bits;
  int h = dib->height < 0 ? -dib->height : dib->height;
  int stored = bottom_up ? h - 1 - y : y;
  const uint8_t *row = pixels + int64_t(stored) * dib_bytes_per_line(dib->width, bits);
  auto from_palette = [&](int i) {
    const PaletteEntry &e = dib->palette[i];
    return Rgb{e.red, e.green, e.blue};
  };
  switch (bits) {
    case 1: return from_palette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return from_palette((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4);
    case 8: return from_palette(row[x]);
    case 16: return Rgb{row[2 * x + 1], row[2 * x + 1], row[2 * x + 1]};
    default: {
      const uint8_t *p = row + x * (bits / 8);
      return Rgb{p[2], p[1], p[0]};
    }
  }
}

inline BitmapHeaderBlock *slot_dib(int handle) { return slot_get(handle)->dib; }

// An image read back by a netpbm tool.
struct Pnm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
  std::string errors;        // what the tool printed on stderr
  Rgb at(int x, int y) const {
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
};

inline bool have_tool(const char *name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline void write_file(const std::string &path, const std::string &data) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// What a shell command writes to its output, into *data, and its status:
// false when it could not be started.
inline bool command_output(const std::string &cmd, std::string *data, int *status) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) data->append(buf, n);
  *status = pclose(p);
  return true;
}

// The size and pixels of an 8-bit P6 image held in `data`.
inline bool parse_p6(const std::string &data, int *width, int *height, std::vector<uint8_t> *rgb) {
  if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return false;
  size_t pos = 2;
  int fields[3] = {};
  for (int &field : fields) {
    while (pos < data.size() && (isspace(uint8_t(data[pos])) || data[pos] == '#')) {
      if (data[pos] == '#') while (pos < data.size() && data[pos] != '\n') ++pos;
      else ++pos;
    }
    field = std::atoi(data.c_str() + pos);
    while (pos < data.size() && isdigit(uint8_t(data[pos]))) ++pos;
  }
  ++pos;
  *width = fields[0];
  *height = fields[1];
  size_t need = size_t(*width) * *height * 3;
  if (fields[2] != 255 || data.size() < pos + need) return false;
  rgb->assign(data.begin() + long(pos), data.begin() + long(pos + need));
  return true;
}

// Runs `tool file | pamdepth 255 | ppmtoppm` and parses the P6 result.
inline bool read_with_tool(const char *tool, const std::string &file, Pnm *out) {
  std::string err = file + ".err";
  std::string cmd = std::string("LC_ALL=C ") + tool + " '" + file + "' 2>'" + err + "' | pamdepth -quiet 255 2>>'" + err + "' | ppmtoppm 2>>'" + err + "'";
  std::string data;
  int status = 0;
  if (!command_output(cmd, &data, &status)) return false;
  out->errors = read_file(err);
  std::remove(err.c_str());
  return status == 0 && parse_p6(data, &out->width, &out->height, &out->rgb);
}

// A fresh folder under the build tree for files a test writes.
inline std::string temp_folder(const char *name) {
  // ctest runs every test in its own process, in parallel: each process
  // gets its own folder so one test never removes another's files.
  std::string folder = std::string(KORV_BINARY_DIR) + "/save_tests/" + name + "." +
                       std::to_string(static_cast<long>(getpid()));
  std::string cmd = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return folder;
}

// The slot saved in `code` to memory: the bytes, or the error.
struct Saved {
  std::vector<uint8_t> bytes;
  int error = 0;
};

inline Saved save_to_memory(int handle, int code) {
  Saved out;
  int bytes = 0;
  void *block = IMG_save_mem(handle, 0, 0, code, &bytes, &out.error);
  if (block) {
    out.bytes.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + bytes);
    IMGLOW_global_free(block);
  }
  return out;
}

}  // namespace save_fixture
