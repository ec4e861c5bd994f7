/**
 * \file korvex.h
 * \brief korvex32 public C interface (C and C++).
 *
 * Every function returns an int: a slot handle, a count or 0 on success and a
 * negative IMG_ERR_* code on failure, unless its comment says otherwise.
 *
 * \par Image slots
 * A decoded image lives in a numbered slot (handles 0 to 9999, the first
 * ones handed out from 100). The slot owns its bitmap: one block holding a
 * BitmapHeaderBlock header, its palette and the pixel rows. IMG_bitmap_info
 * gives the block's address; IMG_delete_bitmap releases slot and block.
 *
 * \par Pixel rows
 * - Packed rows are stored bottom-up: the first row after the palette is the
 *   bottom row of the image (the header's height is always positive). Rows
 *   handed to a line sink (IMG_LineSink) or fetched by a RowSource are
 *   numbered from the top (row 0 = top row).
 * - Every packed row is padded to a multiple of 4 bytes: (width * bits + 31)
 *   / 32 * 4 bytes.
 * - 1-bit pixels: most significant bit first; with the usual palette a 0 bit
 *   is black and a 1 bit white. 4-bit: the high nibble is the left pixel.
 *   8-bit: one palette index. 16-bit: one little-endian grey sample.
 * - 24-bit pixels are three bytes blue, green, red. 32-bit pixels are blue,
 *   green, red and a fourth byte when the header's compression is
 *   IMG_COMPRESSION_BGRX (200), else the four bytes are C, M, Y, K.
 * - The palette follows the 40 header bytes: 2, 16 or 256 PaletteEntry
 *   values for 1, 4 and 8 bits, 256 for 16 bits (a grey ramp), none for 24
 *   and 32 bits; the rows follow the palette.
 * - 1-bit images decoded into a slot are held as run rows (compression
 *   IMG_COMPRESSION_RUNS, 99) rather than packed rows; IMG_runs_to_dib turns
 *   them into packed rows.
 *
 * \par Memory blocks
 * A block passed to the _mem entries (an image to decode or detect, a
 * document to read, the target of a save) must be one of:
 * - a block from IMGLOW_global_alloc (or any global block the library
 *   returned): its size is IMGLOW_global_size of the block;
 * - a block of the caller's own whose byte length is stored in the 32-bit
 *   word (native byte order) just in front of the pointer passed.
 *
 * A length of 0, a null pointer, or a foreign block with no readable word in
 * front of it (for instance one that starts a mmap mapping) is refused with
 * IMG_ERR_READ (-12). Blocks the library hands out are global blocks: free
 * them with IMGLOW_global_free.
 *
 * \par Saving into an existing file
 * Saving with a multi-page code (IMG_SAVE_TIFF and the other TIFF codes,
 * DCX, MO:DCA, PCL, PDF, JBIG2) into a file that exists (IMG_save_bitmap)
 * adds a page to it: a little-endian TIFF gets a new page linked after its
 * last one. A file that cannot take the page (another format, a big-endian
 * TIFF) is refused with IMG_ERR_BAD_DATA and, like any failed save, left as
 * it was. Other codes replace the file once the new image is complete.
 * IMG_save_mem_page does the same for an image held in a memory block.
 *
 * \par Threads
 * Slots may be used from several threads, one thread per slot at a time:
 * handing out and freeing slots is guarded (a process-wide mutex and atomic
 * table entries), the global allocator and the plug-in loader lock
 * themselves, and work buffers are per thread. The IMGLOW_set_* and other
 * setting calls, the decode settings (IMGLOW_set_decomp_reduction,
 * IMGLOW_set_decompsize, IMGLOW_set_decomp_rect), the detection gates,
 * IMG_set_encrypt and the status callback (IMG_set_statusbar) are
 * process-wide, not per thread: set them before work starts, not while other
 * threads decode or save. The status callback is called on the thread doing
 * the work.
 */
