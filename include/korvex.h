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
 * IMG_bayer_color, IMG_diffusion_color: 4-bit "pcx" palette image;
 * IMG_ERR_UNKNOWN for a 1-bit image. IMG_mediancut_color: 8-bit image on the
 * dither palette of the current dither mode; IMG_ERR_DEPTH for 1-bit.
 * IMG_popularity_color: 24/32-bit to an 8-bit popularity palette;
 * IMG_ERR_UNKNOWN below 24 bits. IMG_octree_color: 8/24/32-bit to `bits`
 * (4 or 8) over an octree palette of at most `colours` (8..256) entries,
 * built from the image or from the caller's `colours` palette entries;
 * returns the palette count. */
KORV_API int IMG_bayer_color(int handle);
KORV_API int IMG_diffusion_color(int handle);
KORV_API int IMG_mediancut_color(int handle);
KORV_API int IMG_popularity_color(int handle);
KORV_API int IMG_octree_color(int handle, int bits, const PaletteEntry *palette, int colours);
/* 4-bit and deeper images to 1-bit run rows (white = set bit):
 * IMG_ERR_UNKNOWN for a 1-bit image. IMG_thresh_mono takes a threshold
 * (white when luminance > threshold) or -1 for an automatic one. */
KORV_API int IMG_bayer_mono(int handle);
KORV_API int IMG_halftone_mono(int handle);
KORV_API int IMG_diffusion_mono(int handle);
KORV_API int IMG_thresh_mono(int handle, int threshold);

/* ==== Process settings, image information and raster access ============= */

/* Paint hook: called with the slot's header and the user value before a
 * slot is painted; 0 or less skips the painting. */
typedef int (*IMG_DisplayHook)(const BitmapHeaderBlock *header, intptr_t user);
/* Replacements of the system's read, write and seek calls. Memory streams
 * pass their block as the handle to the read and write hooks. */
typedef int (*IMG_FileReadHook)(intptr_t handle, void *buffer, int count);
typedef int (*IMG_FileWriteHook)(intptr_t handle, const void *buffer, int count);
typedef int64_t (*IMG_FileSeekHook)(intptr_t handle, int64_t offset, int origin);

/* Name and date written as Artist and DateTime into TIFF saves; texts are
 * cut to 199 and 39 characters. */
KORV_API int IMGLOW_set_bitmap_name(const char *name, const char *date);
KORV_API int IMGLOW_set_dithermode(int mode);
/* Scale-to-grey mode of the display, 0..4 (other values are ignored). */
KORV_API int IMGLOW_set_alias(int mode);
KORV_API int IMGLOW_set_alias_img(int handle, int mode);
KORV_API int IMGLOW_set_alias_quality(int percent);
KORV_API int IMGLOW_set_rop(int handle, uint32_t rop);
KORV_API int IMGLOW_set_transp_color(int handle, int colour);
KORV_API int IMGLOW_set_dispfunc(IMG_DisplayHook hook, intptr_t user);
KORV_API int IMGLOW_set_wipedelay(int delay);
/* Null hooks restore the system calls. */
KORV_API int IMGLOW_set_fileio(IMG_FileReadHook read, IMG_FileWriteHook write,
                               IMG_FileSeekHook seek);
KORV_API void IMGLOW_set_ocr_status(int flag);
/* letter 'T' (Excel), 'U' (PowerPoint), 'V' (Word), 'W' (RTF): a non-zero
 * value sends that document type to the OOXML plug-in. */
KORV_API int IMGLOW_set_third_party_use(int letter, int value);
KORV_API int IMGLOW_set_comp_quality(int quality);
KORV_API int IMGLOW_set_jpg_interleave(int horizontal, int vertical);
KORV_API int IMGLOW_set_jpeg_decompression(int flag);
KORV_API int IMGLOW_set_jpeg2000_comp_ratio(int ratio);
/* TIFF saves: orientation tag value (1..8), page-index slots, strips, user
 * tags (a negative tag clears them). */
