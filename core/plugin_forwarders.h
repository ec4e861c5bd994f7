// The one-line forwarders through which the core reaches its plug-ins: each
// loads its library on first use and calls the bound export with its
// arguments, or answers its fixed code when the library cannot be had (the
// OOXML and HTML forwarders answer the loader's own code). The reader and
// writer entries of plug-in formats are declared in core/readers.h and
// core/writers.h; the settings forwarders in core/settings.h.
#pragma once

#include <cstdint>

#include "core/plugin_binding.h"
#include "korvex.h"

struct StreamRecord;

// The `missing` value of the forwarders that answer the loader's own code.
constexpr int PLUGIN_LOADER_CODE = 1;

// Loads the plug-in and calls export `index` with the arguments as they
// are. A library that cannot be had, and an entry the library lacks, give
// `missing` (or the loader's code); a null entry is never called.
template <typename R = int, typename... A>
R plugin_forward(PluginId id, int index, int missing, A... args) {
  const int loaded = plugin_load(id);
  if (loaded < 0) return R(missing == PLUGIN_LOADER_CODE ? loaded : missing);
  void *entry = plugin_entry(id, index);
  if (entry == nullptr) return R(missing == PLUGIN_LOADER_CODE ? IMG_ERR_PLUGIN : missing);
  return reinterpret_cast<R (*)(A...)>(entry)(args...);
}

// ---- PDF ("keldo32", and "sorvat32" first for decoding) ---------------------
int plugin_pdf_extract_text(StreamRecord *stream, char **text, int page, int format);  // -36
int plugin_pdf_extract_page(StreamRecord *stream, StreamRecord *second, int page);     // -36
int plugin_pdf_append_page(StreamRecord *stream, StreamRecord *second);                // -36
int plugin_pdf_add_content(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                           intptr_t f);  // -36
// The caller's fifth value is passed seventh, its sixth and seventh fifth and
// sixth. -36 when the plug-in is missing: never reported as done.
int plugin_pdf_redact_page(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                           intptr_t f, intptr_t g, intptr_t h);

// ---- PCL, DOC, HTML, JPEG 2000 -----------------------------------------------
int plugin_pcl_extract_text(StreamRecord *stream, char **text, int page);  // -40
// Word, Excel, PowerPoint, RTF and message text; -43.
int plugin_word_extract_text(StreamRecord *stream, char **text, int page);
int plugin_xls_extract_text(StreamRecord *stream, char **text, int page);
int plugin_ppt_extract_text(StreamRecord *stream, char **text, int page);
int plugin_rtf_extract_text(StreamRecord *stream, char **text, int page);
int plugin_msg_extract_text(StreamRecord *stream, char **text, int page);

// ---- OCR ("tolvan32"): -24 when missing ----------------------------------------
int plugin_extract_text_OCR(int slot, char **text, int page);  // passes 0 as the fourth value
int plugin_extract_text_OCR_and_bitmap(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                       intptr_t e);
int plugin_extract_text_and_save_document(intptr_t a, intptr_t b, intptr_t c, intptr_t d);

// ---- DWG/DXF ("zandrel32") -------------------------------------------------------
// Layer list: the plug-in's block, or null with *count = -33 when missing.
void *plugin_dwg_get_layers(StreamRecord *stream, int *count);
// Conversion: the plug-in's block, or null with *status = -39 when missing.
void *plugin_Convert_dwg(StreamRecord *stream, int format, int *size, int *status, int *layers,
                         int layout);
