// The AFP print-stream reader: structured-field constants, the reader state,
// the process-wide settings and the entry points of every AFP file.
//
// One AfpReaderState lives for one call of afp_read, afp_extract_text or
// afp_get_field. The walker (afp_walk.cpp) reads structured fields and hands
// each object of a page to its handler; the handlers draw through the page
// device context, or, when the state's extraction flag is set, write page
// text through the afp_emit_* writers instead.
//
// Conventions shared by every handler:
// - A handler named "called at <field>" is entered with the stream at the
//   first data byte of that field and is given its data length. The walker
//   returns to the end of the field afterwards (text objects excepted: the
//   walker goes on from wherever the text interpreter stopped).
// - Positions handed between files are in pixels of the page raster, as
//   doubles; units are "units per 10 inches" as the fields carry them.
// - Every block the AFP code allocates goes through afp_alloc / afp_free.
// - Nothing read from the stream is trusted: every length is checked
//   against the field and the data that is really there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decode_frame.h"  // LineSink, HeaderSink
#include "core/image_info.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/stream.h"
#include "korvex.h"  // BitmapHeaderBlock

struct PlatDc;
struct PlatBitmap;
struct PlatObject;

// ===================================================================================
// Structured fields and the reader (afp_walk.cpp, afp_read.cpp, afp_settings.cpp)
// ===================================================================================

// A field's identifier and flag byte as one value: the 3-byte identifier in
// the top bytes, the flag byte in the low byte.
constexpr uint32_t afp_sf(uint32_t identifier, uint32_t flag = 0) { return identifier << 8 | (flag & 0xFF); }
constexpr uint32_t afp_sf_id(uint32_t value) { return value >> 8; }
constexpr uint32_t afp_sf_flag(uint32_t value) { return value & 0xFF; }

