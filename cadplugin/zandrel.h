/* The DWG/DXF plug-in's exported functions (C linkage, 32-bit integers). */
#ifndef ZANDREL_H
#define ZANDREL_H

#include <stdint.h>

#include "korvex.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZANDREL_BUILDING)
#define ZANDREL_API __attribute__((visibility("default")))
#else
#define ZANDREL_API
#endif

/* The host's stream read: (stream, buffer, count) -> bytes read, 0 at the
 * end, or a negative result code. */
typedef int (*ZandrelReadFn)(void *stream, void *buffer, int count);
typedef void (*ZandrelAnyFn)(void);

/* One 128-byte layer record: name and colour text, each NUL-terminated. */
typedef struct DwgLayerRecord {
  char name[64];
  char color[64];
} DwgLayerRecord;

#define ZANDREL_FORMAT_SVG 102

ZANDREL_API int set_callbacks(ZandrelReadFn read, ZandrelAnyFn write, ZandrelAnyFn seek,
                              ZandrelAnyFn row_handler);
ZANDREL_API int decode_dwg(int32_t selector, IMG_LineSink line, void *user, IMG_HeaderSink header,
                           void *stream);
ZANDREL_API int decode_dxf(int32_t selector, IMG_LineSink line, void *user, IMG_HeaderSink header,
                           void *stream);
ZANDREL_API int set_dwg_input(int32_t dpi, int32_t bits);
ZANDREL_API int set_dxf_input(int32_t dpi, int32_t bits);
ZANDREL_API int set_dwg_pixel_size(int32_t width, int32_t height);
ZANDREL_API int set_dxf_pixel_size(int32_t width, int32_t height);
ZANDREL_API int set_dwg_background_color(int32_t red, int32_t green, int32_t blue);
ZANDREL_API int set_dxf_background_color(int32_t red, int32_t green, int32_t blue);
ZANDREL_API void *Convert_dwg(void *stream, int32_t format, int32_t *size, int32_t *status,
                              const int32_t *layers, int32_t layout);
ZANDREL_API void *dwg_get_layers(void *stream, int32_t *count);
ZANDREL_API int set_dwg_path(const char *path);
ZANDREL_API int dwgPageCount(void *stream);

#ifdef __cplusplus
}
#endif

#endif
