// The plug-in libraries the core loads by file name on first use: one
// binding per library (module handle and one entry per export name), the
// loaders that fill them and hand each plug-in its callback set, and
// unloading.
#pragma once

#include <cstdint>

// The eleven bindings, in the order they are unloaded.
enum PluginId : int {
  PLUGIN_JB2 = 0,  // "mirrun32.dll": JBIG2 encoding
  PLUGIN_PDF,      // "keldo32.dll": PDF input and page operations
  PLUGIN_ABIC,     // "ferund32.dll": ABIC bilevel decoding
  PLUGIN_DWG,      // "zandrel32.dll": DWG and DXF drawings
  PLUGIN_PCL,      // "gostel32.dll": PCL input
  PLUGIN_JP2,      // "haplin32.dll": JPEG 2000
  PLUGIN_APDF,     // "sorvat32.dll": the second PDF reader, tried first
  PLUGIN_DOC,      // "pavmir32.dll": Word, Excel, PowerPoint, RTF, messages
  PLUGIN_HTML,     // "brenic32.dll": HTML input
  PLUGIN_OCR,      // "tolvan32.dll": OCR text extraction
  PLUGIN_OOXML,    // "quenra32.dll": OOXML and ODF documents
  PLUGIN_COUNT
};

// Export indexes of each binding, in lookup order.
enum Jb2Export { JB2_ENCODE = 0, JB2_SET_CALLBACKS };
enum OcrExport {
  OCR_SET_CALLBACKS = 0, OCR_EXTRACT_TEXT, OCR_EXTRACT_TEXT_AND_BITMAP, OCR_WHICH_ENGINE,
  OCR_EXTRACT_AND_SAVE
};
enum OoxmlExport {
  OOXML_OPEN = 0, OOXML_SET_DPI_PPTX, OOXML_SET_DPI_DOCX, OOXML_SET_DPI_XLSX,
  OOXML_SET_PAGESIZE_XLSX, OOXML_GET_PAGES, OOXML_DETECT_FORMAT, OOXML_EXTRACT_TEXT,
  OOXML_SET_CALLBACKS
};
enum PdfExport {
  PDF_DECODE = 0, PDF_SET_INPUT, PDF_SET_FLAGS, PDF_GET_PAGES, PDF_EXTRACT_TEXT, PDF_SET_FONTPATH,
  PDF_SET_PASSWORD, PDF_EXTRACT_PAGE, PDF_APPEND_PAGE, PDF_ADD_CONTENT,
  PDF_PAGE_IMAGE_RECT_INTERSECTS, PDF_REDACT_PAGE, PDF_PAGE_HAS_TEXT, PDF_PAGE_IS_IMAGE,
  PDF_SET_CALLBACKS
};
enum AbicExport { ABIC_DECODE = 0 };
enum DwgExport {
  DWG_DECODE_DWG = 0, DWG_DECODE_DXF, DWG_CONVERT, DWG_PAGE_COUNT, DWG_SET_DWG_INPUT,
  DWG_SET_DXF_INPUT, DWG_SET_DWG_PIXEL_SIZE, DWG_SET_DXF_PIXEL_SIZE, DWG_SET_DWG_BACKGROUND,
  DWG_SET_DXF_BACKGROUND, DWG_GET_LAYERS, DWG_SET_PATH, DWG_SET_CALLBACKS
};
enum PclExport {
  PCL_DECODE = 0, PCL_SET_INPUT, PCL_GET_PAGES, PCL_EXTRACT_TEXT, PCL_SET_CALLBACKS
};
enum Jp2Export { JP2_DECODE = 0, JP2_ENCODE, JP2_SET_PARAMETERS, JP2_SET_CALLBACKS };
enum ApdfExport {
  APDF_DECODE = 0, APDF_SET_PDF_INPUT, APDF_GET_PAGES, APDF_EXTRACT_TEXT, APDF_SET_CALLBACKS
};
enum DocExport {
  DOC_DECODE_WORD = 0, DOC_SET_WORD_INPUT, DOC_WORD_GET_PAGES, DOC_WORD_EXTRACT_TEXT,
  DOC_DECODE_XLS, DOC_XLS_GET_PAGES, DOC_XLS_EXTRACT_TEXT, DOC_DECODE_PPT, DOC_PPT_GET_PAGES,
  DOC_PPT_EXTRACT_TEXT, DOC_DECODE_RTF, DOC_RTF_GET_PAGES, DOC_RTF_EXTRACT_TEXT, DOC_DECODE_MSG,
  DOC_MSG_GET_PAGES, DOC_MSG_EXTRACT_TEXT, DOC_MSG_SET_RENDER_PREFERENCE, DOC_SET_CALLBACKS
};
enum HtmlExport {
  HTML_DECODE = 0, HTML_SET_INPUT, HTML_GET_PAGES, HTML_SET_PAGE_SIZE, HTML_SET_CALLBACKS
};

// The callback sets handed to set_callbacks: argument lists of function
// addresses (a null placeholder where a set says so).
enum CallbackSetKind {
  CALLBACKS_NONE = 0,
  CALLBACKS_RASTER,  // 4: read, write, seek, TIFF row handler
  CALLBACKS_PCL,     // 8
  CALLBACKS_PDF,     // 18
  CALLBACKS_DOC,     // 20
  CALLBACKS_OOXML,   // 13
  CALLBACKS_OCR,     // 14
  CALLBACKS_HTML,    // 2: read, seek
};

typedef void (*PluginFn)();

// Fills `out` (room for 20) with the set's entries; their number.
int plugin_callback_set(CallbackSetKind kind, PluginFn *out);

// Loads the library on first use, binds its exports, refuses (and unloads)
// one that lacks a required export, and hands over the callback set once.
// 0 when the library is (or already was) loaded; the library's missing
// code, IMG_ERR_PLUGIN for a refused library, or the answer of
// set_callbacks where the loader passes it on. A failed load is tried again
// on the next request. Two threads never load the same library twice.
int plugin_load(PluginId id);
// A bound entry of a loaded library (null when the library is not loaded or
// lacks the name).
void *plugin_entry(PluginId id, int export_index);
// The shared set_pdf_input entry: the export of the PDF library loaded last.
void *plugin_shared_set_pdf_input();
// Frees the library and clears its entries; 0. Not loaded: nothing to do.
int plugin_unload(PluginId id);
// Unloads every loaded library in binding order; 0.
int plugins_unload_all();

// Facts of the loader table, for the forwarders and tests.
const char *plugin_library_name(PluginId id);
int plugin_missing_code(PluginId id);
int plugin_export_count(PluginId id);
const char *plugin_export_name(PluginId id, int export_index);