// 3-byte identifiers.
enum AfpFieldId : uint32_t {
  // Document, page and groups.
  AFP_BPF = 0xD3A8A5,  // Begin Print File
  AFP_EPF = 0xD3A9A5,
  AFP_BDT = 0xD3A8A8,  // Begin Document
  AFP_EDT = 0xD3A9A8,
  AFP_BNG = 0xD3A8AD,  // Begin Named Page Group
  AFP_ENG = 0xD3A9AD,
  AFP_BPG = 0xD3A8AF,  // Begin Page
  AFP_EPG = 0xD3A9AF,
  AFP_BAG = 0xD3A8C9,  // Begin Active Environment Group
  AFP_EAG = 0xD3A9C9,
  AFP_PGD = 0xD3A6AF,  // Page Descriptor
  AFP_NOP = 0xD3EEEE,  // No Operation
  AFP_TLE = 0xD3A090,  // Tag Logical Element
  // Resources.
  AFP_BRG = 0xD3A8C6,  // Begin Resource Group
  AFP_ERG = 0xD3A9C6,
  AFP_BRS = 0xD3A8CE,  // Begin Resource
  AFP_ERS = 0xD3A9CE,
  AFP_BMO = 0xD3A8DF,  // Begin Overlay
  AFP_EMO = 0xD3A9DF,
  AFP_BPS = 0xD3A85F,  // Begin Page Segment
  AFP_EPS = 0xD3A95F,
  AFP_BOG = 0xD3A8C7,  // Begin Object Environment Group
  AFP_EOG = 0xD3A9C7,
  // Form maps and medium maps.
  AFP_BFM = 0xD3A8CD,  // Begin Form Map
  AFP_EFM = 0xD3A9CD,
  AFP_BMM = 0xD3A8CC,  // Begin Medium Map
  AFP_EMM = 0xD3A9CC,
  AFP_IMM = 0xD3ABCC,  // Invoke Medium Map
  AFP_MMO = 0xD3B1DF,  // Map Medium Overlay
  AFP_MPO = 0xD3ABD8,  // Map Page Overlay
  AFP_MMC = 0xD3A788,  // Medium Modification Control
  AFP_MDD = 0xD3A688,  // Medium Descriptor
  // Object placement and includes.
  AFP_OBD = 0xD3A66B,  // Object Area Descriptor
  AFP_OBP = 0xD3AC6B,  // Object Area Position
  AFP_IPS = 0xD3AF5F,  // Include Page Segment
  AFP_IPO = 0xD3AFD8,  // Include Page Overlay
  AFP_IOB = 0xD3AFC3,  // Include Object
  // Text.
  AFP_BPT = 0xD3A89B,  // Begin Presentation Text
  AFP_EPT = 0xD3A99B,
  AFP_PTX = 0xD3EE9B,  // Presentation Text Data
  AFP_PTD = 0xD3B19B,  // Presentation Text Descriptor, format 2
  AFP_PTD1 = 0xD3A69B, // Presentation Text Descriptor, format 1
  // Fonts and code pages.
  AFP_MCF1 = 0xD3B18A,  // Map Coded Font, format 1
  AFP_MCF2 = 0xD3AB8A,  // Map Coded Font, format 2
  AFP_MDR = 0xD3ABC3,   // Map Data Resource
  AFP_BCF = 0xD3A88A,   // Begin Coded Font
  AFP_ECF = 0xD3A98A,
  AFP_CFC = 0xD3A78A,   // Coded Font Control
  AFP_CFI = 0xD38C8A,   // Coded Font Index
  AFP_BFN = 0xD3A889,   // Begin Font
  AFP_EFN = 0xD3A989,
  AFP_FND = 0xD3A689,   // Font Descriptor
  AFP_FNC = 0xD3A789,   // Font Control
  AFP_FNO = 0xD3AE89,   // Font Orientation
  AFP_FNP = 0xD3AC89,   // Font Position
  AFP_FNI = 0xD38C89,   // Font Index
  AFP_FNM = 0xD3A289,   // Font Patterns Map
  AFP_FNN = 0xD3AB89,   // Font Names Map
  AFP_FNG = 0xD3EE89,   // Font Patterns
  AFP_BCP = 0xD3A887,   // Begin Code Page
  AFP_ECP = 0xD3A987,
  AFP_CPD = 0xD3A687,   // Code Page Descriptor
  AFP_CPC = 0xD3A787,   // Code Page Control
  AFP_CPI = 0xD38C87,   // Code Page Index
  // Graphics.
  AFP_BGR = 0xD3A8BB,  // Begin Graphics Object
  AFP_EGR = 0xD3A9BB,
  AFP_GDD = 0xD3A6BB,  // Graphics Data Descriptor
  AFP_GAD = 0xD3EEBB,  // Graphics Data
  AFP_MGO = 0xD3ABBB,  // Map Graphics Object
  // Bar codes.
  AFP_BBC = 0xD3A8EB,  // Begin Bar Code Object
  AFP_EBC = 0xD3A9EB,
  AFP_BDD = 0xD3A6EB,  // Bar Code Data Descriptor
  AFP_BDA = 0xD3EEEB,  // Bar Code Data
  AFP_MBC = 0xD3ABEB,  // Map Bar Code Object
  // IOCA image objects.
  AFP_BIM = 0xD3A8FB,  // Begin Image Object
  AFP_EIM = 0xD3A9FB,
  AFP_IDD = 0xD3A6FB,  // Image Data Descriptor
  AFP_IPD = 0xD3EEFB,  // Image Picture Data
  AFP_MIO = 0xD3ABFB,  // Map Image Object
  // IM images.
  AFP_BII = 0xD3A87B,  // Begin IM Image
  AFP_EII = 0xD3A97B,
  AFP_IID = 0xD3A67B,  // Image Input Descriptor
  AFP_IOC = 0xD3A77B,  // Image Output Control
  AFP_ICP = 0xD3AC7B,  // Image Cell Position
  AFP_IRD = 0xD3EE7B,  // Image Raster Data
};

