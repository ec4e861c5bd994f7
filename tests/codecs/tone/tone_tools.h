// Shared pieces of the tests of the small raster formats: fixtures made by
// netpbm and ImageMagick, the pixels those tools read, decoding through the
// decode road and saving to memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/codecs/tone/reader_capture.h"
#include "tests/core/save_fixture.h"

namespace tone_tools {

using Bytes = std::vector<uint8_t>;

inline bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

inline bool have(const char *tool) {
  return tool[0] == '/' ? run(std::string("test -x ") + tool) : save_fixture::have_tool(tool);
}

inline std::string folder(const char *name) { return save_fixture::temp_folder(name); }

inline void write_bytes(const std::string &path, const Bytes &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// A PPM of `colours` distinct colours (0: a colour for nearly every pixel).
inline void write_ppm(const std::string &path, int w, int h, int colours) {
  std::string head = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  Bytes b(head.begin(), head.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = colours ? ((x / 3) * 7 + y * 5 + (x * y) % 3) % colours : x * 131 + y * 71;
      b.push_back(uint8_t(c * 53 + 7));
      b.push_back(uint8_t(colours ? c * 97 : x * 9 + y));
      b.push_back(uint8_t(colours ? 255 - c * 31 : (x ^ y) * 5));
    }
  write_bytes(path, b);
}

// A PBM of scattered black pixels.
inline void write_pbm(const std::string &path, int w, int h) {
  std::string head = "P4 " + std::to_string(w) + " " + std::to_string(h) + "\n";
  Bytes b(head.begin(), head.end());
  const int row = (w + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < row; ++i) b.push_back(uint8_t((i * 37 + y * 11) ^ (y * 3)));
  write_bytes(path, b);
}

// The image a shell command writes to its output as PNM (any depth).
inline bool pnm_of(const std::string &cmd, RgbImage *out, std::string *errors) {
  std::string err = save_fixture::temp_folder("pnm_err") + "/err";
  std::string full = "LC_ALL=C " + cmd + " 2>'" + err + "' | pamdepth -quiet 255 | ppmtoppm 2>>'" + err + "'";
  std::string data;
  int status = 0;
  if (!save_fixture::command_output(full, &data, &status)) return false;
  *errors = save_fixture::read_file(err);
  return status == 0 && save_fixture::parse_p6(data, &out->width, &out->height, &out->rgb);
}

// Decodes `file` through the decode road and compares it with what
// `cmd` makes of it: "" when equal, else the first difference.
inline std::string decode_matches(const std::string &file, const std::string &cmd) {
  RgbImage want;
  std::string errors;
  if (!pnm_of(cmd, &want, &errors)) return "tool failed: " + cmd + ": " + errors;
  int handle = IMG_decompress_bitmap(file.c_str());
  if (handle < 0) return "decode failed: " + std::to_string(handle);
  std::string diff = first_difference(slot_rgb(handle), want);
  IMG_delete_bitmap(handle);
  return diff;
}

inline Bytes file_bytes(const std::string &path) { return read_file(path); }

// Decodes bytes held in memory: the slot or an error.
inline int decode_bytes(const Bytes &bytes) {
  void *block = IMGLOW_global_alloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  int handle = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  return handle;
}

using save_fixture::Saved;
using save_fixture::save_to_memory;

// The slot's pixels against another image.
inline std::string slot_matches(int handle, const RgbImage &want) {
  return first_difference(slot_rgb(handle), want);
}

// Saves the slot in `code` to `path`, then compares what `cmd` reads from
// the file and what our reader reads from it with the slot.
inline void expect_round_trip(int handle, int code, const std::string &path, const std::string &cmd) {
  ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), code), 0);
  RgbImage want = slot_rgb(handle), got;
  std::string errors;
  if (!cmd.empty()) {
    ASSERT_TRUE(pnm_of(cmd, &got, &errors)) << cmd << ": " << errors;
    EXPECT_EQ(first_difference(got, want), "") << cmd;
  }
  int back = IMG_decompress_bitmap(path.c_str());
  ASSERT_GE(back, 100) << path;
  EXPECT_EQ(first_difference(slot_rgb(back), want), "") << "our reader: " << path;
  IMG_delete_bitmap(back);
}

// Readers called directly, and big-endian words for files being built.
using reader_capture::Capture;
using reader_capture::capture_header;
using reader_capture::capture_line;
using reader_capture::read_with;
using reader_capture::be16;
using reader_capture::be32;
inline void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes &b, const char *text) { b.insert(b.end(), text, text + std::strlen(text)); }

}  // namespace tone_tools
