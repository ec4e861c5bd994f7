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
  IMG_SAVE_PDF = 59,                /**< PDF/A-1b page (PDF 1.4; CMYK pages drop the claim): Group 4 for 1-bit, JPEG for other images. */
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
  IMG_SAVE_PDF_JBIG2 = 79,          /**< PDF 1.5 page: JBIG2 for 1-bit, JPEG 2000 for others (plug-ins). */
  IMG_SAVE_PDF_NO_SCALING = 92      /**< PDF 1.6 page coded as IMG_SAVE_PDF, the document asking for no print scaling. */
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
/** One rectangle of a search hit or of a redaction: edges from the page's
 * top left corner (right and bottom lie just outside). */
typedef struct SearchRect {
  int left,   /**< Left edge. */
      top,    /**< Top edge. */
      right,  /**< Right edge. */
      bottom; /**< Bottom edge. */
} SearchRect;
/** One entry of a hit list: the rectangles one occurrence covers, one per
 * line it lies on. A list ends with an entry whose `rects` is null and whose
 * `count` is 0. */
typedef struct SearchHit {
  SearchRect *rects; /**< The rectangles (a global block of their own). */
  int count;         /**< Number of rectangles. */
  int reserved[2];   /**< 0. */
} SearchHit;
/** Searches the text runs of the first page of page-description text for
 * `string`. case_flag 0 folds A-Z onto a-z; any other value compares
 * exactly. Runs are joined in text order, so a word may run on into the next
 * line. eturn a SearchHit list (free every `rects` block, then the list,
 * with IMGLOW_global_free) in thousandths of a pixel at the page's "/Xdpi";
 * or null with *error IMG_ERR_SEARCH when nothing is found (also for an
 * empty string), IMG_ERR_NO_MEMORY when memory runs out or the page has no
 * "/Xdpi" in its first 10000 bytes. *error is 0 after a success. */
KORV_API void *IMGLOW_search_text(const char *text, const char *string, int case_flag, int *error);
/** IMGLOW_search_text for a UTF-16 string (ended by a 0 unit). */
KORV_API void *IMGLOW_search_text_unicode(const char *text, const uint16_t *string, int case_flag,
                                          int *error);
/** A redacted copy of the first page of page-description text: every text
 * run under a rectangle of `hits` (a SearchHit list in pixels at the page's
 * "/Xdpi"; every rectangle of every entry) is removed, every embedded image
 * those rectangles touch is rewritten as PNG at its drawn size with the
 * pixels under them painted in `colour` (0x00BBGGRR), and each rectangle is
 * added as a filled box in that colour. eturn a new global block (free
 * with IMGLOW_global_free) and its length in *length, *error 0; or null with
 * *error IMG_ERR_NO_MEMORY, or IMG_ERR_BAD_DATA when the page has no "/Xdpi"
 * in its first 10000 bytes. */
KORV_API char *IMGLOW_redact_rects(const char *text, void *hits, int colour, int *length,
                                   int *error);
/** Searches `string` (UTF-16 when `unicode` is non-zero) as
 * IMGLOW_search_text does and redacts every rectangle it finds as
 * IMGLOW_redact_rects does; null with the search's error when nothing is
 * found. */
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
/** Progress callback, set with IMG_set_statusbar.
 *
 * While it is on, long decodes, saves and conversions call it once per row
 * on the working thread with the user value given to IMG_set_statusbar and
 * `count`, the size of the whole job, the same on every call: the image
 * height for decoding, saving, colour reduction, bilevel conversion, flip,
 * invert, grey and CMYK conversion; the new image's height for rotation;
 * twice the height for IMG_octree_color; the target rows (columns at 90 and
 * 270 degrees) when printing. Count the calls to show progress.
 *
 * 
eturn 0 or more to go on. A negative answer cancels the job at once and
 * becomes the job's own result, unchanged, so a caller cancels with a code
 * of its own that no failure of the library gives (for example -1000), and
 * tells a cancel from a failure by it. A cancelled conversion leaves its
 * slot as it was; a cancelled save leaves no partial file (an existing file
 * stays as it was). */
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

/* ==== Tonal operations, filters and document clean-up =================== */
/* Filters build their result beside the slot's bitmap and install it when
 * every row is done: a stop by the status-bar callback (counted per row) or a
 * failure leaves the slot as it was. Rows of rectangles are counted from the
 * top of the image. */

/**
 * Stores the contrast and brightness that the display and save lookup table
 * applies (nothing is recomputed now).
 * \return 0 or IMG_ERR_HANDLE.
 */
