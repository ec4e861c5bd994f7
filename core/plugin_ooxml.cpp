// Forwarders to the OOXML/ODF document plug-in. Every one answers the
// loader's own code when the plug-in cannot be had.
#include "core/plugin_ooxml.h"

#include "core/plugin_forwarders.h"
#include "core/plugin_probes.h"

namespace {

template <typename... A>
int forward(OoxmlExport which, A... args) {
  return plugin_forward(PLUGIN_OOXML, which, PLUGIN_LOADER_CODE, args...);
}

}  // namespace

int plugin_load_ooxml() { return plugin_load(PLUGIN_OOXML); }

int plugin_unload_ooxml() { return plugin_unload(PLUGIN_OOXML); }

int plugin_ooxml_extract_text(StreamRecord *stream, char **text, int page) {
  return forward(OOXML_EXTRACT_TEXT, stream, text, page);
}

int ooxml_detect_format(StreamRecord *stream) { return forward(OOXML_DETECT_FORMAT, stream); }

int plugin_set_dpi_docx(int resolution) { return forward(OOXML_SET_DPI_DOCX, resolution); }
int plugin_set_dpi_pptx(int resolution) { return forward(OOXML_SET_DPI_PPTX, resolution); }
int plugin_set_dpi_xlsx(int resolution) { return forward(OOXML_SET_DPI_XLSX, resolution); }

int plugin_set_pagesize_xlsx(float width, float height) {
  return forward(OOXML_SET_PAGESIZE_XLSX, width, height);
}