KORV_API int IMGLOW_set_image_orientation(int value);
KORV_API int IMGLOW_set_tiff_indexing(int slots);
KORV_API int IMGLOW_set_tiff_save_strips(int flag);
KORV_API int IMGLOW_set_tiff_tag(int tag, int length, int value, const void *data);
/* Appends one page whose single strip is the caller's compressed data. */
KORV_API int IMGLOW_write_tiff_stream(const BitmapHeaderBlock *header, const void *data,
                                      int length, int compression, const char *path);
KORV_API int IMGLOW_set_imnet_page_size(int width, int height, int unused);
KORV_API int IMGLOW_set_pdf_output(double width, double height);
KORV_API int IMGLOW_set_pdfa_fontmap(const void *block, int length);
KORV_API int IMGLOW_set_pdfa_fontpath(const char *folder);
KORV_API int IMGLOW_set_fast_convert(int flag, int code);
/* Drawing plug-in settings: its setter's result, IMG_ERR_UNAVAILABLE when
 * the plug-in is missing. */
KORV_API int IMGLOW_set_cad_background(int red, int green, int blue);
KORV_API int IMGLOW_set_cad_input(int resolution, int bits);
KORV_API int IMGLOW_set_cad_size(int width, int height);
KORV_API int IMGLOW_set_dwg_path(const char *folder);
/* PDF plug-in settings: IMG_ERR_PDF_PLUGIN when no PDF library is there. */
KORV_API int IMGLOW_set_pdf_input(int resolution, int bits);
KORV_API int IMGLOW_set_pdf_flags(int flags);
KORV_API int IMGLOW_set_pdf_fontpath(const char *folder);
KORV_API int IMGLOW_set_pdf_password(const char *password);
KORV_API int IMGLOW_set_pcl_input(int resolution, int bits);
KORV_API int IMGLOW_set_msg_render_preference(int preference);
KORV_API int IMGLOW_set_html_input(int resolution, int bits);
KORV_API int IMGLOW_set_html_page_size(int width, int height);
/* Rendering input of document formats, routed by format code. */
KORV_API int IMGLOW_set_document_input(int resolution, int bits, int code);
/* Accepted and ignored: always IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_set_html_capabilities(int a, int b, int c, int d, int e, int f);
KORV_API int IMGLOW_set_html_home_dir(intptr_t folder);
KORV_API int IMGLOW_set_html_image_capability(int flag);
KORV_API int IMGLOW_set_html_javascript_capability(int flag);
KORV_API int IMGLOW_set_html_page_size_ratio(int a, int b);
KORV_API int IMGLOW_set_html_page_size_ratio_capability(int flag);
KORV_API int IMGLOW_set_html_screen_dpi(int x, int y);
KORV_API int IMGLOW_set_html_use_page_breaks_exclusively(int flag);
KORV_API int IMGLOW_set_html_utf_bom(int flag);
/* Accepted and ignored: always 0. */
KORV_API int IMG_create_x990(intptr_t a, intptr_t b);
KORV_API int IMG_add_x990_image(intptr_t a, intptr_t b, intptr_t c);
KORV_API int IMG_add_x990_metadata(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                   intptr_t f, intptr_t g, intptr_t h);
KORV_API int IMG_set_x990_attributes(intptr_t a, intptr_t b);

/* Tiling of an image file. */
typedef struct TileInfo {
  int width, height;
  int tile_width, tile_height;
  int tile_count;
} TileInfo;

/* Page count of a file, an open handle (rewound first) or a memory block. */
KORV_API int IMGLOW_get_pages(const char *path);
KORV_API int IMGLOW_get_pagesU(const wchar_t *path);
KORV_API int IMGLOW_get_pages_fd(intptr_t handle);
KORV_API int IMGLOW_get_pages_mem(void *block);
/* Rotation in degrees recorded in the file. */
KORV_API int IMGLOW_get_image_orientation(const char *path);
KORV_API int IMGLOW_get_image_orientation_page(const char *path, int page);
/* A tag (TIFF, DICOM, PSD resource, EPS comment, AFP field): short values
 * come back through *value, longer ones as bytes in buffer (size bytes). */
