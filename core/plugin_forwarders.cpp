// Forwarders to the plug-ins, and the reader and writer entries of the
// formats that plug-ins decode or encode.
#include "core/plugin_forwarders.h"

#include "core/plugin_binding.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/writers.h"
#include "korvex.h"

namespace {

template <typename... A>
int forward(PluginId id, int index, int missing, A... args) {
  return plugin_forward(id, index, missing, args...);
}

template <typename... A>
int forward_loader_code(PluginId id, int index, A... args) {
  return plugin_forward(id, index, PLUGIN_LOADER_CODE, args...);
}

// The same for exports that hand back a block: null with the code in *out.
template <typename... A>
void *forward_block(PluginId id, int index, int missing, int *out, A... args) {
  if (plugin_load(id) < 0 || plugin_entry(id, index) == nullptr) {
    if (out != nullptr) *out = missing;
    return nullptr;
  }
  return reinterpret_cast<void *(*)(A...)>(plugin_entry(id, index))(args...);
}

int decode_through(PluginId id, int index, int missing, uint32_t first, LineSink line,
                   void *user, HeaderSink header, StreamRecord *stream) {
  return forward(id, index, missing, first, line, user, header, stream);
}

int encode_through(PluginId id, int index, int missing, StreamRecord *stream,
                   const BitmapHeaderBlock *header, RowSource source, SaveFrame *frame) {
  return forward(id, index, missing, stream, header, source, frame);
}

// The PDF plug-in's own setters; while only the second reader is loaded
// they are not bound and the setting is not delivered.
template <typename... A>
int pdf_own_setter(int index, A... args) {
  void *entry = plugin_entry(PLUGIN_PDF, index);
  if (entry == nullptr) return IMG_ERR_PDF_PLUGIN;
  return reinterpret_cast<int (*)(A...)>(entry)(args...);
}

}  // namespace

// ---- PDF ---------------------------------------------------------------------

int plugin_pdf_extract_text(StreamRecord *stream, char **text, int page, int format) {
  return forward(PLUGIN_PDF, PDF_EXTRACT_TEXT, IMG_ERR_PDF_PLUGIN, stream, text, page, format);
}

int plugin_pdf_extract_page(StreamRecord *stream, StreamRecord *second, int page) {
  return forward(PLUGIN_PDF, PDF_EXTRACT_PAGE, IMG_ERR_PDF_PLUGIN, stream, second, page);
}

int plugin_pdf_append_page(StreamRecord *stream, StreamRecord *second) {
  return forward(PLUGIN_PDF, PDF_APPEND_PAGE, IMG_ERR_PDF_PLUGIN, stream, second);
}

int plugin_pdf_add_content(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                           intptr_t f) {
  return forward(PLUGIN_PDF, PDF_ADD_CONTENT, IMG_ERR_PDF_PLUGIN, a, b, c, d, e, f);
}

int plugin_pdf_redact_page(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                           intptr_t f, intptr_t g, intptr_t h) {
  return forward(PLUGIN_PDF, PDF_REDACT_PAGE, IMG_ERR_PDF_PLUGIN, a, b, c, d, f, g, e, h);
}

// ---- Text of document plug-ins ---------------------------------------------------

int plugin_pcl_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(PLUGIN_PCL, PCL_EXTRACT_TEXT, IMG_ERR_PCL_PLUGIN, stream, text, page);
}

int plugin_word_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(PLUGIN_DOC, DOC_WORD_EXTRACT_TEXT, IMG_ERR_DOC_PLUGIN, stream, text, page);
}
int plugin_xls_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(PLUGIN_DOC, DOC_XLS_EXTRACT_TEXT, IMG_ERR_DOC_PLUGIN, stream, text, page);
}
int plugin_ppt_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(PLUGIN_DOC, DOC_PPT_EXTRACT_TEXT, IMG_ERR_DOC_PLUGIN, stream, text, page);
}
int plugin_rtf_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(PLUGIN_DOC, DOC_RTF_EXTRACT_TEXT, IMG_ERR_DOC_PLUGIN, stream, text, page);
}
int plugin_msg_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(PLUGIN_DOC, DOC_MSG_EXTRACT_TEXT, IMG_ERR_DOC_PLUGIN, stream, text, page);
}

// ---- OCR ---------------------------------------------------------------------------

int plugin_extract_text_OCR(int slot, char **text, int page) {
  return forward(PLUGIN_OCR, OCR_EXTRACT_TEXT, IMG_ERR_PLUGIN, slot, text, page, 0);
}