KORV_API int IMG_set_lut(int handle, int contrast, int brightness);
/**
 * Spreads the levels of an 8-bit grey or 16-bit image: each value v becomes
 * trunc((levels - 1) x share of pixels at or below v).
 * \return 0; IMG_ERR_DEPTH for other depths and 8-bit colour palettes;
 *         IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_histogram_equalize(int handle);
/**
 * Builds the window/level table the display uses for an 8-bit grey or 16-bit
 * image.
 * \param handle slot of the image.
 * \param low,high the window; both 0 take the smallest and largest sample.
 *        8-bit entries are (i - low) x 256 / (high - low), 16-bit entries
 *        65536 / (high - low) x (i - low) >> 8, each limited to 0..255; a
 *        window with high equal to low maps values below it to 0 and the
 *        others to 255.
 * \param on 0 drops the table.
 * \return 0; IMG_ERR_DEPTH; IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_window_level(int handle, int low, int high, int on);
/**
 * Sharpens (strength 16 and above) or softens a 4 or 8-bit grey, 16, 24 or
 * 32-bit image. Smoothing gives each sample (each channel of colour pixels,
 * each nibble of 4-bit pixels) (sum of its eight neighbours + c x itself) /
 * (c + 8), with c = 17 - 2k when sharpening and 17 + 2k when softening,
 * k = floor(strength / 16) (4-bit: 9 - k and 9 + k; c is at least 1);
 * sharpening then gives 2 x source - smoothed, limited to the sample range.
 * The first and last pixel of each row keep their values; the first and
 * last rows use themselves as their missing neighbour.
 * \return 0; IMG_ERR_UNKNOWN for 1-bit images and 4/8-bit colour palettes;
 *         IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY, or the status-bar answer.
 */
KORV_API int IMG_sharpen_bitmap(int handle, int strength);
/**
 * Applies a 3x3 kernel to an 8, 16, 24 or 32-bit image (images with a colour
 * palette are made grey with IMG_color_gray first; 4-bit grey images are
 * left unchanged). Sums are limited to the sample range; edges as for
 * IMG_sharpen_bitmap.
 * \param handle slot to filter in place.
 * \param kind 1 Laplacian (0 1 0 / 1 -4 1 / 0 1 0), 2 edges (-1 all round,
 *        8 centre), 3 horizontal lines (-1 -1 -1 / 2 2 2 / -1 -1 -1), 4
 *        vertical lines, 5 and 6 the two diagonals, 7 sharpen (0 -1 0 /
 *        -1 5 -1 / 0 -1 0), 8 the eight neighbours summed (centre 0), 9
 *        corners (-1 0 -1 / 0 4 0 / -1 0 -1); 0 the caller's weights; any
 *        other kind a kernel of zeros.
 * \param weights for kind 0, nine signed weights: the row below on screen
 *        (left, middle, right), the row itself, the row above.
 * \return 0; IMG_ERR_UNKNOWN for 1-bit images; IMG_ERR_BAD_NAME for kind 0
 *         without weights; IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY, or the
 *         status-bar answer.
 */
KORV_API int IMG_process_bitmap(int handle, int kind, const signed char *weights);
/**
 * Removes specks. A 1-bit page keeps a black pixel when its count over the
 * black runs of its row and the rows above and below exceeds
 * |level| / 10 (1..9): a run of its own row counts 1 (3 inside runs longer
 * than 5 pixels), runs of the rows around add as much to pixels that
 * already count. A level of 0 or below grows the page instead: a pixel
 * becomes black next to a black pixel of its row or above or below one.
 * The first and last rows are judged around their inner neighbour. Deeper
 * images are smoothed with 1 1 1 / 1 2 1 / 1 1 1 divided by 10.
 * \return 0; IMG_ERR_UNKNOWN for 4/8-bit colour palettes; IMG_ERR_HANDLE,
 *         IMG_ERR_NO_MEMORY, or the status-bar answer.
 */
KORV_API int IMG_despeckle_bitmap(int handle, int level);
/** The same as IMG_despeckle_bitmap (a second name of it). */
KORV_API int IMG_despeckel_bitmap(int handle, int level);
/**
 * Grows a 1-bit page (IMG_despeckle_bitmap with level -20: a lone pixel
 * becomes a plus of five), or applies kind 8 of IMG_process_bitmap to a
 * deeper image. The second argument is ignored.
 * \return the result of the operation used, or IMG_ERR_HANDLE.
 */
KORV_API int IMGLOW_image_dilation(int handle, int unused);
/**
 * Thins a 1-bit page (IMG_despeckle_bitmap with level 20: specks and strokes
 * of one pixel go), or gives each sample of a deeper image the smallest
 * value of its 3x3 neighbourhood (edges as for IMG_sharpen_bitmap). The
 * second argument is ignored.
 * \return the result of the operation used, or IMG_ERR_HANDLE.
 */
KORV_API int IMGLOW_image_erosion(int handle, int unused);
/**
 * Paints a rectangle, or everything around it, in one colour. The rectangle
 * is clipped to the image. A 1-bit slot leaves in run form.
 * \param handle slot to paint.
 * \param x,y,width,height the rectangle (y from the top).
 * \param mode 1 paints inside, any other value outside.
 * \param colour 1-bit: non-zero white, 0 black; 8-bit: the low byte; 16-bit:
 *        the bytes colour >> 8, colour in memory order; 24-bit: 0x00BBGGRR
 *        (blue, green, red bytes); 32-bit: the four bytes from the high end.
 *        4-bit images are not painted.
 * \return 0; IMG_ERR_HANDLE; an error of the run conversions.
 */
