// Profiles from disk, small 24/32-bit slots of given pixels, and the
// reference conversion of the command-line ICC calculator.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "../../core/save_fixture.h"
#include "korvex.h"

namespace icctest {

const std::string kFree = "/usr/share/color/icc/";
const std::string kColord = "/usr/share/color/icc/colord/";
const std::string kGhost = "/usr/share/color/icc/ghostscript/";
inline std::string fixture(const std::string &name) { return std::string(KORV_TEST_DATA) + "/icc/" + name; }

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A profile in one of the library's blocks (its size is known), freed at the end.
struct Profile {
  uint8_t *data = nullptr;
  size_t size = 0;
  explicit Profile(const std::vector<uint8_t> &bytes) : size(bytes.size()) {
    data = static_cast<uint8_t *>(mem_alloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  ~Profile() { mem_free(data); }
  Profile(const Profile &) = delete;
  Profile &operator=(const Profile &) = delete;
};

// A slot of `width` x 1 pixels of `bits` (24 or 32) given as stored bytes.
inline int make_slot(const std::vector<uint8_t> &bytes, int width, int bits, uint32_t compression = 0) {
  const int32_t bpl = dib_bytes_per_line(width, bits);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(IMG_HEADER_BYTES + size_t(bpl)));
  std::memset(dib, 0, IMG_HEADER_BYTES + size_t(bpl));
  dib->size = IMG_HEADER_BYTES;
  dib->width = width, dib->height = 1, dib->planes = 1, dib->bits = int16_t(bits);
  dib->compression = compression;
  std::memcpy(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES, bytes.data(), bytes.size());
  return IMG_create_handle_keep(dib);
}

inline std::vector<uint8_t> slot_bytes(int handle) {
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(slot_get(handle)->width, slot_get(handle)->dib->bits)));
  IMGLOW_get_raster(handle, row.data(), 0, 0);
  return row;
}

inline bool have_calculator() { return std::system("command -v transicc >/dev/null 2>&1") == 0; }

// The calculator's conversion of device values (RGB or CMYK bytes in channel
// order) with no precalculation, as bytes. Intent 1 for profiles that hold
// only the intent-0 luts: it reads those too, without the black point
// compensation the calculator forces on version 4 profiles at intent 0.
inline std::vector<int> calculator(const std::string &in, const std::string &out,
                                   const std::vector<uint8_t> &values, int n, int m, int intent) {
  const std::string dir = save_fixture::temp_folder("icc_calc");
  const std::string input = dir + "/in.txt";
  FILE *f = std::fopen(input.c_str(), "w");
  for (size_t i = 0; i + n <= values.size(); i += n) {
    for (int k = 0; k < n; ++k) std::fprintf(f, "%.4f ", n == 4 ? values[i + k] / 2.55 : double(values[i + k]));
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  const std::string cmd = "transicc -n -c0 -t" + std::to_string(intent) + " -i'" + in + "' -o'" + out + "' < '" + input + "' 2>/dev/null";
  std::vector<int> result;
  FILE *p = popen(cmd.c_str(), "r");
  double v;
  while (p && std::fscanf(p, "%lf", &v) == 1) {
    const double byte = m == 4 ? v * 2.55 : v;
    result.push_back(byte <= 0 ? 0 : byte >= 255 ? 255 : int(byte + 0.5));
  }
  if (p) pclose(p);
  return result;
}

// Every level 0, 51, ..., 255 of each channel (n channels), then a few
// off-grid values; channel order as the calculator takes them.
inline std::vector<uint8_t> test_colours(int n) {
  std::vector<uint8_t> v;
  const int steps = n == 4 ? 4 : 6, stride = n == 4 ? 85 : 51;
  int total = 1;
  for (int i = 0; i < n; ++i) total *= steps;
  for (int i = 0; i < total; ++i)
    for (int k = 0, q = i; k < n; ++k, q /= steps) v.push_back(uint8_t((q % steps) * stride));
  const uint8_t extra[][4] = {{12, 200, 90, 7}, {250, 3, 128, 60}, {77, 77, 77, 0}, {1, 254, 31, 200}};
  for (const auto &e : extra) v.insert(v.end(), e, e + n);
  return v;
}

}  // namespace icctest