// Flag byte 0x08: the field carries padding. Such a field is not the field
// its identifier names (a padded Begin Page is not a page).
constexpr uint8_t AFP_FLAG_PADDING = 0x08;

// Limits of the reader.
constexpr int AFP_FIELD_HEADER = 8;            // length, identifier, flag, sequence
constexpr int64_t AFP_MAX_PAGE_PIXELS = int64_t(1) << 26;  // one page raster (90 inches square at 300 dpi)
constexpr int AFP_MAX_PAGE_SIDE = 65535;       // pixels on either side
constexpr int AFP_MAX_DPI = 2400;              // rendering resolution used
constexpr int AFP_INLINE_FONTS = 300;          // font resources of the file
constexpr int AFP_PAGE_FONTS = 100;            // fonts of a Map Coded Font
constexpr int AFP_DATA_RESOURCE_FONTS = 101;   // fonts of a Map Data Resource
constexpr int AFP_CODE_PAGES = 50;             // code page resources of the file
constexpr int AFP_MAX_OVERLAY_DEPTH = 4;       // overlays within overlays
constexpr int AFP_PATH_MAX = 256;              // folder and file paths, with the NUL

// Form of a code page given to afp_select_code_page.
constexpr int AFP_CODE_PAGE_NUMBER = 132;  // 2-byte number, big-endian
constexpr int AFP_CODE_PAGE_NAME = 133;    // 8-character EBCDIC name

// Text orientations: I-axis then B-axis, 2 bytes each.
constexpr uint32_t AFP_ORIENT_0 = 0x00002D00;
constexpr uint32_t AFP_ORIENT_90 = 0x2D005A00;
constexpr uint32_t AFP_ORIENT_180 = 0x5A008700;
constexpr uint32_t AFP_ORIENT_270 = 0x87000000;
// 0, 90, 180 or 270 for an orientation value (any other value is 0).
int afp_orientation_degrees(uint32_t orientation);

// ===================================================================================
// Fonts (data model of the font resolution; lists made by afp_fonts*.cpp)
// ===================================================================================

constexpr int AFP_FACE_MAX = 32;

struct AfpFontEntry {
  int local_id;        // the value Set Coded Font Local names
  int bold;            // 0/1
  int italic;          // 0/1
  int underline;       // 0/1
  int increment;       // character increment, pixels
  int height;          // pixels
  int fixed_pitch;     // 0/1
  char face[AFP_FACE_MAX + 1];  // device face; empty ends a list
  uint8_t code_page[8];         // code page name, EBCDIC
  uint8_t char_set[8];          // character set name
  char resource[9];             // resource name, ASCII
  int code_page_form;           // AFP_CODE_PAGE_NAME when the font names its code page
};

// A font list of a fixed capacity; the entries in use run up to the first
// empty face (or the capacity).
struct AfpFontList {
  int capacity;
  AfpFontEntry *entries;  // capacity entries, zero-filled when made
};

AfpFontList *afp_font_list_new(int capacity);  // null when no memory
void afp_font_list_free(AfpFontList *list);
int afp_font_list_count(const AfpFontList *list);  // entries before the first empty face

// ===================================================================================
// Code pages (afp_code_pages.cpp, afp_gcgid.cpp)
// ===================================================================================

struct AfpCodePage {
  char name[9];           // ASCII, NUL-terminated; empty = free entry
  uint8_t table[256];     // EBCDIC code point to Latin-1
};

struct AfpCodePageList {
  AfpCodePage entries[AFP_CODE_PAGES];
};

AfpCodePageList *afp_code_page_list_new();  // null when no memory
void afp_code_page_list_free(AfpCodePageList *list);

