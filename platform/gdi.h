// The drawing services the library paints and prints through: device
// contexts over bitmaps, device-independent bitmap transfers with raster
// operations, palettes, saved states and coordinate mapping. This build
// draws in software into bitmaps held in memory; a "screen" or "printer"
// context is a bitmap whose device capabilities the caller chooses, so that
// painting can be tested by reading the pixels back.
#pragma once

#include <cstdint>

#include "korvex.h"

struct PlatDc;
struct PlatBitmap;
struct PlatPalette;

struct PlatRgb {
  uint8_t red, green, blue;
};

// ---- Raster operations -----------------------------------------------------
// A ternary raster operation code: bits 16..23 hold the truth table over
// (pattern, source, destination).
constexpr uint32_t PLAT_SRCCOPY = 0x00CC0020;
constexpr uint32_t PLAT_SRCPAINT = 0x00EE0086;
constexpr uint32_t PLAT_SRCAND = 0x008800C6;
constexpr uint32_t PLAT_SRCINVERT = 0x00660046;
constexpr uint32_t PLAT_SRCERASE = 0x00440328;
constexpr uint32_t PLAT_NOTSRCCOPY = 0x00330008;
constexpr uint32_t PLAT_NOTSRCERASE = 0x001100A6;
constexpr uint32_t PLAT_MERGECOPY = 0x00C000CA;
constexpr uint32_t PLAT_MERGEPAINT = 0x00BB0226;
constexpr uint32_t PLAT_PATCOPY = 0x00F00021;
constexpr uint32_t PLAT_PATPAINT = 0x00FB0A09;
constexpr uint32_t PLAT_PATINVERT = 0x005A0049;
constexpr uint32_t PLAT_DSTINVERT = 0x00550009;
constexpr uint32_t PLAT_BLACKNESS = 0x00000042;
constexpr uint32_t PLAT_WHITENESS = 0x00FF0062;

// Applies the operation bit by bit to pixel values.
uint32_t plat_rop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination);
// Whether the operation reads the source or the pattern.
bool plat_rop_uses_source(uint32_t rop);
bool plat_rop_uses_pattern(uint32_t rop);

// ---- Device contexts ---------------------------------------------------------
enum PlatDcKind { PLAT_DC_MEMORY = 0, PLAT_DC_SCREEN = 1, PLAT_DC_PRINTER = 2 };

// What a device reports about itself.
struct PlatDeviceCaps {
  int width = 1024, height = 768;  // pixels
  int bits_per_pixel = 24;         // 1, 4, 8 (a palette device), 24 or 32
  int planes = 1;
  int logpixels_x = 96, logpixels_y = 96;
  int palette_size = 0;  // entries of a palette device's system palette
};

enum PlatCap {
  PLAT_CAP_LOGPIXELSX = 0,
  PLAT_CAP_LOGPIXELSY,
  PLAT_CAP_BITSPIXEL,
  PLAT_CAP_PLANES,
  PLAT_CAP_NUMCOLORS,
  PLAT_CAP_HORZRES,
  PLAT_CAP_VERTRES,
  PLAT_CAP_SIZEPALETTE,
  PLAT_CAP_TECHNOLOGY,  // 1 raster display, 2 raster printer
};

// A screen or printer: drawing lands in a surface of the capabilities' size
// and depth (a palette device starts with a grey system palette).
PlatDc *plat_dc_create(PlatDcKind kind, const PlatDeviceCaps &caps);
// A memory context compatible with `dc` (or the default screen for null),
// with the 1 x 1 monochrome bitmap selected that a new one starts with.
PlatDc *plat_dc_create_compatible(PlatDc *dc);
void plat_dc_delete(PlatDc *dc);
int plat_dc_caps(PlatDc *dc, PlatCap cap);
PlatDcKind plat_dc_kind(const PlatDc *dc);
// The bitmap the context draws into.
PlatBitmap *plat_dc_surface(PlatDc *dc);
// The solid brush the pattern of the raster operations comes from (white
// at the start).
void plat_dc_set_brush(PlatDc *dc, PlatRgb colour);
// Colour of one device pixel (for tests and transparency checks); black
// outside the surface.
PlatRgb plat_dc_pixel(PlatDc *dc, int x, int y);
// Writes the surface as a PNG file, so that a person can look at it. 0 or -1.
int plat_dc_write_png(PlatDc *dc, const char *path);

