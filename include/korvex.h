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

/* ---- Saving ------------------------------------------------------------
 * Format codes as IMGLOW_get_filetype reports them; -1 takes the code from
 * the file name's extension (text after the last dot, lower case). */
typedef struct SaveFrame {
  uint8_t *rows;          /* first stored row of the slot's pixel area */
  int32_t slot;
  int32_t height;         /* stored image height */
  int32_t bytes_per_line; /* stored row length */
  int32_t crop_x_bytes;   /* first byte of the crop in a stored row */
  int32_t crop_y;
  const uint8_t *lut;     /* 256-entry table applied to saved samples, or null */
  int32_t format;
  int32_t crop_x;         /* crop rectangle in pixels */
  int32_t crop_width;
  int32_t crop_height;
} SaveFrame;

/* Fetches row `row` (0 = top of the saved image) into buffer: 0 for a packed
 * row of `length` bytes, the byte length of a RunRow for the run source, or
 * a negative code that stops the writer. */
typedef int (*RowSource)(SaveFrame *frame, uint8_t *buffer, int row, int length);

KORV_API int IMG_save_bitmap(int handle, const char *path, int code);
KORV_API int IMG_save_bitmapU(int handle, const wchar_t *path, int code);
/* Saves at the handle's current position; the handle stays open. */
KORV_API int IMG_save_bitmap_fd(int handle, intptr_t file, int code);
/* Into the caller's fixed block: bytes written, or IMG_ERR_WRITE when the
 * image does not fit. */
KORV_API int IMG_save_bitmap_mem(int handle, void *block, int code);
/* A new block (free with IMGLOW_global_free) or null; size <= 0 and
 * growth <= 0 estimate both, a size with growth <= 0 is a fixed block. */
KORV_API void *IMG_save_mem(int handle, int size, int growth, int code, int *bytes_out,
                            int *error_out);
/* Saves into (multi-page formats: adds a page to) the image in the caller's
 * block. On success the result replaces the block, which is released; on
 * failure null is returned and the caller's block is left as it was. */
KORV_API void *IMG_save_mem_page(int handle, void *block, int growth, int code, int *bytes_out,
                                 int *error_out);
/* Low-level saves with the caller's header, row source and frame. */
KORV_API int IMGLOW_save_bitmap(intptr_t file, const BitmapHeaderBlock *header, int code,
                                RowSource source, SaveFrame *frame);
KORV_API int IMGLOW_save_bitmap_mem(void *block, const BitmapHeaderBlock *header, int code,
                                    RowSource source, SaveFrame *frame);

/* ---- Documents ---------------------------------------------------------
 * Text extraction hands back one page of page-description text in a global
 * block (free with IMGLOW_global_free) and its length; a raster page becomes
 * a page that holds the image as PNG. IMG_save_document writes the first
 * page of such text: code 59 (';') a PDF/A document, adding the page to the
 * document written earlier into the same file; 104 ('h') and 102 ('f') are
 * the embedded-font PDF and SVG forms. The memory form returns the number
 * of bytes written into the caller's block. */
KORV_API int IMGLOW_extract_text(const char *path, char **text, int *length, int page);
KORV_API int IMGLOW_extract_textU(const wchar_t *path, char **text, int *length, int page);
KORV_API int IMGLOW_extract_text_mem(void *block, char **text, int *length, int page);
/* The extracted page with the page image saved in `code` added as an image
 * block (document types; other types go to the OCR plug-in). */
KORV_API int IMGLOW_extract_text_and_bitmap(const char *path, char **text, int *length, int page,
                                           int code);
KORV_API int IMGLOW_extract_text_and_bitmap_mem(void *block, char **text, int *length, int page,
                                               int code);