// The built-in tables (256 bytes each, EBCDIC to Latin-1).
const uint8_t *afp_default_table();
// The table a code page number selects, and whether that number is an
// ASCII-based code page (text drawn untranslated).
const uint8_t *afp_table_for_code_page(int number);
bool afp_code_page_is_ascii(int number);
// A graphic character identifier (8 ASCII characters) to its Latin-1 code:
// 0..255, or -1 when the identifier is not one of the table's.
int afp_gcgid_code(const char *gcgid);

// ===================================================================================
// Text (data model of the text interpreter)
// ===================================================================================

// Initial text conditions of a page; distances in pixels.
struct AfpTextState {
  double baseline_increment;
  int local_id;  // -1 = none
  double initial_baseline;
  double initial_inline;
  double inline_margin;
  double intercharacter;
  uint32_t orientation;  // I-axis and B-axis value
};

void afp_text_state_init(AfpTextState *text);

// ===================================================================================
// Process-wide settings and caches (afp_settings.cpp)
// ===================================================================================

struct AfpPageCache {
  int64_t position;             // after the last page converted, less the introducer flag
  int introducer;
  int pages_since_medium_map;
  uint8_t medium_map[8];        // EBCDIC; all zero = none
  AfpFontList *fonts;           // inline font resources
  AfpCodePageList *code_pages;  // inline code pages
  int translate;
  int pages_extracted;          // extraction cache only
};

struct AfpSettings {
  int dpi = 200;
  int depth = 1;                          // 1 or 24
  AfpPageCache *render_cache = nullptr;   // fast convert
  AfpPageCache *extract_cache = nullptr;
  // Font map: a caller's block (kept until changed) or the file path.
  char *font_map = nullptr;
  int font_map_length = 0;
  char font_map_path[AFP_PATH_MAX] = "korv_map.fnt";
  // Folder of overlay and page segment files; empty = the current folder.
  char overlay_path[AFP_PATH_MAX] = "";
  // Height and increment of the font selected last, pixels.
  int last_font_height = 21;
  int last_font_increment = 7;
  // Blocks of afp_alloc still live.
  long live_blocks = 0;
};

AfpSettings &afp_settings();

void *afp_alloc(size_t n);  // zero-filled; null when no memory
void afp_free(void *block);

// Frees both caches with the lists they hold (afp_set_fast_convert(0)).
void afp_cache_release();

// ===================================================================================
// The reader state
// ===================================================================================

struct AfpReaderState {
  // ---- Structured fields and page (reader and walker) ----
  StreamRecord *stream;
  int64_t base;         // where the file starts in the stream
  uint8_t table[256];   // the translation table in force
  PlatDc *dc;           // page memory DC (measuring only while extracting)
  int introducer;       // 1: every field starts with 0x5A
  int translate;        // 1: text is EBCDIC and goes through the table
  int width, height;    // page raster, pixels
  int extracting;       // 0 rendering, 1 extracting page text
  char *text;           // extraction output (mem_alloc block)
  size_t text_used, text_capacity;
  PlatObject *font;     // current device font
  AfpFontList *inline_fonts;       // font resources of the file (300)
  AfpCodePageList *code_pages;     // code pages of the file (50)
  int dpi, depth;                  // from the settings at the start
  int unicode;                     // Map Data Resource font: text is 2-byte
  int path_open;                   // extraction: a path is open

  PlatBitmap *bitmap;              // page raster (rendering)
  int64_t data_end;                // stream extent, for bounding lengths
  int page;                        // page asked for, from 0
  int page_units_x, page_units_y;  // XpgUnits, YpgUnits (per 10 inches)
  AfpFontList *page_fonts;         // fonts of the page's Map Coded Font / Data Resource
  int object_x, object_y;          // current object offset, page units (Object Area Position)
  uint8_t object_orientation[4];   // XoaOrent, YoaOrent of that Object Area Position
  uint8_t medium_map[8];           // EBCDIC name; all zero = none
  int pages_since_medium_map;
  AfpTextState text_state;         // initial text conditions in force

  // ---- Text ----
  uint32_t colour;                 // current text colour (0x00BBGGRR)
  int font_height;                 // height of the font selected last, pixels
  int font_increment;

