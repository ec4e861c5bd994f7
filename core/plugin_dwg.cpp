// The DWG/DXF queries of the core: layer lists, SVG conversion and the
// external reference of a drawing, and vector documents to SVG. The plug-in
// is reached through its forwarders (core/plugin_forwarders.h).
#include <algorithm>
#include <cstring>

#include "core/detect.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/plugin_forwarders.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

// Format code that asks the plug-in's conversion for SVG.
constexpr int kSvgCode = 102;

// Detects the type of a stream's data from its start: "dwg" or "dxf" (true),
// anything else false. The stream is left at its start.
bool is_drawing(StreamRecord *stream, char *type, size_t size) {
  type[0] = '\0';
  if (stream_seek(stream, 0, 0) < 0) return false;
  if (detect_file_type(stream, type, size) < 0) return false;
  stream_seek(stream, 0, 0);
  return std::strcmp(type, "dwg") == 0 || std::strcmp(type, "dxf") == 0;
}

// 0 when a block's stream holds a drawing, else the code to report.
int drawing_status(StreamRecord *stream) {
  if (stream == nullptr) return IMG_ERR_READ;
  char type[16];
  return is_drawing(stream, type, sizeof type) ? 0 : IMG_ERR_UNKNOWN;
}

}  // namespace

// ---- Layers and SVG of a drawing in memory --------------------------------------