KORV_API int IMG_erase_rect(int handle, int x, int y, int width, int height, int colour, int mode);
/**
 * Gives a 24-bit image a sepia tone and a cream frame of 2 per cent of the
 * width.
 * \return 0; IMG_ERR_DEPTH when the image is not 24-bit; IMG_ERR_HANDLE.
 */
KORV_API int IMG_antique_effect(int handle);
/**
 * Takes the red out of clusters of red pixels (red above 128 and above blue
 * + green) of a 24-bit image holding more than 3 and fewer than
 * width x height / 800 pixels.
 * \param handle slot to treat.
 * \param x,y,width,height region (clipped to the image); any of them -1
 *        means the whole image.
 * \return 0; IMG_ERR_DEPTH; IMG_ERR_HANDLE; IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_remove_red_eye(int handle, int x, int y, int width, int height);
/**
 * Share of a page's pixels that differ from its background, in per cent.
 * \param handle slot of the page.
 * \param automatic low byte set: the background is the most frequent value
 *        (with `sample` only six rows near the top and bottom are read;
 *        `coarse` counts 24-bit colours by their high nibbles first);
 *        otherwise c1, c2, c3 (red, green, blue of 24-bit images, the pixel
 *        value in c1 otherwise).
 * \param c1,c2,c3 the background colour without `automatic`.
 * \param sample,coarse how the background is found (see `automatic`).
 * \param tolerance largest difference of a component still counted as
 *        background (1-bit pixels are compared exactly).
 * \return the percentage; as negative values: IMG_ERR_HANDLE (also for a
 *         negative component), IMG_ERR_UNAVAILABLE when the background
 *         cannot be found, IMG_ERR_UNKNOWN for a header whose plane count is
 *         not 1, IMG_ERR_DEPTH for 16 and 32-bit images.
 */
KORV_API double IMGLOW_detect_blank_page(int handle, int automatic, int c1, int c2, int c3,
                                         int tolerance, int sample, int coarse);
/**
 * Inverts a page (IMG_invert_bitmap) when more of it than `threshold` per
 * cent (75 when negative) differs from its background (see
 * IMGLOW_detect_blank_page, sampled and coarse).
 * \return 1 inverted; 0 not (also when the detection fails);
 *         IMG_ERR_HANDLE (also for a negative flag or component); an error
 *         of the inversion.
 */
KORV_API int IMGLOW_auto_invert(int handle, int automatic, int c1, int c2, int tolerance,
                                double threshold);
/**
 * Whether a page is bilevel (1), grey (8) or colour (24): 1-bit images give
 * 1; 4 and 8-bit images 24 with a colour palette, else 8; 16-bit 8; 24 and
 * 32-bit images 24 at the first pixel whose colour bytes differ, 8 with a
 * grey above 10 and below 245, else 1.
 * \return 1, 8 or 24; IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMGLOW_detect_color(int handle);
/**
 * The value of the pixel at column x of row y (0 = top): the bit, nibble,
 * byte or 16-bit value; 24-bit blue + 256 green + 65536 red; 32-bit the four
 * bytes as a little-endian value.
 * \return the value; IMG_ERR_EMPTY_RECT for a position outside the image;
 *         IMG_ERR_UNKNOWN for a 1-bit image held as run rows;
 *         IMG_ERR_HANDLE.
 */
KORV_API int IMGLOW_read_pixel(int handle, int x, int y);
/**
 * Darkens faint strokes of a grey page: every sample (but the first and last
 * of a row) above 50 whose 3x3 neighbourhood sums below 2025 is lowered by
 * 50, later neighbourhoods seeing the lowered values. Images other than
 * 8-bit grey are made grey with IMG_color_gray first.
 * \return 0; IMG_ERR_UNKNOWN for 1-bit images; an error of IMG_color_gray;
 *         IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY, or the status-bar answer.
 */
KORV_API int IMGLOW_text_repair(int handle);
/** Dot-shading removal is not available. \return IMG_ERR_UNAVAILABLE. */
KORV_API int IMGLOW_remove_dot_shading(int handle);
/**
 * Paints bands along chosen edges of a 1, 8, 24 or 32-bit page with the
 * background colour (see IMGLOW_detect_blank_page for automatic and c1..c3;
 * 32-bit pixels get the bytes 0xFF, c1, c2, c3).
 * \param handle slot of the page.
 * \param automatic 1 takes the background from the page (sampled, coarse).
 * \param c1,c2,c3 the background colour otherwise.
 * \param fraction band width as a share of the height (top, bottom) or width
 *        (left, right); 0 or less does nothing.
 * \param top,bottom,right,left 1 paints that edge.
 * \return 0; IMG_ERR_HANDLE; IMG_ERR_UNAVAILABLE when the background cannot
 *         be found; IMG_ERR_DEPTH; an error of IMG_erase_rect.
 */
KORV_API int IMGLOW_remove_border(int handle, int automatic, int c1, int c2, int c3, double fraction,
                                  int top, int bottom, int right, int left);
