// The DWG/DXF hand-off: binding of the drawing plug-in, its reader entries
// and page count, the drawing setters, and the layer, SVG and external
// reference queries.
#include "core/plugin_dwg.h"

#include <cstring>
#include <mutex>

#include "core/detect.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

// The TIFF row post-processor, the fourth entry of the raster callback set;
// a build without the TIFF reader passes null.
extern "C" int tiff_row_sink() __attribute__((weak));

namespace {

typedef void (*AnyFn)();
typedef int (*ReadEntryFn)(int32_t, LineSink, void *, HeaderSink, StreamRecord *);
typedef int (*StreamFn)(StreamRecord *);
typedef void *(*ConvertFn)(StreamRecord *, int32_t, int32_t *, int32_t *, const int32_t *, int32_t);
typedef void *(*LayersFn)(StreamRecord *, int32_t *);
typedef int (*Int2Fn)(int32_t, int32_t);
typedef int (*Int3Fn)(int32_t, int32_t, int32_t);
typedef int (*PathFn)(const char *);
typedef int (*SetCallbacksFn)(AnyFn, AnyFn, AnyFn, AnyFn);

const char kDwgLibrary[] = "zandrel32.dll";
const char *const kExportNames[DWG_ENTRY_COUNT] = {
    "decode_dwg",         "decode_dxf",         "Convert_dwg",
    "dwgPageCount",       "set_dwg_input",      "set_dxf_input",
    "set_dwg_pixel_size", "set_dxf_pixel_size", "set_dwg_background_color",
    "set_dxf_background_color", "dwg_get_layers", "set_dwg_path",
    "set_callbacks"};

bool required(int entry) { return entry != DWG_GET_LAYERS && entry != DWG_SET_PATH; }

std::mutex g_dwg_lock;
void *g_dwg_library = nullptr;
void *g_entries[DWG_ENTRY_COUNT] = {};

void clear_binding_locked() {
  if (g_dwg_library != nullptr) plat_library_close(g_dwg_library);
  g_dwg_library = nullptr;
  for (void *&entry : g_entries) entry = nullptr;
}

int load_locked() {
  if (g_dwg_library != nullptr) return 0;
  void *library = plat_library_open(kDwgLibrary);
  if (library == nullptr) return IMG_ERR_UNAVAILABLE;
  g_dwg_library = library;
  for (int i = 0; i < DWG_ENTRY_COUNT; ++i) g_entries[i] = plat_library_symbol(library, kExportNames[i]);
  for (int i = 0; i < DWG_ENTRY_COUNT; ++i) {
    if (required(i) && g_entries[i] == nullptr) {
      clear_binding_locked();
      return IMG_ERR_PLUGIN;
    }
  }
  // The raster callback set: read, write, seek, TIFF row handler.
  SetCallbacksFn set_callbacks = reinterpret_cast<SetCallbacksFn>(g_entries[DWG_SET_CALLBACKS]);
  return set_callbacks(reinterpret_cast<AnyFn>(&stream_read), reinterpret_cast<AnyFn>(&stream_write),
                       reinterpret_cast<AnyFn>(&stream_seek),
                       tiff_row_sink ? reinterpret_cast<AnyFn>(&tiff_row_sink) : nullptr);
}

// The entry after a load: null when the plug-in cannot be had or lacks it.
template <typename Fn>
Fn entry_of(DwgEntry which) {
  std::lock_guard<std::mutex> hold(g_dwg_lock);
  if (load_locked() < 0) return nullptr;
  return reinterpret_cast<Fn>(g_entries[which]);
}

// A memory stream over a caller's block, released at the end of the call.
class BlockStream {
 public:
  explicit BlockStream(void *block) : s_(block ? stream_open(block, STREAM_MEMORY, 0) : nullptr) {}
  ~BlockStream() {
    if (s_) stream_open(s_, 0, 0);
  }
  BlockStream(const BlockStream &) = delete;
  BlockStream &operator=(const BlockStream &) = delete;
  StreamRecord *get() const { return s_; }

 private:
  StreamRecord *s_;
};

// Detects the type of a stream's data from its start: "dwg" or "dxf" (true),
// anything else false. The stream is left at its start.
bool is_drawing(StreamRecord *stream, char *type, size_t size) {
  type[0] = '\0';
  if (stream_seek(stream, 0, 0) < 0) return false;
  if (detect_file_type(stream, type, size) < 0) return false;
  stream_seek(stream, 0, 0);
  return std::strcmp(type, "dwg") == 0 || std::strcmp(type, "dxf") == 0;
}

}  // namespace

