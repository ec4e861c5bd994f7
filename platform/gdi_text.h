// Text on the software device contexts: logical fonts realised through
// FreeType over metric-compatible faces, text metrics and extents with
// integer advances, and the text output calls (TextOut, ExtTextOut,
// DrawText) over 8-bit (Windows-1252) and UTF-16 strings.
//
// Fonts are described in logical units of the context they are selected
// into: the mapping (window, viewport and world transform) scales the height
// and width and places the reference point. Glyphs are drawn 1-bit on
// monochrome surfaces and for fonts of NONANTIALIASED_QUALITY, otherwise as
// antialiased coverage blended in the text colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/platform.h"  // PlatRect

struct PlatFont;

constexpr int PLAT_LF_FACESIZE = 32;

// A logical font.
struct PlatLogFont {
  int32_t height = 0;       // > 0: cell height, < 0: em height, 0: the default size
  int32_t width = 0;        // average character width; 0 keeps the face's proportions
  int32_t escapement = 0;   // direction of the baseline, tenths of a degree anticlockwise
  int32_t orientation = 0;  // kept; glyphs turn with the escapement
  int32_t weight = 0;       // 0 (normal), 100..900; 600 and above is bold
  uint8_t italic = 0, underline = 0, strike_out = 0, charset = 0;
  uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  char face_name[PLAT_LF_FACESIZE] = {};  // NUL-terminated
};

constexpr int PLAT_DEFAULT_QUALITY = 0;
constexpr int PLAT_DRAFT_QUALITY = 1;
constexpr int PLAT_PROOF_QUALITY = 2;
constexpr int PLAT_NONANTIALIASED_QUALITY = 3;
constexpr int PLAT_ANTIALIASED_QUALITY = 4;

// The largest glyph size drawn, in device pixels per em: a font that maps
// to more than this on a context measures and draws nothing there (calls
// fail).
constexpr int PLAT_MAX_PIXEL_SIZE = 2048;

// A font for the description; null when no face file can be found. The
// description is copied.
PlatFont *plat_font_create(const PlatLogFont *logfont);
void plat_font_delete(PlatFont *font);
// The description the font was made from. Non-zero on success.
int plat_font_logfont(const PlatFont *font, PlatLogFont *out);
// The face file a face name and style map to (Arial and Helvetica to
// Liberation Sans, Times New Roman and Times to Liberation Serif, Courier New
// and Courier to Liberation Mono, any other name to DejaVu Sans), found in
// the system's font folders. Copies the path into `out`; its length, or 0
// when no file was found or `out` is too small.
size_t plat_font_map_file(const char *face_name, int weight, bool italic, char *out, size_t size);

// Selects a font into a context: the font selected before (null for the
// context's stock font). A null font selects the stock font (DejaVu Sans at
// the default size). The caller keeps ownership and deletes a font only
// after selecting another.
PlatFont *plat_select_font(PlatDc *dc, PlatFont *font);
PlatFont *plat_dc_font(PlatDc *dc);
// The same font as a GDI object, for plat_select_object and
// plat_delete_object (a deleted font stays usable while selected); null
// when no face file can be found.
PlatObject *plat_create_font_indirect(const PlatLogFont *logfont);
// The stock fonts (10 OEM_FIXED_FONT, 11 ANSI_FIXED_FONT, 12 ANSI_VAR_FONT,
// 13 SYSTEM_FONT, 14 DEVICE_DEFAULT_FONT, 16 SYSTEM_FIXED_FONT,
// 17 DEFAULT_GUI_FONT) as objects; null for other numbers.
PlatObject *plat_text_stock_font(int which);

// ---- Metrics -----------------------------------------------------------------
struct PlatTextMetrics {
  int height, ascent, descent, internal_leading, external_leading;
  int ave_char_width, max_char_width, weight, overhang;
  int digitized_aspect_x, digitized_aspect_y;
  uint16_t first_char, last_char, default_char, break_char;
  uint8_t italic, underlined, struck_out, pitch_and_family, charset;
};
// Pitch and family bits of PlatTextMetrics: set for a variable-pitch face,
// as GDI reports it (the name says the opposite).
constexpr uint8_t PLAT_TMPF_FIXED_PITCH = 0x01;
constexpr uint8_t PLAT_TMPF_VECTOR = 0x02;
constexpr uint8_t PLAT_TMPF_TRUETYPE = 0x04;

struct PlatSize {
  int cx, cy;
};
struct PlatAbc {
  int a;
  unsigned b;
  int c;
};

// Metrics of the selected font in logical units. Non-zero on success.
int plat_get_text_metrics(PlatDc *dc, PlatTextMetrics *out);
// Width (sum of the advances and the character extra) and height (the
// cell height) of a string, in logical units. Non-zero on success.
int plat_get_text_extent(PlatDc *dc, const char *text, int count, PlatSize *out);
int plat_get_text_extent_w(PlatDc *dc, const uint16_t *text, int count, PlatSize *out);
// The extent of a string with tabs expanded to the tab stops (none: every
// 8 average character widths; one: every that many units; more: at those
// positions, then every last-gap), as height << 16 | width; 0 on failure.
uint32_t plat_get_tabbed_text_extent(PlatDc *dc, const char *text, int count, int tab_count,
                                     const int *tab_stops);
