// What the tests of the document-imaging raster formats share: a bilevel
// test pattern as a PBM file and in a slot, decoding a file, and comparing a
// slot's pixels with what an independent tool read.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace doc_raster_test {

using save_fixture::Pnm;

// Pixel (x, y) of the pattern is black: uneven runs and a few solid rows,
// so that codes of every kind appear.
inline bool pattern_black(int x, int y) {
  if (y % 7 == 3) return true;
  if (y % 11 == 5) return false;
  return ((x * 5 + y * 3) / 4) % 3 == 0 || (x > 2 * y && x < 3 * y);
}

inline std::string pbm_text(int width, int height) {
  std::string out = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  const int row = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    std::string bytes(size_t(row), '\0');
    for (int x = 0; x < width; ++x)
      if (pattern_black(x, y)) bytes[size_t(x / 8)] = char(bytes[size_t(x / 8)] | (0x80 >> (x % 8)));
    out += bytes;
  }
  return out;
}

inline std::string write_pbm(const std::string &folder, const std::string &name, int width,
                             int height) {
  const std::string path = folder + "/" + name + ".pbm";
  save_fixture::write_file(path, pbm_text(width, height));
  return path;
}

// The pattern as PPM pixels, the form the tools' output is compared in.
inline Pnm pattern_pixels(int width, int height) {
  Pnm p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t v = pattern_black(x, y) ? 0 : 255;
      for (int c = 0; c < 3; ++c) p.rgb[(size_t(y) * width + x) * 3 + c] = v;
    }
  return p;
}

// A 1-bit slot holding the pattern (palette black, white).
inline int pattern_slot(int width, int height, int dpi = 0) {
  int handle = save_fixture::make_slot(width, height, 1, 0, false, dpi, dpi);
  BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) save_fixture::put_sample(dib, x, y, pattern_black(x, y) ? 0 : 1);
  return handle;
}

// First difference between a slot and an image, empty when equal.
inline std::string slot_differs(int handle, const Pnm &want) {
  RgbImage got = slot_rgb(handle);
  RgbImage w;
  w.width = want.width;
  w.height = want.height;
  w.rgb = want.rgb;
  return first_difference(got, w);
}

inline bool shell(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

// A file's pixels as `command` (with {in} and {out} replaced) writes them
// into a PNM file, read back through pamdepth and ppmtoppm.
inline bool tool_pixels(std::string command, const std::string &in, Pnm *out) {
  const std::string ppm = in + ".tool.pnm";
  for (size_t at; (at = command.find("{in}")) != std::string::npos;) command.replace(at, 4, "'" + in + "'");
  for (size_t at; (at = command.find("{out}")) != std::string::npos;) command.replace(at, 5, "'" + ppm + "'");
  if (!shell("LC_ALL=C " + command + " 2>/dev/null")) return false;
  return save_fixture::read_with_tool("cat", ppm, out);
}

inline std::vector<uint8_t> file_bytes(const std::string &path) {
  const std::string s = save_fixture::read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &b) {
  save_fixture::write_file(path, std::string(b.begin(), b.end()));
}

// Decodes a block in memory: the slot, or the error.
inline int decode_bytes(const std::vector<uint8_t> &b, int page = 0) {
  void *block = IMGLOW_global_alloc(b.size() ? b.size() : 1);
  if (!b.empty()) std::memcpy(block, b.data(), b.size());
  const int rc = IMG_decompress_bitmap_mem(block, page);
  IMGLOW_global_free(block);
  return rc;
}

// A slot saved in format `code` to a new block: its bytes, the error in
// *error.
inline std::vector<uint8_t> save_bytes(int handle, int code, int *error) {
  int n = 0;
  std::vector<uint8_t> out;
  void *block = IMG_save_mem(handle, 0, 0, code, &n, error);
  if (block) out.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + n);
  IMGLOW_global_free(block);
  return out;
}

}  // namespace doc_raster_test