/**
 * Erases 4-connected blobs (pixels whose bilevel value differs from the
 * background's) whose box is `minimum` to `maximum` pixels wide and high and
 * at least three quarters covered, painting the box with the background.
 * \return the number of blobs erased; IMG_ERR_IO_FAULT for sizes out of
 *         order or a minimum of 0 or less; IMG_ERR_EMPTY_RECT for an empty
 *         image; IMG_ERR_DEPTH for 16 and 32-bit images; IMG_ERR_HANDLE,
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMGLOW_remove_halftone(int handle, int minimum, int maximum);
/**
 * Erases punch holes with the background colour.
 * \param handle slot of the page.
 * \param automatic 1 takes the background from the page; else c1..c3.
 * \param search non-zero finds holes as blobs (as IMGLOW_remove_halftone)
 *        of box sides `minimum` (25 when 0 or less) to `maximum` (half an
 *        inch of a letter-width page when 0 or less), aspect at least 0.85
 *        and cover at least 0.68, inside the zones (by default the left and
 *        right 20 per cent and the top and bottom 15 per cent of the page);
 *        0 paints the given rectangles that lie inside one of the zones
 *        (any when there are none), edges included.
 * \param c1,c2,c3 the background colour without `automatic`.
 * \param minimum,maximum the blob sizes of the search.
 * \param rects,zones groups of four ints: left, top, right, bottom
 *        (inclusive); each must lie inside the page when painting
 *        rectangles.
 * \param rect_count,zone_count the number of rectangles and zones.
 * \return the number erased (0 with nothing to do); IMG_ERR_IO_FAULT for
 *         bad counts, sizes, rectangles or colour; IMG_ERR_EMPTY_RECT;
 *         IMG_ERR_DEPTH; IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMGLOW_remove_holepunch(int handle, int automatic, int c1, int c2, int c3, int search,
                                     const int *rects, int rect_count, const int *zones,
                                     int zone_count, int minimum, int maximum);
/**
 * Deletes ruled lines of a 1-bit page: black runs longer than `limit` that
 * end before the right edge. Packed pages are handled as run rows and come
 * back packed.
 * \param handle slot of the page.
 * \param limit longest run kept.
 * \param both with `vertical`, removes horizontal lines as well.
 * \param vertical removes vertical lines (the page is turned for it).
 * \return 0; IMG_ERR_DEPTH for deeper images; IMG_ERR_HANDLE,
 *         IMG_ERR_NO_MEMORY, or the status-bar answer.
 */
KORV_API int IMGLOW_remove_lines(int handle, int both, int vertical, int limit);
/* ==== End of tonal operations, filters and document clean-up ============ */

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
/**
 * The folder in which AFP pages look for the overlay and page segment files
 * they include by name (also in its subfolders, for overlays). Names from
 * the print stream are taken only when they hold A-Z, 0-9, @, # and $, so
 * no file outside the folder is opened. Without a folder the current
 * folder is searched. Kept for the process until changed.
 * \param path the folder, up to 255 characters (longer paths are not
 *        taken); null leaves the setting unchanged, "" clears it
 * \return 0.
 */
KORV_API int IMGLOW_set_overlay_path(const char *path);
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
 * Resizes the slot by nearest neighbour. Bilevel images held as run rows that
 * shrink both ways keep their thin black lines.
 * \param handle slot to resize in place (1, 4, 8, 16, 24 or 32 bits).
 * \param width new width; 0 or less is taken as 1.
 * \param height new height; 0 or less is taken as 1.
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY or a negative status-callback
 *         answer (the slot then keeps its bitmap).
 */
KORV_API int IMG_resize_bitmap(int handle, int width, int height);
/**
 * Resizes the slot, interpolating linearly along rows and columns when the
 * width grows; a smaller width is resized as IMG_resize_bitmap does. Bilevel
 * images shrinking both ways keep their thin black lines.
 * \param handle slot of 1, 8 (grey), 16, 24 or 32 bits.
 * \param width new width (0 or less: 1).
 * \param height new height (0 or less: 1).
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_UNKNOWN for 4 bits, IMG_ERR_PALETTE for
 *         an 8-bit colour palette, IMG_ERR_NO_MEMORY or a negative
 *         status-callback answer.
 */
KORV_API int IMG_resize_bitmap_interp(int handle, int width, int height);
/**
 * Shrinks the slot by area averaging: each new pixel is the mean of the
 * source pixels it covers. When either size does not shrink the slot is
 * resized as IMG_resize_bitmap does.
 * \param handle slot of 8 (grey), 16, 24 or 32 bits.
 * \param width new width (0 or less: 1).
 * \param height new height (0 or less: 1).
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_DEPTH below 8 bits, IMG_ERR_PALETTE for
 *         an 8-bit colour palette, IMG_ERR_NO_MEMORY or a negative
 *         status-callback answer.
 */
