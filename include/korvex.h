/*
 * korvex32 public C interface.
 *
 * Every function returns an int: a slot handle, a count or 0 on success and a
 * negative IMG_ERR_* code on failure, unless its comment says otherwise.
 */
#ifndef KORVEX_H
#define KORVEX_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(KORV_BUILDING_LIBRARY)
#define KORV_API __attribute__((visibility("default")))
#else
#define KORV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes shared by every function of the library. */
#define IMG_ERR_NO_MEMORY (-1)
#define IMG_ERR_OPEN (-2)
#define IMG_ERR_BAD_DATA (-3)
#define IMG_ERR_BAD_NAME (-4)
#define IMG_ERR_NO_RESULT (-5)
#define IMG_ERR_CREATE (-6)
#define IMG_ERR_UNKNOWN (-7)
#define IMG_ERR_STRUCTURE (-8)
#define IMG_ERR_WRITE (-9)
#define IMG_ERR_EMPTY_RECT (-10)
#define IMG_ERR_PAGE (-11)
#define IMG_ERR_READ (-12)
#define IMG_ERR_HANDLE (-13)
#define IMG_ERR_STOPPED (-18)
#define IMG_ERR_DEPTH (-21)
#define IMG_ERR_PALETTE (-22)
#define IMG_ERR_PLUGIN (-24)
#define IMG_ERR_NO_TRANSPARENT (-26)
#define IMG_ERR_FALLBACK (-27)
#define IMG_ERR_NO_ANIM_DELAY (-30)
#define IMG_ERR_NOT_FOUND (-31)
#define IMG_ERR_NOT_TILED (-32)
#define IMG_ERR_UNAVAILABLE (-33)
#define IMG_ERR_PDF_PLUGIN (-36)
#define IMG_ERR_ABIC_PLUGIN (-37)
#define IMG_ERR_IO_FAULT (-38)
#define IMG_ERR_DWG (-39)
#define IMG_ERR_PCL_PLUGIN (-40)
#define IMG_ERR_JP2_PLUGIN (-41)
#define IMG_ERR_SEARCH (-42)
#define IMG_ERR_DOC_PLUGIN (-43)
#define IMG_ERR_ACCESS (-46)
#define IMG_ERR_COMPOUND (-48)

/* Header compression values of the core. */
#define IMG_COMPRESSION_PACKED 0
#define IMG_COMPRESSION_RUNS 99
#define IMG_COMPRESSION_BGRX 200
/* Colours-used flag that marks a transparent colour in the low bits. */
#define IMG_TRANSPARENT_FLAG 0x1000u

typedef struct PaletteEntry {
  uint8_t blue, green, red, zero;
} PaletteEntry;

/* The 40-byte bitmap information header followed by up to 256 palette
 * entries (1064 bytes). Resolutions are in dots per inch. */
typedef struct BitmapHeaderBlock {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  int16_t bits;
  uint32_t compression;
  uint32_t image_size;
  int32_t x_resolution;
  int32_t y_resolution;
  uint32_t colours_used;
  uint32_t colours_important;
  PaletteEntry palette[256];
} BitmapHeaderBlock;

#define IMG_HEADER_BYTES 40

/* ---- Memory blocks handed across the interface -------------------------
 * Blocks the library returns (images saved to memory, documents, lists)
 * are global blocks: the caller sizes them with IMGLOW_global_size and
 * frees them with IMGLOW_global_free. A global block stays locked from
 * allocation to release, so its handle is its address. */
KORV_API void *IMGLOW_global_alloc(size_t size);
KORV_API void IMGLOW_global_free(void *block);
KORV_API void *IMGLOW_global_realloc(void *block, size_t size);
/* Size of one of the library's blocks, 0 for any other pointer. */
KORV_API size_t IMGLOW_global_size(const void *block);
KORV_API void *IMGLOW_global_lock(void *block);
KORV_API int IMGLOW_global_unlock(void *block);

/* ---- Image slots ------------------------------------------------------- */
KORV_API int IMG_delete_bitmap(int handle);
KORV_API int IMG_delete_bitmap_keep(int handle);
/* Address of the slot's header block, or IMG_ERR_HANDLE as the value. */
KORV_API intptr_t IMG_bitmap_info(int handle, int *width, int *height, int *bits);
KORV_API int IMGLOW_get_bitmap_header(int handle, BitmapHeaderBlock *buffer);
KORV_API int IMGLOW_get_display_rect(int handle, int *x, int *y, int *w, int *h);
KORV_API int IMG_create_handle(void *block);
KORV_API int IMG_create_handle_keep(BitmapHeaderBlock *block);
KORV_API int IMG_create_handle_shell(const BitmapHeaderBlock *header);

/* ---- Streams ----------------------------------------------------------- */
KORV_API int IMG_set_encrypt(int on, int key);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_H */
