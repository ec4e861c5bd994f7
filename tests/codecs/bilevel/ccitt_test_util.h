// Bilevel test images, PBM files, a bit writer for hand-made code streams
// and a line sink that collects what the CCITT decoders deliver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_codes.h"
#include "core/run_rows.h"
#include "core/slot.h"

namespace ccitt_test {

// Rows of packed bits in the core's sense: a 1 bit is white. Row length
// dib_bytes_per_line(width, 1), padding bits white.
struct Bilevel {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> rows;
  int bpl() const { return dib_bytes_per_line(width, 1); }
  bool black(int x, int y) const { return !((rows[size_t(y)][size_t(x >> 3)] >> (7 - (x & 7))) & 1); }
  void set_black(int x, int y) { rows[size_t(y)][size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7))); }
};

inline Bilevel white_image(int width, int height) {
  Bilevel b;
  b.width = width;
  b.height = height;
  b.rows.assign(size_t(height), std::vector<uint8_t>(size_t(dib_bytes_per_line(width, 1)), 0xFF));
  return b;
}

// Rows of every kind a page holds: white, black, text-like runs, single
// pixels, a 1-pixel checker and long runs past the largest make-up code.
inline Bilevel test_image(int width, int height, unsigned seed = 1) {
  Bilevel b = white_image(width, height);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    switch (y % 7) {
      case 0: break;  // white
      case 1:
        for (int x = 0; x < width; ++x) b.set_black(x, y);
        break;
      case 2:
      case 3: {  // text-like: short black runs on white, often under the row above
        int x = int(rng() % 13);
        while (x < width) {
          int len = 1 + int(rng() % 9);
          for (int k = 0; k < len && x + k < width; ++k) b.set_black(x + k, y);
          x += len + 1 + int(rng() % 17);
        }
        break;
      }
      case 4:  // checker
        for (int x = (y / 7) & 1; x < width; x += 2) b.set_black(x, y);
        break;
      case 5:  // long black run from the middle, long white run before it
        for (int x = width / 2; x < width; ++x) b.set_black(x, y);
        break;
      default:  // random pixels
        for (int x = 0; x < width; ++x)
          if (rng() & 1) b.set_black(x, y);
    }
  }
  return b;
}

// P4 file: a 1 bit is black.
inline void write_pbm(const std::string &path, const Bilevel &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P4\n%d %d\n", b.width, b.height);
  size_t line = size_t(b.width + 7) / 8;
  for (const auto &row : b.rows) {
    std::vector<uint8_t> out(line);
    for (size_t i = 0; i < line; ++i) out[i] = uint8_t(~row[i]);
    if (b.width & 7) out[line - 1] &= uint8_t(0xFF << (8 - (b.width & 7)));
    std::fwrite(out.data(), 1, line, f);
  }
  std::fclose(f);
}

inline std::vector<uint8_t> file_bytes(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Reads a P4 file (as pamtopnm/pnmtopnm write it).
inline bool read_pbm(const std::string &path, Bilevel *out) {
  std::vector<uint8_t> d = file_bytes(path);
  size_t pos = 0;
  auto number = [&]() {
    while (pos < d.size() && (isspace(d[pos]) || d[pos] == '#')) {
      if (d[pos] == '#')
        while (pos < d.size() && d[pos] != '\n') ++pos;
      else
        ++pos;
    }
    int v = 0;
    while (pos < d.size() && isdigit(d[pos])) v = v * 10 + (d[pos++] - '0');
    return v;
  };
  if (d.size() < 2 || d[0] != 'P' || d[1] != '4') return false;
  pos = 2;
  int w = number(), h = number();
  ++pos;
  size_t line = size_t(w + 7) / 8;
  if (d.size() < pos + line * size_t(h)) return false;
  *out = white_image(w, h);
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < line; ++i) out->rows[size_t(y)][i] = uint8_t(~d[pos + size_t(y) * line + i]);
  for (auto &row : out->rows)
    if (w & 7) row[line - 1] |= uint8_t(0xFF >> (w & 7));
  return true;
}