KORV_API int IMGLOW_get_tiff_tag(int tag, int size, int *value, const char *path, void *buffer);
KORV_API int IMGLOW_get_tiff_tag_page(int tag, int size, int *value, const char *path,
                                      void *buffer, int page);
KORV_API int IMGLOW_get_tiff_tag_page_fd(int tag, int size, int *value, intptr_t handle,
                                         void *buffer, int page);
KORV_API int IMGLOW_get_tiff_tag_page_mem(void *block, int tag, int size, int *value,
                                          void *buffer, int page);
/* 1 for a JEDMICS file, 0 for a tiled TIFF/CALS page, or a negative code. */
KORV_API int IMGLOW_get_tile_info(const char *path, TileInfo *info, int page);
KORV_API int IMGLOW_get_tile_infoU(const wchar_t *path, TileInfo *info, int page);
KORV_API int IMGLOW_is_tiled_image(const char *path);
KORV_API int IMGLOW_is_tiled_imageU(const wchar_t *path);
/* Embedded ICC profile as a new block (free with IMGLOW_global_free) with
 * its length in *length, or null. */
KORV_API void *IMG_get_profile(const char *path, int page, int *length);

/* Slot access: IMG_ERR_HANDLE for a slot that is not live, IMG_ERR_NO_MEMORY
 * for a slot without a bitmap. */
KORV_API int IMGLOW_get_palette(int handle, void *buffer);
KORV_API int IMGLOW_put_palette(int handle, const void *palette);
/* Row `row` (0 = top) as packed bytes; n <= 0 asks for the whole packed row.
 * The number of bytes copied (n is cut to the packed row length);
 * IMG_ERR_BAD_DATA for a row outside the image. */
KORV_API int IMGLOW_get_raster(int handle, void *buffer, int row, int n);
/* Writes n bytes (0 = the packed row length) into row `row`; 0. */
KORV_API int IMGLOW_put_raster(int handle, const void *data, int row, int n);
/* The transparent colour, or IMG_ERR_NO_TRANSPARENT. */
KORV_API int IMGLOW_get_transp_color(int handle);
KORV_API int IMG_get_croprect(int handle, int *x, int *y, int *width, int *height);
/* Convert a point between image and window client coordinates in place;
 * window is the window the slot is shown in. IMG_ERR_EMPTY_RECT for an
 * empty window, crop or image. */
KORV_API int IMGLOW_map_image_to_wnd(int handle, void *window, int *x, int *y);
KORV_API int IMGLOW_map_wnd_to_image(int handle, void *window, int *x, int *y);
/* Copies the bitmap name and date into buffers of 200 and 40 bytes. */
KORV_API int IMGLOW_get_bitmap_name(char *name, char *date);
KORV_API int IMG_ifl_version(int *major, int *minor);
KORV_API int IMG_ifl_version_ext(int *major, int *minor, int *a, int *build);

/* ==== End of process settings, image information and raster access ====== */

/* ---- Geometry and pixel format (flip, rotate, invert, promote, grey, CMYK)
 * Each builds its result in a new block and installs it at the end: on
 * IMG_ERR_NO_MEMORY or a negative status-bar answer the slot is unchanged.
 * IMG_rotate_bitmap takes hundredths of a degree, positive clockwise, reduced
 * modulo 36000 first (0 returns 0 at once). Promotions answer IMG_ERR_UNKNOWN
 * for a depth they do not take; IMG_cmyk_to_rgb and IMG_rgb_to_cmyk answer
 * IMG_ERR_DEPTH. */
