// A small reader of PCL 5 raster pages for the tests: the parameterised
// escape sequences the raster writers use, uncompressed and mode 2 rows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pcl_test {

struct Page {
  int unit = 0, resolution = 0, x = 0, y = 0, width = 0, height = 0;
  int depth = 1;                         // bits a pixel: 1, 8 or 24
  std::vector<uint32_t> palette;         // 0xRRGGBB by index (8-bit pages)
  std::vector<std::vector<uint8_t>> rows;  // row bytes as decoded
  bool ended = false;                    // ESC * r C and a form feed
  // 0xRRGGBB of pixel (x, y); 1-bit pixels: set bits black.
  uint32_t pixel(int px, int py) const {
    const std::vector<uint8_t> &r = rows[size_t(py)];
    if (depth == 1) return (r[size_t(px / 8)] >> (7 - px % 8)) & 1 ? 0 : 0xFFFFFF;
    if (depth == 8) return palette[r[size_t(px)]];
    const uint8_t *p = &r[size_t(px) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// PackBits (mode 2) rows.
inline bool unpack_mode2(const uint8_t *p, size_t n, std::vector<uint8_t> *out) {
  out->clear();
  for (size_t i = 0; i < n;) {
    const int8_t c = int8_t(p[i++]);
    if (c >= 0) {
      if (i + size_t(c) + 1 > n) return false;
      out->insert(out->end(), p + i, p + i + c + 1);
      i += size_t(c) + 1;
    } else if (c != -128) {
      if (i >= n) return false;
      out->insert(out->end(), size_t(1 - c), p[i++]);
    }
  }
  return true;
}

// The pages of a PCL stream, or an error text.
inline bool read_pages(const std::string &data, std::vector<Page> *pages, std::string *error) {
  const uint8_t *d = reinterpret_cast<const uint8_t *>(data.data());
  const size_t n = data.size();
  Page page;
  int mode = 0, red = 0, green = 0, blue = 0;
  bool open = false;
  size_t i = 0;
  while (i < n) {
    if (d[i] == '\f') {
      if (!open) return *error = "form feed outside a page", false;
      pages->push_back(page);
      page = Page();
      open = false;
      ++i;
      continue;
    }
    if (d[i] != 27 || i + 2 >= n) return *error = "stray byte at " + std::to_string(i), false;
    const char family = char(d[i + 1]), group = char(d[i + 2]);
    i += 3;
    open = true;
    // Values and parameter letters: lower case goes on, upper case ends.
    for (;;) {
      size_t start = i;
      while (i < n && (d[i] == '-' || (d[i] >= '0' && d[i] <= '9'))) ++i;
      if (i >= n) return *error = "cut sequence", false;
      const long value = std::strtol(std::string(data, start, i - start).c_str(), nullptr, 10);
      const char letter = char(d[i++]);
      const char upper = char(letter & ~0x20);
      const std::string key = std::string() + family + group + upper;
      if (key == "&uD") page.unit = int(value);
      else if (key == "*tR") page.resolution = int(value);
      else if (key == "*pX") page.x = int(value);
      else if (key == "*pY") page.y = int(value);
      else if (key == "*rT") page.height = int(value);
      else if (key == "*rS") page.width = int(value);
      else if (key == "*bM") mode = int(value);
      else if (key == "*vA") red = int(value);
      else if (key == "*vB") green = int(value);
      else if (key == "*vC") blue = int(value);
      else if (key == "*vI") {
        if (page.palette.size() <= size_t(value)) page.palette.resize(size_t(value) + 1);
        page.palette[size_t(value)] = uint32_t(red << 16 | green << 8 | blue);
      } else if (key == "*rC") page.ended = true;
      else if (key == "*vW" || key == "*bW") {
        if (i + size_t(value) > n || value < 0) return *error = "cut data", false;
        if (key == "*vW") {
          if (value != 6) return *error = "configuration size", false;
          page.depth = d[i + 1] == 3 ? 24 : d[i + 3];
        } else {
          std::vector<uint8_t> row(d + i, d + i + value);
          if (mode == 2 && !unpack_mode2(d + i, size_t(value), &row))
            return *error = "bad mode 2 row", false;
          if (mode != 0 && mode != 2) return *error = "mode " + std::to_string(mode), false;
          page.rows.push_back(row);
        }
        i += size_t(value);
      } else if (key != "&lE" && key != "&aL" && key != "*rA") {
        return *error = "unknown sequence " + key, false;
      }
      if (letter >= 'A' && letter <= 'Z') break;
    }
  }
  if (open) return *error = "page not ended", false;
  return true;
}

}  // namespace pcl_test