KORV_API int IMGLOW_extract_text_and_save_document(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
/* Search and redaction of page text; *error starts as IMG_ERR_SEARCH. */
KORV_API void *IMGLOW_search_text(const char *text, const char *string, int case_flag, int *error);
KORV_API void *IMGLOW_search_text_unicode(const char *text, const uint16_t *string, int case_flag,
                                          int *error);
KORV_API char *IMGLOW_redact_rects(const char *text, void *hits, int colour, int *length,
                                   int *error);
KORV_API char *IMGLOW_redact_text(const char *text, const void *string, int case_flag, int colour,
                                  int unicode, int *length, int *error);
/* A page of the PDF in the block redacted by the PDF plug-in. */
KORV_API int IMGLOW_redact_page_mem(void *block, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                    intptr_t e, intptr_t f);
KORV_API int IMG_save_document(const char *path, const char *text, int code);
KORV_API int IMG_save_document_mem(void *block, const char *text, int code);

/* ---- Page append and extract ------------------------------------------- */
/* Adds the page held in block (a PDF or TIFF image) to the file at path. */
KORV_API int IMGLOW_append_page(const char *path, void *block);
/* A new block holding page `page` of the document, or null; size_out gets
 * the page's length or the error. */
KORV_API void *IMGLOW_extract_page(const char *path, int page, int *size_out);
KORV_API void *IMGLOW_extract_page_mem(void *block, int page, int *size_out);

/* ---- Plug-ins -----------------------------------------------------------
 * Plug-in libraries are loaded by file name on first use, from the library's
 * own folder; they stay loaded until this call (or until the library itself
 * is unloaded). Always 0. */
KORV_API int IMG_unload_plugins(void);

/* ---- Document plug-in settings ---------------------------------------- */
/* Page size for spreadsheet documents (codes 84 and 95; others -7 without
 * loading anything): handed to the DOC plug-in's input settings (result
 * ignored) and to the OOXML plug-in, whose result, or IMG_ERR_PLUGIN when it
 * cannot be loaded, is returned. */
KORV_API int IMGLOW_set_document_page_size(double width, double height, int code);

/* ---- File type and detection gates ------------------------------------
 * Format code of the image in a file, an open handle (from its current
 * position, which is restored) or a memory block; IMG_ERR_UNKNOWN when no
 * format accepts the data, IMG_ERR_READ when there is no byte to read,
 * IMG_ERR_COMPOUND for a compound document no reader handles (file forms). */
KORV_API int IMGLOW_get_filetype(const char *path);
KORV_API int IMGLOW_get_filetypeU(const wchar_t *path);
KORV_API int IMGLOW_get_filetype_fd(intptr_t file);
KORV_API int IMGLOW_get_filetype_mem(void *block);
/* The detection gate of a format code (TIFF and BMP variants fold to their
 * base code): 0 or 1, IMG_ERR_UNKNOWN for a code outside 0..106. The
 * setters switch the gate on or off and return its previous value. */
KORV_API int IMGLOW_get_auto_detect(int code);
KORV_API int IMGLOW_set_auto_detect(int code);
KORV_API int IMGLOW_unset_auto_detect(int code);

/* ---- Decoding ------------------------------------------------------------
 * Every decode entry returns the new slot handle or a negative code. A page
 * of 0 is the first image of the source. */
typedef int (*IMG_HeaderSink)(const BitmapHeaderBlock *header, void *user);
typedef int (*IMG_LineSink)(const uint8_t *row, void *user, int row_index, int length);
/* Progress: (user value, count) -> 0 or more to go on, negative to stop. */
typedef int (*IMG_StatusBarFn)(intptr_t user, int count);

KORV_API int IMG_decompress_bitmap(const char *path);
KORV_API int IMG_decompress_bitmapU(const wchar_t *path);
KORV_API int IMG_decompress_bitmap_fd(intptr_t handle, int offset, int page);
KORV_API int IMG_decompress_bitmap_page(const char *path, int page);
KORV_API int IMG_decompress_bitmap_pageU(const wchar_t *path, int page);
KORV_API int IMG_decompress_bitmap_mem(void *block, int page);
/* The caller's own sinks; the reader's result. The handle is not closed. */
KORV_API int IMGLOW_decompress_bitmap(intptr_t handle, int offset, int page, IMG_LineSink line,
                                      void *user, IMG_HeaderSink header);
KORV_API int IMGLOW_decompress_bitmap_mem(void *block, int page, IMG_LineSink line, void *user,
                                          IMG_HeaderSink header);
/* Raw CCITT fax data without a file header, from an open handle (read from
 * its current position; not closed) or a memory block, into a new slot.
 * coding: 2 T.4 two-dimensional, 9 T.4 two-dimensional with EOLs on the
 * first two rows only, 4 T.6, 8 T.6 with byte-aligned rows, 7 and 10
 * Modified Huffman variants (byte-aligned rows from a handle for 7, from a
 * block for 10), 5 and 6 ABIC (1 and 4 bits) from a handle; any other value
 * one-dimensional T.4, 3 being the EOL-framed form of raw fax files.
 * fill_order 2: the bits of every byte are reversed. rows 0: the page ends
 * where the data does (at most 2048 rows from a handle, width * 1.3 from a
 * block), and the slot is as high as the rows decoded. */
KORV_API int IMG_decompress_fax(intptr_t handle, int width, int rows, int coding, int fill_order);
KORV_API int IMG_decompress_fax_mem(void *block, int width, int rows, int coding, int fill_order);
/* A tiled image (tiled TIFF page, the TIFF of a CALS type 2 file, JEDMICS)
 * decoded tile by tile and joined into one image in a new slot. */
KORV_API int IMG_decompress_tiled_bitmap(const char *path, int page);
KORV_API int IMG_decompress_tiled_bitmapU(const wchar_t *path, int page);
/* The 40 header bytes of an image (page) without decoding its rows. */
KORV_API int IMGLOW_get_fileinfo(const char *path, BitmapHeaderBlock *out);
KORV_API int IMGLOW_get_fileinfoU(const wchar_t *path, BitmapHeaderBlock *out);
KORV_API int IMGLOW_get_fileinfo_page(const char *path, BitmapHeaderBlock *out, int page);
KORV_API int IMGLOW_get_fileinfo_pageU(const wchar_t *path, BitmapHeaderBlock *out, int page);
KORV_API int IMGLOW_get_fileinfo_fd(intptr_t handle, BitmapHeaderBlock *out);
KORV_API int IMGLOW_get_fileinfo_fd_page(intptr_t handle, BitmapHeaderBlock *out, int page);
KORV_API int IMGLOW_get_anim_delay(const char *path);
KORV_API int IMGLOW_get_anim_delayU(const wchar_t *path);
/* Decode settings: reduction target (0, 1, 4, 8), size limit (0 = none),
 * decode rectangle (all 0 = none). */
KORV_API int IMGLOW_set_decomp_reduction(int mode);
KORV_API int IMGLOW_set_decompsize(int width, int height);
KORV_API int IMGLOW_set_decomp_rect(int x, int y, int width, int height);
KORV_API int IMG_set_statusbar(intptr_t user, IMG_StatusBarFn callback, int on);
/* Mirrors a slot top to bottom. */
KORV_API int IMG_flip_bitmapy(int handle);

/* ---- Run rows of 1-bit slots -------------------------------------------
 * IMG_dib_to_runs turns a packed 1-bit slot into run rows (compression 99):
 * IMG_ERR_UNKNOWN when it already holds run rows, IMG_ERR_DEPTH when it is
 * not 1-bit. IMG_runs_to_dib turns run rows back into packed rows:
 * IMG_ERR_UNKNOWN when the slot holds packed rows. Both answer
 * IMG_ERR_NO_MEMORY for a slot without a bitmap and leave the slot as it was
 * on any failure. */
KORV_API int IMG_dib_to_runs(int handle);
KORV_API int IMG_runs_to_dib(int handle);

/* ---- Colour reduction and bilevel conversion -------------------------
 * Each rebuilds the slot's bitmap in a fresh block and installs it at the
 * end; a failure or a stop by the status callback leaves the slot as it was.
 * Common answers: IMG_ERR_HANDLE for a slot that is not live,
 * IMG_ERR_BAD_DATA for a slot whose bitmap is missing, empty or shorter than
 * its header says, IMG_ERR_NO_MEMORY. Each finished row is reported to the
 * status callback (IMG_set_statusbar) with the image height as the count; a
 * negative answer stops the conversion and is returned. */

/**
 * Ordered (8x8 matrix) dither of a 4-bit and deeper image to 4 bits on the
 * fixed 16-colour "pcx" palette. Drops the slot's 16-bit window/level.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_UNKNOWN for a 1-bit image (packed or run rows),
 *         IMG_ERR_DEPTH for a depth other than 4, 8, 16, 24 or 32, or one of
 *         the common codes above.
 */
KORV_API int IMG_bayer_color(int handle);
/**
 * Threshold error diffusion of a 4-bit and deeper image to 4 bits on the
 * "pcx" palette (a channel above 180 is on, any channel above 220 picks the
 * bright half). Drops the slot's 16-bit window/level.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_UNKNOWN for a 1-bit image, IMG_ERR_DEPTH for an
 *         unsupported depth, or a common code.
 */
KORV_API int IMG_diffusion_color(int handle);
/**
 * Burkes error diffusion of a 4-bit and deeper image to an 8-bit image on the
 * 256-entry dither palette of the current dither mode (IMGLOW_set_dithermode:
 * mode 2 the fixed dither palette, any other mode the colour cube). Drops the
 * slot's 16-bit window/level.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_DEPTH for a 1-bit image or an unsupported depth, or a
 *         common code.
 */
KORV_API int IMG_mediancut_color(int handle);
/**
 * Popularity reduction of a 24- or 32-bit image to 8 bits: colours are
 * counted at 4 bits per channel, entry 0 is black and entries 1-255 the most
 * frequent colours; each pixel takes the nearest entry.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_UNKNOWN below 24 bits (and for run rows), or a common
 *         code. Reports no progress while counting, only while mapping.
 */
KORV_API int IMG_popularity_color(int handle);
/**
 * Octree reduction of an 8-, 24- or 32-bit image to a 4- or 8-bit palette
 * image, with serpentine error diffusion over the new palette.
 * \param handle slot to convert in place.
 * \param bits depth of the result, 4 or 8.
 * \param palette null to build the octree from the image's pixels, or the
 *        caller's entries to build it from (the first `colours` entries are
 *        read and also copied to the result's palette; not kept).
 * \param colours palette size limit, clamped to 8..256 (at most 16 for a
 *        4-bit result); with `palette`, also the number of entries read.
 * \return the number of palette entries built; IMG_ERR_DEPTH for
 *         a source depth other than 8, 24 or 32 or for `bits` other than 4 or
 *         8, or a common code. The status callback gets twice the height as
 *         its count (one pass to build the tree from the image, one to map
 *         the rows; with the caller's palette only the mapping reports).
 */
KORV_API int IMG_octree_color(int handle, int bits, const PaletteEntry *palette, int colours);
/* 4-bit and deeper images to 1-bit run rows (white = set bit), from the
 * luminance (30 R + 59 G + 11 B) / 100 of each pixel. */
/**
 * Ordered dither (8x8 matrix) to a bilevel image held as run rows. Drops the
 * slot's 16-bit window/level.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_UNKNOWN for an image that is already 1-bit, or a common
 *         code.
 */
KORV_API int IMG_bayer_mono(int handle);
/**
 * Clustered-dot halftone (8x8 cell) to a bilevel image held as run rows.
 * Drops the slot's 16-bit window/level.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_UNKNOWN for a 1-bit image, or a common code.
 */
KORV_API int IMG_halftone_mono(int handle);
/**
 * Stucki error diffusion (serpentine) to a bilevel image held as run rows;
 * a luminance of 128 or more is white. Drops the slot's 16-bit window/level.
 * \param handle slot to convert in place.
 * \return 0; IMG_ERR_UNKNOWN for a 1-bit image, or a common code.
 */
KORV_API int IMG_diffusion_mono(int handle);
/**
 * Threshold to a bilevel image held as run rows.
 * \param handle slot to convert in place.
 * \param threshold a pixel is white when its luminance
 *        ((30 R + 59 G + 11 B) / 100, 0..255) is above it; -1 picks the
 *        threshold from the image: a pixel is white when more than 40/255 of
 *        all pixels are at or below its luminance (a first pass counts the
 *        luminances).
 * \return 0; IMG_ERR_UNKNOWN for a 1-bit image, or a common code.
 */
KORV_API int IMG_thresh_mono(int handle, int threshold);

/* ==== Process settings, image information and raster access ============= */

/**
 * Paint hook set with IMGLOW_set_dispfunc: called with the slot's header
 * block and the user value before a slot's bitmap is drawn on a device; an
 * answer of 0 or less skips that drawing.
 */
typedef int (*IMG_DisplayHook)(const BitmapHeaderBlock *header, intptr_t user);
/**
 * Replacement of the system read call (IMGLOW_set_fileio): reads up to
 * `count` bytes into buffer and answers the number read, or a negative value
 * on failure. Memory streams pass their block as the handle.
 */
typedef int (*IMG_FileReadHook)(intptr_t handle, void *buffer, int count);
/**
 * Replacement of the system write call (IMGLOW_set_fileio): writes `count`
 * bytes and answers the number written, or a negative value on failure.
 * Memory streams pass their block as the handle.
 */
typedef int (*IMG_FileWriteHook)(intptr_t handle, const void *buffer, int count);
/**
 * Replacement of the system seek call (IMGLOW_set_fileio): moves to `offset`
 * from origin 0 (start), 1 (current position) or 2 (end) and answers the new
 * position, or a negative value on failure.
 */
typedef int64_t (*IMG_FileSeekHook)(intptr_t handle, int64_t offset, int origin);

/**
 * Sets the process-wide bitmap name and date, written as Artist and DateTime
 * into TIFF saves (the name is also the window name of XWD saves).
 * \param name new name, cut to 199 characters; null keeps the current one.
 * \param date new date text, cut to 39 characters; null keeps the current one.
 * \return 0. IMGLOW_get_bitmap_name reads them back.
 */
KORV_API int IMGLOW_set_bitmap_name(const char *name, const char *date);
/**
 * Sets the process-wide dither mode: 0 paints palette devices without
 * dithering, 1 (the start value) dithers on the colour-cube palette, 2
 * diffuses on the fixed 256-colour dither palette. Read when painting on
 * palette devices, by IMG_mediancut_color, IMG_bitmap_palette and
 * IMG_get_bitmap_palette. The value is stored unchecked.
 * \return 0.
 */
KORV_API int IMGLOW_set_dithermode(int mode);
/**
 * Sets the process-wide scale-to-grey (smoothing) mode of the display, 0 (off)
 * to 4; 2 at start. Other values are ignored. Mode 2 also gives 1-bit images
 * a 256-level grey palette in IMG_bitmap_palette and IMG_get_bitmap_palette.
 * A slot's own non-zero mode (IMGLOW_set_alias_img) takes precedence.
 * \return 0.
 */
KORV_API int IMGLOW_set_alias(int mode);
/**
 * Sets the scale-to-grey mode of one slot (0: follow IMGLOW_set_alias).
 * \return 0, or IMG_ERR_HANDLE for a slot that is not live.
 */
KORV_API int IMGLOW_set_alias_img(int handle, int mode);
/**
 * Sets the quality percent of smoothed painting (100 at start): a negative
 * value becomes 1, above 100 becomes 100.
 * \return 0.
 */
KORV_API int IMGLOW_set_alias_quality(int percent);
/**
 * Sets the raster operation code (platform/gdi.h) with which the slot is
 * painted; 0 paints with SRCCOPY.
 * \return 0, or IMG_ERR_HANDLE for a slot that is not live.
 */
KORV_API int IMGLOW_set_rop(int handle, uint32_t rop);
/**
 * Sets the slot's transparent colour and marks it as set (read back by
 * IMGLOW_get_transp_color).
 * \return 0, or IMG_ERR_HANDLE for a slot that is not live.
 */
KORV_API int IMGLOW_set_transp_color(int handle, int colour);
/**
 * Sets the process-wide paint hook (see IMG_DisplayHook) and its user value;
 * a null hook removes it.
 * \return 0.
 */
KORV_API int IMGLOW_set_dispfunc(IMG_DisplayHook hook, intptr_t user);
/**
 * Sets the process-wide duration of the transition effects (0, the start
 * value, is the effects' default) and hands it to the effects when they are
 * built in.
 * \return 0.
 */
KORV_API int IMGLOW_set_wipedelay(int delay);
/**
 * Replaces the system read, write and seek calls of every later file stream
 * by the caller's hooks (process-wide); null hooks restore the system calls.
 * \return 0.
 */
KORV_API int IMGLOW_set_fileio(IMG_FileReadHook read, IMG_FileWriteHook write,
                               IMG_FileSeekHook seek);
/**
 * Process-wide switch of text extraction for raster pages: with a non-zero
 * low byte, IMGLOW_extract_text and its forms decode a raster page and hand
 * it to the OCR plug-in; with 0 (the start value) the page is returned as an
 * image page.
 */
KORV_API void IMGLOW_set_ocr_status(int flag);
/**
 * Process-wide routing of office documents: letter 'T' (Excel), 'U'
 * (PowerPoint), 'V' (Word) or 'W' (RTF); a non-zero low byte of `value`
 * sends the decoding of that type to the OOXML plug-in (instead of the DOC
 * plug-in, or the built-in reader for RTF). Text extraction of a routed
 * Excel, PowerPoint or Word file then answers IMG_ERR_UNAVAILABLE.
 * IMGLOW_set_document_input reads 'T', 'U' and 'V' (RTF follows 'V' there).
 * \return 0, or IMG_ERR_UNKNOWN for another letter.
 */
KORV_API int IMGLOW_set_third_party_use(int letter, int value);
/**
 * Sets the quality of JPEG saves, 1..100 (kept clamped to that range; 0 at
 * start means the encoder's initial tables).
 * \return the JPEG encoder's answer, 0 when no encoder is built in.
 */
KORV_API int IMGLOW_set_comp_quality(int quality);
/**
 * Sets the horizontal and vertical chroma sampling factors of JPEG saves
 * (2 and 1 at start).
 * \return the JPEG encoder's answer, 0 when no encoder is built in.
 */
KORV_API int IMGLOW_set_jpg_interleave(int horizontal, int vertical);
/**
 * Process-wide JPEG decode switch: non-zero makes every later JPEG decode
 * deliver dequantised DCT coefficients (32-bit values in 8x8 tiles) instead
 * of samples, until switched back with 0.
 * \return 0.
 */
KORV_API int IMGLOW_set_jpeg_decompression(int flag);
/**
 * Sets the compression ratio of JPEG 2000 saves, stored and handed to the
 * JPEG 2000 plug-in (loaded on demand).
 * \return the plug-in's answer, or IMG_ERR_JP2_PLUGIN when it cannot be
 *         loaded.
 */
KORV_API int IMGLOW_set_jpeg2000_comp_ratio(int ratio);
/**
 * Sets the Orientation tag value of TIFF saves (1 at start); values outside
 * 0..8 are ignored.
 * \return 0.
 */
KORV_API int IMGLOW_set_image_orientation(int value);
/**
 * Sets how many page-index slots a new TIFF file reserves between its header
 * and first IFD (0, the start value, writes no index; the writer caps the
 * count at 1048576).
 * \return 0, or IMG_ERR_BAD_DATA for a negative count.
 */
KORV_API int IMGLOW_set_tiff_indexing(int slots);
/**
 * Process-wide switch of TIFF saves: non-zero writes the image data in
 * several strips instead of one.
 * \return 0.
 */
KORV_API int IMGLOW_set_tiff_save_strips(int flag);
/**
 * Adds a user tag to every later TIFF save, or clears the list.
 * \param tag tag number; a negative tag clears all user tags.
 * \param length byte length of the value: below 5 the value is `value`
 *        itself, from 5 on the `length` bytes at data (copied).
 * \param value short value of the tag.
 * \param data the bytes of a long value, or null for a short one.
 * \return the TIFF writer's answer (0 when it is not built in);
 *         IMG_ERR_BAD_DATA for a negative length or a long value without
 *         data, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMGLOW_set_tiff_tag(int tag, int length, int value, const void *data);
/**
 * Appends one TIFF page whose single strip is the caller's already
 * compressed data, to the file at path (created when it does not exist).
 * \param header size, depth, resolution and palette of the page.
 * \param data `length` bytes of compressed image data.
 * \param length byte length of data.
 * \param compression the compression the data is coded in.
 * \param path the TIFF file.
 * \return the TIFF writer's answer (0 on success); IMG_ERR_BAD_DATA for a
 *         null header or path or bad data arguments, IMG_ERR_UNKNOWN without
 *         a TIFF writer, IMG_ERR_CREATE when the file cannot be opened,
 *         IMG_ERR_NO_MEMORY, IMG_ERR_WRITE.
 */
KORV_API int IMGLOW_write_tiff_stream(const BitmapHeaderBlock *header, const void *data,
                                      int length, int compression, const char *path);
/**
 * Sets the page size of IMNET saves (the third argument is not read).
 * \return 0, or IMG_ERR_BAD_DATA for a negative width or height.
 */
KORV_API int IMGLOW_set_imnet_page_size(int width, int height, int unused);
/**
 * Sets the page size of PDF saves, in points.
 * \return the PDF writer's answer (0 when it is not built in), or
 *         IMG_ERR_BAD_DATA for a negative or non-numeric size.
 */
KORV_API int IMGLOW_set_pdf_output(double width, double height);
/**
 * Sets the font map text of PDF/A document saves. The block is used where it
 * is, not copied: it must stay valid while documents are saved.
 * \return 1 (ignored) for a length below 6, IMG_ERR_BAD_DATA for a null
 *         block, else the PDF/A writer's answer (0 when it is not built in).
 */
KORV_API int IMGLOW_set_pdfa_fontmap(const void *block, int length);
/**
 * Sets the TrueType font folder of PDF/A document saves (copied).
 * \return 1 for a null path or one shorter than 6 characters (ignored);
 *         else the PDF/A writer's answer, or without it the folder check: 0
 *         usable, 1 not a folder, 2 no .ttf file, 4 fewer than 3 .ttf files.
 */
KORV_API int IMGLOW_set_pdfa_fontpath(const char *folder);
/**
 * Sets the fast conversion switch of the AFP and MO:DCA reader; codes other
 * than 49 and 74 are ignored.
 * \return 0.
 */
KORV_API int IMGLOW_set_fast_convert(int flag, int code);
/* Drawing plug-in settings: each goes straight to the plug-in (loaded on
 * demand) and nothing is kept in the core. */
/**
 * Background colour of rendered drawings.
 * \return the plug-in's answer, IMG_ERR_UNAVAILABLE when it is missing.
 */
KORV_API int IMGLOW_set_cad_background(int red, int green, int blue);
/**
 * Resolution and depth at which drawings are rendered.
 * \return the plug-in's answer, IMG_ERR_UNAVAILABLE when it is missing.
 */
KORV_API int IMGLOW_set_cad_input(int resolution, int bits);
/**
 * Pixel size of rendered drawings.
 * \return the plug-in's answer, IMG_ERR_UNAVAILABLE when it is missing,
 *         IMG_ERR_BAD_DATA for a negative size (not handed on).
 */
KORV_API int IMGLOW_set_cad_size(int width, int height);
/**
 * Support folder of the drawing plug-in (handed to it as it is).
 * \return the plug-in's answer, IMG_ERR_UNAVAILABLE when it is missing.
 */
KORV_API int IMGLOW_set_dwg_path(const char *folder);
/* PDF reader settings: stored, then a PDF library is loaded (the second
 * reader first, else the PDF plug-in) and its setter answers;
 * IMG_ERR_PDF_PLUGIN when neither can be loaded. */
/**
 * Resolution and depth at which PDF pages are rendered.
 * \return the library's answer, IMG_ERR_PDF_PLUGIN when none is there.
 */
KORV_API int IMGLOW_set_pdf_input(int resolution, int bits);
/**
 * Rendering flags of the PDF library.
 * \return the library's answer, IMG_ERR_PDF_PLUGIN when none is there.
 */
KORV_API int IMGLOW_set_pdf_flags(int flags);
/**
 * Font folder of the PDF library (copied).
 * \return the library's answer, IMG_ERR_PDF_PLUGIN when none is there.
 */
KORV_API int IMGLOW_set_pdf_fontpath(const char *folder);
/**
 * Password with which encrypted PDF files are opened (copied).
 * \return the library's answer, IMG_ERR_PDF_PLUGIN when none is there.
 */
KORV_API int IMGLOW_set_pdf_password(const char *password);
/**
 * Resolution and depth at which PCL pages are rendered (stored, then handed
 * to the PCL plug-in).
 * \return the plug-in's answer, IMG_ERR_PCL_PLUGIN when it is missing.
 */
KORV_API int IMGLOW_set_pcl_input(int resolution, int bits);
/**
 * Rendering preference of e-mail messages (stored, then handed to the DOC
 * plug-in).
 * \return the plug-in's answer, IMG_ERR_DOC_PLUGIN when it is missing.
 */
KORV_API int IMGLOW_set_msg_render_preference(int preference);
/**
 * Resolution and depth at which HTML pages are rendered (stored, then handed
 * to the HTML plug-in).
 * \return the plug-in's answer, IMG_ERR_PLUGIN when it is missing.
 */
KORV_API int IMGLOW_set_html_input(int resolution, int bits);
/**
 * Page size of rendered HTML pages (stored, then handed to the HTML plug-in).
 * \return the plug-in's answer, IMG_ERR_PLUGIN when it is missing,
 *         IMG_ERR_BAD_DATA for a negative size.
 */
KORV_API int IMGLOW_set_html_page_size(int width, int height);
/**
 * Rendering resolution (and depth) of document formats, routed by format
 * code: 49 and 74 AFP/MO:DCA (depth kept only when 1 or 24), 57 and 76 as
 * IMGLOW_set_pcl_input, 59, 79 and 92 as IMGLOW_set_pdf_input, 82 as
 * IMGLOW_set_html_input; 84 (Excel), 85 (PowerPoint), 86 (Word) and 87 (RTF)
 * go to the OOXML plug-in when IMGLOW_set_third_party_use switched 'T', 'U'
 * or 'V' on, else to the DOC plug-in; 93, 95, 96, 97 and 100 to the OOXML
 * plug-in (resolution only).
 * \return the receiving setter's or plug-in's answer; IMG_ERR_UNAVAILABLE
 *         for 94 and 98, IMG_ERR_UNKNOWN for any other code.
 */
KORV_API int IMGLOW_set_document_input(int resolution, int bits, int code);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_capabilities(int a, int b, int c, int d, int e, int f);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_home_dir(intptr_t folder);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_image_capability(int flag);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_javascript_capability(int flag);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_page_size_ratio(int a, int b);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_page_size_ratio_capability(int flag);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_screen_dpi(int x, int y);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_use_page_breaks_exclusively(int flag);
/** HTML rendering setting, accepted and ignored. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_utf_bom(int flag);
/** Accepted and ignored. \return 0. */
KORV_API int IMG_create_x990(intptr_t a, intptr_t b);
/** Accepted and ignored. \return 0. */
KORV_API int IMG_add_x990_image(intptr_t a, intptr_t b, intptr_t c);
/** Accepted and ignored. \return 0. */
KORV_API int IMG_add_x990_metadata(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                   intptr_t f, intptr_t g, intptr_t h);
/** Accepted and ignored. \return 0. */
KORV_API int IMG_set_x990_attributes(intptr_t a, intptr_t b);

/** Tiling of an image page, filled by IMGLOW_get_tile_info. */
typedef struct TileInfo {
  int width;       /**< image width in pixels */
  int height;      /**< image height in pixels */
  int tile_width;  /**< tile width in pixels */
  int tile_height; /**< tile height in pixels */
  int tile_count;  /**< tiles across times tiles down */
} TileInfo;

/**
 * Page count of the image file at path, from its detected type (multi-page
 * types ask their reader or plug-in; every other type has 1 page).
 * \return the page count, or IMG_ERR_OPEN when the file cannot be opened,
 *         IMG_ERR_COMPOUND for a compound document no reader handles, or the
 *         detection's or the page counter's negative code.
 */
KORV_API int IMGLOW_get_pages(const char *path);
/** As IMGLOW_get_pages, for a wide-character path. */
KORV_API int IMGLOW_get_pagesU(const wchar_t *path);
/** As IMGLOW_get_pages, for an open file handle: read from its start; the
 * handle stays open. */
KORV_API int IMGLOW_get_pages_fd(intptr_t handle);
/** As IMGLOW_get_pages, for a memory block (IMG_ERR_READ for null). */
KORV_API int IMGLOW_get_pages_mem(void *block);
/**
 * Rotation in degrees recorded in the file at path: TIFF, Photo CD, CALS,
 * NCR and MO:DCA files (first page).
 * \return the degrees, IMG_ERR_OPEN, IMG_ERR_UNKNOWN for any other type, or
 *         the reader's negative code.
 */
KORV_API int IMGLOW_get_image_orientation(const char *path);
/** As IMGLOW_get_image_orientation for page `page` (0 = first) of a TIFF or
 * MO:DCA file; the other types answer for their single page. */
KORV_API int IMGLOW_get_image_orientation_page(const char *path, int page);
/**
 * Reads a tag of the file at path without decoding it: a TIFF tag (first
 * page), a DICOM element, a PSD image resource, an EPS "%%" comment (name
 * given in buffer) or an AFP/MO:DCA field.
 * \param tag tag, element, resource or field number.
 * \param size bytes the buffer can take; no more are copied.
 * \param value receives a short numeric value (TIFF rationals as the
 *        quotient).
 * \param path the file.
 * \param buffer receives a text or a longer value, or null.
 * \return the format routine's answer; for TIFF 0 for a value in *value, the
 *         number of bytes copied for a text or a value of more than 4 items,
 *         IMG_ERR_NOT_FOUND when the page lacks the tag. IMG_ERR_OPEN, and
 *         IMG_ERR_UNKNOWN for another type.
 */
KORV_API int IMGLOW_get_tiff_tag(int tag, int size, int *value, const char *path, void *buffer);
/** As IMGLOW_get_tiff_tag, reading page `page` (0 = first) of a TIFF file;
 * serves TIFF, DICOM and AFP/MO:DCA only (EPS and PSD answer IMG_ERR_UNKNOWN
 * here). */
KORV_API int IMGLOW_get_tiff_tag_page(int tag, int size, int *value, const char *path,
                                      void *buffer, int page);
/** As IMGLOW_get_tiff_tag_page for an open file handle, read from its start;
 * the handle stays open. */
KORV_API int IMGLOW_get_tiff_tag_page_fd(int tag, int size, int *value, intptr_t handle,
                                         void *buffer, int page);
/** As IMGLOW_get_tiff_tag with a page, for a memory block; serves every type
 * of IMGLOW_get_tiff_tag (IMG_ERR_READ for a null block). */
KORV_API int IMGLOW_get_tiff_tag_page_mem(void *block, int tag, int size, int *value,
                                          void *buffer, int page);
/**
 * Tiling of a page of an image file.
 * \param path the file.
 * \param page page number, 0 = first.
 * \param info receives the tiling on success (JEDMICS tiles are 512 x 512).
 * \return 1 for a JEDMICS file, 0 for a tiled TIFF page or the TIFF of a CALS
 *         type 2 file; IMG_ERR_NOT_TILED for a page without tile tags,
 *         IMG_ERR_PAGE when a page other than 0 has no TileWidth (no such
 *         page), IMG_ERR_BAD_DATA for an empty image or a null info,
 *         IMG_ERR_UNKNOWN for another type, IMG_ERR_OPEN.
 */
KORV_API int IMGLOW_get_tile_info(const char *path, TileInfo *info, int page);
/** As IMGLOW_get_tile_info, for a wide-character path. */
KORV_API int IMGLOW_get_tile_infoU(const wchar_t *path, TileInfo *info, int page);
/**
 * Whether the file at path is tiled: 1 for a JEDMICS file and for a TIFF or
 * CALS type 2 file whose first page has a non-zero TileWidth and no old-style
 * JPEG tables (such pages are decoded whole); 0 otherwise, also when the file
 * cannot be opened or read.
 */
KORV_API int IMGLOW_is_tiled_image(const char *path);
/** As IMGLOW_is_tiled_image, for a wide-character path. */
KORV_API int IMGLOW_is_tiled_imageU(const wchar_t *path);
/**
 * The ICC profile embedded in a page of a TIFF, JPEG, GIF or PNG file.
 * \param path the file.
 * \param page page number, 0 = first.
 * \param length receives the profile's length, 0 when there is none (may be
 *        null).
 * \return a new block (free with IMGLOW_global_free), or null when the file
 *         cannot be opened, has another type or holds no profile.
 */
KORV_API void *IMG_get_profile(const char *path, int page, int *length);

/* Slot access: IMG_ERR_HANDLE for a slot that is not live, IMG_ERR_NO_MEMORY
 * for a slot without a bitmap. Rows are counted from the top. */
/**
 * Copies the slot's palette into buffer: 4 bytes per entry, 2^bits entries
 * up to 8 bits, 1024 bytes for 16-bit images, nothing for 24 and 32 bits.
 * \return 0; IMG_ERR_BAD_DATA when the slot's block is shorter than its
 *         palette, IMG_ERR_IO_FAULT for a null buffer.
 */
KORV_API int IMGLOW_get_palette(int handle, void *buffer);
/** The reverse copy of IMGLOW_get_palette, from palette into the slot.
 * \return 0, IMG_ERR_BAD_DATA or IMG_ERR_IO_FAULT as there. */
KORV_API int IMGLOW_put_palette(int handle, const void *palette);
/**
 * Copies one row as packed bytes into buffer; a 1-bit slot held as run rows
 * is expanded first.
 * \param handle the slot.
 * \param buffer receives the bytes.
 * \param row row number, 0 = top.
 * \param n bytes wanted; n <= 0 or more than the packed row length gives the
 *        whole packed row.
 * \return the number of bytes copied; IMG_ERR_BAD_DATA for a row outside the
 *         image, IMG_ERR_IO_FAULT for a null buffer.
 */
KORV_API int IMGLOW_get_raster(int handle, void *buffer, int row, int n);
/**
 * Writes n packed bytes (0 = the whole packed row; more are cut to it) into
 * row `row` (0 = top); in a run-row slot the row is re-encoded as runs and a
 * short write keeps the rest of the row.
 * \return 0 (for a run-row slot the run store's result); IMG_ERR_BAD_DATA for
 *         a row outside the image or a negative n, IMG_ERR_IO_FAULT for null
 *         data.
 */
KORV_API int IMGLOW_put_raster(int handle, const void *data, int row, int n);
/** The slot's transparent colour (set by IMGLOW_set_transp_color or by the
 * file's reader), or IMG_ERR_NO_TRANSPARENT when none is set. */
KORV_API int IMGLOW_get_transp_color(int handle);
/** The slot's crop rectangle (pixels); null pointers are skipped. \return 0. */
KORV_API int IMG_get_croprect(int handle, int *x, int *y, int *width, int *height);
/**
 * Converts a point in place from image coordinates to the client coordinates
 * of the window the slot is shown in, as the slot fills the client area (the
 * whole image fitted with its aspect, a crop stretched over it) turned by
 * the display angle; the results are cut to 16 bits.
 * \return 0; IMG_ERR_EMPTY_RECT for an empty window, crop or image,
 *         IMG_ERR_IO_FAULT for a null x or y.
 */
KORV_API int IMGLOW_map_image_to_wnd(int handle, void *window, int *x, int *y);
/** The reverse of IMGLOW_map_image_to_wnd: window client coordinates to
 * image coordinates, in place. \return as there. */
KORV_API int IMGLOW_map_wnd_to_image(int handle, void *window, int *x, int *y);
/** Copies the bitmap name and date of IMGLOW_set_bitmap_name into buffers of
 * at least 200 and 40 bytes; a null buffer is skipped. \return 0. */
KORV_API int IMGLOW_get_bitmap_name(char *name, char *date);
/** Version of the library (19.15) into major and minor; null pointers are
 * skipped. \return 0. */
KORV_API int IMG_ifl_version(int *major, int *minor);
/** As IMG_ifl_version, with 0 in *a and the build number (988) in *build.
 * \return 0. */
KORV_API int IMG_ifl_version_ext(int *major, int *minor, int *a, int *build);

/* ==== End of process settings, image information and raster access ====== */

/* ---- Geometry and pixel format (flip, rotate, invert, promote, grey, CMYK)
 * Each builds its result in a new block and installs it at the end: on
 * IMG_ERR_NO_MEMORY or a negative status-callback answer the slot is
 * unchanged. Each reports every row to the status callback
 * (IMG_set_statusbar) with the row total as the count; a negative answer
 * stops the operation and is returned. IMG_ERR_HANDLE answers a slot that is
 * not live or whose bitmap is missing or inconsistent. */
/**
 * Mirrors the slot left to right (packed or run rows); the crop rectangle is
 * mirrored with it.
 * \return 0, IMG_ERR_HANDLE or IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_flip_bitmapx(int handle);
/**
 * Rotates the slot clockwise.
 * \param handle slot to rotate in place.
 * \param angle hundredths of a degree, positive clockwise, reduced modulo
 *        36000 first (0 returns 0 at once). 9000 and 27000 turn the image
 *        exactly (the crop rectangle turns with it), 18000 mirrors both ways;
 *        any other angle rotates by nearest neighbour into a larger image
 *        whose uncovered corners are filled with 0xFF bytes (white in 1-bit
 *        and true-colour images); the crop then becomes the whole new image.
 * \return 0, IMG_ERR_HANDLE or IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_rotate_bitmap(int handle, int angle);
/**
 * Inverts the slot: complements every stored byte of packed rows (the palette
 * stays as it is), or swaps the black and white runs of run rows.
 * \return 0, IMG_ERR_HANDLE or IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_invert_bitmap(int handle);
/**
 * Converts a 1-, 4-, 8- or 16-bit slot to 8 bits (1-bit images get a grey
 * palette, 16-bit images go through their window/level table when one is
 * set); the window/level is then dropped.
 * \return 0, IMG_ERR_UNKNOWN for another depth, IMG_ERR_HANDLE or
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_promote_8(int handle);
/**
 * Converts a 1-, 4-, 8-, 16- or 32-bit slot to 24-bit BGR (a 32-bit CMYK
 * image is converted to RGB, a BGRx image loses its fourth byte). Drops the
 * window/level.
 * \return 0, IMG_ERR_UNKNOWN for another depth, IMG_ERR_HANDLE or
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_promote_24(int handle);
/**
 * Converts a 1-, 4-, 8-, 16- or 24-bit slot to 32-bit BGRx (compression
 * IMG_COMPRESSION_BGRX, fourth byte 0). Drops the window/level.
 * \return 0, IMG_ERR_UNKNOWN for another depth, IMG_ERR_HANDLE or
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_promote_32(int handle);
/**
 * Converts a 4-, 8-, 16-, 24- or 32-bit slot to an 8-bit grey image with a
 * grey palette. Drops the window/level.
 * \return 0, IMG_ERR_UNKNOWN for another depth (1-bit), IMG_ERR_HANDLE or
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_color_gray(int handle);
/**
 * Converts a 32-bit CMYK slot to 24-bit RGB (as IMG_promote_24).
 * \return 0, IMG_ERR_DEPTH for a slot that is not 32-bit, IMG_ERR_HANDLE or
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_cmyk_to_rgb(int handle);
/**
 * Converts a 24-bit slot to 32-bit CMYK (compression IMG_COMPRESSION_PACKED):
 * K is 0.3 of the strongest ink, C, M and Y are (ink - K) times 1.35,
 * clamped.
 * \return 0, IMG_ERR_DEPTH for a slot that is not 24-bit, IMG_ERR_HANDLE or
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_rgb_to_cmyk(int handle);

/* ---- Drawings (DWG and DXF, through the drawing plug-in) ---------------
 * The drawing plug-in is loaded on first use. Every block returned is a
 * global block freed with IMGLOW_global_free. */
/**
 * The layer list of the DWG or DXF drawing in block: an array of 128-byte
 * records, name in bytes 0-63 and the colour's text in bytes 64-127, ended by
 * a record of zeros.
 * \param block the drawing file's bytes.
 * \param count receives the number of layers or a negative code
 *        (IMG_ERR_READ for a block that cannot be read, IMG_ERR_UNKNOWN for
 *        one that holds no drawing, IMG_ERR_UNAVAILABLE without the plug-in);
 *        may be null.
 * \return a new block, or null.
 */
KORV_API void *IMGLOW_get_dwg_layers(void *block, int *count);
/**
 * The drawing in block as SVG text.
 * \param block the drawing file's bytes.
 * \param size receives the byte length of the SVG text (may be null).
 * \param status receives 0 or a negative code, as for IMGLOW_get_dwg_layers
 *        (may be null).
 * \param layers indexes of the layers to keep visible, ascending and ended by
 *        -1, or null for all.
 * \param layout 0 for the model space, n for the n-th paper layout.
 * \return a new block, or null.
 */
KORV_API void *IMG_dwg_to_svg_mem(void *block, int *size, int *status, int *layers, int layout);
/**
 * The file name of the external reference recorded in the file dependency
 * list of a DWG file in block, reading no more than `length` bytes of the
 * block (and never past its end).
 * \param block the DWG file's bytes.
 * \param length bytes of the block to search.
 * \param status receives a negative code on failure (may be null):
 *        IMG_ERR_READ, IMG_ERR_UNKNOWN for a block that is no DWG file,
 *        IMG_ERR_OPEN when no external reference is found, IMG_ERR_NO_MEMORY.
 * \return a new NUL-terminated text, or null.
 */
KORV_API char *IMGLOW_get_dwg_xrefs(void *block, int *status, int length);
/**
 * Writes page `page` of the file at input as an SVG document to the file at
 * output: a PDF page through the PDF plug-in, a DWG or DXF layout (0 the
 * model space) through the drawing plug-in, any other readable type through
 * its extracted page text.
 * \return 0; IMG_ERR_OPEN when input cannot be opened, IMG_ERR_NO_RESULT for
 *         an empty result, the plug-in's, extraction's or file's negative
 *         code, IMG_ERR_UNKNOWN when no route is built in.
 */
KORV_API int IMG_vector_to_svg(const char *input, const char *output, int page);
/**
 * As IMG_vector_to_svg for a document in a memory block.
 * \param block the document's bytes.
 * \param page page number (a drawing's layout).
 * \param size receives the SVG text's byte length (may be null).
 * \param status receives 0 or a negative code (may be null).
 * \return a new block of *size bytes (free with IMGLOW_global_free), or null.
 */
KORV_API void *IMG_vector_to_svg_mem(void *block, int *size, int *status, int page);

/* ---- Display and printing ----------------------------------------------
 * A device context (dc) and a window are handles of the platform layer
 * (platform/gdi.h, platform/platform.h) carried in an intptr_t. Each entry
 * answers IMG_ERR_HANDLE for a slot that is not live. Painting reads the
 * slot's crop rectangle, display angle, raster operation, gamma and
 * scale-to-grey mode and the process-wide settings of IMGLOW_set_alias,
 * IMGLOW_set_alias_quality, IMGLOW_set_dithermode, IMGLOW_autocolor and
 * IMGLOW_set_dispfunc. */
/**
 * Paints the slot's crop rectangle into the rectangle (x, y, width, height)
 * of the device (logical units); a negative width or height mirrors the
 * image for this painting only.
 * \return the painter's result (0), IMG_ERR_EMPTY_RECT for an empty
 *         rectangle, or a negative code.
 */
KORV_API int IMG_display_bitmap(int handle, intptr_t dc, int x, int y, int width, int height);
/**
 * As IMG_display_bitmap, leaving the pixels of `colour` unpainted (4-, 8- and
 * 24-bit images; other depths paint nothing). The colour is stored as the
 * slot's transparent colour; 0 paints as IMG_display_bitmap does.
 */
KORV_API int IMG_display_bitmap_transp(int handle, intptr_t dc, int x, int y, int width,
                                       int height, uint32_t colour);
/** Stores (x, y, width, height) as the slot's display rectangle without
 * painting; the other arguments are not read. \return 0. */
KORV_API int IMG_display_bitmap_iac(int handle, intptr_t unused1, intptr_t unused2, int x, int y,
                                    int width, int height, intptr_t unused3);
/**
 * Prints the slot at (x, y, width, height) on a printer device, in bands;
 * every target row is reported to the status callback (IMG_set_statusbar)
 * with the number of target rows, and a negative answer stops and is
 * returned. A deferred profile for display only (IMG_apply_profile with 1)
 * is not applied.
 * \return as IMG_display_bitmap.
 */
KORV_API int IMG_print_bitmap(int handle, intptr_t dc, int x, int y, int width, int height);
/** Prints the slot at (x, y, width, height) in one transfer, without banding.
 * \return the painter's result or a negative code. */
KORV_API int IMG_print_bitmap_fast(int handle, intptr_t dc, int x, int y, int width, int height);
/**
 * Paints the slot into the rectangle of a window's client area, keeping its
 * aspect, and keeps the window's scroll bars in step with the crop.
 * \param handle the slot.
 * \param dc device context of the window.
 * \param window the window (its client size is read after a change of
 *        the scroll bars).
 * \param x left of the rectangle.
 * \param y top of the rectangle.
 * \param width width of the rectangle.
 * \param height height of the rectangle.
 * \param zoom percent of the crop shown (centred on the old crop when the
 *        zoom changes); 0 fits the whole image, centred.
 * \return 0 when painted at once, 1 when the scroll bars changed the client
 *         area (the entry then fitted again into the new client area);
 *         IMG_ERR_EMPTY_RECT for an empty rectangle. The painting's own
 *         result is not returned.
 */
KORV_API int IMG_display_bitmap_aspect(int handle, intptr_t dc, intptr_t window, int x, int y,
                                       int width, int height, int zoom);
/**
 * Crops the slot so that its full height fills the rectangle (the width
 * follows the aspect), updates the window's scroll bars and paints.
 * \return the zoom percent shown, 0 when not positive; IMG_ERR_EMPTY_RECT
 *         for an empty rectangle.
 */
KORV_API int IMG_display_fit_to_height(int handle, intptr_t dc, intptr_t window, int x, int y,
                                       int width, int height);
/** As IMG_display_fit_to_height, fitting the full width. */
KORV_API int IMG_display_fit_to_width(int handle, intptr_t dc, intptr_t window, int x, int y,
                                      int width, int height);
/**
 * Sets the crop rectangle: an origin outside the image becomes 0, a size of
 * 0 or less becomes 1, and the size is cut at the image's edge.
 * \return 0.
 */
KORV_API int IMG_set_croprect(int handle, int x, int y, int width, int height);
/**
 * Sets the crop rectangle, moved inside the image, and updates the window's
 * scroll bars; with keep_aspect non-zero the crop is shrunk to the aspect of
 * the window's client area.
 * \return the zoom percent (client width * 100 / crop width), 0 below 1.
 */
KORV_API int IMG_set_croprect_scroll(int handle, intptr_t window, int x, int y, int width,
                                     int height, int keep_aspect);
/** Sets the angle at which the slot is painted: 0, 90, 180 or 270 degrees.
 * \return 0, or IMG_ERR_UNKNOWN for another angle. */
KORV_API int IMG_set_display_angle(int handle, int angle);
/** Sets the slot's gamma in percent (0 or less counts as 100, no change),
 * applied with brightness and contrast when the slot is painted and when it
 * is saved. \return 0. */
KORV_API int IMG_set_gamma(int handle, int gamma_percent);
/** Accepted and ignored (profiles are set with IMG_apply_profile).
 * \return 0. */
KORV_API int IMG_set_profile(int unused1, int unused2);
/**
 * Realises the slot's palette on a palette device: 2 entries for 1-bit
 * images (256 grey levels in scale-to-grey mode 2), 16 for 4-bit, 256
 * otherwise, through the slot's gamma table; 24- and 32-bit images, and 8-
 * and 16-bit images while IMGLOW_autocolor is on, take the dither palette
 * (IMGLOW_set_dithermode). Does nothing for 1- and 4-bit images while
 * IMGLOW_autocolor is on.
 * \return 0, IMG_ERR_HANDLE (also for a slot without a bitmap),
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_bitmap_palette(int handle, intptr_t dc);
/**
 * A new logical palette (platform layer) for the slot, built as in
 * IMG_bitmap_palette (the scale-to-grey mode taken from IMGLOW_set_alias
 * alone; with IMGLOW_autocolor on, always the 256-entry dither palette); the
 * caller deletes it.
 * \return the palette handle, or IMG_ERR_HANDLE / IMG_ERR_NO_MEMORY as the
 *         value.
 */
KORV_API intptr_t IMG_get_bitmap_palette(int handle);
/** Process-wide automatic colour for palette devices (on, 1, at the start):
 * 8-bit images are painted dithered on 8-bit devices. \return 0. */
KORV_API int IMGLOW_autocolor(int value);
/**
 * Plays an animated file: decodes its pages in turn, realises each one's
 * palette and paints it at (x, y, width, height), waiting the file's
 * animation delay (IMGLOW_get_anim_delay, hundredths of a second) from the
 * start of each page. Returns when a page no longer decodes.
 * \return 0, the negative answer of IMGLOW_get_anim_delay, or IMG_ERR_OPEN.
 */
KORV_API int IMG_animate(intptr_t dc, const char *path, int x, int y, int width, int height);
/**
 * Decodes the first image of a file into a new slot and paints it into the
 * rectangle (x, y, width, height) of the device while its rows arrive (in
 * 20 bands for images over 100 rows); keep_aspect non-zero keeps the image's
 * aspect, centred in the rectangle. The decode size limit and rectangle
 * (IMGLOW_set_decompsize, IMGLOW_set_decomp_rect) apply, the decode reduction
 * does not; every row is reported to the status callback (IMG_set_statusbar)
 * with the image height.
 * \return the new slot handle; IMG_ERR_OPEN, or the decoder's negative code
 *         (the slot is then released).
 */
KORV_API int IMG_decompress_bitmap_display(const char *path, intptr_t dc, int x, int y, int width,
                                           int height, int keep_aspect);

/* ---- Zoom and scroll ---------------------------------------------------
 * Zooms and scrolls change the crop rectangle of a slot shown in a window
 * and keep the window's scroll bars in step (positions count in units of 4
 * pixels for images over 65535 pixels). Rectangles are four int32 (left,
 * top, right, bottom). Each answers IMG_ERR_HANDLE for a slot that is not
 * live. */
/**
 * Zooms the crop, centred on the old one: 100 percent or less shows the whole
 * image; above, the crop is the image width divided by percent / 100 wide,
 * in the aspect of the window's client area. Bars with a range below 2 are
 * hidden.
 * \return 0.
 */
KORV_API int IMG_zoom_bitmap(int handle, intptr_t window, int percent);
/**
 * Zooms to `percent` of the image's pixels (0: the whole image in the client
 * area), the shown size cut to the client area; with `centre` non-zero the
 * crop stays centred on the old one, otherwise its origin stays.
 * \return (shown height << 16) | shown width, each in 16 bits.
 */
KORV_API int IMG_zoom_bitmap_1_to_1(int handle, intptr_t window, int percent, int centre);
/**
 * Zooms in so that the zoom_in rectangle of the window fills it, or out so
 * that the present view fits into zoom_out (which wins when both are given).
 * \param handle the slot.
 * \param window the window the slot is shown in.
 * \param zoom_in rectangle to zoom into, or null.
 * \param zoom_out rectangle to zoom out into, or null.
 * \param device_units 0: the rectangles are corners in the logical units of
 *        the window's device context; non-zero: (x, y, width, height) in
 *        window pixels.
 * \return 0 (also when nothing was done: no rectangle, no window, an empty
 *         rectangle or client area).
 */
KORV_API int IMG_zoom_bitmap_rect(int handle, intptr_t window, const int32_t *zoom_in,
                                  const int32_t *zoom_out, int device_units);
/**
 * Answers a scroll-bar message: moves the crop and scrolls the window's
 * pixels.
 * \param handle the slot.
 * \param window the window the slot is shown in.
 * \param unused not read.
 * \param parameter scroll code in the low 16 bits (0 line up, 1 line down, 2
 *        page up, 3 page down, 5 thumb track), thumb position in the high 16.
 * \param message 276 for the horizontal bar, any other value the vertical.
 * \return 0 when nothing moved; 1 or 2 after a horizontal scroll, 3 or 4
 *         after a vertical one (the larger when the content moved by a
 *         negative distance).
 */
KORV_API int IMG_scroll_bitmap(int handle, intptr_t window, intptr_t parameter, intptr_t unused,
                               int message);
/**
 * Paints the strip that a scroll uncovered: `update` (window pixels) is
 * widened by 5 pixels for kind 1 or 2 and heightened by 5 for kind 3 or 4
 * (the IMG_scroll_bitmap answers); the crop rectangle is restored afterwards.
 * \return 0.
 */
KORV_API int IMG_repaint_scroll(int handle, intptr_t dc, intptr_t window, int kind,
                                const int32_t *update);

/* ---- Planes and overlays ------------------------------------------------ */
/**
 * Combines 8-bit planes of equal size into one new image: blue, green and red
 * into 24-bit BGR, or with kind 4 the four planes into a 32-bit image
 * (IMG_COMPRESSION_PACKED: CMYK); `fourth` is read for kind 4 only. The
 * source slots stay; the resolution is the red plane's.
 * \return the new slot handle; IMG_ERR_HANDLE for a plane that is not a live
 *         packed slot, IMG_ERR_DEPTH for a plane that is not 8-bit,
 *         IMG_ERR_BAD_DATA for a size that differs from the red plane's,
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_color_combine(int blue, int green, int red, int fourth, int kind);
/**
 * One byte plane (0 = the first byte of each pixel) of a 24- or 32-bit
 * image as a new 8-bit grey slot; the source stays.
 * \return the new slot handle; IMG_ERR_HANDLE, IMG_ERR_DEPTH for another
 *         depth or a plane outside the pixel, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_color_separate(int handle, int plane);
/**
 * Merges the source slot into the destination slot of the same depth at
 * (x, y) (top-left of the destination), byte by byte of the packed rows (x
 * rounded down to a whole byte in 1- and 4-bit images); parts outside the
 * destination are skipped. Run-row slots are unpacked for
 * the merge and packed again.
 * \param dest slot merged into.
 * \param source slot merged from (may be dest).
 * \param x left of the source in the destination, pixels.
 * \param y top of the source in the destination, rows from the top.
 * \param mode 0 copy, 1 or, 2 and, 3 darken the destination byte to 70
 *        percent where the source byte is not 255, 4 where it is not 0.
 * \return 0; IMG_ERR_HANDLE, IMG_ERR_DEPTH for different depths,
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_merge_bitmap_handle(int dest, int source, int mode, int x, int y);
/**
 * Blends a 32-bit BGRA slot (compression IMG_COMPRESSION_BGRX, the fourth
 * byte alpha) over the caller's 24-bit bitmap at (x, y) (top-left); pixels
 * of alpha 0 are skipped, and a non-zero `value` copies the others instead
 * of blending.
 * \param handle the BGRA slot.
 * \param x left of the overlay in the target, pixels.
 * \param y top of the overlay in the target, rows from the top.
 * \param value non-zero: copy instead of blending.
 * \param target a 40-byte header followed by packed 24-bit rows.
 * \return 0 (also when x lies outside the target); IMG_ERR_HANDLE,
 *         IMG_ERR_UNKNOWN for a slot that is not BGRA, IMG_ERR_BAD_DATA for
 *         a target that is not a non-empty 24-bit bitmap.
 */
KORV_API int IMG_merge_bitmap_alpha(int handle, BitmapHeaderBlock *target, int x, int y, int value);
/* ---- ICC profiles ------------------------------------------------------ */
/**
 * Converts a 24- or 32-bit slot image from the source profile to the device
 * space of the destination profile, now or when painted.
 * \param handle the slot.
 * \param source ICC profile data, or null for a default RGB model.
 * \param destination ICC profile data.
 * \param deferred 0 converts now: 1 when rows were converted,
 *        IMG_ERR_BAD_DATA for a profile that cannot be read or used,
 *        IMG_ERR_DEPTH when the image's pixels do not fit the profiles (a
 *        CMYK destination on a 24-bit image, an RGB source on a CMYK image,
 *        images below 24 bits); a 32-bit image converted to RGB holds BGRx
 *        (compression IMG_COMPRESSION_BGRX), to CMYK CMYK. Any other value
 *        keeps copies of both profiles for painting (1: display only, above
 *        1: display and print) and returns 0.
 * \return as said for `deferred`; IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_apply_profile(int handle, const void *source, const void *destination,
                               int deferred);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_H */