#ifndef KORVEX_H
#define KORVEX_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(KORV_BUILDING_LIBRARY)
/** Marks the functions the shared library exports. */
#define KORV_API __attribute__((visibility("default")))
#else
/** Marks the functions the shared library exports (empty for callers). */
#define KORV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * \defgroup korv_codes Result codes
 * Negative results shared by every function of the library.
 * \{
 */
#define IMG_ERR_NO_MEMORY (-1)       /**< Out of memory, or a size too large to allocate. */
#define IMG_ERR_OPEN (-2)            /**< A file cannot be opened (or no name was given). */
#define IMG_ERR_BAD_DATA (-3)        /**< Damaged or inconsistent data or arguments. */
#define IMG_ERR_BAD_NAME (-4)        /**< A name or an output pointer is missing or not valid. */
#define IMG_ERR_NO_RESULT (-5)       /**< The operation produced nothing. */
#define IMG_ERR_CREATE (-6)          /**< A file cannot be created or written over. */
#define IMG_ERR_UNKNOWN (-7)         /**< Unknown format or code, or an unsupported case. */
#define IMG_ERR_STRUCTURE (-8)       /**< Unexpected file structure. */
#define IMG_ERR_WRITE (-9)           /**< Writing failed (disk full, block too small). */
#define IMG_ERR_EMPTY_RECT (-10)     /**< A rectangle that holds no pixel of the image. */
#define IMG_ERR_PAGE (-11)           /**< The page asked for is not in the file. */
#define IMG_ERR_READ (-12)           /**< Nothing to read, or a memory block that is refused. */
#define IMG_ERR_HANDLE (-13)         /**< Not a live slot (or a bad file handle). */
#define IMG_ERR_STOPPED (-18)        /**< Stopped by a sink. */
#define IMG_ERR_DEPTH (-21)          /**< The pixel depth is not supported by the operation. */
#define IMG_ERR_PALETTE (-22)        /**< Palette fault. */
#define IMG_ERR_PLUGIN (-24)         /**< A plug-in cannot be loaded or lacks an entry. */
#define IMG_ERR_NO_TRANSPARENT (-26) /**< The image has no transparent colour. */
#define IMG_ERR_FALLBACK (-27)       /**< A reader hands the page to the ABIC fallback. */
#define IMG_ERR_NO_ANIM_DELAY (-30)  /**< The file carries no animation delay. */
#define IMG_ERR_NOT_FOUND (-31)      /**< Not found. */
#define IMG_ERR_NOT_TILED (-32)      /**< The image is not tiled. */
#define IMG_ERR_UNAVAILABLE (-33)    /**< The function or its plug-in is not available. */
#define IMG_ERR_PDF_PLUGIN (-36)     /**< The PDF plug-in cannot be loaded. */
#define IMG_ERR_ABIC_PLUGIN (-37)    /**< The ABIC plug-in cannot be loaded. */
#define IMG_ERR_IO_FAULT (-38)       /**< I/O fault, lock timeout, or a call that would wait for itself. */
#define IMG_ERR_DWG (-39)            /**< The drawing plug-in failed or cannot be loaded. */
#define IMG_ERR_PCL_PLUGIN (-40)     /**< The PCL plug-in cannot be loaded. */
#define IMG_ERR_JP2_PLUGIN (-41)     /**< The JPEG 2000 plug-in cannot be loaded. */
#define IMG_ERR_SEARCH (-42)         /**< Text search or redaction found nothing or is not available. */
#define IMG_ERR_DOC_PLUGIN (-43)     /**< The office-document plug-in cannot be loaded. */
#define IMG_ERR_ACCESS (-46)         /**< Access to the file is denied. */
#define IMG_ERR_COMPOUND (-48)       /**< A compound document that no reader handles. */
/** \} */

/**
 * \defgroup korv_bitmap Bitmap header, palette and format codes
 * \{
 */

#define IMG_COMPRESSION_PACKED 0  /**< Header compression: packed rows. */
#define IMG_COMPRESSION_RUNS 99   /**< Header compression: 1-bit run rows (see RowSource). */
#define IMG_COMPRESSION_BGRX 200  /**< Header compression: 32-bit pixels are blue, green, red, x. */
/** Set in colours_used when its low bits give the index of the transparent colour. */
#define IMG_TRANSPARENT_FLAG 0x1000u

/** One palette colour, in the byte order of a bitmap palette. */
typedef struct PaletteEntry {
  uint8_t blue,  /**< Blue sample. */
      green,     /**< Green sample. */
      red,       /**< Red sample. */
      zero;      /**< 0. */
} PaletteEntry;

/** The 40-byte bitmap information header followed by up to 256 palette
 * entries (1064 bytes). Resolutions are in dots per inch. In a slot's block
 * the pixel rows follow the palette the depth has (see the file comment);
 * a 24 or 32-bit block has no palette, so its rows start at byte 40. */
typedef struct BitmapHeaderBlock {
  uint32_t size;              /**< Header size: 40. */
  int32_t width;              /**< Width in pixels. */
  int32_t height;             /**< Height in rows (positive: bottom-up rows). */
  uint16_t planes;            /**< 1. */
  int16_t bits;               /**< Bits per pixel: 1, 4, 8, 16, 24 or 32. */
  uint32_t compression;       /**< IMG_COMPRESSION_PACKED, _RUNS or _BGRX. */
  uint32_t image_size;        /**< Bytes of packed rows: padded row length times height. */
  int32_t x_resolution;       /**< Horizontal resolution, dots per inch. */
  int32_t y_resolution;       /**< Vertical resolution, dots per inch. */
  uint32_t colours_used;      /**< Palette entries used, or IMG_TRANSPARENT_FLAG | index. */
  uint32_t colours_important; /**< Important colours (0: all). */
  PaletteEntry palette[256];  /**< Palette, as many entries as the depth has. */
} BitmapHeaderBlock;

/** Bytes of the header proper, in front of the palette. */
#define IMG_HEADER_BYTES 40

/** Format codes: what IMGLOW_get_filetype reports for data it recognises.
 * They are the same numbers as the save codes (IMG_SaveCode); a TIFF is
 * reported by the compression of its first page, a BMP with a compression
 * as IMG_FORMAT_BMP_RLE, a GIF in memory with an interlaced first image as
 * IMG_FORMAT_GIF_INTERLACED. */
enum IMG_FormatCode {
  IMG_FORMAT_TIFF = 0,              /**< TIFF, uncompressed first page. */
  IMG_FORMAT_BMP = 1,               /**< Windows or OS/2 bitmap. */
  IMG_FORMAT_PCX = 2,               /**< PCX. */
  IMG_FORMAT_TGA = 3,               /**< Targa. */
  IMG_FORMAT_GIF = 4,               /**< GIF. */
  IMG_FORMAT_WPG = 5,               /**< WordPerfect graphics. */
  IMG_FORMAT_WMF = 6,               /**< Windows metafile. */
  IMG_FORMAT_TIFF_HUFFMAN = 7,      /**< TIFF, modified Huffman (compression 2). */
  IMG_FORMAT_TIFF_G3 = 8,           /**< TIFF, Group 3 (compression 3). */
  IMG_FORMAT_TIFF_LZW = 9,          /**< TIFF, LZW (compression 5). */
  IMG_FORMAT_TIFF_G4 = 10,          /**< TIFF, Group 4 (compression 4). */
  IMG_FORMAT_DCX = 11,              /**< Multi-page PCX. */
  IMG_FORMAT_BMP_RLE = 12,          /**< BMP with run-length or other compression. */
  IMG_FORMAT_JPEG = 13,             /**< JPEG. */
  IMG_FORMAT_EPS = 14,              /**< Encapsulated PostScript. */
  IMG_FORMAT_PICT = 15,             /**< Macintosh PICT. */
  IMG_FORMAT_TIFF_PACKBITS = 16,    /**< TIFF, PackBits or Deflate. */
  IMG_FORMAT_TIFF_45 = 17,          /**< TIFF, compression 45. */
  IMG_FORMAT_CALS = 18,             /**< CALS raster. */
  IMG_FORMAT_LSD = 19,              /**< LSD raster. */
  IMG_FORMAT_XBM = 20,              /**< X bitmap. */
  IMG_FORMAT_MACPAINT = 21,         /**< MacPaint. */
  IMG_FORMAT_GX2 = 22,              /**< GX2 raster. */
  IMG_FORMAT_KFX = 23,              /**< KFX raster. */
  IMG_FORMAT_IOCA = 24,             /**< Bare IOCA image segments. */
  IMG_FORMAT_ICO = 25,              /**< Windows icon. */
  IMG_FORMAT_IFF = 26,              /**< IFF ILBM. */
  IMG_FORMAT_CLP = 27,              /**< Windows clipboard file. */
  IMG_FORMAT_GEM = 28,              /**< GEM image. */
  IMG_FORMAT_BTR = 29,              /**< BTR raster. */
  IMG_FORMAT_MSP = 30,              /**< Microsoft Paint. */
  IMG_FORMAT_CUT = 31,              /**< CUT raster. */
  IMG_FORMAT_XPM = 35,              /**< X pixmap. */
  IMG_FORMAT_XWD = 36,              /**< X window dump. */
  IMG_FORMAT_SUN_RASTER = 37,       /**< Sun raster. */
  IMG_FORMAT_TEXT = 38,             /**< Plain text. */
  IMG_FORMAT_PCD = 39,              /**< Photo CD. */
  IMG_FORMAT_TIFF_JPEG = 40,        /**< TIFF, JPEG (compression 6 or 7). */
  IMG_FORMAT_PSD = 41,              /**< PSD layered image. */
  IMG_FORMAT_IMT = 42,              /**< IMNET image. */
  IMG_FORMAT_PNG = 43,              /**< PNG. */
  IMG_FORMAT_GIF_INTERLACED = 44,   /**< GIF whose first image is interlaced (memory only). */
  IMG_FORMAT_TIFF_32010 = 46,       /**< TIFF, compression 32010. */
  IMG_FORMAT_TIFF_32008 = 47,       /**< TIFF, compression 32008. */
  IMG_FORMAT_MODCA = 49,            /**< MO:DCA document with IOCA images. */
  IMG_FORMAT_FPX = 54,              /**< FlashPix. */
  IMG_FORMAT_DICOM = 55,            /**< DICOM. */
  IMG_FORMAT_JEDMICS = 56,          /**< JEDMICS C4. */
  IMG_FORMAT_PCL = 57,              /**< PCL. */
  IMG_FORMAT_FXS = 58,              /**< FXS fax. */
  IMG_FORMAT_PDF = 59,              /**< PDF. */
  IMG_FORMAT_SCITEX = 60,           /**< Scitex CT. */
  IMG_FORMAT_MAG = 61,              /**< MAG. */
  IMG_FORMAT_NCR = 65,              /**< NCR image. */
  IMG_FORMAT_TIFF_JBIG = 66,        /**< TIFF, JBIG (compression 9 or 34661). */
  IMG_FORMAT_WBMP = 68,             /**< WBMP. */
  IMG_FORMAT_JP2 = 70,              /**< JPEG 2000, also a TIFF page in JPEG 2000. */
  IMG_FORMAT_JBIG = 71,             /**< JBIG. */
  IMG_FORMAT_COD = 72,              /**< COD. */
  IMG_FORMAT_JBIG2 = 77,            /**< JBIG2. */
  IMG_FORMAT_CIM = 80,              /**< CIM. */
  IMG_FORMAT_CIF = 81,              /**< CIF. */
  IMG_FORMAT_HTML = 82,             /**< HTML. */
  IMG_FORMAT_XLS = 84,              /**< Excel workbook. */
  IMG_FORMAT_PPT = 85,              /**< PowerPoint presentation. */
  IMG_FORMAT_DOC = 86,              /**< Word document. */
  IMG_FORMAT_RTF = 87,              /**< RTF. */
  IMG_FORMAT_MSG = 89,              /**< E-mail message file (.msg). */
  IMG_FORMAT_DWG = 90,              /**< DWG drawing. */
  IMG_FORMAT_DXF = 91,              /**< DXF drawing. */
  IMG_FORMAT_DOCX = 93,             /**< Office Open XML word-processing document. */
  IMG_FORMAT_OOXML = 94,            /**< Other Office Open XML package. */
  IMG_FORMAT_XLSX = 95,             /**< Office Open XML spreadsheet. */
  IMG_FORMAT_ODT = 96,              /**< OpenDocument text. */
  IMG_FORMAT_ODS = 97,              /**< OpenDocument spreadsheet. */
  IMG_FORMAT_ODF = 98,              /**< Other OpenDocument package. */
  IMG_FORMAT_PPTX = 100,            /**< Office Open XML presentation. */
  IMG_FORMAT_ODP = 101              /**< OpenDocument presentation. */
};

/** Save codes: the `code` of the IMG_save_* and IMGLOW_save_* entries. A code
 * whose writer is not part of the build answers IMG_ERR_UNKNOWN. The
 * multi-page codes (all TIFF codes, IMG_SAVE_DCX, IMG_SAVE_MODCA,
 * IMG_SAVE_AFP, IMG_SAVE_PCL, IMG_SAVE_PCL_MONO, the PDF codes and
 * IMG_SAVE_JBIG2) add a page to an existing file. */
enum IMG_SaveCode {
  IMG_SAVE_FROM_NAME = -1,          /**< The code of the path's extension (file entries). */
  IMG_SAVE_TIFF = 0,                /**< TIFF, uncompressed. */
  IMG_SAVE_BMP = 1,                 /**< BMP. */
  IMG_SAVE_PCX = 2,                 /**< PCX. */
  IMG_SAVE_TGA = 3,                 /**< Targa. */
  IMG_SAVE_GIF = 4,                 /**< GIF. */
  IMG_SAVE_WPG = 5,                 /**< WordPerfect graphics. */
  IMG_SAVE_WMF = 6,                 /**< Windows metafile. */
  IMG_SAVE_TIFF_HUFFMAN = 7,        /**< TIFF, modified Huffman (compression 2), 1-bit. */
  IMG_SAVE_TIFF_G3 = 8,             /**< TIFF, Group 3 (compression 3, bits reversed), 1-bit. */
  IMG_SAVE_TIFF_LZW = 9,            /**< TIFF, LZW. */
  IMG_SAVE_TIFF_G4 = 10,            /**< TIFF, Group 4 (bits reversed), 1-bit. */
  IMG_SAVE_DCX = 11,                /**< Multi-page PCX. */
  IMG_SAVE_BMP_RLE = 12,            /**< BMP, run-length compressed. */
  IMG_SAVE_JPEG = 13,               /**< JPEG. */
  IMG_SAVE_EPS = 14,                /**< EPS with a TIFF preview. */
  IMG_SAVE_PICT = 15,               /**< Macintosh PICT. */
  IMG_SAVE_TIFF_PACKBITS = 16,      /**< TIFF, PackBits. */
  IMG_SAVE_CALS = 18,               /**< CALS raster, 1-bit. */
  IMG_SAVE_XBM = 20,                /**< X bitmap. */
  IMG_SAVE_IOCA = 24,               /**< Bare IOCA image. */
  IMG_SAVE_ICO = 25,                /**< Windows icon. */
  IMG_SAVE_IFF = 26,                /**< IFF ILBM. */
  IMG_SAVE_CLP = 27,                /**< Windows clipboard file. */
  IMG_SAVE_BTR = 29,                /**< BTR raster. */
  IMG_SAVE_TGA_16 = 32,             /**< Targa, 16 bits per pixel. */
  IMG_SAVE_RAW_G3_LSB = 33,         /**< Raw Group 3 data, bits reversed, no header. */
  IMG_SAVE_RAW_G4_LSB = 34,         /**< Raw Group 4 data, bits reversed, no header. */
  IMG_SAVE_XPM = 35,                /**< X pixmap. */
  IMG_SAVE_XWD = 36,                /**< X window dump. */
  IMG_SAVE_SUN_RASTER = 37,         /**< Sun raster. */
  IMG_SAVE_TIFF_JPEG_OLD = 40,      /**< TIFF, old-style JPEG (compression 6). */
  IMG_SAVE_PSD = 41,                /**< PSD layered image. */
  IMG_SAVE_IMT = 42,                /**< IMNET image. */
  IMG_SAVE_PNG = 43,                /**< PNG. */
  IMG_SAVE_GIF_INTERLACED = 44,     /**< GIF, interlaced. */
  IMG_SAVE_DIB = 48,                /**< Bare bitmap: header, palette and rows without a file header. */
  IMG_SAVE_MODCA = 49,              /**< MO:DCA document with an IOCA image. */
  IMG_SAVE_TIFF_G4_MSB = 51,        /**< TIFF, Group 4, most significant bit first. */
  IMG_SAVE_RAW_G4_MSB = 52,         /**< Raw Group 4 data, most significant bit first. */
  IMG_SAVE_RAW_G3_MSB = 53,         /**< Raw Group 3 data, most significant bit first. */
  IMG_SAVE_JEDMICS = 56,            /**< JEDMICS C4. */
  IMG_SAVE_PCL = 57,                /**< PCL. */
  IMG_SAVE_PDF = 59,                /**< PDF/A page: Group 4 for 1-bit, JPEG for other images. */
  IMG_SAVE_SCITEX = 60,             /**< Scitex CT. */
  IMG_SAVE_EPS_DCS = 62,            /**< EPS colour separations. */
  IMG_SAVE_EPS_JPEG = 63,           /**< EPS with JPEG image data. */
  IMG_SAVE_EPS_G4 = 64,             /**< EPS with Group 4 image data. */
  IMG_SAVE_TIFF_JBIG = 66,          /**< TIFF, JBIG, 1-bit. */
  IMG_SAVE_TIFF_G4_STRIPS = 67,     /**< TIFF, Group 4 in strips, most significant bit first. */
  IMG_SAVE_WBMP = 68,               /**< WBMP. */
  IMG_SAVE_EPS_LZW = 69,            /**< EPS with LZW image data. */
  IMG_SAVE_JP2 = 70,                /**< JPEG 2000 (JPEG 2000 plug-in). */
  IMG_SAVE_TIFF_JPEG = 73,          /**< TIFF, JPEG (compression 7). */
  IMG_SAVE_AFP = 74,                /**< MO:DCA with every field introduced by 0x5A (AFP). */
  IMG_SAVE_PCL_MONO = 76,           /**< PCL, bilevel. */
  IMG_SAVE_JBIG2 = 77,              /**< JBIG2 (JBIG2 plug-in). */
  IMG_SAVE_PDF_JBIG2 = 79,          /**< PDF/A page: JBIG2 for 1-bit, JPEG 2000 for others (plug-ins). */
  IMG_SAVE_PDF_NO_SCALING = 92      /**< As IMG_SAVE_PDF, the document asking for no print scaling. */
};

/** Document codes of IMG_save_document and IMG_save_document_mem (often
 * written as the characters ';', 'h' and 'f'). */
enum IMG_DocumentCode {
  IMG_DOCUMENT_PDFA = 59,       /**< PDF/A; adds the page to a PDF written earlier into the file. */
  IMG_DOCUMENT_SVG = 102,       /**< SVG. */
  IMG_DOCUMENT_PDF_FONTS = 104  /**< PDF with embedded fonts, CR LF object layout. */
};
/** \} */

/**
 * \defgroup korv_memory Memory blocks
 * Blocks the library returns (images saved to memory, documents, lists)
 * are global blocks: the caller sizes them with IMGLOW_global_size and
 * frees them with IMGLOW_global_free. A global block stays locked from
 * allocation to release, so its handle is its address. Any thread may
 * allocate and free.
 * \{
 */
/** A new global block of `size` bytes (contents undefined), or null when it
 * cannot be had (more than 1 TiB on 64-bit, about 2 GiB on 32-bit). Such a
 * block can be passed to every _mem entry; free it with IMGLOW_global_free. */
KORV_API void *IMGLOW_global_alloc(size_t size);
/** Frees a global block; null and pointers that are not global blocks are
 * ignored. */
KORV_API void IMGLOW_global_free(void *block);
/** Resizes a global block (null: a new block). The block, possibly moved, or
 * null when it cannot grow or is not a global block; on failure the old block
 * stays valid. */
KORV_API void *IMGLOW_global_realloc(void *block, size_t size);
/** Size of one of the library's blocks, 0 for any other pointer. */
KORV_API size_t IMGLOW_global_size(const void *block);
/** The block's address for a global block (a global block stays locked from
 * allocation to release), null for any other pointer. */
KORV_API void *IMGLOW_global_lock(void *block);
/** 1 for a global block, 0 for any other pointer; the block stays usable. */
KORV_API int IMGLOW_global_unlock(void *block);
/** \} */

/**
 * \defgroup korv_slots Image slots
 * \{
 */
/** Deletes a slot and frees its bitmap. Waits while another thread paints
 * the slot. \return 0; IMG_ERR_HANDLE when the handle is not a live slot (also
 * for a second delete); IMG_ERR_IO_FAULT when called from a callback of the
 * painting of that slot. */
KORV_API int IMG_delete_bitmap(int handle);
/** Deletes a slot but not its bitmap: the block (see IMG_bitmap_info) goes
 * to the caller, who frees it with IMGLOW_global_free. Codes as
 * IMG_delete_bitmap. */
KORV_API int IMG_delete_bitmap_keep(int handle);
/** Size and depth of a slot's image (each pointer may be null).
 * \return the address of the slot's bitmap block (header, palette, rows;
 * owned by the slot, valid until the slot is changed or deleted), or
 * IMG_ERR_HANDLE as the value. */
KORV_API intptr_t IMG_bitmap_info(int handle, int *width, int *height, int *bits);
/** Copies the slot's 40 header bytes and its palette into `buffer`.
 * \return 0, IMG_ERR_HANDLE, or IMG_ERR_UNKNOWN for a null buffer. */
KORV_API int IMGLOW_get_bitmap_header(int handle, BitmapHeaderBlock *buffer);
/** The rectangle the slot was last painted into (pointers may be null).
 * \return 0 or IMG_ERR_HANDLE. */
KORV_API int IMGLOW_get_display_rect(int handle, int *x, int *y, int *w, int *h);
/** Decodes the image in a memory block (any format the decoder reads,
 * including a bare bitmap: header, palette, bottom-up rows) into a new slot,
 * as IMG_decompress_bitmap_mem page 0. The caller keeps its block.
 * \return the slot handle or a decode code (IMG_ERR_READ for a refused block). */
KORV_API int IMG_create_handle(void *block);
/** Makes a slot of the caller's bitmap in place: header, palette and packed
 * bottom-up rows in one block. The slot takes the block: IMG_delete_bitmap
 * frees it when it is a global block (use a block from IMGLOW_global_alloc);
 * IMG_delete_bitmap_keep hands it back. A 1-bit palette whose first entry is
 * not black becomes black, white.
 * \return the slot handle; IMG_ERR_BAD_DATA for a null block or a size or
 * depth of 0 or less; IMG_ERR_NO_MEMORY when no slot is free; IMG_ERR_IO_FAULT
 * when the slot table stays locked. */
KORV_API int IMG_create_handle_keep(BitmapHeaderBlock *block);
/** A new slot with a bitmap of the header's size and depth, its packed rows
 * zeroed (palette index 0), the palette copied from the header (2^bits
 * entries, 256 for 16 bits). The decode reduction (IMGLOW_set_decomp_reduction), size limit and
 * rectangle apply as in a decode. Fill the rows through IMG_bitmap_info.
 * \return the slot handle; IMG_ERR_BAD_DATA for a null or unusable header;
 * IMG_ERR_NO_MEMORY (also when no slot is free). */
KORV_API int IMG_create_handle_shell(const BitmapHeaderBlock *header);
/** \} */

/**
 * \defgroup korv_streams Streams
 * \{
 */
/** Scrambles all stream traffic from now on: when `on` is non-zero every byte
 * read from or written to a file or memory block is XORed with one key byte,
 * the sum of the four bytes of `key` (0x5A when that sum is 0 modulo 256);
 * `on` 0 switches scrambling off. Process-wide. \return 0. */
KORV_API int IMG_set_encrypt(int on, int key);
/** \} */

/**
 * \defgroup korv_save Saving
 * Saves write the slot's crop rectangle (IMG_set_croprect; the whole image
 * by default) with its gamma, brightness and contrast applied, and its
 * transparent colour (IMGLOW_set_transp_color) where the format has one.
 * Writers read the process settings of their format: IMGLOW_set_tiff_save_strips,
 * IMGLOW_set_tiff_tag, IMGLOW_set_image_orientation, IMGLOW_set_tiff_indexing
 * and IMGLOW_set_bitmap_name (TIFF), IMGLOW_set_comp_quality and
 * IMGLOW_set_jpg_interleave (JPEG); the status callback (IMG_set_statusbar)
 * is called for every row and a negative answer stops the save with that code.
 * Codes every save can give: IMG_ERR_HANDLE (no live slot), IMG_ERR_UNKNOWN (a
 * code without writer), IMG_ERR_EMPTY_RECT (crop outside the image),
 * IMG_ERR_DEPTH (depth the format cannot hold), IMG_ERR_BAD_DATA (inconsistent
 * slot), IMG_ERR_NO_MEMORY, IMG_ERR_WRITE.
 * \{
 */
/** The state of a save, handed to the RowSource. The library's own saves
 * fill it from the slot; for IMGLOW_save_bitmap the caller's frame is passed
 * to the caller's source untouched. */
typedef struct SaveFrame {
  uint8_t *rows;          /**< First stored row of the slot's pixel area. */
  int32_t slot;           /**< Slot handle. */
  int32_t height;         /**< Stored image height. */
  int32_t bytes_per_line; /**< Stored row length. */
  int32_t crop_x_bytes;   /**< First byte of the crop in a stored row. */
  int32_t crop_y;         /**< First row of the crop (from the top). */
  const uint8_t *lut;     /**< 256-entry table applied to saved samples, or null. */
  int32_t format;         /**< Save code. */
  int32_t crop_x;         /**< Crop rectangle in pixels: left. */
  int32_t crop_width;     /**< Crop width. */
  int32_t crop_height;    /**< Crop height: rows the writer asks for. */
} SaveFrame;

/** Fetches row `row` (0 = top of the saved image) into buffer: 0 for a packed
 * row of `length` bytes, the byte length of a RunRow for the run source, or
 * a negative code that stops the writer.
 *
 * A RunRow is a sequence of int32 words: the record's length in bytes
 * (counting this word), then the ascending columns where the colour changes,
 * starting with the start of the first black run (0 when the row begins
 * black), ended by the width, then the width three more times. */
typedef int (*RowSource)(SaveFrame *frame, uint8_t *buffer, int row, int length);

/** Saves a slot into the file at `path` in format `code` (IMG_SaveCode;
 * IMG_SAVE_FROM_NAME takes it from the extension: tif, tiff, bmp, pcx, tga, gif,
 * wpg, wmf, dcx, jpg, jpeg, pct, eps, cal, ico, clp, xbm, xpm, xwd, ras, psd,
 * imt, btr, iff, png, ica, mca, pcl, jed, sct, afp). A missing file is created
 * (and removed again when the save fails); an existing file gets a page added
 * for a multi-page code, else it is replaced only once the new image is
 * written completely. \return the writer's result (0); IMG_ERR_CREATE for a
 * null or empty path or a file that cannot be created or opened;
 * IMG_ERR_BAD_DATA for an existing file that cannot take a TIFF page; the
 * codes of the group. */
KORV_API int IMG_save_bitmap(int handle, const char *path, int code);
/** IMG_save_bitmap with a wide-character path. A path that cannot be
 * converted gives IMG_ERR_CREATE (IMG_ERR_UNKNOWN when the code has no writer). */
KORV_API int IMG_save_bitmapU(int handle, const wchar_t *path, int code);
/** Saves into an open file handle at its current position; the handle stays
 * open. TIFF codes add a page to a little-endian TIFF the file already
 * holds. \return the writer's result (0) or the codes of the group. */
KORV_API int IMG_save_bitmap_fd(int handle, intptr_t file, int code);
/** Saves into the caller's fixed block (see Memory blocks in the file
 * comment). \return the number of bytes written; IMG_ERR_WRITE when the
 * image does not fit; IMG_ERR_READ for a refused block; the codes of the
 * group. */
KORV_API int IMG_save_bitmap_mem(int handle, void *block, int code);
/** Saves a slot into a new global block (free with IMGLOW_global_free).
 * \param handle the slot
 * \param size first size of the block; 0 or less: estimated from the image
 * \param growth growth step; 0 or less: estimated when `size` is too, else
 *        the block is fixed (IMG_ERR_WRITE when the image does not fit)
 * \param code save code (IMG_SaveCode)
 * \param bytes_out gets the bytes written (0 on failure); may be null
 * \param error_out gets 0 or the error (the codes of the group); may be null
 * \return the block, or null. */
KORV_API void *IMG_save_mem(int handle, int size, int growth, int code, int *bytes_out,
                            int *error_out);
/** Saves into (multi-page codes: adds a page to) the image in the caller's
 * block (a memory block as described in the file comment). On success the
 * result is a new global block and the caller's block is released when it
 * is a global block; on failure null is returned (error in `error_out`) and
 * the caller's block is left as it was. `growth` 0 or less: estimated. */
KORV_API void *IMG_save_mem_page(int handle, void *block, int growth, int code, int *bytes_out,
                                 int *error_out);
/** Low-level save with the caller's header, row source and frame into an
 * open file handle: the writer for `code` asks `source` for each row of
 * header->width by header->height pixels. \return the writer's result;
 * IMG_ERR_UNKNOWN for a code without writer or a null source or frame;
 * IMG_ERR_BAD_DATA for a null header. */
KORV_API int IMGLOW_save_bitmap(intptr_t file, const BitmapHeaderBlock *header, int code,
                                RowSource source, SaveFrame *frame);
/** IMGLOW_save_bitmap into the caller's fixed block. \return the bytes
 * written, IMG_ERR_WRITE when it does not fit, IMG_ERR_READ for a refused
 * block, or the codes of IMGLOW_save_bitmap. */
KORV_API int IMGLOW_save_bitmap_mem(void *block, const BitmapHeaderBlock *header, int code,
                                    RowSource source, SaveFrame *frame);
/** \} */

/**
 * \defgroup korv_documents Documents
 * Text extraction hands back one page of page-description text in a global
 * block (free with IMGLOW_global_free) and its length; a raster page becomes
 * a page that holds the image as PNG. PDF, office documents, PCL and
 * messages are read by their plug-ins (IMG_ERR_PDF_PLUGIN,
 * IMG_ERR_DOC_PLUGIN, IMG_ERR_PCL_PLUGIN when missing). IMG_save_document
 * writes page-description text as a document (IMG_DocumentCode).
 * \{
 */
/** Extracts one page of a document as page-description text.
 * \param path the document
 * \param text gets a new global block (free with IMGLOW_global_free), or null
 * \param length gets the text's length
 * \param page the page, 0 = first
 * \return 0; IMG_ERR_OPEN; IMG_ERR_BAD_NAME for a null `text` or `length`;
 * IMG_ERR_UNKNOWN for a type without text; IMG_ERR_COMPOUND; IMG_ERR_READ for
 * an empty file; IMG_ERR_UNAVAILABLE when a raster page cannot be decoded
 * (with IMGLOW_set_ocr_status on, raster pages go to the OCR plug-in). */
KORV_API int IMGLOW_extract_text(const char *path, char **text, int *length, int page);
/** IMGLOW_extract_text with a wide-character path. */
KORV_API int IMGLOW_extract_textU(const wchar_t *path, char **text, int *length, int page);
/** IMGLOW_extract_text from a memory block (IMG_ERR_READ for a refused
 * block, IMG_ERR_OPEN for null). */
KORV_API int IMGLOW_extract_text_mem(void *block, char **text, int *length, int page);
/** The extracted page with the page image, saved in `code` (IMG_SaveCode), added
 * as an image block before the page's end (document types: PCL, PDF and the
 * office documents; other types go to the OCR plug-in, IMG_ERR_UNAVAILABLE when it
 * is missing). A code the build cannot write falls back to JPEG, a depth it
 * cannot take to a 1-bit threshold. `*text` is replaced by a new global block.
 * \return 0 or a negative code (IMG_ERR_PAGE for a negative page). */
KORV_API int IMGLOW_extract_text_and_bitmap(const char *path, char **text, int *length, int page,
                                           int code);
/** IMGLOW_extract_text_and_bitmap from a memory block. */
KORV_API int IMGLOW_extract_text_and_bitmap_mem(void *block, char **text, int *length, int page,
                                               int code);
/** Handed to the OCR plug-in's extract-and-save entry as they are; its
 * result, or IMG_ERR_PLUGIN when it cannot be loaded. */
KORV_API int IMGLOW_extract_text_and_save_document(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
/** Searches page text for `string` (case_flag non-zero: match case). A list
 * of hits (global block) or null; *error starts as IMG_ERR_SEARCH. This
 * build has no search: always null with IMG_ERR_SEARCH. */
KORV_API void *IMGLOW_search_text(const char *text, const char *string, int case_flag, int *error);
/** IMGLOW_search_text for a UTF-16 string. */
KORV_API void *IMGLOW_search_text_unicode(const char *text, const uint16_t *string, int case_flag,
                                          int *error);
/** Page text with the hits of a search covered in `colour`: a new global
 * block and its length, or null; *error starts as IMG_ERR_SEARCH (this
 * build: always null with IMG_ERR_SEARCH). */
KORV_API char *IMGLOW_redact_rects(const char *text, void *hits, int colour, int *length,
                                   int *error);
/** Page text with every occurrence of `string` (UTF-16 when `unicode` is
 * non-zero) covered in `colour`; as IMGLOW_redact_rects. */
KORV_API char *IMGLOW_redact_text(const char *text, const void *string, int case_flag, int colour,
                                  int unicode, int *length, int *error);
/** A page of the PDF in the block redacted by the PDF plug-in, the six
 * values passed on. \return its result; IMG_ERR_HANDLE for a null block,
 * IMG_ERR_READ for a refused one, IMG_ERR_PDF_PLUGIN. */
KORV_API int IMGLOW_redact_page_mem(void *block, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                    intptr_t e, intptr_t f);
/** Writes page-description text as a document: IMG_DOCUMENT_PDFA adds the
 * page to a PDF written earlier into the same file (a file that exists is
 * updated in place, and left at its old length when the page fails),
 * IMG_DOCUMENT_PDF_FONTS the embedded-font PDF form, IMG_DOCUMENT_SVG an SVG
 * file (always created anew). \return the writer's result; IMG_ERR_OPEN for a
 * null path; IMG_ERR_UNKNOWN for another code or a writer not in the build;
 * IMG_ERR_CREATE; IMG_ERR_BAD_NAME for null text (PDF codes); IMG_ERR_WRITE. */
KORV_API int IMG_save_document(const char *path, const char *text, int code);
/** IMG_save_document into the caller's block. \return the number of bytes
 * written or a negative code (IMG_ERR_OPEN for null, IMG_ERR_READ for a
 * refused block). */
KORV_API int IMG_save_document_mem(void *block, const char *text, int code);
/** \} */

/**
 * \defgroup korv_pages Page append and extract
 * Whole pages of PDF (through the PDF plug-in) and TIFF documents, moved
 * without decoding them.
 * \{
 */
/** Adds the page held in block (a PDF or TIFF image in memory, see Memory
 * blocks) to the document at path; a missing file is created from it. On
 * failure the file keeps its old length (a file made for the call is removed).
 * \return 0 or more; IMG_ERR_BAD_NAME for a null path; IMG_ERR_READ for a
 * refused block; IMG_ERR_UNKNOWN when file or block is neither PDF nor TIFF;
 * the system's reason (IMG_ERR_ACCESS, ...) for an existing file that cannot
 * be opened for writing; IMG_ERR_CREATE; IMG_ERR_PDF_PLUGIN. */
KORV_API int IMGLOW_append_page(const char *path, void *block);
/** Copies one page of a PDF or TIFF document into a new global block (free
 * with IMGLOW_global_free).
 * \param path the document
 * \param page the page, 0 = first
 * \param size_out gets the page's length, or the error: IMG_ERR_OPEN,
 *        IMG_ERR_UNKNOWN for another type, IMG_ERR_PAGE, IMG_ERR_READ for an
 *        empty file, IMG_ERR_PDF_PLUGIN; may be null
 * \return the block, or null. */
KORV_API void *IMGLOW_extract_page(const char *path, int page, int *size_out);
/** IMGLOW_extract_page from a document in a memory block (IMG_ERR_READ for a
 * refused block). */
KORV_API void *IMGLOW_extract_page_mem(void *block, int page, int *size_out);
/** \} */

/**
 * \defgroup korv_plugins Plug-ins
 * \{
 */
/** Unloads every plug-in library. Plug-ins are loaded by file name on first
 * use, from the library's own folder; they stay loaded until this call (or
 * until the library itself is unloaded). \return 0. */
KORV_API int IMG_unload_plugins(void);
/** \} */

/**
 * \defgroup korv_doc_settings Document plug-in settings
 * \{
 */
/** Page size for spreadsheet documents (IMG_FORMAT_XLS and IMG_FORMAT_XLSX;
 * other codes IMG_ERR_UNKNOWN without loading anything): handed to the
 * office-document plug-in's input settings (result ignored) and to the OOXML
 * plug-in. \return the OOXML plug-in's result, or IMG_ERR_PLUGIN when it
 * cannot be loaded. */
KORV_API int IMGLOW_set_document_page_size(double width, double height, int code);
/** \} */

/**
 * \defgroup korv_filetype File type and detection gates
 * Detection looks at the data, never at the name; every format's probe can be
 * switched off by its gate (process-wide).
 * \{
 */
/** Format code (IMG_FormatCode) of the image in the file at `path`.
 * \return the code; IMG_ERR_OPEN when the file cannot be opened (or path is
 * null); IMG_ERR_READ when there is no byte to read; IMG_ERR_UNKNOWN when no
 * format accepts the data; IMG_ERR_COMPOUND for a compound document no
 * reader handles. */
KORV_API int IMGLOW_get_filetype(const char *path);
/** IMGLOW_get_filetype with a wide-character path. */
KORV_API int IMGLOW_get_filetypeU(const wchar_t *path);
/** Format code of the data in an open file handle, from its current
 * position, which is restored; the handle stays open. Codes as
 * IMGLOW_get_filetype. */
KORV_API int IMGLOW_get_filetype_fd(intptr_t file);
/** Format code of the data in a memory block (IMG_ERR_READ for a refused
 * block; a compound document no reader handles is IMG_ERR_UNKNOWN). */
KORV_API int IMGLOW_get_filetype_mem(void *block);
/** The detection gate of a format code (TIFF and BMP variants fold to their
 * base code). \return 1 when the probe runs, 0 when off, IMG_ERR_UNKNOWN for
 * a code outside 0..106. Codes 93, 95, 96, 97, 99 and 106 start off. */
KORV_API int IMGLOW_get_auto_detect(int code);
/** Switches the gate of `code` on. \return its previous value (0 or 1) or
 * IMG_ERR_UNKNOWN. */
KORV_API int IMGLOW_set_auto_detect(int code);
/** Switches the gate of `code` off. \return its previous value (0 or 1) or
 * IMG_ERR_UNKNOWN. */
KORV_API int IMGLOW_unset_auto_detect(int code);
/** \} */

/**
 * \defgroup korv_decode Decoding
 * Every decode entry returns the new slot handle or a negative code. A page
 * of 0 is the first image of the source. Decodes into a slot read the
 * process-wide decode settings (IMGLOW_set_decomp_reduction,
 * IMGLOW_set_decompsize, IMGLOW_set_decomp_rect), the detection gates and the
 * format settings of the readers, and report every row to the status callback
 * (a negative answer stops the decode with that code). Codes every decode can
 * give: IMG_ERR_UNKNOWN (no reader for the data), IMG_ERR_COMPOUND,
 * IMG_ERR_READ (nothing to read), IMG_ERR_PAGE (no such page),
 * IMG_ERR_BAD_DATA (damaged data), IMG_ERR_NO_MEMORY (also: no free slot),
 * IMG_ERR_EMPTY_RECT (decode rectangle outside the image), IMG_ERR_IO_FAULT;
 * a page in ABIC compression goes to the ABIC plug-in (IMG_ERR_ABIC_PLUGIN).
 * \{
 */
/** Header sink of IMGLOW_decompress_bitmap: called once with the image's
 * header and palette before its rows; a negative result stops the reader. */
typedef int (*IMG_HeaderSink)(const BitmapHeaderBlock *header, void *user);
/** Line sink of IMGLOW_decompress_bitmap: one row of `length` bytes, numbered
 * from the top (row_index 0 = top row; a bottom-up format gives the last
 * index first). A 1-bit row may come as a RunRow (see RowSource). A negative
 * result stops the reader. */
typedef int (*IMG_LineSink)(const uint8_t *row, void *user, int row_index, int length);
/** Progress callback: (user value, count) -> 0 or more to go on, negative to
 * stop; called on the working thread, `count` being a figure of the work
 * (the image height for row loops). */
typedef int (*IMG_StatusBarFn)(intptr_t user, int count);

/** Decodes the first image of the file at `path` into a new slot.
 * \return the slot handle; IMG_ERR_OPEN when the file cannot be opened; the
 * codes of the group. */
KORV_API int IMG_decompress_bitmap(const char *path);
/** IMG_decompress_bitmap with a wide-character path; an open failure gives the
 * system's reason (IMG_ERR_OPEN, IMG_ERR_ACCESS, IMG_ERR_BAD_NAME, ...). */
KORV_API int IMG_decompress_bitmapU(const wchar_t *path);
/** Decodes page `page` of the image that starts `offset` bytes into an open
 * file handle. The handle is not closed; its position moves.
 * \return the slot handle or the codes of the group (IMG_ERR_BAD_DATA for a
 * negative offset). */
KORV_API int IMG_decompress_bitmap_fd(intptr_t handle, int offset, int page);
/** Decodes page `page` of the file at `path` into a new slot (IMG_ERR_OPEN
 * when it cannot be opened). */
KORV_API int IMG_decompress_bitmap_page(const char *path, int page);
/** IMG_decompress_bitmap_page with a wide-character path (open failures as
 * IMG_decompress_bitmapU). */
KORV_API int IMG_decompress_bitmap_pageU(const wchar_t *path, int page);
/** Decodes page `page` of the image in a memory block (see Memory blocks)
 * into a new slot; the caller keeps the block. IMG_ERR_READ for a refused
 * block. */
KORV_API int IMG_decompress_bitmap_mem(void *block, int page);
/** Decodes page `page` of the image at `offset` in an open handle through the
 * caller's own sinks instead of into a slot (the decode settings do not
 * apply). The handle is not closed.
 * \return the reader's result (0 or more), a sink's negative result, or the
 * codes of the group; IMG_ERR_BAD_DATA when a sink is null. */
KORV_API int IMGLOW_decompress_bitmap(intptr_t handle, int offset, int page, IMG_LineSink line,
                                      void *user, IMG_HeaderSink header);
/** IMGLOW_decompress_bitmap from a memory block (IMG_ERR_READ for a refused
 * block). */
KORV_API int IMGLOW_decompress_bitmap_mem(void *block, int page, IMG_LineSink line, void *user,
                                          IMG_HeaderSink header);
/** Raw CCITT fax data without a file header, from an open handle (read from
 * its current position; not closed) or a memory block, into a new slot.
 * coding: 2 T.4 two-dimensional, 9 T.4 two-dimensional with EOLs on the
 * first two rows only, 4 T.6, 8 T.6 with byte-aligned rows, 7 and 10
 * Modified Huffman variants (byte-aligned rows from a handle for 7, from a
 * block for 10), 5 and 6 ABIC (1 and 4 bits) from a handle; any other value
 * one-dimensional T.4, 3 being the EOL-framed form of raw fax files.
 * fill_order 2: the bits of every byte are reversed. rows 0: the page ends
 * where the data does (at most 2048 rows from a handle, width * 1.3 from a
 * block), and the slot is as high as the rows decoded.
 * \return the slot handle; IMG_ERR_BAD_DATA for a width of 0 or less, negative
 * rows, or (rows 0) no row decoded; IMG_ERR_ABIC_PLUGIN; the codes of the
 * group. */
KORV_API int IMG_decompress_fax(intptr_t handle, int width, int rows, int coding, int fill_order);
/** IMG_decompress_fax from a memory block (IMG_ERR_READ for a refused block). */
KORV_API int IMG_decompress_fax_mem(void *block, int width, int rows, int coding, int fill_order);
/** A tiled image (tiled TIFF page, the TIFF of a CALS type 2 file, JEDMICS)
 * decoded tile by tile and joined into one image in a new slot.
 * \return the slot handle; IMG_ERR_NOT_TILED for an image without tiles;
 * IMG_ERR_OPEN; the codes of the group. */
KORV_API int IMG_decompress_tiled_bitmap(const char *path, int page);
/** IMG_decompress_tiled_bitmap with a wide-character path. */
KORV_API int IMG_decompress_tiled_bitmapU(const wchar_t *path, int page);
/** The 40 header bytes of the first image of a file, without decoding its
 * rows (the palette is not copied). \return 0; IMG_ERR_OPEN; IMG_ERR_BAD_NAME
 * for a null `out`; the codes of the group. */
KORV_API int IMGLOW_get_fileinfo(const char *path, BitmapHeaderBlock *out);
/** IMGLOW_get_fileinfo with a wide-character path. */
KORV_API int IMGLOW_get_fileinfoU(const wchar_t *path, BitmapHeaderBlock *out);
/** IMGLOW_get_fileinfo for page `page`. */
KORV_API int IMGLOW_get_fileinfo_page(const char *path, BitmapHeaderBlock *out, int page);
/** IMGLOW_get_fileinfo_page with a wide-character path. */
KORV_API int IMGLOW_get_fileinfo_pageU(const wchar_t *path, BitmapHeaderBlock *out, int page);
/** IMGLOW_get_fileinfo of the image at the start of an open handle (not
 * closed). */
KORV_API int IMGLOW_get_fileinfo_fd(intptr_t handle, BitmapHeaderBlock *out);
/** IMGLOW_get_fileinfo_fd for page `page`. */
KORV_API int IMGLOW_get_fileinfo_fd_page(intptr_t handle, BitmapHeaderBlock *out, int page);
/** Delay of a GIF animation: the delay of the first graphic control extension
 * in front of the first image, in hundredths of a second.
 * \return the delay; IMG_ERR_NO_ANIM_DELAY when there is none;
 * IMG_ERR_UNKNOWN for a file that is not a GIF; IMG_ERR_READ; IMG_ERR_OPEN. */
KORV_API int IMGLOW_get_anim_delay(const char *path);
/** IMGLOW_get_anim_delay with a wide-character path. */
KORV_API int IMGLOW_get_anim_delayU(const wchar_t *path);
/** Decode reduction (process-wide) for decodes into a slot: 0 none; 8, 4 or 1
 * stores images of at least 24, 8 or 4 bits with that many bits over a built
 * palette (3-3-2 colours, a dither palette, a bilevel threshold); shallower
 * images keep their depth. \return 0. */
KORV_API int IMGLOW_set_decomp_reduction(int mode);
/** Decode size limit (process-wide): an image wider and higher than
 * width by height is stored scaled to exactly that size; 0 (either) for
 * none. Takes precedence over the decode rectangle.
 * \return 0, or IMG_ERR_BAD_DATA (settings unchanged) for a negative size. */
KORV_API int IMGLOW_set_decompsize(int width, int height);
/** Decode rectangle (process-wide): only that part of the image is stored.
 * Negative x and y count as 0; a width or height of 0 reaches the image's
 * edge; all 0 for none. A rectangle outside the image makes the decode fail
 * with IMG_ERR_EMPTY_RECT. \return 0, or IMG_ERR_BAD_DATA (unchanged) for a
 * negative width or height. */
KORV_API int IMGLOW_set_decomp_rect(int x, int y, int width, int height);
/** Sets (on non-zero) or switches off (on 0) the process-wide progress
 * callback that long decodes, saves and conversions call; see IMG_StatusBarFn.
 * \return 0. */
KORV_API int IMG_set_statusbar(intptr_t user, IMG_StatusBarFn callback, int on);
/** Mirrors a slot top to bottom (packed or run rows; the crop rectangle moves
 * with the image). \return 0, IMG_ERR_HANDLE, or IMG_ERR_NO_MEMORY. */
KORV_API int IMG_flip_bitmapy(int handle);
/** \} */

/**
 * \defgroup korv_runs Run rows of 1-bit slots
 * \{
 */
/** Turns a packed 1-bit slot into run rows (compression 99).
 * \return 0; IMG_ERR_HANDLE; IMG_ERR_UNKNOWN when it already holds run rows;
 * IMG_ERR_DEPTH when it is not 1-bit; IMG_ERR_NO_MEMORY for a slot without a
 * bitmap or when memory runs out; IMG_ERR_BAD_DATA when its block is too
 * small for its rows. The slot is left as it was on any failure. */
KORV_API int IMG_dib_to_runs(int handle);
/** Turns run rows back into packed rows.
 * \return 0; IMG_ERR_HANDLE; IMG_ERR_UNKNOWN when the slot holds packed rows;
 * IMG_ERR_NO_MEMORY for a slot without a bitmap or when memory runs out. The
 * slot is left as it was on any failure. */
KORV_API int IMG_runs_to_dib(int handle);
/** \} */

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

/* ---- Drawings (DWG and DXF, through the drawing plug-in) ---------------
 * A layer list is an array of 128-byte records, name in bytes 0-63 and the
 * colour's text in bytes 64-127, ended by a record of zeros; *count gets the
 * number of layers or a negative code (IMG_ERR_UNKNOWN for a block that is
 * no drawing, IMG_ERR_UNAVAILABLE without the plug-in). The SVG block of
 * IMG_dwg_to_svg_mem holds *size bytes of SVG text; `layers` lists layer
 * indexes to keep visible, ascending and ended by -1, or is null for all;
 * layout 0 is the model space, n the n-th paper layout. IMGLOW_get_dwg_xrefs
 * gives the file name of a DWG file's external reference as a new text, or
 * null with *status set; it reads no more than `length` bytes of the block.
 * Every block returned is freed with IMGLOW_global_free. */
KORV_API void *IMGLOW_get_dwg_layers(void *block, int *count);
KORV_API void *IMG_dwg_to_svg_mem(void *block, int *size, int *status, int *layers, int layout);
KORV_API char *IMGLOW_get_dwg_xrefs(void *block, int *status, int length);
/* A PDF page, a drawing's layout (page 0 the model space) or any other
 * readable page (through its text) as an SVG document: written to `output`
 * (0 or a negative code), or returned as a block of *size bytes (null with
 * *status set). */
KORV_API int IMG_vector_to_svg(const char *input, const char *output, int page);
KORV_API void *IMG_vector_to_svg_mem(void *block, int *size, int *status, int page);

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

/* ---- Zoom and scroll ---------------------------------------------------
 * Zooms and scrolls change the crop rectangle of a slot shown in a window
 * and keep the window's scroll bars in step. Rectangles are four int32
 * (left, top, right, bottom). */
KORV_API int IMG_zoom_bitmap(int handle, intptr_t window, int percent);
/* (shown height << 16) | shown width. */
KORV_API int IMG_zoom_bitmap_1_to_1(int handle, intptr_t window, int percent, int centre);
KORV_API int IMG_zoom_bitmap_rect(int handle, intptr_t window, const int32_t *zoom_in,
                                  const int32_t *zoom_out, int device_units);
/* 0 when nothing moved; 1 or 2 after a horizontal scroll, 3 or 4 after a
 * vertical one (the larger when the content moved by a negative distance). */
KORV_API int IMG_scroll_bitmap(int handle, intptr_t window, intptr_t parameter, intptr_t unused,
                               int message);
KORV_API int IMG_repaint_scroll(int handle, intptr_t dc, intptr_t window, int kind,
                                const int32_t *update);

/* ---- Planes and overlays ------------------------------------------------ */
/* 8-bit planes into one 24-bit image (32-bit CMYK for kind 4): a new slot. */
KORV_API int IMG_color_combine(int blue, int green, int red, int fourth, int kind);
/* One byte plane of a 24- or 32-bit image as a new 8-bit grey slot. */
KORV_API int IMG_color_separate(int handle, int plane);
/* Mode 0 copy, 1 or, 2 and, 3 and 4 darken to 70 percent. */
KORV_API int IMG_merge_bitmap_handle(int dest, int source, int mode, int x, int y);
KORV_API int IMG_merge_bitmap_alpha(int handle, BitmapHeaderBlock *target, int x, int y, int value);
/* ---- ICC profiles ------------------------------------------------------
 * IMG_apply_profile converts a 24- or 32-bit slot image from the source
 * profile (null: a default RGB model) to the device space of the
 * destination profile. Deferred 0 converts now: 1 when rows were converted,
 * IMG_ERR_BAD_DATA for a profile that cannot be read or used, IMG_ERR_DEPTH
 * when the image's pixels do not fit the profiles (a CMYK destination on a
 * 24-bit image, an RGB source on a CMYK image, images below 24 bits). A
 * 32-bit image converted to RGB holds BGRx (compression 200), to CMYK CMYK.
 * Any other value keeps copies of both profiles for painting (1: display
 * only, above 1: display and print) and returns 0. */
KORV_API int IMG_apply_profile(int handle, const void *source, const void *destination,
                               int deferred);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_H */
