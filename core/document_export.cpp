// Text extraction into page-description text and the saving of such text as
// a document.
#include <cstring>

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

constexpr int DOC_PDFA = 59;   // ';'
constexpr int DOC_PDF_FONTS = 104;  // 'h'
constexpr int DOC_SVG = 102;  // 'f'

// Writes the document into the stream: the writer's result; *end gets the
// document's length when the writer reports it (-1 otherwise).
int write_document(StreamRecord *stream, const char *text, int code, int64_t *end) {
  *end = -1;
  if (code == DOC_SVG)
    return svg_write_document ? svg_write_document(stream, text) : IMG_ERR_UNKNOWN;
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  return pdf_write_document_text(stream, text, pagetext_text_extent(text),
                                 code == DOC_PDF_FONTS ? 1 : 0, end);
}

bool document_code(int code) {
  return code == DOC_PDFA || code == DOC_PDF_FONTS || code == DOC_SVG;
}

}  // namespace

extern "C" {

KORV_API int IMGLOW_extract_text(const char *path, char **text, int *length, int page) {
  if (path == nullptr) return IMG_ERR_OPEN;
  intptr_t file = file_open(path, 0);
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