KORV_API int IMG_resize_bitmap_bicubic(int handle, int width, int height);
/**
 * Shrinks a bilevel slot into an 8-bit grey image whose levels count the
 * black pixels each new pixel covers (shaped by the slot's gamma, contrast
 * and brightness). When either size does not shrink the slot is resized as
 * IMG_resize_bitmap does and stays bilevel.
 * \param handle 1-bit slot.
 * \param width new width (0 or less: 1).
 * \param height new height (0 or less: 1).
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_DEPTH when not 1-bit, IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_resize_to_gray(int handle, int width, int height);
/**
 * Makes a thumbnail of the slot in place: bilevel images are shrunk to grey,
 * 4- and 8-bit images are promoted to 24 bits (or, when that fails, diffused
 * to bilevel and shrunk to grey), deeper images are area averaged.
 * \param handle slot of any depth.
 * \param width thumbnail width.
 * \param height thumbnail height.
 * \return the result of the resize used, or IMG_ERR_HANDLE.
 */
KORV_API int IMG_create_thumbnail(int handle, int width, int height);
/**
 * Measures the skew of the text lines of a page: each tested angle votes
 * the starts of black runs (grey levels below 128 for deeper images) into
 * bins of distance along its line normal, and the angle with the largest
 * bin wins.
 * \param handle slot of any depth.
 * \param angle receives the rotation in whole degrees that straightens the
 *        page (for IMG_deskew_bitmap); -first when nothing stands out.
 * \param first first tilt tested, in degrees.
 * \param last tilt after the last one tested (a range that is empty tests
 *        nothing).
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_BAD_NAME for a null angle,
 *         IMG_ERR_NO_MEMORY or a negative status-callback answer.
 */
KORV_API int IMG_get_deskew_angle(int handle, int *angle, int first, int last);
/**
 * Straightens a bilevel page by an angle, with two shears of its rows and
 * two quarter turns; the image keeps its size and content pushed past an
 * edge stays at that edge.
 * \param handle 1-bit slot.
 * \param angle whole degrees, as IMG_get_deskew_angle answers (0 returns 0 at
 *        once).
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_DEPTH when not 1-bit, IMG_ERR_NO_MEMORY
 *         or a negative status-callback answer (the slot then keeps its
 *         bitmap).
 */
KORV_API int IMG_deskew_bitmap(int handle, int angle);
/**
 * Tells whether the text lines of a bilevel page run across or down it.
 * \param handle 1-bit slot.
 * \param orientation receives 0 for lines across the page (or no evidence),
 *        90 for lines down the page.
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_BAD_NAME for a null pointer,
 *         IMG_ERR_DEPTH when not 1-bit, IMG_ERR_NO_MEMORY or a negative
 *         status-callback answer.
 */
KORV_API int IMG_auto_orient(int handle, int *orientation);
/**
 * Cuts a bilevel page down to the rectangle of its black pixels plus a
 * margin (limited to the page). A page without black, or whose black lies
 * only in its last or first row, is left as it is.
 * \param handle 1-bit slot.
 * \param margin pixels kept around the black content.
 * \return 0, IMG_ERR_HANDLE, IMG_ERR_DEPTH when not 1-bit, IMG_ERR_NO_MEMORY
 *         or a negative status-callback answer (the slot then keeps its
 *         bitmap).
 */
KORV_API int IMG_autocrop_bitmap(int handle, int margin);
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

/* ---- Scanning ------------------------------------------------------------ */
/**
 * \defgroup korv_scan Scanning
 * Scanning through a TWAIN source manager of the library's own. The source
 * is chosen by the environment variable KORVEX_SCAN_SOURCE: unset or "sane"
 * the first SANE scanner, "sane:<device>" that SANE device, "simulated" the
 * library's simulated scanner, "none" no scanner (every export that opens
 * the manager then answers IMG_ERR_SCAN_NO_MANAGER). There are no dialogs:
 * a source asked to show its dialog scans with its current settings, and
 * the source selection keeps the configured source. While an export waits
 * for its source it gives up after KORVEX_SCAN_TIMEOUT_MS milliseconds
 * without an event (two minutes by default; the result is then
 * IMG_ERR_SCAN_NOTHING), and it calls the status callback (IMG_set_statusbar)
 * about every 50 ms with count 0: a negative answer ends the wait and
 * becomes the result. The exports must be called from one thread; the
 * window is the parent handle handed to the manager.
 * \{
 */
#define IMG_ERR_SCAN_REFUSED (-16)    /**< The source manager or the source refused a step. */
#define IMG_ERR_SCAN_NO_MANAGER (-17) /**< No source manager can be loaded. */
#define IMG_ERR_SCAN_NOTHING (-18)    /**< Nothing was transferred (cancelled, closed, timed out). */
#define IMG_ERR_SCAN_NO_PAPER (-28)   /**< The feeder holds no paper. */
#define IMG_ERR_SCAN_FEEDER (-29)     /**< The feeder cannot be switched on. */
#define IMG_ERR_SCAN_AUTOFEED (-34)   /**< Automatic feeding cannot be switched on. */

