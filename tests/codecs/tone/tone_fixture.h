// Fixtures for the small continuous-tone formats: a test pattern written as
// PPM or PGM for the independent tools to convert, their pixels read back,
// raw sample dumps, and the decoded slot's own bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/codecs/tone/reader_capture.h"
#include "tests/core/save_fixture.h"

namespace tone_fixture {

inline bool run(const std::string &cmd) {
  return std::system(("(LC_ALL=C " + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

// A pattern of many colours, or of grey levels; maxval 255, or 65535 for
// `deep` grey.
inline std::string pattern_pnm(int w, int h, bool grey, bool deep = false) {
  std::string s = std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                  std::to_string(h) + "\n" + (deep ? "65535\n" : "255\n");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (grey && deep) {
        const unsigned v = unsigned(x * 1031 + y * 4099 + 7) & 0xFFFF;
        s += char(v >> 8);
        s += char(v & 255);
      } else if (grey) {
        s += char((x * 13 + y * 7) & 255);
      } else {
        s += char((x * 29 + y * 3) & 255);
        s += char((x * 5 + y * 17) & 255);
        s += char((x ^ (y * 11)) & 255);
      }
    }
  return s;
}

// A few colours, for the palette formats.
inline std::string few_colours_ppm(int w, int h, int colours) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (x / 3 + y / 2 * 5) % colours;
      s += char(i * 255 / (colours > 1 ? colours - 1 : 1));
      s += char((i * 97) & 255);
      s += char(255 - ((i * 41) & 255));
    }
  return s;
}

// The PPM that `command` (ending in the output path) leaves at `out`.
inline bool ppm_from(const std::string &command, const std::string &out, RgbImage *img) {
  return run(command) && read_ppm(out, img);
}

// The pixels `convert` reads from `file` (its first image), as 8-bit RGB
// top row first.
inline bool convert_pixels(const std::string &file, RgbImage *img) {
  const std::string out = file + ".ppm";
  return ppm_from("convert '" + file + "[0]' -auto-orient -strip -depth 8 -type truecolor ppm:'" + out + "'", out, img);
}

// The pixels Pillow reads from `file`, as 8-bit RGB (it reads the indexed
// PSD files that ImageMagick 6 does not).
inline bool pillow_pixels(const std::string &file, RgbImage *img) {
  const std::string out = file + ".pil.ppm";
  return ppm_from("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                  "Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2])' '" +
                      file + "' '" + out + "'",
                  out, img);
}

inline bool have_pillow() { return run("/usr/bin/python3 -c 'import PIL'"); }

// The bytes of a raw sample dump `convert` writes.
inline std::vector<uint8_t> raw_from(const std::string &command, const std::string &out) {
  if (!run(command)) return {};
  return read_file(out);
}

// The decoded rows of a slot, top row first, each `bytes` bytes long.
inline std::vector<uint8_t> slot_bytes(int handle, int bytes) {
  std::vector<uint8_t> all;
  const ImageSlot *s = slot_get(handle);
  if (!s || !s->dib) return all;
  for (int y = 0; y < s->height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    all.insert(all.end(), row.begin(), row.begin() + bytes);
  }
  return all;
}

// Decodes `path` and compares it with `want` under the channel masks.
inline void expect_decodes_as(const std::string &path, const RgbImage &want,
                              const uint8_t mask[3] = nullptr) {
  const int handle = IMG_decompress_bitmap(path.c_str());
  ASSERT_GE(handle, 0) << path;
  EXPECT_EQ(first_difference(slot_rgb(handle), want, mask), "") << path;
  IMG_delete_bitmap(handle);
}

inline bool have(const char *tool) { return save_fixture::have_tool(tool); }

}  // namespace tone_fixture

namespace tone_fixture {

// Readers called directly, and big-endian words for files being built.
using reader_capture::Capture;
using reader_capture::capture_header;
using reader_capture::capture_line;
using reader_capture::read_with;
using reader_capture::be16;
using reader_capture::be32;

// Writes bytes to a file.
inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace tone_fixture
