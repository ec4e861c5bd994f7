// TrueType and OpenType font programs: reading a font file whole, its table
// directory, character maps and metrics (ttf_read.cpp, ttf_names.cpp),
// subsets that keep the glyph numbering (ttf_subset.cpp) and the big-endian
// byte writers and CFF DICT operand encoders of the font code
// (ttf_write.cpp).
//
// Every read from the file bytes is bounds-checked: a table whose offset or
// length passes the end of the file refuses the parse, and a read outside
// the file yields 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One table directory entry.
struct TtfTable {
  uint32_t tag = 0;  // four bytes read big-endian: 'glyf' is 0x676C7966
  uint32_t checksum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// One cmap encoding record.
struct TtfCmapRecord {
  int platform = 0;
  int encoding = 0;
  uint32_t offset = 0;  // absolute offset of the subtable in the file
  int length = 0;       // second word of the subtable (its length in formats 0, 4 and 6)
  int format = 0;       // first word of the subtable
};

// Kinds of glyph items.
constexpr int TTF_GLYPH_SIMPLE = 0;
constexpr int TTF_GLYPH_COMPOSITE = 1;
constexpr int TTF_GLYPH_COMPONENT = 0x10000;  // brought in by a composite glyph

// One glyph of a subset.
struct TtfGlyphItem {
  int code = -1;          // character code, -1 for a component
  int glyph = 0;          // glyph number
  uint32_t offset = 0;    // outline offset within glyf
  uint32_t length = 0;    // outline length in bytes
  int link = 0;           // the glyph number of the composite that brought it in, or -1
  int kind = TTF_GLYPH_SIMPLE;
};

struct TtfFont {
  // File bytes.
  std::vector<uint8_t> data;

  // Table directory.
  int table_count = 0;
  std::vector<TtfTable> tables;

  // The file starts with "OTTO": outlines in a CFF table, no glyf/loca.
  bool is_cff = false;
  uint32_t cff_offset = 0, cff_length = 0;

  // Character maps: every encoding record, the chosen one (the first of
  // platform 3 encoding 0, else platform 3 encoding 1; -1 when none) and the
  // format of the first platform-3 record of encoding 0 or 1 (0 when none).
  std::vector<TtfCmapRecord> cmaps;
  int cmap_chosen = -1;
  int cmap_format = 0;

  // head: units per em, the bounding box in 1000 units per em (xMin, yMin,
  // xMax, yMax) and the loca format (0 short, 1 long).
  int units_per_em = 1000;
  int bbox[4] = {0, 0, 0, 0};
  int index_to_loc_format = 0;

  // Glyph count (maxp, reduced when loca holds fewer entries) and maxp's own.
  int glyph_count = 0;
  int maxp_glyph_count = 0;

  // OS/2 (defaults without the table).
  int weight_class = 400;
  int italic = 0;              // fsSelection bit 0
  int first_char_index = 32;   // usFirstCharIndex

  // post: italic angle in whole degrees (0 without post).
  int italic_angle = 0;

  // hhea ascender and descender in font units (not scaled).
  int ascent = 0, descent = 0;
  // Cap height and x-height in 1000 units per em (PCLT, else measured on
  // the outlines of 'H' and 'x').
  int cap_height = 0, x_height = 0;

  // Shape flags measured on outlines: 'h' reaches exactly the x-height;
  // 'k' and 'K' have equal boxes.
  bool h_at_x_height = false;
  bool k_boxes_equal = false;

  // Advance width of each glyph in 1000 units per em.
  std::vector<int> widths;

  // Cached table offsets (-1 until looked up), and where the tables of
  // every glyph lookup lie (0 when absent), set by the parse.
  long loca_offset = -1;
  long name_offset = -1;
  uint32_t loca_length = 0;
  uint32_t glyf_offset = 0, glyf_length = 0;
  uint32_t cmap_offset = 0, cmap_length = 0;