// ---- Bitmaps -------------------------------------------------------------------
// Rows top-down, each padded to 4 bytes; depths 1, 4, 8 (with a colour
// table: the entries given, or a grey ramp of 2^bits entries), 16 (5-5-5
// red, green, blue in a little-endian word), 24 and 32 (blue, green, red,
// unused).
PlatBitmap *plat_bitmap_create(int width, int height, int bits, const PlatRgb *table = nullptr,
                               int entries = 0);
PlatBitmap *plat_bitmap_create_compatible(PlatDc *dc, int width, int height);
// A bitmap for `dc` holding the DIB's pixels.
PlatBitmap *plat_bitmap_create_from_dib(PlatDc *dc, const BitmapHeaderBlock *header,
                                        const void *bits, int usage);
void plat_bitmap_delete(PlatBitmap *bitmap);
struct PlatBitmapInfo {
  int width, height, bits, planes, bytes_per_line;
};
int plat_bitmap_info(const PlatBitmap *bitmap, PlatBitmapInfo *info);  // non-zero on success
uint8_t *plat_bitmap_row(PlatBitmap *bitmap, int y);                   // null outside
PlatRgb plat_bitmap_pixel(const PlatBitmap *bitmap, int x, int y);
// Selects a bitmap into a memory context: the one selected before, or null
// when the context cannot take it.
PlatBitmap *plat_select_bitmap(PlatDc *dc, PlatBitmap *bitmap);

// ---- Transfers -----------------------------------------------------------------
// Colour usage of a DIB's table: colours, or 16-bit indices into the
// context's selected palette.
constexpr int PLAT_DIB_RGB_COLORS = 0;
constexpr int PLAT_DIB_PAL_COLORS = 1;

// Copies a rectangle of a packed DIB (rows bottom-up, or top-down for a
// negative height; the source y counts from the DIB's bottom row for a
// bottom-up DIB) to a destination rectangle, scaling by the nearest pixel.
// Negative destination sizes mirror. The number of scan lines drawn, 0 when
// nothing was visible, -1 for a bad argument.
int plat_stretch_dib(PlatDc *dc, int x, int y, int width, int height, int src_x, int src_y,
                     int src_width, int src_height, const void *bits,
                     const BitmapHeaderBlock *header, int usage, uint32_t rop);
// Copies a rectangle between contexts (source null for operations that do
// not read it). Non-zero on success.
int plat_bitblt(PlatDc *dc, int x, int y, int width, int height, PlatDc *src, int src_x,
                int src_y, uint32_t rop);
// Reads `lines` rows from `start` (counted from the bottom) of a bitmap as a
// DIB of the header's depth and row order; fills the header's colour table
// for depths up to 8. The number of rows copied, 0 on failure.
int plat_get_dibits(PlatDc *dc, PlatBitmap *bitmap, int start, int lines, void *bits,
                    BitmapHeaderBlock *header, int usage);

// ---- Palettes ------------------------------------------------------------------
PlatPalette *plat_palette_create(const PlatRgb *entries, int count);
void plat_palette_delete(PlatPalette *palette);
int plat_palette_entries(const PlatPalette *palette, int start, int count, PlatRgb *out);
// The palette selected before.
PlatPalette *plat_select_palette(PlatDc *dc, PlatPalette *palette, bool background);
// Maps the selected palette into a palette device's system palette (or a
// palette bitmap's colour table): the number of entries mapped.
int plat_realize_palette(PlatDc *dc);

// ---- Saved states and mapping ----------------------------------------------------
enum PlatMapMode {
  PLAT_MM_TEXT = 1,
  PLAT_MM_LOMETRIC = 2,
  PLAT_MM_HIMETRIC = 3,
  PLAT_MM_LOENGLISH = 4,
  PLAT_MM_HIENGLISH = 5,
  PLAT_MM_TWIPS = 6,
  PLAT_MM_ISOTROPIC = 7,
  PLAT_MM_ANISOTROPIC = 8,
};
struct PlatPoint {
  int x, y;
};
// The new state's level, or 0 on failure.
int plat_save_dc(PlatDc *dc);
// Back to a level (a negative one counts back from the current). Non-zero on
// success.
int plat_restore_dc(PlatDc *dc, int level);
int plat_set_map_mode(PlatDc *dc, int mode);  // the previous mode, 0 for a bad one
int plat_get_map_mode(PlatDc *dc);
void plat_set_window_org(PlatDc *dc, int x, int y);
void plat_set_window_ext(PlatDc *dc, int x, int y);
void plat_set_viewport_org(PlatDc *dc, int x, int y);
void plat_set_viewport_ext(PlatDc *dc, int x, int y);
// Logical to device units, in place. Non-zero on success.
int plat_lp_to_dp(PlatDc *dc, PlatPoint *points, int count);