int plugin_load_dwg() {
  std::lock_guard<std::mutex> hold(g_dwg_lock);
  return load_locked();
}

int plugin_unload_dwg() {
  std::lock_guard<std::mutex> hold(g_dwg_lock);
  clear_binding_locked();
  return 0;
}

int plugin_decode_dwg(uint32_t first, LineSink line, void *user, HeaderSink header,
                      StreamRecord *stream) {
  ReadEntryFn fn = entry_of<ReadEntryFn>(DWG_DECODE_DWG);
  return fn ? fn(static_cast<int32_t>(first), line, user, header, stream) : IMG_ERR_DWG;
}

int plugin_decode_dxf(uint32_t first, LineSink line, void *user, HeaderSink header,
                      StreamRecord *stream) {
  ReadEntryFn fn = entry_of<ReadEntryFn>(DWG_DECODE_DXF);
  return fn ? fn(static_cast<int32_t>(first), line, user, header, stream) : IMG_ERR_DWG;
}

int plugin_dwgPageCount(StreamRecord *stream) {
  StreamFn fn = entry_of<StreamFn>(DWG_PAGE_COUNT);
  return fn ? fn(stream) : IMG_ERR_PLUGIN;
}

void *plugin_dwg_get_layers(StreamRecord *stream, int *count) {
  LayersFn fn = entry_of<LayersFn>(DWG_GET_LAYERS);
  if (fn == nullptr) {
    *count = IMG_ERR_UNAVAILABLE;
    return nullptr;
  }
  return fn(stream, reinterpret_cast<int32_t *>(count));
}

void *plugin_Convert_dwg(StreamRecord *stream, int format, int *size, int *status,
                         const int *layers, int layout) {
  ConvertFn fn = entry_of<ConvertFn>(DWG_CONVERT);
  if (fn == nullptr) {
    *status = IMG_ERR_DWG;
    return nullptr;
  }
  return fn(stream, format, reinterpret_cast<int32_t *>(size), reinterpret_cast<int32_t *>(status),
            reinterpret_cast<const int32_t *>(layers), layout);
}

// ---- Reader entries and page count -------------------------------------------

extern "C" {

KORV_READER(dwg_read) { return plugin_decode_dwg(first, line, user, header, stream); }

KORV_READER(dxf_read) { return plugin_decode_dxf(first, line, user, header, stream); }

int dwgPageCount(StreamRecord *stream) { return plugin_dwgPageCount(stream); }

// ---- The drawing setters -------------------------------------------------------

int plugin_set_dwg_background_color(int red, int green, int blue) {
  Int3Fn fn = entry_of<Int3Fn>(DWG_SET_DWG_BACKGROUND);
  return fn ? fn(red, green, blue) : IMG_ERR_UNAVAILABLE;
}

int plugin_set_dwg_input(int resolution, int bits) {
  Int2Fn fn = entry_of<Int2Fn>(DWG_SET_DWG_INPUT);
  return fn ? fn(resolution, bits) : IMG_ERR_UNAVAILABLE;
}

int plugin_set_dwg_pixel_size(int width, int height) {
  Int2Fn fn = entry_of<Int2Fn>(DWG_SET_DWG_PIXEL_SIZE);
  return fn ? fn(width, height) : IMG_ERR_UNAVAILABLE;
}

int plugin_set_dwg_path(const char *folder) {
  PathFn fn = entry_of<PathFn>(DWG_SET_PATH);
  return fn ? fn(folder) : IMG_ERR_UNAVAILABLE;
}

}  // extern "C"

// ---- Public queries ------------------------------------------------------------