  // ---- Graphics, images, bar codes and overlays ----
  int overlay_depth;               // overlays being rendered within each other
  int64_t resource_group;          // start of the last Begin Resource Group, -1 none
  int64_t resource_work;           // fields walked and bytes drawn for resources of the
  int resources_drawn;             // file, and their number, bounded per state
                                   // (afp_resources.cpp)
  int64_t painted;                 // pixels painted by images and filled by areas, bounded
                                   // per state (afp_objects.cpp)
  int file_lookups, files_decoded; // overlay and page segment files looked for and decoded
                                   // for this page, with those within them (afp_overlays.cpp)

  // ---- Page text ----
  int emitted_fonts;               // font blocks written on this page
  int text_failed;                 // the text block could not grow: the page fails
  int64_t text_chars;              // characters written on this page
  uint8_t advance_font[64];        // the device font the advances were measured in
  int16_t advances[256];           // its advance of each byte, pixels; -1 unmeasured
};

// Where a walk of objects draws: the page itself or an overlay / page segment /
// resource at an origin.
struct AfpScope {
  double origin_x, origin_y;  // pixels
  int units;                  // units per 10 inches of positions inside
  int page;                   // page number, for resources of the file
  AfpFontList *fonts;         // the font list in force (not owned)
  AfpTextState *text;         // initial text conditions (not owned)
  // Resources: a Map Coded Font met in the walk builds `fonts`, which the
  // caller then frees (afp_font_list_free) when it differs from its own.
  int map_fonts;
};

// ---- Structured-field layer (afp_walk.cpp) ----
// Reads the next introducer: the byte count of its last read (0 at the end
// of the data). `length` is the field length (counting itself, not 0x5A),
// `field` the identifier with its flag (afp_sf).
int afp_read_introducer(AfpReaderState *st, int *length, uint32_t *field);
// Data bytes of a field of `length` that the stream really holds (0 for a
// length below 8).
int afp_field_data(const AfpReaderState *st, int length);
int64_t afp_tell(AfpReaderState *st);
int afp_seek(AfpReaderState *st, int64_t position);       // 0 or -1
int afp_skip(AfpReaderState *st, int64_t count);          // 0 or -1
int afp_read_bytes(AfpReaderState *st, void *out, int n);  // bytes read
// Big-endian integers from a buffer.
uint32_t afp_be16(const uint8_t *p);
uint32_t afp_be24(const uint8_t *p);
uint32_t afp_be32(const uint8_t *p);
// Whether a field value is the given 3-byte field, taking the padding flag
// into account (Begin Presentation Text and Presentation Text Data match
// with any flag byte).
bool afp_is_field(uint32_t value, uint32_t identifier);

// ---- Reader state and page search (afp_read.cpp, afp_page.cpp) ----
// Sets up a state on a stream whose current position is the file's start
// (st->base): settings, default table, introducer flag from the first
// byte, the Begin Document code page. 0, or -12 when nothing can be read
// there. A caller that means the stream's own start seeks there first.
int afp_state_open(AfpReaderState *st, StreamRecord *stream, int extracting);
// Frees the lists, fonts and DC the state holds (the lists unless a cache
// holds them).
void afp_state_close(AfpReaderState *st, AfpPageCache *cache);
// Lists made on demand: the inline font list (AFP_INLINE_FONTS) and the
// code page list, null when no memory.
AfpFontList *afp_inline_fonts(AfpReaderState *st);
AfpCodePageList *afp_code_pages(AfpReaderState *st);
// Page search from `start`: 0 with the stream after the page's Begin Page
// (or at the start of a file without pages, page 0), -11 when the page does
// not exist.
int afp_find_page(AfpReaderState *st, int64_t start, int page, AfpPageCache *cache);
// Descriptor search and the Page Descriptor: 0 with the page size set, -11,
// -12, or 1 when the data ended first on page 0 (the page goes to ioca_read).
int afp_read_page_descriptor(AfpReaderState *st, int page);
// Walks objects to the end of a page, overlay, page segment or resource,
// dispatching each to its handler: the value of the field that ended the
// walk, or 0 at the end of the data.
uint32_t afp_walk_objects(AfpReaderState *st, AfpScope *scope);
// After End Page: store the position and lists in the cache.
void afp_cache_store(AfpReaderState *st, AfpPageCache *cache);
// Moves the stream to the next byte that can start a field, after a field
// whose identifier is not a structured field's.
void afp_resync(AfpReaderState *st);

