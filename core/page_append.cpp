// Page append and extract: whole pages between PDF or TIFF documents and
// memory blocks, routed by the document's type.
#include <cstring>
#include <string>

#include "core/detect.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/page_ops.h"
#include "core/plugin_forwarders.h"
#include "korvex.h"
#include "core/stream.h"
#include "platform/file_replace.h"
#include "platform/platform.h"

extern "C" int tiff_append_page(StreamRecord *file, const uint8_t *page, uint32_t length)
    __attribute__((weak));
extern "C" uint8_t *tiff_extract_page(StreamRecord *stream, int page, int *result)
    __attribute__((weak));
extern "C" int dcx_append_page(StreamRecord *file, const uint8_t *page, uint32_t length)
    __attribute__((weak));
extern "C" uint8_t *dcx_extract_page(StreamRecord *stream, int page, int *result)
    __attribute__((weak));

namespace {

enum class Route { None, Pdf, Tiff, Dcx };

// First size and growth step of an extracted page's block.
constexpr size_t kPageBlockSize = 50000;

Route route_of_bytes(const uint8_t *b, uint32_t length) {
  if (length < 2) return Route::None;
  if (b[0] == '%' && b[1] == 'P') return Route::Pdf;
  if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) return Route::Tiff;
  return Route::None;
}

Route route_of_type(const char *type) {
  if (std::strcmp(type, "pdf") == 0) return Route::Pdf;
  if (std::strcmp(type, "tif") == 0) return Route::Tiff;
  if (std::strcmp(type, "dcx") == 0) return Route::Dcx;  // an existing DCX takes PCX pages
  return Route::None;
}

// The route of an open document: its detected type; the block's own first
// bytes when the document is empty.
Route route_of_document(StreamRecord *doc, const uint8_t *block, uint32_t length, bool *empty) {
  char type[16] = {};
  int rc = detect_file_type(doc, type, sizeof type);
  stream_seek(doc, 0, 0);
  *empty = rc == IMG_ERR_READ;
  if (*empty) return route_of_bytes(block, length);
  return rc < 0 ? Route::None : route_of_type(type);
}

int append_by_route(Route route, StreamRecord *file, const uint8_t *block, uint32_t length) {
  switch (route) {
    case Route::Pdf: {  // the PDF plug-in does PDF pages
      StreamRecord *page = stream_open(const_cast<uint8_t *>(block), STREAM_MEMORY, 0);
      if (!page) return IMG_ERR_NO_MEMORY;
      const int rc = plugin_pdf_append_page(file, page);
      stream_open(page, 0, 0);
      return rc;
    }
    case Route::Tiff:
      return tiff_append_page ? tiff_append_page(file, block, length) : IMG_ERR_UNKNOWN;
    case Route::Dcx:
      return dcx_append_page ? dcx_append_page(file, block, length) : IMG_ERR_UNKNOWN;
    case Route::None: break;
  }
  return IMG_ERR_UNKNOWN;
}

int append_page(const char *path, void *block) {
  if (path == nullptr) return IMG_ERR_BAD_NAME;
  uint32_t length = 0;
  int rc = mem_caller_block_length(block, &length);
  if (rc < 0) return rc;
  const uint8_t *bytes = static_cast<const uint8_t *>(block);
  bool created = false;
  intptr_t handle = file_open(path, 1);
  if (handle < 0) {
    // Only a missing file is created: creating empties a file.
    if (file_open(path, 3) >= 0) return int(handle);
    handle = file_open(path, 2);
    if (handle < 0) return IMG_ERR_CREATE;
    created = true;
  }
  int64_t old_length = plat_file_seek(handle, 0, 2);
  plat_file_seek(handle, 0, 0);
  StreamRecord *file = stream_open(nullptr, STREAM_FILE + 2, handle);
  if (!file || old_length < 0) {
    rc = file ? IMG_ERR_IO_FAULT : IMG_ERR_NO_MEMORY;
  } else {
    bool empty = created;
    Route route = created ? route_of_bytes(bytes, length)
                          : route_of_document(file, bytes, length, &empty);
    rc = append_by_route(route, file, bytes, length);
  }
  // A failed append leaves the file as long as it was; a file made for it
  // goes again.
  if (rc < 0 && !created && old_length >= 0) plat_file_truncate(handle, old_length);
  if (file) stream_open(file, 0, 0);
  plat_close_handle(handle);
  if (rc < 0 && created) plat_file_delete(path);
  return rc;
}