int plugin_extract_text_OCR_and_bitmap(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                       intptr_t e) {
  return forward(PLUGIN_OCR, OCR_EXTRACT_TEXT_AND_BITMAP, IMG_ERR_PLUGIN, a, b, c, d, e);
}

int plugin_extract_text_and_save_document(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  return forward(PLUGIN_OCR, OCR_EXTRACT_AND_SAVE, IMG_ERR_PLUGIN, a, b, c, d);
}

// ---- DWG/DXF blocks ------------------------------------------------------------------

void *plugin_dwg_get_layers(StreamRecord *stream, int *count) {
  return forward_block(PLUGIN_DWG, DWG_GET_LAYERS, IMG_ERR_UNAVAILABLE, count, stream, count);
}

void *plugin_Convert_dwg(StreamRecord *stream, int format, int *size, int *status, int *layers,
                         int layout) {
  return forward_block(PLUGIN_DWG, DWG_CONVERT, IMG_ERR_DWG, status, stream, format, size,
                       status, layers, layout);
}

extern "C" {

// ---- Reader entries ----------------------------------------------------------------

// The second PDF reader first; its -36 (also when it is missing) hands the
// file to the PDF plug-in from where the first one started.
KORV_READER(pdf_read) {
  const int64_t at = stream_seek(stream, 0, 1);
  int rc = decode_through(PLUGIN_APDF, APDF_DECODE, IMG_ERR_PDF_PLUGIN, first, line, user,
                          header, stream);
  if (rc != IMG_ERR_PDF_PLUGIN) return rc;
  if (at >= 0) stream_seek(stream, at, 0);
  return decode_through(PLUGIN_PDF, PDF_DECODE, IMG_ERR_PDF_PLUGIN, first, line, user, header,
                        stream);
}

KORV_READER(jp2_read) {
  return decode_through(PLUGIN_JP2, JP2_DECODE, IMG_ERR_JP2_PLUGIN, first, line, user, header,
                        stream);
}

// The plug-in's positive answers mean success.
KORV_READER(html_read) {
  const int rc = forward_loader_code(PLUGIN_HTML, HTML_DECODE, first, line, user, header, stream);
  return rc > 0 ? 0 : rc;
}

KORV_READER(plugin_decode_pcl) {
  return decode_through(PLUGIN_PCL, PCL_DECODE, IMG_ERR_PCL_PLUGIN, first, line, user, header,
                        stream);
}

KORV_READER(plugin_decode_word) {
  return decode_through(PLUGIN_DOC, DOC_DECODE_WORD, IMG_ERR_DOC_PLUGIN, first, line, user,
                        header, stream);
}
KORV_READER(plugin_decode_xls) {
  return decode_through(PLUGIN_DOC, DOC_DECODE_XLS, IMG_ERR_DOC_PLUGIN, first, line, user,
                        header, stream);
}
KORV_READER(plugin_decode_ppt) {
  return decode_through(PLUGIN_DOC, DOC_DECODE_PPT, IMG_ERR_DOC_PLUGIN, first, line, user,
                        header, stream);
}
KORV_READER(rtf_read) {
  return decode_through(PLUGIN_DOC, DOC_DECODE_RTF, IMG_ERR_DOC_PLUGIN, first, line, user,
                        header, stream);
}
KORV_READER(plugin_decode_msg) {
  return decode_through(PLUGIN_DOC, DOC_DECODE_MSG, IMG_ERR_DOC_PLUGIN, first, line, user,
                        header, stream);
}

KORV_READER(plugin_open_ooxml) {
  return forward_loader_code(PLUGIN_OOXML, OOXML_OPEN, first, line, user, header, stream);
}

KORV_READER(dwg_read) {
  return decode_through(PLUGIN_DWG, DWG_DECODE_DWG, IMG_ERR_DWG, first, line, user, header,
                        stream);
}
KORV_READER(dxf_read) {
  return decode_through(PLUGIN_DWG, DWG_DECODE_DXF, IMG_ERR_DWG, first, line, user, header,
                        stream);
}

// ---- Page counts ----------------------------------------------------------------------

int plugin_pdf_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_PDF, PDF_GET_PAGES, IMG_ERR_PDF_PLUGIN, stream);
}
int plugin_pcl_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_PCL, PCL_GET_PAGES, IMG_ERR_PCL_PLUGIN, stream);
}
int plugin_word_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_DOC, DOC_WORD_GET_PAGES, IMG_ERR_DOC_PLUGIN, stream);
}
int plugin_xls_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_DOC, DOC_XLS_GET_PAGES, IMG_ERR_DOC_PLUGIN, stream);
}
int plugin_ppt_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_DOC, DOC_PPT_GET_PAGES, IMG_ERR_DOC_PLUGIN, stream);
}
int plugin_rtf_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_DOC, DOC_RTF_GET_PAGES, IMG_ERR_DOC_PLUGIN, stream);
}
int plugin_msg_get_pages(StreamRecord *stream) {
  return forward(PLUGIN_DOC, DOC_MSG_GET_PAGES, IMG_ERR_DOC_PLUGIN, stream);
}
int plugin_html_page_count(StreamRecord *stream) {
  return forward_loader_code(PLUGIN_HTML, HTML_GET_PAGES, stream);
}
int plugin_get_ooxml_pages(StreamRecord *stream) {
  return forward_loader_code(PLUGIN_OOXML, OOXML_GET_PAGES, stream);
}
// A drawing that cannot be counted because the plug-in is missing: -24.
int plugin_dwgPageCount(StreamRecord *stream) {
  return forward(PLUGIN_DWG, DWG_PAGE_COUNT, IMG_ERR_PLUGIN, stream);
}