uint32_t plat_get_tabbed_text_extent_w(PlatDc *dc, const uint16_t *text, int count,
                                       int tab_count, const int *tab_stops);
// Advances of the characters first..last (Unicode code points). Non-zero
// on success.
int plat_get_char_width(PlatDc *dc, unsigned first, unsigned last, int *widths);
int plat_get_char_abc_widths(PlatDc *dc, unsigned first, unsigned last, PlatAbc *abc);

// ---- Settings ------------------------------------------------------------------
// Text alignment (plat_set_text_align of gdi_draw.h): one horizontal and one
// vertical choice, and whether the current position is the reference point
// (and moves past the text).
constexpr uint32_t PLAT_TA_NOUPDATECP = 0, PLAT_TA_UPDATECP = 1;
constexpr uint32_t PLAT_TA_LEFT = 0, PLAT_TA_RIGHT = 2, PLAT_TA_CENTER = 6;
constexpr uint32_t PLAT_TA_TOP = 0, PLAT_TA_BOTTOM = 8, PLAT_TA_BASELINE = 24;
// Extra space added to every character's advance, logical units; the
// previous value (0x80000000 for a null context).
int plat_set_text_char_extra(PlatDc *dc, int extra);
int plat_get_text_char_extra(PlatDc *dc);

// ---- Output --------------------------------------------------------------------
constexpr unsigned PLAT_ETO_OPAQUE = 0x0002;
constexpr unsigned PLAT_ETO_CLIPPED = 0x0004;
constexpr unsigned PLAT_ETO_GLYPH_INDEX = 0x0010;
constexpr unsigned PLAT_ETO_PDY = 0x2000;  // the spacing array holds x, y pairs

// Draws a string at a reference point by the text alignment, in the text
// colour, over a cell box in the background colour when the background
// mode is opaque. Non-zero on success.
int plat_text_out(PlatDc *dc, int x, int y, const char *text, int count);
int plat_text_out_w(PlatDc *dc, int x, int y, const uint16_t *text, int count);
// As plat_text_out, with an optional rectangle (filled in the background
// colour with ETO_OPAQUE, clipping with ETO_CLIPPED) and optional spacing
// array (the distance from each character's origin to the next, logical
// units; pairs with ETO_PDY). With ETO_GLYPH_INDEX the units are glyph
// indices of the face.
int plat_ext_text_out(PlatDc *dc, int x, int y, unsigned options, const PlatRect *rect,
                      const char *text, int count, const int *dx);
int plat_ext_text_out_w(PlatDc *dc, int x, int y, unsigned options, const PlatRect *rect,
                        const uint16_t *text, int count, const int *dx);

constexpr unsigned PLAT_DT_TOP = 0x0000, PLAT_DT_LEFT = 0x0000, PLAT_DT_CENTER = 0x0001,
                   PLAT_DT_RIGHT = 0x0002, PLAT_DT_VCENTER = 0x0004, PLAT_DT_BOTTOM = 0x0008,
                   PLAT_DT_WORDBREAK = 0x0010, PLAT_DT_SINGLELINE = 0x0020,
                   PLAT_DT_EXPANDTABS = 0x0040, PLAT_DT_TABSTOP = 0x0080,
                   PLAT_DT_NOCLIP = 0x0100, PLAT_DT_EXTERNALLEADING = 0x0200,
                   PLAT_DT_CALCRECT = 0x0400, PLAT_DT_NOPREFIX = 0x0800,
                   PLAT_DT_INTERNAL = 0x1000, PLAT_DT_END_ELLIPSIS = 0x8000,
                   PLAT_DT_HIDEPREFIX = 0x100000, PLAT_DT_PREFIXONLY = 0x200000;
// With DT_TABSTOP, bits 8..15 of the format hold the tab size in average
// character widths and are not read as flags (DT_NOCLIP up to
// DT_INTERNAL): plat_draw_text_ex's parameters give a tab size without
// taking those flags away.
struct PlatDrawTextParams {
  int tab_length = 0;  // in average character widths; 0 = 8
  int left_margin = 0, right_margin = 0;
  int length_drawn = 0;  // out: the characters laid out
};
// Lays out and draws formatted text in a rectangle (logical units); with
// DT_CALCRECT only measures, setting the rectangle's right and bottom.
// A count of -1 reads up to a NUL. The height of the text, 0 on failure.
int plat_draw_text(PlatDc *dc, const char *text, int count, PlatRect *rect, unsigned format);
int plat_draw_text_w(PlatDc *dc, const uint16_t *text, int count, PlatRect *rect, unsigned format);
int plat_draw_text_ex_w(PlatDc *dc, const uint16_t *text, int count, PlatRect *rect,
                        unsigned format, PlatDrawTextParams *params);

// The UTF-16 unit a Windows-1252 byte stands for.
uint16_t plat_cp1252_to_unicode(uint8_t byte);