// The PDF plug-in writes the page into a growable block: the block with
// its length in *size_out, or null with the error there.
void *extract_pdf_page(StreamRecord *doc, int page, int *size_out) {
  StreamRecord *out = stream_open_growable(kPageBlockSize, kPageBlockSize);
  if (!out) {
    *size_out = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  const int rc = plugin_pdf_extract_page(doc, out, page);
  void *block = out->block;  // it may have moved while growing
  const int64_t bytes = out->high_water;
  stream_open(out, 0, 0);
  if (rc < 0) {
    mem_free(block);
    *size_out = rc;
    return nullptr;
  }
  *size_out = int(bytes);
  return block;
}

// Page `page` of the document in `doc` as a new block.
void *extract_from(StreamRecord *doc, int page, int *size_out) {
  char type[16] = {};
  int rc = detect_file_type(doc, type, sizeof type);
  stream_seek(doc, 0, 0);
  Route route = rc < 0 ? Route::None : route_of_type(type);
  if (route == Route::Pdf) return extract_pdf_page(doc, page, size_out);
  uint8_t *(*extract)(StreamRecord *, int, int *) =
      route == Route::Tiff ? tiff_extract_page : route == Route::Dcx ? dcx_extract_page : nullptr;
  if (extract) {
    // The TIFF and DCX extractions make their own block.
    uint8_t *result = extract(doc, page, size_out);
    if (!result && *size_out >= 0) *size_out = IMG_ERR_READ;
    return result;
  }
  *size_out = rc == IMG_ERR_READ ? IMG_ERR_READ : IMG_ERR_UNKNOWN;
  return nullptr;
}

void *extract_page(const char *path, int page, int *size_out) {
  int ignored = 0;
  if (size_out == nullptr) size_out = &ignored;
  intptr_t handle = path ? file_open(path, 0) : IMG_ERR_OPEN;
  if (handle < 0) {
    *size_out = IMG_ERR_OPEN;
    return nullptr;
  }
  StreamRecord *doc = stream_open(nullptr, STREAM_FILE + 2, handle);
  void *result = nullptr;
  if (!doc) *size_out = IMG_ERR_NO_MEMORY;
  else result = extract_from(doc, page, size_out);
  if (doc) stream_open(doc, 0, 0);
  plat_close_handle(handle);
  return result;
}

}  // namespace

// Wide-name twins.
int append_page_w(const wchar_t *path, void *block) {
  std::string name;
  if (path == nullptr || !plat_wide_to_utf8(path, &name)) return IMG_ERR_BAD_NAME;
  return append_page(name.c_str(), block);
}

void *extract_page_w(const wchar_t *path, int page, int *size_out) {
  std::string name;
  if (path == nullptr || !plat_wide_to_utf8(path, &name)) {
    if (size_out) *size_out = IMG_ERR_OPEN;
    return nullptr;
  }
  return extract_page(name.c_str(), page, size_out);
}

extern "C" {

KORV_API int IMGLOW_append_page(const char *path, void *block) { return append_page(path, block); }

KORV_API void *IMGLOW_extract_page(const char *path, int page, int *size_out) {
  return extract_page(path, page, size_out);
}

KORV_API void *IMGLOW_extract_page_mem(void *block, int page, int *size_out) {
  int ignored = 0;
  if (size_out == nullptr) size_out = &ignored;
  uint32_t length = 0;
  int rc = mem_caller_block_length(block, &length);
  if (rc < 0) {
    *size_out = rc;
    return nullptr;
  }
  StreamRecord *doc = stream_open(block, STREAM_MEMORY, 0);
  if (!doc) {
    *size_out = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  void *result = extract_from(doc, page, size_out);
  stream_open(doc, 0, 0);
  return result;
}

}  // extern "C"
