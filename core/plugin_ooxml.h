// The OOXML/ODF document plug-in ("quenra32.dll") and the forwarders through
// which the core reaches it. Its reader entry (plugin_open_ooxml) and page
// count (plugin_get_ooxml_pages) are declared with the other readers.
#pragma once

#include "core/plugin_binding.h"
#include "core/readers.h"

struct StreamRecord;

// Number of entries handed to the plug-in's set_callbacks.
constexpr int OOXML_CALLBACK_COUNT = 13;

// Loads the plug-in on first use, binds its nine exports and hands it the
// core's callback set. 0 when it is (or already was) loaded; IMG_ERR_PLUGIN
// when the library is missing or lacks an export (it is then unloaded). A
// failed load is tried again on the next call.
int plugin_load_ooxml();
// Unloads the plug-in and clears its entries; 0.
int plugin_unload_ooxml();

// Forwarders: the export's result, or the loader's code when the plug-in
// cannot be had. Arguments pass unchanged.
int plugin_ooxml_extract_text(StreamRecord *stream, char **text, int page);
int plugin_set_dpi_docx(int resolution);
int plugin_set_dpi_pptx(int resolution);
int plugin_set_dpi_xlsx(int resolution);
int plugin_set_pagesize_xlsx(float width, float height);
// ooxml_detect_format (declared with the probes) forwards to detectFormatInt.