// Bits most significant first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits used in the last byte
  void bit(int b) {
    if (used == 8) {
      bytes.push_back(0);
      used = 0;
    }
    if (b) bytes.back() |= uint8_t(0x80 >> used);
    ++used;
  }
  void put(const char *bits) {
    for (; *bits; ++bits) bit(*bits == '1');
  }
  void code(const CcittCode &c) {
    for (int i = c.length - 1; i >= 0; --i) bit((c.bits >> i) & 1);
  }
  // A whole run of a colour: make-up codes, then the terminating code.
  void run(int colour, int r) {
    while (r > 63) {
      int m = r >= 2624 ? 2560 : r / 64 * 64;
      if (m > 1728)
        code(ccitt_extended_makeup[(m - 1792) / 64]);
      else
        code((colour ? ccitt_black_makeup : ccitt_white_makeup)[m / 64 - 1]);
      r -= m;
    }
    code((colour ? ccitt_black_terminating : ccitt_white_terminating)[r]);
  }
  void eol() { put("000000000001"); }
  void align() { used = 8; }
};

// Runs of one row, white first: the changing columns.
inline std::vector<int> changes(const Bilevel &b, int y) {
  std::vector<int> c;
  bool colour_black = false;
  for (int x = 0; x < b.width; ++x)
    if (b.black(x, y) != colour_black) {
      c.push_back(x);
      colour_black = !colour_black;
    }
  return c;
}

// One-dimensional code of a row.
inline void code_1d_row(BitWriter &w, const Bilevel &b, int y) {
  std::vector<int> c = changes(b, y);
  c.push_back(b.width);
  int a0 = 0, colour = 0;
  for (int x : c) {
    w.run(colour, x - a0);
    a0 = x;
    colour ^= 1;
  }
}

// Two-dimensional code of a row in horizontal mode only (valid against any
// reference row): pairs of white and black runs.
inline void code_2d_row_horizontal(BitWriter &w, const Bilevel &b, int y) {
  std::vector<int> c = changes(b, y);
  c.push_back(b.width);
  if (c.size() % 2) c.push_back(b.width);
  int a0 = 0;
  for (size_t i = 0; i + 1 < c.size(); i += 2) {
    w.put("001");
    w.run(0, c[i] - a0);
    w.run(1, c[i + 1] - c[i]);
    a0 = c[i + 1];
  }
}

// Everything the decoders deliver, as packed rows.
struct Capture {
  int width = 0;
  int calls = 0;
  int run_rows = 0;
  bool bad_record = false;  // a RunRow that is malformed or looks packed
  std::map<int, std::vector<uint8_t>> rows;
  std::map<int, int> deliveries;  // per row index
  int stop_after = -1;            // answer -18 after this many rows

  static int sink(const uint8_t *row, void *user, int r, int length) {
    auto *c = static_cast<Capture *>(user);
    ++c->calls;
    ++c->deliveries[r];
    int packed = dib_bytes_per_line(c->width, 1);
    std::vector<uint8_t> bits(size_t(packed) + 8, 0xFF);
    if (length == packed) {
      std::memcpy(bits.data(), row, size_t(packed));
    } else {
      ++c->run_rows;
      const int32_t *rec = reinterpret_cast<const int32_t *>(row);
      int words = length / 4;
      if (length % 4 || rec[0] != length || words < 4) c->bad_record = true;
      // Ascending, inside the row, closed by the width.
      int prev = -1;
      int i = 1;
      for (; i < words && rec[i] < c->width; ++i) {
        if (rec[i] < prev) c->bad_record = true;
        prev = rec[i];
      }
      if (i >= words || rec[i] != c->width) c->bad_record = true;
      if (!c->bad_record) runs_to_bits(c->width, rec + 1, bits.data());
    }
    bits.resize(size_t(packed));
    c->rows[r] = bits;
    if (c->stop_after >= 0 && c->calls >= c->stop_after) return -18;
    return 0;
  }
};

// Compares the pixels of rows [first, first + count) of a capture with an
// image, rows of `expect` from `from`; the first differing row is named.
inline void expect_rows(const Capture &c, const Bilevel &expect, int first, int count, int from,
                        const std::string &what) {
  for (int i = 0; i < count; ++i) {
    auto it = c.rows.find(first + i);
    ASSERT_NE(it, c.rows.end()) << what << ": row " << first + i << " missing";
    for (int x = 0; x < expect.width; ++x) {
      bool got_black = !((it->second[size_t(x >> 3)] >> (7 - (x & 7))) & 1);
      if (got_black != expect.black(x, from + i)) {
        FAIL() << what << ": row " << first + i << " differs at column " << x;
      }
    }
  }
}

inline bool row_is_white(const Capture &c, int r, int width) {
  auto it = c.rows.find(r);
  if (it == c.rows.end()) return false;
  for (int x = 0; x < width; ++x)
    if (!((it->second[size_t(x >> 3)] >> (7 - (x & 7))) & 1)) return false;
  return true;
}

}  // namespace ccitt_test