KORV_API int IMG_flip_bitmapx(int handle);
KORV_API int IMG_rotate_bitmap(int handle, int angle);
KORV_API int IMG_invert_bitmap(int handle);
KORV_API int IMG_promote_8(int handle);
KORV_API int IMG_promote_24(int handle);
KORV_API int IMG_promote_32(int handle);
KORV_API int IMG_color_gray(int handle);
KORV_API int IMG_cmyk_to_rgb(int handle);
KORV_API int IMG_rgb_to_cmyk(int handle);


/* ---- Display and printing ----------------------------------------------
 * A device context (dc) and a window are handles of the platform layer
 * (platform/gdi.h, platform/platform.h) carried in an intptr_t. Each entry
 * answers IMG_ERR_HANDLE for a slot that is not live. */
KORV_API int IMG_display_bitmap(int handle, intptr_t dc, int x, int y, int width, int height);
KORV_API int IMG_display_bitmap_transp(int handle, intptr_t dc, int x, int y, int width,
                                       int height, uint32_t colour);
KORV_API int IMG_display_bitmap_iac(int handle, intptr_t unused1, intptr_t unused2, int x, int y,
                                    int width, int height, intptr_t unused3);
KORV_API int IMG_print_bitmap(int handle, intptr_t dc, int x, int y, int width, int height);
KORV_API int IMG_print_bitmap_fast(int handle, intptr_t dc, int x, int y, int width, int height);
/* Zoom in percent; 0 fits the whole image. 0 when painted at once, 1 when
 * the scroll bars changed the client area (the entry then fitted again). */
KORV_API int IMG_display_bitmap_aspect(int handle, intptr_t dc, intptr_t window, int x, int y,
                                       int width, int height, int zoom);
/* The zoom percent shown, 0 when not positive. */
KORV_API int IMG_display_fit_to_height(int handle, intptr_t dc, intptr_t window, int x, int y,
                                       int width, int height);
KORV_API int IMG_display_fit_to_width(int handle, intptr_t dc, intptr_t window, int x, int y,
                                      int width, int height);
KORV_API int IMG_set_croprect(int handle, int x, int y, int width, int height);
KORV_API int IMG_set_croprect_scroll(int handle, intptr_t window, int x, int y, int width,
                                     int height, int keep_aspect);
/* 0, 90, 180 or 270; IMG_ERR_UNKNOWN for other angles. */
KORV_API int IMG_set_display_angle(int handle, int angle);
KORV_API int IMG_set_gamma(int handle, int gamma_percent);
KORV_API int IMG_set_profile(int unused1, int unused2);
/* Realises the slot's palette on a palette device. */
KORV_API int IMG_bitmap_palette(int handle, intptr_t dc);
/* A new logical palette for the slot (the caller deletes it), or a negative
 * code in the handle's value. */
KORV_API intptr_t IMG_get_bitmap_palette(int handle);
/* Automatic colour for palette devices (on at the start). */
KORV_API int IMGLOW_autocolor(int value);
KORV_API int IMG_animate(intptr_t dc, const char *path, int x, int y, int width, int height);
/* Decodes a file into a new slot and paints it on the device while its
 * rows arrive. */
KORV_API int IMG_decompress_bitmap_display(const char *path, intptr_t dc, int x, int y, int width,
                                           int height, int keep_aspect);

/* ---- Planes and overlays ------------------------------------------------ */
/* 8-bit planes into one 24-bit image (32-bit CMYK for kind 4): a new slot. */
KORV_API int IMG_color_combine(int blue, int green, int red, int fourth, int kind);
/* One byte plane of a 24- or 32-bit image as a new 8-bit grey slot. */
KORV_API int IMG_color_separate(int handle, int plane);
/* Mode 0 copy, 1 or, 2 and, 3 and 4 darken to 70 percent. */
KORV_API int IMG_merge_bitmap_handle(int dest, int source, int mode, int x, int y);
KORV_API int IMG_merge_bitmap_alpha(int handle, BitmapHeaderBlock *target, int x, int y, int value);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_H */