  // Glyph items of the last subset; capacity is set on the first subset.
  std::vector<TtfGlyphItem> items;
  size_t item_capacity = 0;
  std::vector<int32_t> item_of_glyph;  // per glyph number: its item index + 1, 0 when not listed
};

// ---- Reading ----

// Reads the file whole and parses it. Null when the file cannot be opened or
// read, or when the parse fails; an empty file gives a program without data.
// With header_only the parse stops after the directory and OS/2.
TtfFont *ttf_open(const char *path, int header_only);
// The same over bytes in memory (copied).
TtfFont *ttf_open_bytes(const uint8_t *bytes, size_t length, int header_only);
// A program parsed from no data.
TtfFont *ttf_new(int header_only);
void ttf_free(TtfFont *font);
// Clears the derived fields and caches, then parses.
bool ttf_init(TtfFont *font, int header_only);
// Parses font->data: false when a read falls outside the file, when the file
// has 3 or fewer tables or when a required table is missing.
bool ttf_parse(TtfFont *font, int header_only);

// Directory index of a four-character tag, or -1.
int ttf_find_table(const TtfFont *font, const char *tag);
// Length of the table (0 when absent) and its offset in *offset.
uint32_t ttf_table_location(const TtfFont *font, const char *tag, uint32_t *offset);

// Glyph number of a character code on the chosen cmap (formats 0, 4, 6), 0
// when none.
int ttf_glyph_index(const TtfFont *font, int code);
void ttf_glyph_indices(const TtfFont *font, int count, const int *codes, int *glyphs);
// The code a text character is looked up under: code + first character
// index - 32 for symbol fonts (first character index above 61000).
int ttf_text_code(const TtfFont *font, int code);
// Length of a glyph's outline in glyf, its offset within glyf in *offset.
// With *glyph -1 the glyph is looked up from the code (ttf_text_code), and
// stored back. -1 without a format-4 cmap or glyf, or for a glyph number
// outside the glyph count.
long ttf_glyph_location(const TtfFont *font, int code, uint32_t *offset, int *glyph);

// cmap record index of (platform, encoding), or -1; a record's fields (-1
// beyond the count).
int ttf_find_cmap(const TtfFont *font, int platform, int encoding);
int ttf_cmap_platform(const TtfFont *font, int index);
int ttf_cmap_encoding(const TtfFont *font, int index);

// Windows name string (platform 3, encoding 0, 1 or 256, language 0 or
// 0x409), UTF-16BE bytes in the file: name ID 18 when compatible is set,
// else 1 with family, else 6 with postscript, else 4. Null and *found 0 when
// the font has none.
const uint8_t *ttf_name_lookup(const TtfFont *font, size_t *length, int compatible, int family,
                               int postscript, int *found);
const uint8_t *ttf_family_name(const TtfFont *font, size_t *length);
const uint8_t *ttf_postscript_name(const TtfFont *font, size_t *length);
const uint8_t *ttf_full_name(const TtfFont *font, size_t *length);
const uint8_t *ttf_compatible_full_name(const TtfFont *font, size_t *length);

bool ttf_is_bold(const TtfFont *font);  // weight class at least 550
bool ttf_is_italic(const TtfFont *font);

// Bounds-checked big-endian reads: a read whose bytes lie outside
// [0, length) returns 0 and clears *ok (which is never set again).
uint32_t ttf_read_u8(const uint8_t *bytes, size_t length, size_t at, bool *ok);
uint32_t ttf_read_u16(const uint8_t *bytes, size_t length, size_t at, bool *ok);
uint32_t ttf_read_u32(const uint8_t *bytes, size_t length, size_t at, bool *ok);
int32_t ttf_read_s8(const uint8_t *bytes, size_t length, size_t at, bool *ok);
int32_t ttf_read_s16(const uint8_t *bytes, size_t length, size_t at, bool *ok);
int32_t ttf_read_s32(const uint8_t *bytes, size_t length, size_t at, bool *ok);
// n bytes (1 to 4) as one big-endian value.
uint32_t ttf_read_be(const uint8_t *bytes, size_t length, size_t at, int n, bool *ok);

// Sum of the big-endian 32-bit words, a last partial word padded with zeros.
uint32_t ttf_table_checksum(const uint8_t *bytes, size_t length);

// ---- Subsetting ----

// Results of ttf_subset besides a length.
constexpr long TTF_SUBSET_NO_GLYF = -7;     // IMG_ERR_UNKNOWN: CFF outlines or no glyf
constexpr long TTF_SUBSET_DAMAGED = -3;     // IMG_ERR_BAD_DATA: composite glyphs nest too deep or in a cycle
constexpr long TTF_SUBSET_SMALL_BLOCK = -9; // IMG_ERR_WRITE: the block cannot hold the subset

// Writes a subset keeping the glyph numbering: the tables a PDF consumer
// needs, outlines of glyph 0 and of the glyphs of the used codes with their
// composite components, the 7-character tag ("ABCDEF+") before the family,
// unique, full and PostScript names. glyphs may be null (looked up from the
// codes), else its entries are glyph numbers or -1. With a null block the
// result is the size the block needs + 1 and nothing is written; else the
// subset's length, or a TTF_SUBSET_* code (nothing written when the block is
// smaller than the subset).
long ttf_subset(TtfFont *font, const char *tag, uint8_t *block, size_t capacity, int count,
                const int *codes, const int *glyphs);
// The subset in a vector (empty on failure, *status the TTF_SUBSET_* code or 0).
std::vector<uint8_t> ttf_subset_bytes(TtfFont *font, const char *tag, int count,
                                      const int *codes, const int *glyphs, long *status);
// Copies the file bytes; their count, or 0 when the block is too small.
size_t ttf_copy_whole(const TtfFont *font, uint8_t *block, size_t capacity);

// Whether the subset keeps the table: cmap, cvt, fpgm, glyf, head, hhea,
// hmtx, loca, maxp, name, OS/2, prep.
bool ttf_table_is_kept(uint32_t tag);
// Exact byte count of the subset's header, directory and tables other than
// glyf (name rebuilt with the tag, each table padded to four bytes).
size_t ttf_subset_size_estimate(const TtfFont *font);
// Collects glyph 0 and the glyphs of the used codes into font->items
// (components of composite glyphs walked to any depth up to 32 levels; the
// used codes only with a format-4 cmap): their total outline length, or -1
// for composites in a cycle or nested too deep, or for outlines shared
// between glyphs that would copy more bytes than glyf holds.
long ttf_collect_glyphs(TtfFont *font, int count, const int *codes, const int *glyphs);
// The same, keeping each item's code (equal to ttf_collect_glyphs here).
long ttf_collect_glyphs_2(TtfFont *font, int count, const int *codes, const int *glyphs);
// Appends an item unless its glyph is listed (a simple item then marks the
// listed one simple) or the list is full: whether it was appended.
bool ttf_add_glyph(TtfFont *font, const TtfGlyphItem &item);
TtfGlyphItem ttf_glyph_item(int code, int glyph, uint32_t offset, uint32_t length, int link,
                            int kind);
// Orders items by glyph number (qsort-style result).
int ttf_glyph_item_compare(const void *a, const void *b);
// Writes the directory and kept tables other than glyf into block from
// `at` on (block holds `capacity` bytes); returns the data end position,
// the directory index of glyf in *glyf_entry and loca's position in *loca_at
// (0 when none). 0 when the block is too small.
size_t ttf_write_tables(const TtfFont *font, const char *tag, uint8_t *block, size_t capacity,
                        size_t *glyf_entry, size_t *loca_at, uint32_t *loca_length);
// Appends the outlines of the sorted items after glyph 0 at glyf_at + at
// and fills loca (loca_length bytes at loca_at): the end of glyf relative to
// glyf_at, or -1 when an offset does not fit the loca format or the block.
long ttf_write_glyf_loca(const TtfFont *font, uint8_t *block, size_t capacity, size_t glyf_at,
                           size_t at, size_t loca_at, uint32_t loca_length);

// ---- Byte writers (each returns the number of bytes written) ----

int put_u8(uint8_t *p, uint32_t v);
int put_u16_be(uint8_t *p, uint32_t v);
int put_u24_be(uint8_t *p, uint32_t v);
int put_u32_be(uint8_t *p, uint32_t v);
int put_u32_be_byte(uint8_t *p, uint32_t byte);  // 0, 0, 0, byte
int put_be_sized(uint8_t *p, uint32_t v, int size);  // size 1 to 4, else 0
int put_u8_copy(uint8_t *p, uint32_t v);
int put_u16_be_copy(uint8_t *p, uint32_t v);

// ---- CFF DICT operands ----

// An integer in 1, 2, 3 or 5 bytes.
int cff_put_int(uint8_t *p, int32_t v);
// Byte 30 and the nibbles of the "%g" text of v (at most 12 bytes).
int cff_put_real(uint8_t *p, double v);
// One byte, or 12 and the low byte for 0x0C00 + n; -1 writes nothing.
int cff_put_operator(uint8_t *p, int op);
int cff_put_int_op(uint8_t *p, int32_t v, int op);
int cff_put_real_op(uint8_t *p, double v, int op);
int cff_put_int_array(uint8_t *p, int count, const int32_t *values, int op);
// The first value, then the differences of successive values, then op.
int cff_put_delta_array(uint8_t *p, int count, const int32_t *values, int op);