extern "C" {

KORV_API void *IMGLOW_get_dwg_layers(void *block, int *count) {
  int count_sink = 0;
  if (count == nullptr) count = &count_sink;
  BlockStream stream(block);
  if (stream.get() == nullptr) {
    *count = IMG_ERR_READ;
    return nullptr;
  }
  char type[16];
  if (!is_drawing(stream.get(), type, sizeof type)) {
    *count = IMG_ERR_UNKNOWN;
    return nullptr;
  }
  return plugin_dwg_get_layers(stream.get(), count);
}

KORV_API void *IMG_dwg_to_svg_mem(void *block, int *size, int *status, int *layers, int layout) {
  int size_sink = 0, status_sink = 0;
  if (size == nullptr) size = &size_sink;
  if (status == nullptr) status = &status_sink;
  BlockStream stream(block);
  if (stream.get() == nullptr) {
    *status = IMG_ERR_READ;
    return nullptr;
  }
  char type[16];
  if (!is_drawing(stream.get(), type, sizeof type)) {
    *status = IMG_ERR_UNKNOWN;
    return nullptr;
  }
  return plugin_Convert_dwg(stream.get(), DWG_FORMAT_SVG, size, status, layers, layout);
}

}  // extern "C"

// ---- External references -------------------------------------------------------

namespace {

// Reads a 32-bit little-endian word at `at` when it lies inside [0, n).
bool word_at(const uint8_t *p, size_t n, size_t at, uint32_t *v) {
  if (at > n || n - at < 4) return false;
  *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
  return true;
}

// Moves `at` past a length-prefixed text; false when it leads past n.
bool skip_text(const uint8_t *p, size_t n, size_t *at, uint32_t *len = nullptr) {
  uint32_t l;
  if (!word_at(p, n, *at, &l)) return false;
  if (l > n - *at - 4) return false;
  if (len) *len = l;
  *at += 4 + size_t(l);
  return true;
}

bool skip_bytes(size_t n, size_t *at, size_t count) {
  if (count > n - *at) return false;
  *at += count;
  return true;
}

// The full file name of the external reference in a drawing's file
// dependency list, or null with *status set.
char *find_xref(const uint8_t *p, size_t n, int *status) {
  static const char kFeature[] = "Acad:";
  size_t pos = n;
  for (size_t i = 8; i + 5 <= n; ++i) {
    if (std::memcmp(p + i, kFeature, 5) == 0) {
      pos = i;
      break;
    }
  }
  uint32_t features;
  if (pos >= n || !word_at(p, n, pos - 8, &features)) {
    *status = IMG_ERR_OPEN;
    return nullptr;
  }
  size_t at = pos - 4;
  bool found = false;
  uint32_t k = 0;
  for (uint32_t i = 0; i < features; ++i) {
    const size_t start = at;
    uint32_t len;
    if (!skip_text(p, n, &at, &len)) {
      *status = IMG_ERR_OPEN;
      return nullptr;
    }
    if (len >= 6 && p[start + 4 + 5] == 'X') {
      k = i;
      found = true;
    }
  }
  uint32_t entries;
  if (!found || !word_at(p, n, at, &entries) || k >= entries) {
    *status = IMG_ERR_OPEN;
    return nullptr;
  }
  at += 4;
  for (uint32_t i = 0; i < k; ++i) {
    if (!skip_text(p, n, &at) || !skip_text(p, n, &at) || !skip_bytes(n, &at, 26) ||
        !skip_text(p, n, &at) || !skip_text(p, n, &at) || !skip_bytes(n, &at, 26)) {
      *status = IMG_ERR_OPEN;
      return nullptr;
    }
  }
  uint32_t len;
  const size_t name_at = at + 4;
  if (!skip_text(p, n, &at, &len)) {
    *status = IMG_ERR_OPEN;
    return nullptr;
  }
  char *out = static_cast<char *>(mem_alloc(size_t(len) + 10));
  if (out == nullptr) {
    *status = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  std::memcpy(out, p + name_at, len);
  out[len] = '\0';
  return out;
}

}  // namespace

extern "C" KORV_API char *IMGLOW_get_dwg_xrefs(void *block, int *status, int length) {
  int status_sink = 0;
  if (status == nullptr) status = &status_sink;
  size_t n = 0;
  {
    BlockStream stream(block);
    if (stream.get() == nullptr) {
      *status = IMG_ERR_READ;
      return nullptr;
    }
    char type[16];
    if (!is_drawing(stream.get(), type, sizeof type) || std::strcmp(type, "dwg") != 0) {
      *status = IMG_ERR_UNKNOWN;
      return nullptr;
    }
    // Never past the caller's block, whatever length it gives.
    const int64_t capacity = stream.get()->capacity;
    n = length > 0 ? size_t(length) : 0;
    if (capacity >= 0 && int64_t(n) > capacity) n = size_t(capacity);
  }
  return find_xref(static_cast<const uint8_t *>(block), n, status);
}
