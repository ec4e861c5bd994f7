// Text extraction into page-description text and the saving of such text as
// a document.
#include <cstring>
#include <string>

#include "core/decode_frame.h"
#include "core/detect.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/plugin_forwarders.h"
#include "core/plugin_ooxml.h"
#include "core/settings.h"
#include "core/stream.h"
#include "documents/pagetext/pagetext_buffer.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pdf/pdf_document.h"
#include "platform/file_replace.h"
#include "korvex.h"
#include "platform/platform.h"

// Readers of text files and AFP pages, linked in when present.
int txt_extract_text(StreamRecord *stream, char **text, int page) __attribute__((weak));
int afp_extract_text(StreamRecord *stream, char **text, int page) __attribute__((weak));
// The SVG document writer, linked in when present.
int svg_write_document(StreamRecord *stream, const char *text) __attribute__((weak));
// Search and redaction of page text, linked in when present.
void *pagetext_search(const char *text, const void *string, int case_flag, int *error,
                      int unicode) __attribute__((weak));
char *pagetext_redact(const char *text, void *hits, int colour, int *length, int *error)
    __attribute__((weak));
char *pagetext_redact_text(const char *text, const void *string, int case_flag, int colour,
                           int unicode, int *length, int *error) __attribute__((weak));

namespace {

constexpr int PAGE_TEXT_START = 0x40000;
constexpr int CODE_PNG = 43;

const char *const kRasterTypes[] = {
    "bmp", "btr", "cal", "cif", "clp", "cod", "cut", "dcm", "dcx", "dwg", "dxf", "eps",
    "fxs", "gif", "gx2", "htm", "ica", "ico", "iff", "img", "imt", "jb2", "jbg", "jed",
    "jp2", "jpg", "kfx", "lsd", "mac", "mag", "msp", "ncr", "pcd", "pct", "pcx", "png",
    "psd", "ras", "sct", "tga", "tif", "wbm", "wmf", "wpg", "xbm", "xpm", "xwd"};

bool is_raster_type(const char *type) {
  for (const char *t : kRasterTypes)
    if (std::strcmp(type, t) == 0) return true;
  return false;
}

int dpi_or_72(int dpi) { return dpi < 10 ? 72 : dpi; }

// The page of a decoded slot as a one-image page: the text block, or null
// with the code in *error.
char *raster_page_text(int slot, int page, int *length, int *error) {
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  if (bits == 32) {
    int rc = IMG_promote_24(slot);
    if (rc < 0) {
      *error = rc;
      return nullptr;
    }
  }
  intptr_t info = IMG_bitmap_info(slot, &width, &height, &bits);
  const BitmapHeaderBlock *header = reinterpret_cast<const BitmapHeaderBlock *>(info);
  int x_dpi = dpi_or_72(header->x_resolution);
  int y_dpi = dpi_or_72(header->y_resolution);
  int png_length = 0, png_error = 0;
  void *png = IMG_save_mem(slot, 0, 0, CODE_PNG, &png_length, &png_error);
  if (png == nullptr || png_length <= 0) {
    mem_free(png);
    *error = png_error < 0 ? png_error : IMG_ERR_NO_RESULT;
    return nullptr;
  }
  PageTextBuffer buffer{};
  buffer.text = static_cast<char *>(mem_alloc(PAGE_TEXT_START));
  int rc = IMG_ERR_NO_MEMORY;
  if (buffer.text != nullptr) {
    std::memset(buffer.text, 0, PAGE_TEXT_START);
    buffer.allocated = PAGE_TEXT_START;
    float page_w = float(int(int64_t(width) * 72 / x_dpi));
    float page_h = float(int(int64_t(height) * 72 / y_dpi));
    rc = pagetext_write_page_header(&buffer, page, page_w, page_h, x_dpi, y_dpi);
    if (rc == 0)
      rc = pagetext_write_image(&buffer, png, png_length, width, height, bits, PAGETEXT_IMAGE);
    if (rc == 0) rc = pagetext_write_draw_image(&buffer, 0, 0, page_w, page_h);
    if (rc == 0) rc = pagetext_write_end(&buffer);
  }
  mem_free(png);
  if (rc < 0) {
    mem_free(buffer.text);
    *error = rc;
    return nullptr;
  }
  *length = buffer.used;
  return buffer.text;
}

int raster_extract(StreamRecord *stream, char **text, int *length, int page) {
  if (process_settings().ocr_status_flag) {
    int slot = decode_stream_to_slot(stream, 0, page);
    if (slot < 0) return IMG_ERR_HANDLE;
    int rc = plugin_extract_text_OCR(slot, text, page);
    IMG_delete_bitmap(slot);
    return rc == IMG_ERR_PLUGIN ? IMG_ERR_UNAVAILABLE : rc;
  }
  *length = 0;
  int slot = decode_stream_to_slot(stream, 0, page);
  if (slot < 0) return IMG_ERR_UNAVAILABLE;
  int error = 0;
  char *result = raster_page_text(slot, page, length, &error);
  IMG_delete_bitmap(slot);
  if (result == nullptr) return error;
  *text = result;
  return 0;
}

// The route of one type; a positive result is the text's length.
int extract_by_type(const char *type, StreamRecord *stream, char **text, int *length, int page) {
  const uint8_t *flags = office_route_flags();  // "T", "U", "V", "W"
  if (!std::strcmp(type, "pdf")) return plugin_pdf_extract_text(stream, text, page, 59);
  if (!std::strcmp(type, "doc"))
    return flags[2] ? IMG_ERR_UNAVAILABLE : plugin_word_extract_text(stream, text, page);
  if (!std::strcmp(type, "xls"))
    return flags[0] ? IMG_ERR_UNAVAILABLE : plugin_xls_extract_text(stream, text, page);
  if (!std::strcmp(type, "ppt"))
    return flags[1] ? IMG_ERR_UNAVAILABLE : plugin_ppt_extract_text(stream, text, page);
  if (!std::strcmp(type, "msg")) return plugin_msg_extract_text(stream, text, page);
  if (!std::strcmp(type, "rtf")) return plugin_rtf_extract_text(stream, text, page);
  if (!std::strcmp(type, "txt"))
    return txt_extract_text ? txt_extract_text(stream, text, page) : IMG_ERR_UNKNOWN;
  if (!std::strcmp(type, "pcl")) return plugin_pcl_extract_text(stream, text, page);
  if (!std::strcmp(type, "docx") || !std::strcmp(type, "xlsx") || !std::strcmp(type, "pptx"))
    return plugin_ooxml_extract_text(stream, text, page);
  if (!std::strcmp(type, "mca"))
    return afp_extract_text ? afp_extract_text(stream, text, page) : IMG_ERR_UNKNOWN;
  if (!std::strcmp(type, "cff")) return IMG_ERR_COMPOUND;
  if (is_raster_type(type)) return raster_extract(stream, text, length, page);
  return IMG_ERR_UNKNOWN;
}

int extract_from_stream(StreamRecord *stream, char **text, int *length, int page) {
  if (text == nullptr || length == nullptr) return IMG_ERR_BAD_NAME;
  *text = nullptr;
  char type[16] = {};
  int rc = detect_file_type(stream, type, sizeof type);
  if (rc < 0) return rc;
  stream_seek(stream, 0, 0);
  rc = extract_by_type(type, stream, text, length, page);
  if (rc > 0) {
    *length = rc;
    rc = 0;
  }
  return rc;
}

// ---- Text and a page image --------------------------------------------------

constexpr int DEFAULT_DPI = 300;

bool is_document_code(int code) {
  for (int c : {57, 59, 76, 79, 84, 85, 86, 89, 92})
    if (code == c) return true;
  return false;
}

const char *compression_name(int code) {
  if (code == 0) return "NONE";
  if (code == 13 || code == 40 || code == 73) return "JPEG";
  if (code == 52) return "CCITT_G4";
  return "IMAGE";
}

// The page saved in `code` into a new block: its length, or a negative code.
int save_page_image(int slot, int code, std::string *out) {
  int w = 0, h = 0, bits = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    IMG_bitmap_info(slot, &w, &h, &bits);
    size_t size = 0;
    if (!mem_size_product(uint64_t(bits > 0 ? bits : 1) * uint64_t(w > 0 ? w + 32 : 32),
                          uint64_t(h > 0 ? h : 1), 4096, &size))
      return IMG_ERR_NO_MEMORY;
    void *block = mem_alloc(size);
    if (block == nullptr) return IMG_ERR_NO_MEMORY;
    int rc = IMG_save_bitmap_mem(slot, block, code);
    if (rc > 0) out->assign(static_cast<char *>(block), size_t(rc));
    mem_free(block);
    if (rc == IMG_ERR_UNKNOWN && code != 13) {
      code = 13;
      continue;
    }
    if (rc == IMG_ERR_DEPTH) {
      int t = IMG_thresh_mono(slot, 127);
      if (t < 0) return t;
      continue;
    }
    if (rc < 0) return rc;
    return rc == 0 ? IMG_ERR_NO_RESULT : code;
  }
  return IMG_ERR_NO_RESULT;
}