// ---- Entry points bound by the core ----
// afp_read (core/readers.h), afp_get_field (core/image_info.h),
// afp_set_input and afp_set_fast_convert (core/settings.h) are declared
// where the core binds them; afp_extract_text is bound by the document road.
int afp_extract_text(StreamRecord *stream, char **text, int page);

// ===================================================================================
// Text and code pages (afp_code_pages.cpp, afp_text*.cpp)
// ===================================================================================

// form AFP_CODE_PAGE_NUMBER: code_page holds the 2-byte number;
// AFP_CODE_PAGE_NAME: 8 EBCDIC characters. Always 0.
int afp_select_code_page(AfpReaderState *st, const uint8_t *code_page, int form);
// In place; with translation a 0 is stored after the run, so `bytes` holds
// n + 1 bytes. Always 0.
int afp_translate_text(AfpReaderState *st, uint8_t *bytes, int n);
// Called at Begin Code Page.
void afp_read_code_page(AfpReaderState *st, int length);
// Called at Presentation Text Descriptor (format 2).
void afp_read_text_descriptor(AfpReaderState *st, AfpTextState *text, int length);
// Called at Begin Presentation Text: 0, or -3 when no Presentation Text Data
// comes before the object ends. `identifier` is the field value that began
// the object; `units` the page's XpgUnits.
int afp_begin_text_object(AfpReaderState *st, double origin_x, double origin_y, AfpFontList *fonts,
                          uint32_t identifier, int units, AfpTextState *text);
// Interprets Presentation Text Data fields from the current one on: 0 or -1.
int afp_render_text(AfpReaderState *st, double origin_x, double origin_y, int length,
                    double units_per_inch, AfpFontList *fonts, AfpTextState *text);
// Makes and selects the device font: the font selected before.
PlatObject *afp_select_font(AfpReaderState *st, int increment, int height, int italic, int bold,
                            const char *face, int underline, uint32_t orientation);
// Draws n characters from (x, y) (pixels on the page): the new inline
// position. While extracting this writes page text (afp_emit_text).
double afp_draw_text(AfpReaderState *st, PlatDc *dc, const uint8_t *text, double x, double y,
                     int increment, int n, int fixed_pitch, uint32_t orientation,
                     double variable_space);
// A rule from (x0, y0) to (x1, y1): a filled rectangle when `thick` is
// non-zero, else a one-pixel line. While extracting this writes page text
// (afp_emit_line, thickness 2 for a rectangle and 1 for a line).
void afp_draw_rule(AfpReaderState *st, PlatDc *dc, int x0, int y0, int x1, int y1,
                   uint32_t orientation, int thick, uint32_t colour);
// Named colours of Set Text Color and the graphics Set Color orders
// (extended: entries 9 to 14 too), as 0x00BBGGRR.
uint32_t afp_named_colour(uint32_t value, bool extended);

// ===================================================================================
// Font resolution and the font map (afp_fonts*.cpp, afp_font_map.cpp)
// ===================================================================================