#pragma pack(push, 4)
/** Settings the scan uses when the source's dialog is not shown (44 bytes). */
typedef struct ScanSettings {
  int32_t bits;         /**< Bits per pixel: 1 bilevel, 8 grey, 24 colour. */
  double left;          /**< Frame left edge, inches. */
  double top;           /**< Frame top edge, inches. */
  double right;         /**< Frame right edge, inches. */
  double bottom;        /**< Frame bottom edge, inches. */
  int32_t x_resolution; /**< Horizontal resolution, dots per inch. */
  int32_t y_resolution; /**< Vertical resolution, dots per inch. */
} ScanSettings;
#pragma pack(pop)

/** Scans one page into a new slot.
 * \param window parent window handle. \param show_dialog non-zero: the
 * source's own settings; 0: the settings of IMG_scan_set_caps.
 * \return the slot; IMG_ERR_SCAN_NO_MANAGER, IMG_ERR_SCAN_REFUSED,
 * IMG_ERR_SCAN_NOTHING, IMG_ERR_NO_MEMORY. */
KORV_API int IMG_scan_acquire(intptr_t window, int show_dialog);
/** The next page of the document feeder as a new slot; the connection stays
 * open between calls while pages are pending, and the next call takes the
 * next page at once.
 * \param window parent window handle. \param show_dialog as IMG_scan_acquire.
 * \return the slot; IMG_ERR_SCAN_NO_PAPER for an empty feeder;
 * IMG_ERR_SCAN_FEEDER, IMG_ERR_SCAN_AUTOFEED, IMG_ERR_SCAN_REFUSED,
 * IMG_ERR_SCAN_NOTHING, IMG_ERR_NO_MEMORY. */
KORV_API int IMG_scan_acquire_feeder(intptr_t window, int show_dialog);
/** IMG_scan_acquire_feeder with Group 4 memory transfers for bilevel pages.
 * \param window parent window handle. \param show_dialog as IMG_scan_acquire.
 * \param duplex non-zero scans both sides where the source can.
 * \return as IMG_scan_acquire_feeder. */
KORV_API int IMG_scan_acquire_feeder_fast(intptr_t window, int show_dialog, int duplex);
/** Ends the connection the feeder exports keep open. \return 0. */
KORV_API int IMG_scan_feeder_close(void);
/** Scans every page of the feeder into files. Multi-page codes (0, 7, 8,
 * 10, 11, 16) put all pages into the file `name` (made anew); other codes,
 * or a name that cannot be created, take `name` as a prefix of numbered
 * files "<name>00000000.img", "<name>00000001.img", ... (a null name: no
 * prefix); an existing numbered file is replaced.
 * \param window parent window handle. \param name file name or prefix.
 * \param format save code (IMG_SaveCode; negative: 1). \param show_dialog as
 * IMG_scan_acquire.
 * \return 0; IMG_ERR_SCAN_REFUSED (also for an empty feeder),
 * IMG_ERR_SCAN_NOTHING, IMG_ERR_BAD_NAME for a prefix too long for a file
 * name, the save's code. */
KORV_API int IMG_scan_pages(intptr_t window, const char *name, int format, int show_dialog);
/** IMG_scan_pages with Group 4 memory transfers for bilevel pages.
 * \param window parent window handle. \param name file name or prefix.
 * \param format save code. \param show_dialog as IMG_scan_acquire.
 * \param duplex non-zero scans both sides where the source can.
 * \return as IMG_scan_pages. */
KORV_API int IMG_scan_pages_fast(intptr_t window, const char *name, int format, int show_dialog,
                                 int duplex);
/** Current value of a capability of the source (the connection stays open).
 * \param window parent window handle. \param capability TWAIN capability number.
 * \return the value (8- and 16-bit types unsigned, others their 32 bits),
 * 0 when no container came back; IMG_ERR_SCAN_REFUSED when the manager or
 * source cannot be opened; IMG_ERR_UNAVAILABLE when it cannot be read. */
KORV_API int IMG_scan_get_cap(intptr_t window, int capability);
/** Sets a capability of the source to a 16-bit unsigned value (the
 * connection stays open).
 * \param window parent window handle. \param capability TWAIN capability number.
 * \param value the value.
 * \return 0; IMG_ERR_SCAN_REFUSED; IMG_ERR_UNAVAILABLE when it is refused. */
KORV_API int IMG_scan_set_cap(intptr_t window, int capability, int value);
/** Settings for the scans that do not show the source's dialog.
 * \param settings the record (null: unchanged). \return 0. */
KORV_API int IMG_scan_set_caps(const ScanSettings *settings);
/** The source selection: the configured source becomes the connection's
 * source. \param window parent window handle.
 * \return 0; IMG_ERR_SCAN_NO_MANAGER, IMG_ERR_SCAN_REFUSED. */
KORV_API int IMG_scan_open_source(intptr_t window);
/** The source's settings dialog. \param window parent window handle.
 * \return 0; IMG_ERR_SCAN_REFUSED; IMG_ERR_UNAVAILABLE when the source has no
 * settings-only dialog (the sources here have none; the simulated one can). */
