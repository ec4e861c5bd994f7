// Binding of the DWG/DXF drawing plug-in ("zandrel32.dll") and the
// forwarders through which the core reaches it.
#pragma once

#include <cstdint>

#include "core/decode_frame.h"

struct StreamRecord;

enum DwgEntry {
  DWG_DECODE_DWG = 0,        // decode_dwg
  DWG_DECODE_DXF,            // decode_dxf
  DWG_CONVERT,               // Convert_dwg
  DWG_PAGE_COUNT,            // dwgPageCount
  DWG_SET_DWG_INPUT,         // set_dwg_input
  DWG_SET_DXF_INPUT,         // set_dxf_input
  DWG_SET_DWG_PIXEL_SIZE,    // set_dwg_pixel_size
  DWG_SET_DXF_PIXEL_SIZE,    // set_dxf_pixel_size
  DWG_SET_DWG_BACKGROUND,    // set_dwg_background_color
  DWG_SET_DXF_BACKGROUND,    // set_dxf_background_color
  DWG_GET_LAYERS,            // dwg_get_layers (optional)
  DWG_SET_PATH,              // set_dwg_path (optional)
  DWG_SET_CALLBACKS,         // set_callbacks
  DWG_ENTRY_COUNT
};

// Format code that asks the plug-in's conversion for SVG.
constexpr int DWG_FORMAT_SVG = 102;

// Loads the plug-in on first use, binds its exports and hands it the raster
// callback set. 0 (or set_callbacks' answer) when loaded; IMG_ERR_UNAVAILABLE
// when the library is missing; IMG_ERR_PLUGIN when it lacks a required
// export (it is then unloaded). A failed load is tried again next time.
int plugin_load_dwg();
// Unloads the plug-in and clears its entries; 0.
int plugin_unload_dwg();

// Forwarders; each returns the plug-in's answer, or the code given.
int plugin_decode_dwg(uint32_t first, LineSink line, void *user, HeaderSink header,
                      StreamRecord *stream);  // IMG_ERR_DWG
int plugin_decode_dxf(uint32_t first, LineSink line, void *user, HeaderSink header,
                      StreamRecord *stream);  // IMG_ERR_DWG
int plugin_dwgPageCount(StreamRecord *stream);  // IMG_ERR_PLUGIN
// *count -33 when the plug-in cannot be bound (or lacks the export).
void *plugin_dwg_get_layers(StreamRecord *stream, int *count);
// *status IMG_ERR_DWG when the plug-in cannot be bound.
void *plugin_Convert_dwg(StreamRecord *stream, int format, int *size, int *status,
                         const int *layers, int layout);