// A format 2 map (AFP_MCF2) builds a new list; a format 1 map adds to
// `existing`, which comes back unchanged when it is full. Null when no
// memory.
AfpFontList *afp_map_coded_font(AfpReaderState *st, int length, uint32_t field, AfpFontList *existing);
AfpFontList *afp_map_data_resource(AfpReaderState *st, int length);
// Called at Begin Font and Begin Coded Font during the page search.
void afp_read_font_resource(AfpReaderState *st, int length);
int afp_inline_font_lookup(AfpReaderState *st, AfpFontEntry *entry, const char *name, int mode);
void afp_map_face_name(AfpFontEntry *entry);
int afp_font_map_lookup(AfpFontEntry *entry, const char *name, const char *map, int map_length,
                        int line, AfpReaderState *st);
// IMGLOW_set_fontmap and IMGLOW_set_fontmap_path are public (korvex.h).

// ===================================================================================
// Built-in font tables (afp_builtin_fonts.cpp)
// ===================================================================================

// name: 8 ASCII characters. 1 when a row fits, else 0.
int afp_builtin_font_lookup(const char *name, AfpFontEntry *entry, AfpReaderState *st);

// ===================================================================================
// Graphics, images, bar codes and overlays (afp_goca.cpp, afp_images.cpp, ...)
// ===================================================================================

// Called at Graphics Data Descriptor: 0 or -3.
int afp_begin_graphics(AfpReaderState *st, const AfpScope *scope, int length, int page_height);
int afp_render_graphics(AfpReaderState *st, double origin_x, double origin_y, int length,
                        double units_per_inch, int page_height);
// Called at Bar Code Data Descriptor (rendering only): 0 or -3.
int afp_render_barcode(AfpReaderState *st, const AfpScope *scope, int length);
// Called at Begin Image Object: 0 or the decoder's code.
int afp_render_image_object(AfpReaderState *st, const AfpScope *scope, int length);
// Called at Begin IM Image: 0, -1 or -3.
int afp_render_im_image(AfpReaderState *st, const AfpScope *scope, int length);
// Called at Include Page Overlay or Include Object (`field`): 0, or the
// decoder's result when the file cannot be decoded.
int afp_include_overlay(AfpReaderState *st, const AfpScope *scope, uint32_t field, int length);
// Called at Include Page Segment: 0.
int afp_include_page_segment(AfpReaderState *st, const AfpScope *scope, int length);
// A resource of the file's resource group, by its 8-byte name (ASCII), at
// (x, y) pixels: 0.
int afp_render_inline_resource(AfpReaderState *st, const AfpScope *scope, double x, double y,
                               const uint8_t *name);
// After End Page when a medium map is named: 0.
int afp_render_medium_overlays(AfpReaderState *st, const AfpScope *scope, const uint8_t *medium_map,
                               int pages_since_medium_map);
// IMGLOW_set_overlay_path is public (korvex.h).

// ===================================================================================
// Page text and field access (afp_extract.cpp, afp_emit*.cpp)
// ===================================================================================

// Room for the next write in the output text: 0 or -1.
int afp_text_reserve(AfpReaderState *st);
// Positions and sizes in pixels; written in points. The advanced x.
double afp_emit_text(AfpReaderState *st, const uint8_t *text, double x, double y, int n, int fixed_pitch,
                     int increment, double variable_space, uint32_t colour, uint32_t orientation);
void afp_emit_line(AfpReaderState *st, double x0, double y0, double x1, double y1, uint32_t colour,
                   uint32_t orientation, int thickness);
void afp_emit_moveto(AfpReaderState *st, double x, double y);
void afp_emit_start_path(AfpReaderState *st);
void afp_emit_end_path(AfpReaderState *st, uint32_t colour);
void afp_emit_curve(AfpReaderState *st, double x, double y, double c1x, double c1y, double c2x,
                    double c2y, double ex, double ey, uint32_t colour);
void afp_emit_font_metrics(AfpReaderState *st, const char *face, int height, int bold, int italic);
void afp_emit_font(AfpReaderState *st, const char *face, int height, int bold, int italic);
void afp_emit_image(AfpReaderState *st, int slot, double x, double y, double width, double height,
                    int mask);