int extract_text_and_bitmap(const void *source, char **text, int *length, int page, int code,
                            bool memory) {
  if (source == nullptr) return IMG_ERR_HANDLE;
  if (page < 0) return IMG_ERR_PAGE;
  if (text == nullptr || length == nullptr) return IMG_ERR_BAD_NAME;
  const char *path = static_cast<const char *>(source);
  void *block = const_cast<void *>(source);
  int type = memory ? IMGLOW_get_filetype_mem(block) : IMGLOW_get_filetype(path);
  if (type < 0) return type;
  if (!is_document_code(type)) {
    int slot = memory ? IMG_decompress_bitmap_mem(block, page) : IMG_decompress_bitmap_page(path, page);
    if (slot < 0) return slot;
    *length = 0;
    int rc = plugin_extract_text_OCR_and_bitmap(slot, intptr_t(text), 0, 0, code);
    if (rc == IMG_ERR_PLUGIN) rc = IMG_ERR_UNAVAILABLE;
    *length = rc;
    IMG_delete_bitmap(slot);
    return rc;
  }
  int rc = memory ? IMGLOW_extract_text_mem(block, text, length, page)
                  : IMGLOW_extract_text(path, text, length, page);
  if (rc < 0) return rc;
  if (*text == nullptr || *length <= 0) return 0;
  int slot = memory ? IMG_decompress_bitmap_mem(block, page) : IMG_decompress_bitmap_page(path, page);
  if (slot < 0) return slot;
  int w = 0, h = 0, bits = 0;
  const BitmapHeaderBlock *header =
      reinterpret_cast<const BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  int x_dpi = header->x_resolution > 0 ? header->x_resolution : DEFAULT_DPI;
  int y_dpi = header->y_resolution > 0 ? header->y_resolution : DEFAULT_DPI;
  std::string image;
  int used = save_page_image(slot, code, &image);
  IMG_bitmap_info(slot, &w, &h, &bits);
  IMG_delete_bitmap(slot);
  if (used < 0) return used;
  std::string head = "/Image\n/ImageWidth=" + std::to_string(w) + "\n/ImageHeight=" +
                     std::to_string(h) + "\n/Bitsperpixel=" + std::to_string(bits) +
                     "\n/Compression=" + compression_name(used) + "\n/Length=" +
                     std::to_string(image.size()) + "\n%%SOI\n";
  std::string tail = "\n%%EOI\n/DrawImage 0 0 " + std::to_string(int64_t(w) * 72 / x_dpi) + " " +
                     std::to_string(int64_t(h) * 72 / y_dpi) + "\n";
  // before the last page end of the text
  const char *t = *text;
  int at = -1;
  for (int i = *length - 5; i >= 0; --i)
    if (t[i] == '%' && (std::strncmp(t + i, "%%EOF", 5) == 0 || std::strncmp(t + i, "%%eof", 5) == 0)) {
      at = i;
      break;
    }
  if (at < 0) at = *length;  // a text without a page end takes the block at its end
  size_t total = size_t(*length) + head.size() + image.size() + tail.size();
  if (total > 0x7FFFFFF0) return IMG_ERR_NO_MEMORY;
  char *grown = static_cast<char *>(mem_alloc(total + 1));
  if (grown == nullptr) {
    *length = 0;
    return IMG_ERR_NO_MEMORY;
  }
  size_t p = 0;
  std::memcpy(grown, t, size_t(at));
  p += size_t(at);
  for (const std::string *part : {&head, &image, &tail}) {
    std::memcpy(grown + p, part->data(), part->size());
    p += part->size();
  }
  std::memcpy(grown + p, t + at, size_t(*length - at));
  grown[total] = 0;
  mem_free(*text);
  *text = grown;
  *length = int(total);
  return 0;
}

