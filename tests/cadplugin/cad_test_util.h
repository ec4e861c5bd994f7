// Shared pieces of the drawing plug-in's tests: the DXF fixtures, a read
// callback over a byte buffer, the plug-in's exports looked up by name and a
// sink pair that keeps a decoded raster.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cadplugin/zandrel.h"
#include "korvex.h"

namespace cadtest {

inline std::string binary_dir() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return env != nullptr && *env != '\0' ? env : KORV_BINARY_DIR;
}

inline std::string fixture_path(const std::string &name) {
  return std::string(KORV_TEST_DATA) + "/dxf/" + name;
}

inline std::vector<uint8_t> fixture(const std::string &name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream handed to the plug-in: a byte buffer read in pieces, which can
// be made to fail on a chosen call.
struct Source {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  int calls = 0;
  int fail_on_call = 0;  // 1-based; 0 never
  int fail_code = IMG_ERR_READ;
  explicit Source(std::vector<uint8_t> b = {}) : bytes(std::move(b)) {}
};

inline int source_read(void *stream, void *buffer, int count) {
  Source *s = static_cast<Source *>(stream);
  ++s->calls;
  if (s->fail_on_call == s->calls) return s->fail_code;
  const size_t n = std::min(size_t(count), s->bytes.size() - s->at);
  if (n) std::memcpy(buffer, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

// The plug-in's exports, from the library the build puts beside the core.
struct Plugin {
  void *library = nullptr;
  decltype(&::set_callbacks) set_callbacks = nullptr;
  decltype(&::decode_dwg) decode_dwg = nullptr;
  decltype(&::decode_dxf) decode_dxf = nullptr;
  decltype(&::set_dwg_input) set_dwg_input = nullptr;
  decltype(&::set_dxf_input) set_dxf_input = nullptr;
  decltype(&::set_dwg_pixel_size) set_dwg_pixel_size = nullptr;
  decltype(&::set_dwg_background_color) set_dwg_background_color = nullptr;
  decltype(&::Convert_dwg) Convert_dwg = nullptr;
  decltype(&::dwg_get_layers) dwg_get_layers = nullptr;
  decltype(&::set_dwg_path) set_dwg_path = nullptr;
  decltype(&::dwgPageCount) dwgPageCount = nullptr;

  static std::string path() {
    return binary_dir() + "/libzandrel" + std::to_string(KORV_WORD_BITS) + ".so";
  }

  // Opens a private copy of the library, so that every test starts from the
  // load-time settings (a pixel size, once set, cannot be unset).
  bool open_fresh() {
    static int copies = 0;
    const std::string folder = binary_dir() + "/cad_tests";
    const std::string copy = folder + "/libzandrel." + std::to_string(static_cast<long>(getpid())) +
                             "." + std::to_string(++copies) + ".so";
    const std::string cmd = "mkdir -p '" + folder + "' && cp '" + path() + "' '" + copy + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    const bool ok = open_path(copy);
    std::remove(copy.c_str());  // the mapping stays
    return ok;
  }

  bool open_path(const std::string &file) {
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bind(set_callbacks, "set_callbacks");
    bind(decode_dwg, "decode_dwg");
    bind(decode_dxf, "decode_dxf");
    bind(set_dwg_input, "set_dwg_input");
    bind(set_dxf_input, "set_dxf_input");
    bind(set_dwg_pixel_size, "set_dwg_pixel_size");
    bind(set_dwg_background_color, "set_dwg_background_color");
    bind(Convert_dwg, "Convert_dwg");
    bind(dwg_get_layers, "dwg_get_layers");
    bind(set_dwg_path, "set_dwg_path");
    bind(dwgPageCount, "dwgPageCount");
    set_callbacks(&source_read, nullptr, nullptr, nullptr);
    return true;
  }
  ~Plugin() {
    if (library) dlclose(library);
  }

 private:
  template <typename Fn>
  void bind(Fn &fn, const char *name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    EXPECT_NE(fn, nullptr) << name;
  }
};

// What a decode delivered: the header, then each row by its index.
struct Raster {
  BitmapHeaderBlock header{};
  bool header_seen = false;
  std::vector<int> order;               // row indexes in delivery order
  std::map<int, std::vector<uint8_t>> rows;
  int stop_header_with = 0;             // a negative answer to give
  int stop_rows_with = 0;               // answered on the first row

  // Blue, green, red of pixel (x, y), y = 0 the top row.
  uint32_t pixel(int x, int y) const {
    auto it = rows.find(y);
    if (it == rows.end()) return 0xFFFFFFFF;
    const uint8_t *p = it->second.data() + 3 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

inline int raster_header(const BitmapHeaderBlock *h, void *user) {
  Raster *r = static_cast<Raster *>(user);
  std::memcpy(&r->header, h, sizeof r->header);
  r->header_seen = true;
  return r->stop_header_with;
}

inline int raster_line(const uint8_t *row, void *user, int index, int length) {
  Raster *r = static_cast<Raster *>(user);
  r->order.push_back(index);
  r->rows[index].assign(row, row + length);
  return r->stop_rows_with;
}

}  // namespace cadtest