// ---- Writer entries ---------------------------------------------------------------------

KORV_WRITER(plugin_encode_jb2) {
  return encode_through(PLUGIN_JB2, JB2_ENCODE, IMG_ERR_UNAVAILABLE, stream, header, source,
                        frame);
}

KORV_WRITER(plugin_encode_jp2) {
  return encode_through(PLUGIN_JP2, JP2_ENCODE, IMG_ERR_JP2_PLUGIN, stream, header, source,
                        frame);
}

// ---- Settings ------------------------------------------------------------------------------

int plugin_set_dwg_background_color(int red, int green, int blue) {
  return forward(PLUGIN_DWG, DWG_SET_DWG_BACKGROUND, IMG_ERR_UNAVAILABLE, red, green, blue);
}
int plugin_set_dwg_input(int resolution, int bits) {
  return forward(PLUGIN_DWG, DWG_SET_DWG_INPUT, IMG_ERR_UNAVAILABLE, resolution, bits);
}
int plugin_set_dwg_pixel_size(int width, int height) {
  return forward(PLUGIN_DWG, DWG_SET_DWG_PIXEL_SIZE, IMG_ERR_UNAVAILABLE, width, height);
}
int plugin_set_dwg_path(const char *folder) {
  return forward(PLUGIN_DWG, DWG_SET_PATH, IMG_ERR_UNAVAILABLE, folder);
}
int plugin_set_pcl_input(int resolution, int bits) {
  return forward(PLUGIN_PCL, PCL_SET_INPUT, IMG_ERR_PCL_PLUGIN, resolution, bits);
}
int plugin_set_jp2_parameters(int ratio) {
  return forward(PLUGIN_JP2, JP2_SET_PARAMETERS, IMG_ERR_JP2_PLUGIN, ratio);
}
int plugin_set_word_input(int resolution, int bits, double width, double height) {
  return forward(PLUGIN_DOC, DOC_SET_WORD_INPUT, IMG_ERR_DOC_PLUGIN, resolution, bits, width,
                 height);
}
int plugin_msg_set_render_preference(int preference) {
  return forward(PLUGIN_DOC, DOC_MSG_SET_RENDER_PREFERENCE, IMG_ERR_DOC_PLUGIN, preference);
}
int plugin_set_html_input(int resolution, int bits) {
  return forward_loader_code(PLUGIN_HTML, HTML_SET_INPUT, resolution, bits);
}
int plugin_set_html_page_size(int width, int height) {
  return forward_loader_code(PLUGIN_HTML, HTML_SET_PAGE_SIZE, width, height);
}

int plugin_load_apdf() { return plugin_load(PLUGIN_APDF); }
int plugin_load_pdf() { return plugin_load(PLUGIN_PDF); }

// The shared entry: the set_pdf_input of the PDF library loaded last.
int plugin_set_pdf_input(int resolution, int bits) {
  void *entry = plugin_shared_set_pdf_input();
  if (entry == nullptr) return IMG_ERR_PDF_PLUGIN;
  return reinterpret_cast<int (*)(int, int)>(entry)(resolution, bits);
}

int plugin_set_pdf_flags(int flags) { return pdf_own_setter(PDF_SET_FLAGS, flags); }
int plugin_set_pdf_fontpath(const char *folder) {
  return pdf_own_setter(PDF_SET_FONTPATH, folder);
}
int plugin_set_pdf_password(const char *password) {
  return pdf_own_setter(PDF_SET_PASSWORD, password);
}

}  // extern "C"