constexpr int DOC_PDFA = 59;   // ';'
constexpr int DOC_PDF_FONTS = 104;  // 'h'
constexpr int DOC_SVG = 102;  // 'f'

// Writes the document into the stream: the writer's result; *end gets the
// document's length when the writer reports it (-1 otherwise).
int write_document(StreamRecord *stream, const char *text, int code, int64_t *end) {
  *end = -1;
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  if (code == DOC_SVG)
    return svg_write_document ? svg_write_document(stream, text) : IMG_ERR_UNKNOWN;
  return pdf_write_document_text(stream, text, pagetext_text_extent(text),
                                 code == DOC_PDF_FONTS ? 1 : 0, end);
}

bool document_code(int code) {
  return code == DOC_PDFA || code == DOC_PDF_FONTS || code == DOC_SVG;
}

// Text of a page of an opened file; the file is closed.
int extract_from_file(intptr_t file, char **text, int *length, int page) {
  if (file < 0) return IMG_ERR_OPEN;
  StreamRecord *stream = stream_open(nullptr, STREAM_FILE + 2, file);
  if (stream == nullptr) {
    plat_close_handle(file);
    return IMG_ERR_NO_MEMORY;
  }
  int rc = extract_from_stream(stream, text, length, page);
  stream_close_file(stream);
  return rc;
}

}  // namespace

