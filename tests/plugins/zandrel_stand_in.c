/* A stand-in DWG/DXF plug-in with the thirteen exports the core binds.
 * Partial: Convert_dwg is missing (the core must refuse the library).
 * Sparse: dwg_get_layers and set_dwg_path are missing (the core accepts it). */
#include "stand_in.h"

int decode_dwg(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  return deliver_image("decode_dwg", first, line, user, header, stream);
}

int decode_dxf(uint32_t first, line_sink line, void *user, header_sink header, void *stream) {
  return deliver_image("decode_dxf", first, line, user, header, stream);
}

#ifndef STAND_IN_PARTIAL
void *Convert_dwg(void *stream, int format, int *size, int *status, int *layers, int layout) {
  RECORD("Convert_dwg", (intptr_t)stream, format, (intptr_t)size, (intptr_t)status,
         (intptr_t)layers, layout);
  if (size != NULL) *size = 4;
  if (status != NULL) *status = 0;
  return (void *)"<svg";
}
#endif

int dwgPageCount(void *stream) {
  RECORD("dwgPageCount", (intptr_t)stream);
  return 12;
}

int set_dwg_input(int resolution, int bits) {
  RECORD("set_dwg_input", resolution, bits);
  return 90;
}
int set_dxf_input(int resolution, int bits) {
  RECORD("set_dxf_input", resolution, bits);
  return 91;
}
int set_dwg_pixel_size(int width, int height) {
  RECORD("set_dwg_pixel_size", width, height);
  return 92;
}
int set_dxf_pixel_size(int width, int height) {
  RECORD("set_dxf_pixel_size", width, height);
  return 93;
}
int set_dwg_background_color(int red, int green, int blue) {
  RECORD("set_dwg_background_color", red, green, blue);
  return 94;
}
int set_dxf_background_color(int red, int green, int blue) {
  RECORD("set_dxf_background_color", red, green, blue);
  return 95;
}

#ifndef STAND_IN_SPARSE
void *dwg_get_layers(void *stream, int *count) {
  RECORD("dwg_get_layers", (intptr_t)stream, (intptr_t)count);
  if (count != NULL) *count = 2;
  return (void *)"layers";
}
int set_dwg_path(const char *folder) {
  RECORD("set_dwg_path", (intptr_t)folder);
  return 96;
}
#endif

STAND_IN_SET_CALLBACKS(4)