KORV_API int IMG_scan_setup(intptr_t window);
/** \} */
/* ---- Device bitmaps, merging and transition effects --------------------
 * Device bitmaps are the platform layer's bitmaps (PlatBitmap); the screen
 * they are made for is the platform's screen context. */
/**
 * Reads a device bitmap into a new slot: 1-, 4-, 8- and 24-bit bitmaps keep
 * their depth (1-bit ones become run rows with a black and white palette),
 * 16- and 32-bit bitmaps become 24-bit slots.
 * \param bitmap the device bitmap.
 * \param palette a palette realised on the screen while palette bitmaps are
 *        read, or 0.
 * \return the new slot; IMG_ERR_STRUCTURE for a bitmap that cannot be read,
 *         IMG_ERR_NO_MEMORY, or the slot table's negative result.
 */
KORV_API int IMG_create_handle_ddb(intptr_t bitmap, intptr_t palette);
/**
 * Paints the slot (its crop, scaled) into a new device bitmap of the given
 * size, in the screen's format (monochrome for a 1-bit slot unless the
 * scale-to-grey mode IMGLOW_set_alias is 2); the caller deletes it.
 * \return the bitmap, or 0 for a slot that is not live, a size below 1 or a
 *         painting that failed.
 */
KORV_API intptr_t IMG_dib_to_ddb(int handle, int width, int height);
/**
 * Copies a device bitmap at its own size to (x, y) of a device context.
 * \return 0; IMG_ERR_STRUCTURE for a bitmap that cannot be read,
 *         IMG_ERR_NO_MEMORY when no memory context can be made.
 */
KORV_API int IMG_display_ddb(intptr_t bitmap, intptr_t dc, int x, int y);
/**
 * Draws the image of a file over the slot's picture with a raster operation
 * and makes the result a new slot; the slot itself is unchanged. The merged
 * image is decoded under the caller's decode settings, which stay as they
 * were.
 * \param handle the slot.
 * \param path the image file to draw over it.
 * \param mode 0 SRCCOPY, 1 SRCPAINT, 2 SRCAND, 3 SRCINVERT, 4 SRCERASE, 5
 *        NOTSRCCOPY, 6 NOTSRCERASE, 7 MERGECOPY, 8 MERGEPAINT, 9 PATCOPY, 10
 *        PATPAINT, 11 PATINVERT, 12 DSTINVERT, 13 BLACKNESS, 14 WHITENESS
 *        (platform/gdi.h); any other value is a raster operation code itself.
 * \param x, y where the file's image is drawn, in slot pixels from the top
 *        left.
 * \return the new slot (in the screen's format read back as by
 *         IMG_create_handle_ddb, with the slot's resolution); IMG_ERR_HANDLE,
 *         IMG_ERR_NO_MEMORY, or the decoder's negative result.
 */
KORV_API int IMG_merge_bitmap(int handle, const char *path, int mode, int x, int y);
/** IMG_merge_bitmap with a wide-character path (IMG_decompress_bitmapU). */
KORV_API int IMG_merge_bitmapU(int handle, const wchar_t *path, int mode, int x, int y);
/**
 * Copies the pixels of a packed bitmap of the slot's depth into the slot at
 * (x, y) (from the top left), in place and whole pixels at every depth, cut
 * at the slot's edges. When a live slot holds `bitmap` as its block, its
 * crop rectangle is copied, else the whole bitmap; a bitmap may be copied
 * into itself.
 * \return 0; IMG_ERR_HANDLE; IMG_ERR_BAD_DATA for a bitmap that is not a
 *         packed 40-byte-header bitmap; IMG_ERR_DEPTH when the depths differ;
 *         IMG_ERR_EMPTY_RECT when nothing of it falls inside the slot;
 *         IMG_ERR_NO_MEMORY.
 */
KORV_API int IMG_merge_bitmap_dib(int handle, const BitmapHeaderBlock *bitmap, int x, int y);
/**
 * Shows a device bitmap at (x, y) of a device context piece by piece, so
 * that the picture builds up over the wipe delay (IMGLOW_set_wipedelay
 * seconds; 0 means 2). Effects: 1 rows from the top, 2 rows from the bottom,
 * 3 strips of 8 columns from the right, 4 from the left, 5 blinds, 6
 * checkerboard, 7 a box growing from the centre, 8 four pairs of opening
 * doors, 9 rings of strips from the centre (one piece for bitmaps narrower
 * than 16), 10 rows of blocks. Other numbers draw nothing. The status
 * callback (IMG_set_statusbar) is asked after each piece with the bitmap's
 * height; a negative answer stops the effect. The wait sleeps.
 * \return 0; IMG_ERR_STOPPED when the callback stopped it;
 *         IMG_ERR_STRUCTURE for a bitmap that cannot be read;
 *         IMG_ERR_NO_MEMORY when no memory context can be made.
 */