extern "C" {

KORV_API int IMGLOW_extract_text(const char *path, char **text, int *length, int page) {
  if (path == nullptr) return IMG_ERR_OPEN;
  return extract_from_file(file_open(path, 0), text, length, page);
}

KORV_API int IMGLOW_extract_textU(const wchar_t *path, char **text, int *length, int page) {
  if (path == nullptr) return IMG_ERR_OPEN;
  return extract_from_file(file_open_w(path, 0), text, length, page);
}

KORV_API int IMGLOW_extract_text_mem(void *block, char **text, int *length, int page) {
  if (block == nullptr) return IMG_ERR_OPEN;
  uint32_t size = 0;
  int rc = mem_caller_block_length(block, &size);
  if (rc < 0) return rc;
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  if (stream == nullptr) return IMG_ERR_NO_MEMORY;
  rc = extract_from_stream(stream, text, length, page);
  stream_open(stream, 0, 0);
  return rc;
}

KORV_API int IMGLOW_extract_text_and_bitmap(const char *path, char **text, int *length, int page,
                                           int code) {
  return extract_text_and_bitmap(path, text, length, page, code, false);
}

KORV_API int IMGLOW_extract_text_and_bitmap_mem(void *block, char **text, int *length, int page,
                                               int code) {
  return extract_text_and_bitmap(block, text, length, page, code, true);
}

KORV_API int IMGLOW_extract_text_and_save_document(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  return plugin_extract_text_and_save_document(a, b, c, d);
}

KORV_API void *IMGLOW_search_text(const char *text, const char *string, int case_flag, int *error) {
  if (error) *error = IMG_ERR_SEARCH;
  return pagetext_search ? pagetext_search(text, string, case_flag, error, 0) : nullptr;
}

KORV_API void *IMGLOW_search_text_unicode(const char *text, const uint16_t *string, int case_flag,
                                          int *error) {
  if (error) *error = IMG_ERR_SEARCH;
  return pagetext_search ? pagetext_search(text, string, case_flag, error, 1) : nullptr;
}

KORV_API char *IMGLOW_redact_rects(const char *text, void *hits, int colour, int *length,
                                   int *error) {
  if (error) *error = IMG_ERR_SEARCH;
  return pagetext_redact ? pagetext_redact(text, hits, colour, length, error) : nullptr;
}

KORV_API char *IMGLOW_redact_text(const char *text, const void *string, int case_flag, int colour,
                                  int unicode, int *length, int *error) {
  if (error) *error = IMG_ERR_SEARCH;
  return pagetext_redact_text
             ? pagetext_redact_text(text, string, case_flag, colour, unicode, length, error)
             : nullptr;
}

KORV_API int IMGLOW_redact_page_mem(void *block, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                    intptr_t e, intptr_t f) {
  if (block == nullptr) return IMG_ERR_HANDLE;
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  if (stream == nullptr) return IMG_ERR_READ;
  int rc = plugin_pdf_redact_page(intptr_t(stream), intptr_t(block), a, b, c, d, e, f);
  stream_open(stream, 0, 0);
  return rc;
}

KORV_API int IMG_save_document(const char *path, const char *text, int code) {
  if (path == nullptr) return IMG_ERR_OPEN;
  if (!document_code(code)) return IMG_ERR_UNKNOWN;
  bool pdf = code != DOC_SVG;
  bool existed = pdf && file_open(path, 3) >= 0;
  intptr_t file = existed ? file_open(path, 1) : file_open(path, 2);
  if (file < 0) return IMG_ERR_CREATE;
  StreamRecord *stream = stream_open(nullptr, STREAM_FILE + 2, file);
  if (stream == nullptr) {
    plat_close_handle(file);
    return IMG_ERR_NO_MEMORY;
  }
  int64_t old_length = existed ? plat_file_seek(file, 0, 2) : 0;
  plat_file_seek(file, 0, 0);
  int64_t end = -1;
  int rc = write_document(stream, text, code, &end);
  // a longer earlier file does not keep its old bytes after the new end; a
  // failed page leaves the file at its old length
  if (rc >= 0 && end >= 0) plat_file_truncate(file, end);
  if (rc < 0 && existed && old_length >= 0) plat_file_truncate(file, old_length);
  mem_free(stream);
  if (plat_close_handle(file) == 0 && rc >= 0) rc = IMG_ERR_WRITE;
  if (rc < 0 && !existed) plat_file_delete(path);
  return rc;
}

KORV_API int IMG_save_document_mem(void *block, const char *text, int code) {
  if (block == nullptr) return IMG_ERR_OPEN;
  if (!document_code(code)) return IMG_ERR_UNKNOWN;
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  if (stream == nullptr) return IMG_ERR_READ;
  int64_t end = -1;
  int rc = write_document(stream, text, code, &end);
  int64_t written = end >= 0 ? end : stream_seek(stream, 0, 1);
  stream_open(stream, 0, 0);
  if (rc < 0) return rc;
  return int(written > 0x7FFFFFFF ? 0x7FFFFFFF : written);
}

}  // extern "C"
