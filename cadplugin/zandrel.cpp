// The DWG/DXF plug-in: its settings, the entry and exit steps shared by the
// reading exports, and the exports themselves.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // dladdr
#endif
#include "cadplugin/zandrel.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cadplugin/kit/kit.h"
#include "cadplugin/svg_header.h"

using cadkit::Database;
using cadkit::KitError;

namespace {

constexpr size_t kReadPiece = 0x300000;
constexpr size_t kFolderSize = 260;
constexpr size_t kHeaderBlockSize = 1064;
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr size_t kMaxInput = size_t(1) << 32;
#else
constexpr size_t kMaxInput = size_t(1) << 29;
#endif
constexpr int kSvgWidth = 1024, kSvgHeight = 768;
constexpr size_t kSvgSlack = 2048;

struct Settings {
  double dpi = 300.0;
  int bits = 24;
  int width = -1, height = -1;
  int red = 255, green = 255, blue = 255;
  char folder[kFolderSize] = "";
  bool folder_set = false;
  ZandrelReadFn read = nullptr;
};

std::mutex g_settings_lock;  // held only while a value is copied
Settings g_settings;
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
thread_local bool t_inside_entry = false;

Settings settings_snapshot() {
  std::lock_guard<std::mutex> hold(g_settings_lock);
  return g_settings;
}

// ---- Memory blocks handed to the host ----------------------------------------

typedef void *(*HostAlloc)(size_t);
typedef void (*HostFree)(void *);

// The host's global allocator, found in the library that handed over the
// read callback, else anywhere in the process.
void host_allocator(HostAlloc *alloc, HostFree *release) {
  *alloc = nullptr;
  *release = nullptr;
  ZandrelReadFn read = settings_snapshot().read;
  Dl_info info;
  if (read != nullptr && dladdr(reinterpret_cast<void *>(read), &info) != 0 && info.dli_fname) {
    void *self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (self != nullptr) {
      *alloc = reinterpret_cast<HostAlloc>(dlsym(self, "IMGLOW_global_alloc"));
      *release = reinterpret_cast<HostFree>(dlsym(self, "IMGLOW_global_free"));
      dlclose(self);
    }
  }
  if (*alloc == nullptr || *release == nullptr) {
    *alloc = reinterpret_cast<HostAlloc>(dlsym(RTLD_DEFAULT, "IMGLOW_global_alloc"));
    *release = reinterpret_cast<HostFree>(dlsym(RTLD_DEFAULT, "IMGLOW_global_free"));
  }
  if (*alloc == nullptr || *release == nullptr) {
    *alloc = nullptr;
    *release = nullptr;
  }
}

// A zero-filled block the host frees with its global allocator (or with
// free() in a host that has none).
void *dwg_alloc_zeroed(size_t size) {
  HostAlloc alloc;
  HostFree release;
  host_allocator(&alloc, &release);
  void *block = alloc ? alloc(size) : std::malloc(size ? size : 1);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void dwg_free(void *block) {
  if (block == nullptr) return;
  HostAlloc alloc;
  HostFree release;
  host_allocator(&alloc, &release);
  if (release) release(block);
  else std::free(block);
}

// ---- Entry and exit ------------------------------------------------------------

// Takes the busy flag (waiting while another thread holds it) and gives it
// back, with the current directory, on every way out. A call from inside a
// running entry on the same thread is refused instead of waiting for ever.
class EntryScope {
 public:
  EntryScope() {
    if (t_inside_entry) {
      reentered_ = true;
      return;
    }
    while (g_busy.test_and_set(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t_inside_entry = true;
    settings_ = settings_snapshot();
  }
  ~EntryScope() {
    if (reentered_) return;
    restore_directory();
    t_inside_entry = false;
    g_busy.clear(std::memory_order_release);
  }
  EntryScope(const EntryScope &) = delete;
  EntryScope &operator=(const EntryScope &) = delete;

  bool reentered() const { return reentered_; }
  const Settings &settings() const { return settings_; }

  // Reads the whole input through the host's read callback: 0, or the
  // callback's negative answer, or -1 when the input outgrows memory.
  int read_all(void *stream) {
    if (settings_.read == nullptr) return IMG_ERR_OPEN;
    std::vector<uint8_t> piece;
    try {
      piece.resize(kReadPiece);
      for (;;) {
        const int got = settings_.read(stream, piece.data(), static_cast<int>(kReadPiece));
        if (got < 0) return got;
        if (got == 0) break;
        const size_t n = std::min<size_t>(size_t(got), kReadPiece);
        if (input_.size() + n > kMaxInput) return IMG_ERR_NO_MEMORY;
        input_.insert(input_.end(), piece.data(), piece.data() + n);
      }
    } catch (const std::bad_alloc &) {
      return IMG_ERR_NO_MEMORY;
    }
    return 0;
  }
  const std::vector<uint8_t> &input() const { return input_; }

  // Makes the working folder current when one is set.
  void enter_folder() {
    if (!settings_.folder_set || changed_) return;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    if (chdir(settings_.folder) != 0) return;
    saved_ = cwd;
    changed_ = true;
  }
  void restore_directory() {
    if (!changed_) return;
    if (chdir(saved_.c_str()) != 0) {
      // Nothing better to do: the folder is gone.
    }
    changed_ = false;
  }

 private:
  bool reentered_ = false;
  bool changed_ = false;
  std::string saved_;
  Settings settings_;
  std::vector<uint8_t> input_;
};

constexpr int kBusy = IMG_ERR_IO_FAULT;  // a re-entry from inside an entry

void print_kit_error(const KitError &e) {
  std::printf("\nDWG Error: %ls related to [].\n", cadkit::kit_result_text(e.code()));
  std::fflush(stdout);
}

cadkit::Rgb background_of(const Settings &s) {
  return {uint8_t(s.red), uint8_t(s.green), uint8_t(s.blue)};
}

// The colour-index palette for a background, its entry 0 the background.
cadkit::Palette palette_for(const Settings &s) {
  const bool light = s.red >= 128 || s.green >= 128 || s.blue >= 128;
  cadkit::Palette p = light ? cadkit::light_background_palette() : cadkit::dark_background_palette();
  p.entry[0] = background_of(s);
  return p;
}

// Raster size from the settings: the pixel size, or 11 x 8.5 inches at the
// dpi. False when it is out of range.
bool raster_size(const Settings &s, int *width, int *height) {
  double w = s.width, h = s.height;
  if (s.width == -1 || s.height == -1) {
    w = std::trunc(s.dpi * 11.0);
    h = std::trunc(s.dpi * 8.5);
  }
  if (!(w >= 1) || !(h >= 1) || w > cadkit::kMaxRasterSide || h > cadkit::kMaxRasterSide) return false;
  if (uint64_t(w) * uint64_t(h) > cadkit::kMaxRasterPixels) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

int row_bytes(int width, int bits) {
  int64_t n;
  switch (bits) {
    case 1: n = (int64_t(width) + 7) / 8; break;
    case 4: n = (int64_t(width) + 1) / 2; break;
    case 16: n = 2 * int64_t(width); break;
    case 24: n = 3 * int64_t(width); break;
    case 32: n = 4 * int64_t(width); break;
    default: n = width; break;
  }
  return static_cast<int>((n + 3) / 4 * 4);
}

// Reads the drawing and makes the layout of an index current: its name, or
// empty text when the index names none.
std::string open_layout(const EntryScope &scope, Database &db, int layout) {
  cadkit::read_drawing(scope.input().data(), scope.input().size(), db);
  const std::string name = cadkit::layout_by_index(db, layout);
  if (!name.empty()) db.set_current_layout(name);
  return name;
}

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

struct HeaderBlock {
  void *block = nullptr;
  ~HeaderBlock() { dwg_free(block); }
};

int decode_layout(EntryScope &scope, int32_t selector, IMG_LineSink line, void *user,
                  IMG_HeaderSink header_sink) {
  const Settings &s = scope.settings();
  Database db;
  const std::string name = open_layout(scope, db, selector & 0xFF);
  if (name.empty()) return IMG_ERR_PAGE;
  const int layer = (selector >> 8) & 0xFF;
  if (layer != 0) {
    const int32_t list[2] = {layer - 1, -1};
    cadkit::filter_layers(db, list);
  }
  int width = 0, height = 0;
  if (!raster_size(s, &width, &height)) return IMG_ERR_BAD_DATA;
  const cadkit::LayoutPicture picture = cadkit::draw_layout(db, *db.find_layout(name), palette_for(s), 1.02);
  const cadkit::RasterImage raster = cadkit::render_raster(picture, width, height, background_of(s));

  HeaderBlock header;
  header.block = dwg_alloc_zeroed(kHeaderBlockSize);
  if (header.block == nullptr) return IMG_ERR_NO_MEMORY;
  if (raster.width == 0 || raster.height == 0) return IMG_ERR_BAD_DATA;
  uint8_t *h = static_cast<uint8_t *>(header.block);
  const int line_size = row_bytes(raster.width, raster.bits_per_pixel);
  const int dpi = raster.default_dpi > 0 ? raster.default_dpi : static_cast<int>(s.dpi);
  put32(h + 0, 40);
  put32(h + 4, uint32_t(raster.width));
  put32(h + 8, uint32_t(raster.height));
  put16(h + 12, 1);
  put16(h + 14, uint16_t(raster.bits_per_pixel));
  put32(h + 16, 0);
  put32(h + 20, uint32_t(uint64_t(line_size) * uint64_t(raster.height)));
  put32(h + 24, uint32_t(dpi));
  put32(h + 28, uint32_t(dpi));
  int rc = header_sink(static_cast<const BitmapHeaderBlock *>(header.block), user);
  if (rc < 0) return rc;
  std::vector<uint8_t> row((raster.scan_line_size() + 3) / 4 * 4, 0);
  for (int i = 0; i < raster.height; ++i) {
    std::memcpy(row.data(), raster.scan_line(i), raster.scan_line_size());
    rc = line(row.data(), user, raster.height - 1 - i, static_cast<int>(row.size()));
    if (rc < 0) return rc;
  }
  return 0;
}

// Copies text into a fixed field of `size` bytes, cut at a character
// boundary so that no partial UTF-8 sequence remains.
void copy_field(char *dst, size_t size, const std::string &src) {
  size_t n = std::min(src.size(), size - 1);
  while (n > 0 && n < src.size() && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// The model space's paper in millimetres; 210 x 297 when it has none.
void model_paper(const Database &db, double *w, double *h) {
  *w = 210;
  *h = 297;
  if (const cadkit::Layout *m = db.model_layout()) {
    if (m->paper_width > 0 && m->paper_height > 0) {
      *w = m->paper_width;
      *h = m->paper_height;
    }
  }
}

// The first steps of a conversion: the whole input read and the working
// folder made current. False with *status set when there is nothing to
// convert.
bool begin_conversion(EntryScope &scope, void *stream, int32_t *status) {
  if (scope.reentered()) {
    *status = kBusy;
    return false;
  }
  const int rc = scope.read_all(stream);
  if (rc < 0 || scope.input().empty()) {
    *status = rc < 0 ? rc : IMG_ERR_OPEN;
    return false;
  }
  scope.enter_folder();
  return true;
}

void *export_svg(void *stream, int32_t *size, int32_t *status, const int32_t *layers, int32_t layout) {
  EntryScope scope;
  if (!begin_conversion(scope, stream, status)) return nullptr;
  std::string svg;
  try {
    Database db;
    const std::string name = open_layout(scope, db, layout);
    if (name.empty()) {
      *status = IMG_ERR_PAGE;
      return nullptr;
    }
    db.tilemode = 1;
    cadkit::filter_layers(db, layers);
    Settings now = settings_snapshot();  // the working folder as it is now
    Settings white = scope.settings();
    white.red = white.green = white.blue = 255;
    const cadkit::LayoutPicture picture =
        cadkit::draw_layout(db, *db.find_layout(name), palette_for(white), 1.02);
    svg = cadkit::render_svg(picture, kSvgWidth, kSvgHeight,
                             now.folder_set ? std::string(now.folder) : std::string());
  } catch (const KitError &) {
    *status = IMG_ERR_IO_FAULT;
    return nullptr;
  } catch (...) {
    *status = IMG_ERR_IO_FAULT;
    return nullptr;
  }
  scope.restore_directory();
  if (svg.empty()) {
    *status = IMG_ERR_BAD_DATA;
    return nullptr;
  }
  const size_t block_size = svg.size() + kSvgSlack;
  if (block_size > size_t(INT32_MAX)) {
    *status = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  char *block = static_cast<char *>(dwg_alloc_zeroed(block_size));
  if (block == nullptr) {
    *status = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  if (svg_fix_header(svg.data(), svg.size(), block, block_size) < 0) {
    dwg_free(block);
    *status = IMG_ERR_BAD_DATA;
    return nullptr;
  }
  *status = 0;
  *size = static_cast<int32_t>(svg_document_length(block, block_size));
  return block;
}

void *export_pdf(void *stream, int32_t *size, int32_t *status, int32_t layout) {
  EntryScope scope;
  if (!begin_conversion(scope, stream, status)) return nullptr;
  std::vector<uint8_t> pdf;
  try {
    Database db;
    const std::string name = open_layout(scope, db, layout);
    if (name.empty()) {
      *status = IMG_ERR_PAGE;
      return nullptr;
    }
    double w, h;
    model_paper(db, &w, &h);
    const cadkit::LayoutPicture picture =
        cadkit::draw_layout(db, *db.find_layout(name), cadkit::light_background_palette(), 1.02);
    cadkit::PdfInfo info{"Exported PDF", "Corvane Software, Inc.", "Corvane Software, Inc."};
    try {
      pdf = cadkit::render_pdf(picture, w, h, info);
    } catch (const KitError &e) {
      std::printf("\nDWG ExportPdf error returned : 0x%x. \n%s", static_cast<unsigned>(e.code()),
                  e.what());
      std::fflush(stdout);
      *status = IMG_ERR_BAD_DATA;
      return nullptr;
    }
  } catch (const KitError &e) {
    print_kit_error(e);
    *status = IMG_ERR_BAD_DATA;
    return nullptr;
  } catch (...) {
    *status = IMG_ERR_IO_FAULT;
    return nullptr;
  }
  scope.restore_directory();
  if (pdf.empty() || pdf.size() > size_t(INT32_MAX)) {
    *status = IMG_ERR_BAD_DATA;
    return nullptr;
  }
  void *block = dwg_alloc_zeroed(pdf.size());
  if (block == nullptr) {
    *status = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  std::memcpy(block, pdf.data(), pdf.size());
  *status = 0;
  *size = static_cast<int32_t>(pdf.size());
  return block;
}

}  // namespace

extern "C" {

ZANDREL_API int set_callbacks(ZandrelReadFn read, ZandrelAnyFn write, ZandrelAnyFn seek,
                              ZandrelAnyFn row_handler) {
  std::lock_guard<std::mutex> hold(g_settings_lock);
  g_settings.read = read;
  return 0;
}

ZANDREL_API int decode_dwg(int32_t selector, IMG_LineSink line, void *user, IMG_HeaderSink header,
                           void *stream) {
  EntryScope scope;
  if (scope.reentered()) return kBusy;
  if (line == nullptr || header == nullptr) return IMG_ERR_BAD_DATA;
  const int rc = scope.read_all(stream);
  if (rc < 0) return rc;
  if (scope.input().empty()) return IMG_ERR_OPEN;
  scope.enter_folder();
  try {
    return decode_layout(scope, selector, line, user, header);
  } catch (const KitError &e) {
    print_kit_error(e);
    return IMG_ERR_BAD_DATA;
  } catch (...) {
    return IMG_ERR_IO_FAULT;
  }
}

ZANDREL_API int decode_dxf(int32_t selector, IMG_LineSink line, void *user, IMG_HeaderSink header,
                           void *stream) {
  return decode_dwg(selector, line, user, header, stream);
}

ZANDREL_API int set_dwg_input(int32_t dpi, int32_t bits) {
  if (bits != 24) return IMG_ERR_DEPTH;
  std::lock_guard<std::mutex> hold(g_settings_lock);
  g_settings.dpi = double(dpi);
  g_settings.bits = bits;
  return 0;
}

ZANDREL_API int set_dxf_input(int32_t dpi, int32_t bits) { return set_dwg_input(dpi, bits); }

ZANDREL_API int set_dwg_pixel_size(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > cadkit::kMaxRasterSide || height > cadkit::kMaxRasterSide ||
      uint64_t(width) * uint64_t(height) > cadkit::kMaxRasterPixels)
    return IMG_ERR_EMPTY_RECT;
  std::lock_guard<std::mutex> hold(g_settings_lock);
  g_settings.width = width;
  g_settings.height = height;
  return 0;
}

ZANDREL_API int set_dxf_pixel_size(int32_t width, int32_t height) {
  return set_dwg_pixel_size(width, height);
}

ZANDREL_API int set_dwg_background_color(int32_t red, int32_t green, int32_t blue) {
  if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) return IMG_ERR_IO_FAULT;
  std::lock_guard<std::mutex> hold(g_settings_lock);
  g_settings.red = red;
  g_settings.green = green;
  g_settings.blue = blue;
  return 0;
}

ZANDREL_API int set_dxf_background_color(int32_t red, int32_t green, int32_t blue) {
  return set_dwg_background_color(red, green, blue);
}

ZANDREL_API void *Convert_dwg(void *stream, int32_t format, int32_t *size, int32_t *status,
                              const int32_t *layers, int32_t layout) {
  int32_t size_sink = 0, status_sink = 0;
  if (size == nullptr) size = &size_sink;
  if (status == nullptr) status = &status_sink;
  if (format == ZANDREL_FORMAT_SVG) return export_svg(stream, size, status, layers, layout);
  return export_pdf(stream, size, status, layout);
}

ZANDREL_API void *dwg_get_layers(void *stream, int32_t *count) {
  int32_t count_sink = 0;
  if (count == nullptr) count = &count_sink;
  EntryScope scope;
  if (scope.reentered()) {
    *count = kBusy;
    return nullptr;
  }
  if (scope.read_all(stream) < 0) {
    *count = IMG_ERR_BAD_DATA;
    return nullptr;
  }
  if (scope.input().empty()) {
    *count = IMG_ERR_OPEN;
    return nullptr;
  }
  scope.enter_folder();
  try {
    Database db;
    cadkit::read_drawing(scope.input().data(), scope.input().size(), db);
    // Every text first: nothing can fail once the block is taken.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const cadkit::Layer *layer : db.live_layers())
      texts.emplace_back(layer->name, layer->color.display_text());
    const size_t n = texts.size();
    if (n >= size_t(INT32_MAX) / sizeof(DwgLayerRecord) - 1) {
      *count = IMG_ERR_NO_MEMORY;
      return nullptr;
    }
    auto *records = static_cast<DwgLayerRecord *>(dwg_alloc_zeroed((n + 1) * sizeof(DwgLayerRecord)));
    if (records == nullptr) {
      *count = IMG_ERR_NO_MEMORY;
      return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
      copy_field(records[i].name, sizeof records[i].name, texts[i].first);
      copy_field(records[i].color, sizeof records[i].color, texts[i].second);
    }
    *count = static_cast<int32_t>(n);
    return records;
  } catch (...) {
    *count = IMG_ERR_IO_FAULT;
    return nullptr;
  }
}

ZANDREL_API int set_dwg_path(const char *path) {
  if (path == nullptr || std::strlen(path) >= kFolderSize) return IMG_ERR_BAD_NAME;
  std::lock_guard<std::mutex> hold(g_settings_lock);
  std::memcpy(g_settings.folder, path, std::strlen(path) + 1);
  g_settings.folder_set = true;
  return 0;
}

ZANDREL_API int dwgPageCount(void *stream) {
  EntryScope scope;
  if (scope.reentered()) return kBusy;
  const int rc = scope.read_all(stream);
  if (rc < 0) return rc;
  if (scope.input().empty()) return IMG_ERR_OPEN;
  scope.enter_folder();
  try {
    Database db;
    cadkit::read_drawing(scope.input().data(), scope.input().size(), db);
    return cadkit::count_pages(db);
  } catch (const KitError &e) {
    print_kit_error(e);
    return IMG_ERR_BAD_DATA;
  } catch (...) {
    return IMG_ERR_IO_FAULT;
  }
}

}  // extern "C"