KORV_API int IMG_display_ddb_effect(intptr_t bitmap, intptr_t dc, int x, int y, int effect);
/* ---- Text import ------------------------------------------------------- */
/** Flag bits of AsciiAttributes::flags: which fields a get or set call copies. */
#define IMG_ASCII_X_RESOLUTION 0x1   /**< x_resolution. */
#define IMG_ASCII_Y_RESOLUTION 0x2   /**< y_resolution. */
#define IMG_ASCII_MARGINS 0x4        /**< The four margins, always together. */
#define IMG_ASCII_TAB_SIZE 0x8       /**< tab_size. */
#define IMG_ASCII_PAGE_WIDTH 0x10    /**< page_width. */
#define IMG_ASCII_PAGE_HEIGHT 0x20   /**< page_height. */
#define IMG_ASCII_FONT_HEIGHT 0x40   /**< font_height. */
#define IMG_ASCII_LINE_CHARS 0x80    /**< chars_per_line. */
#define IMG_ASCII_PAGE_LINES 0x100   /**< lines_per_page. */
#define IMG_ASCII_BOLD 0x200         /**< bold. */
#define IMG_ASCII_ITALIC 0x400       /**< italic. */
#define IMG_ASCII_FACE_NAME 0x800    /**< face_name. */
/** How plain-text files are laid out on pages (one process-wide copy, read
 * afresh by every text decode, page count and page-text extraction). Lengths
 * are in thousandths of an inch unless said otherwise. */
typedef struct AsciiAttributes {
  int32_t flags;          /**< IMG_ASCII_* bits of the fields to copy; -1 = all. */
  int32_t x_resolution;   /**< Dots per inch across, 1..4800 (default 200). */
  int32_t y_resolution;   /**< Dots per inch down, 1..4800 (default 200). */
  int32_t left_margin;    /**< Default 1000; margins are 0 or more. */
  int32_t top_margin;     /**< Default 750. */
  int32_t right_margin;   /**< Default 1000. */
  int32_t bottom_margin;  /**< Default 750. */
  int32_t tab_size;       /**< Blanks a tab stands for, 0..255 (default 8). */
  int32_t page_width;     /**< Default 8500. */
  int32_t page_height;    /**< Default 11000. */
  int32_t font_height;    /**< Character height in pixels; negative (default -1): from lines_per_page. */
  int32_t chars_per_line; /**< Kept and returned only (default 80). */
  int32_t lines_per_page; /**< Lines that set the font's cell height when font_height is negative, 0 or more (default 60). */
  int32_t bold;           /**< Non-zero: bold face (default 0). */
  int32_t italic;         /**< Low byte non-zero: italic face (default 0). */
  char face_name[32];     /**< Face name, at most 31 characters (default "Courier New"). */
} AsciiAttributes;
/** Copies the text-import settings that record->flags selects into *record.
 * \return 0, or IMG_ERR_BAD_NAME for a null record. */
KORV_API int IMGLOW_get_ascii_attributes(AsciiAttributes *record);
/** Stores the fields of *record that record->flags selects as the text-import
 * settings. The settings that result are checked as a whole first: a
 * resolution outside 1..4800, a negative margin or line count, a tab size
 * outside 0..255, a page size that is not 1 to 32767 pixels a side, or a
 * font height (given, or the cell height from the line count) above the
 * page's height or 2048 pixels stores nothing.
 * \return 0; IMG_ERR_BAD_NAME for a null record; IMG_ERR_BAD_DATA. */
KORV_API int IMGLOW_set_ascii_attributes(const AsciiAttributes *record);
/** The page width, in thousandths of an inch, that the text file at `path`
 * needs so that its longest line fits between the margins.
 * \return the width; IMG_ERR_OPEN; IMG_ERR_BAD_DATA for a control byte that
 * text does not hold (other than TAB, LF, VT, FF, CR and 26); IMG_ERR_NO_MEMORY. */
KORV_API int IMGLOW_get_ascii_page_width(const char *path);
/** Decodes page `page` (0 = first) of the file at `path` into a new slot: a
 * text file is laid out with the text-import settings; detection still
 * decides the format.
 * \return the slot handle; IMG_ERR_OPEN; the codes of the decode group
 * (IMG_ERR_PAGE for a page past the text's end). */
KORV_API int IMG_import_ascii(const char *path, int page);

/* ---- AFP print streams: the font map ------------------------------------- */
/** Gives AFP pages a font map text in place of the map file: one entry per
 * line (lines end with CR, LF or both), fields separated by commas: the IBM
 * font name or a prefix of it ("********" fits every font), the face name,
 * the size in points, bold (1) and italic (1). The text is copied; the copy
 * serves every AFP page until this or IMGLOW_set_fontmap_path is called
 * again. A null block or a length of 0 or less removes it.
 * \return 0, or IMG_ERR_NO_MEMORY. */
KORV_API int IMGLOW_set_fontmap(const void *block, int length);
/** Sets the folder of the AFP font map file "korv_map.fnt" (null or empty:
 * the current folder) and removes a map text given by IMGLOW_set_fontmap.
 * A missing map file is no error.
 * \return 0, or IMG_ERR_BAD_NAME (nothing changed) when the folder and the
 * file name together exceed 255 characters. */
KORV_API int IMGLOW_set_fontmap_path(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_H */