extern "C" {

KORV_API void *IMGLOW_get_dwg_layers(void *block, int *count) {
  int count_sink = 0;
  if (count == nullptr) count = &count_sink;
  ScopedStream stream(ScopedStream::over_block(block));
  *count = drawing_status(stream.get());
  return *count < 0 ? nullptr : plugin_dwg_get_layers(stream.get(), count);
}

KORV_API void *IMG_dwg_to_svg_mem(void *block, int *size, int *status, int *layers, int layout) {
  int size_sink = 0, status_sink = 0;
  if (size == nullptr) size = &size_sink;
  if (status == nullptr) status = &status_sink;
  ScopedStream stream(ScopedStream::over_block(block));
  *status = drawing_status(stream.get());
  if (*status < 0) return nullptr;
  return plugin_Convert_dwg(stream.get(), kSvgCode, size, status, layers, layout);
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
    ScopedStream stream(ScopedStream::over_block(block));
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

// ---- Vector documents to SVG ---------------------------------------------------

// Text extraction and document saving; bound weakly: a build without them
// answers as if the type were unknown.
extern "C" {
KORV_API int IMGLOW_extract_text(const char *path, char **text, int *length, int page)
    __attribute__((weak));
KORV_API int IMGLOW_extract_text_mem(void *block, char **text, int *length, int page)
    __attribute__((weak));
KORV_API int IMG_save_document(const char *path, const char *text, int code) __attribute__((weak));
KORV_API int IMG_save_document_mem(void *block, const char *text, int code) __attribute__((weak));
}

namespace {

constexpr size_t kSvgBlockStart = 50000;
constexpr int kSvgBlockGrowths = 12;

// A stream over an open file, closed with the file at the end of the call.
class InputFile {
 public:
  explicit InputFile(const char *path) : handle_(path ? file_open(path, 0) : IMG_ERR_OPEN) {
    if (handle_ >= 0) stream_ = ScopedStream::over_handle(handle_);
  }
  ~InputFile() { close(); }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  void close() {
    if (stream_) stream_open(stream_, 0, 0);
    stream_ = nullptr;
    if (handle_ >= 0) plat_close_handle(handle_);
    handle_ = -1;
  }
  int code() const { return handle_ < 0 ? static_cast<int>(handle_) : stream_ ? 0 : IMG_ERR_NO_MEMORY; }
  StreamRecord *get() const { return stream_; }

 private:
  intptr_t handle_;
  StreamRecord *stream_ = nullptr;
};

// Writes `length` bytes of SVG text to a new file: 0 or a result code. An
// empty text is an error, never an empty file.
int write_svg_file(const char *path, const void *text, int length) {
  if (text == nullptr || length <= 0) return IMG_ERR_NO_RESULT;
  const intptr_t out = file_open(path, 2);
  if (out < 0) return static_cast<int>(out);
  int rc;
  {
    ScopedStream s(ScopedStream::over_handle(out));
    rc = s.get() ? 0 : IMG_ERR_NO_MEMORY;
    if (s.get()) {
      const int wrote = stream_write(s.get(), text, length);
      if (wrote != length) rc = wrote < 0 ? wrote : IMG_ERR_WRITE;
    }
  }
  plat_close_handle(out);
  return rc;
}

// The SVG document of extracted page text in a block that grows until the
// document fits: the block, or null with *status set.
void *svg_of_text(const char *text, int *size, int *status) {
  size_t capacity = std::max(kSvgBlockStart, std::strlen(text) * 4 + kSvgBlockStart);
  for (int i = 0; i < kSvgBlockGrowths; ++i, capacity *= 2) {
    void *block = mem_alloc(capacity);
    if (block == nullptr) {
      *status = IMG_ERR_NO_MEMORY;
      return nullptr;
    }
    const int rc = IMG_save_document_mem(block, text, kSvgCode);
    if (rc > 0 && size_t(rc) < capacity) {
      *size = rc;
      return block;
    }
    mem_free(block);
    if (rc == 0) {
      *status = IMG_ERR_NO_RESULT;
      return nullptr;
    }
    // A negative answer or a full block: the document did not fit.
  }
  *status = IMG_ERR_NO_MEMORY;
  return nullptr;
}

}  // namespace

extern "C" KORV_API int IMG_vector_to_svg(const char *input, const char *output, int page) {
  InputFile in(input);
  if (in.code() < 0) return in.code() == IMG_ERR_NO_MEMORY ? IMG_ERR_NO_MEMORY : IMG_ERR_OPEN;
  char type[16] = {};
  if (detect_file_type(in.get(), type, sizeof type) < 0) type[0] = '\0';
  stream_seek(in.get(), 0, 0);
  if (std::strcmp(type, "pdf") == 0) {
    char *text = nullptr;
    const int length = plugin_pdf_extract_text(in.get(), &text, page, kSvgCode);
    in.close();
    if (length < 0) {
      mem_free(text);
      return length;
    }
    const int rc = write_svg_file(output, text, length);
    mem_free(text);
    return rc;
  }
  if (std::strcmp(type, "dwg") == 0 || std::strcmp(type, "dxf") == 0) {
    int length = 0;
    int status = 0;
    void *svg = plugin_Convert_dwg(in.get(), kSvgCode, &length, &status, nullptr, page);
    in.close();
    if (status < 0 || svg == nullptr) {
      if (svg) IMGLOW_global_free(svg);
      return status < 0 ? status : IMG_ERR_NO_RESULT;
    }
    const int rc = write_svg_file(output, svg, length);
    IMGLOW_global_free(svg);
    return rc;
  }
  in.close();
  if (!IMGLOW_extract_text || !IMG_save_document) return IMG_ERR_UNKNOWN;
  char *text = nullptr;
  int length = 0;
  int rc = IMGLOW_extract_text(input, &text, &length, page);
  if (rc >= 0) rc = text ? IMG_save_document(output, text, kSvgCode) : IMG_ERR_NO_RESULT;
  mem_free(text);
  return rc;
}

extern "C" KORV_API void *IMG_vector_to_svg_mem(void *block, int *size, int *status, int page) {
  int size_sink = 0, status_sink = 0;
  if (size == nullptr) size = &size_sink;
  if (status == nullptr) status = &status_sink;
  char type[16] = {};
  {
    ScopedStream stream(ScopedStream::over_block(block));
    if (stream.get() == nullptr) {
      *status = IMG_ERR_READ;
      return nullptr;
    }
    if (detect_file_type(stream.get(), type, sizeof type) < 0) type[0] = '\0';
    stream_seek(stream.get(), 0, 0);
    if (std::strcmp(type, "pdf") == 0) {
      *status = 0;
      char *text = nullptr;
      const int rc = plugin_pdf_extract_text(stream.get(), &text, page, kSvgCode);
      if (rc < 0) {
        mem_free(text);
        *status = rc;
        return nullptr;
      }
      *size = rc;
      return text;
    }
    if (std::strcmp(type, "dwg") == 0 || std::strcmp(type, "dxf") == 0) {
      *status = page;
      return plugin_Convert_dwg(stream.get(), kSvgCode, size, status, nullptr, page);
    }
  }
  if (!IMGLOW_extract_text_mem || !IMG_save_document_mem) {
    *status = IMG_ERR_UNKNOWN;
    return nullptr;
  }
  char *text = nullptr;
  int length = 0;
  const int rc = IMGLOW_extract_text_mem(block, &text, &length, page);
  if (rc < 0 || text == nullptr) {
    mem_free(text);
    *status = rc < 0 ? rc : IMG_ERR_NO_RESULT;
    return nullptr;
  }
  *status = 0;
  void *svg = svg_of_text(text, size, status);
  mem_free(text);
  return svg;
}
