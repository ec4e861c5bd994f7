// TrueType subsets for embedding: the same glyph numbering, the tables a
// PDF consumer needs, outlines only for glyph 0 and the glyphs of the used
// codes with every component of their composite glyphs, and the subset tag
// before the font's names.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "documents/fonts/ttf_font.h"
#include "documents/fonts/ttf_tables.h"

namespace {

// Composite glyphs nested deeper than this are refused as damaged.
constexpr int COMPONENT_DEPTH_MAX = 32;

// Component flags.
constexpr uint32_t ARGS_ARE_WORDS = 0x0001;
// The three scale flags decide how many transform bytes follow a component's arguments: 2, 4 or 8.
constexpr uint32_t HAVE_SCALE = 0x0008;
constexpr uint32_t MORE_COMPONENTS = 0x0020;
constexpr uint32_t HAVE_XY_SCALE = 0x0040;
constexpr uint32_t HAVE_TWO_BY_TWO = 0x0080;

// Packs four characters with the first in the highest byte, so "glyf" becomes 0x676C7966 and
// equals the tag as read big-endian from a directory. The uint8_t casts keep a negative char from
// spreading its sign into the other bytes.
constexpr uint32_t tag_value(const char *t) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint8_t(t[3]);
}
constexpr uint32_t TAG_GLYF = tag_value("glyf");
constexpr uint32_t TAG_LOCA = tag_value("loca");
constexpr uint32_t TAG_NAME = tag_value("name");
constexpr uint32_t TAG_HEAD = tag_value("head");

// Rounds up to a multiple of four: 5 gives 8, while 0 and 8 stay as they are.
size_t pad4(size_t n) { return (n + 3) & ~size_t(3); }

// Counts at most seven characters, the length of a tag such as "AAAAAA+". A null tag counts as
// empty, so no prefix is written.
size_t tag_length(const char *tag) {
  size_t n = 0;
  while (tag && n < 7 && tag[n]) ++n;
  return n;
}

// The directory indices of the kept tables in source order, the first
// entry of each tag only.
std::vector<size_t> kept_tables(const TtfFont *f) {
  std::vector<size_t> kept;
  for (size_t i = 0; i < f->tables.size(); ++i) {
    uint32_t tag = f->tables[i].tag;
    if (!ttf_table_is_kept(tag)) continue;
    bool seen = false;
    // A second entry with the same tag is dropped, so the new directory holds each tag once.
    for (size_t k : kept) seen = seen || f->tables[k].tag == tag;
    if (!seen) kept.push_back(i);
  }
  return kept;
}

// One kept record. The text pointer refers into the font's own bytes and length counts them
// without the prefix.
struct NameRecord {
  uint32_t platform, encoding, language, id;
  const uint8_t *text;
  uint32_t length;
  uint32_t prefix;  // bytes of tag put in front
};

bool name_is_kept(uint32_t platform, uint32_t encoding, uint32_t language, uint32_t id) {
  if (platform == 3) return encoding == 1 && language == 0x409 && id <= 7;
  if (platform == 1) return encoding == 0 && language == 0 && (id == 0 || (id >= 2 && id <= 6));
  return false;
}

// The name table of the subset: format 0, the kept records in source order,
// the tag before the family, unique, full and PostScript names. Records
// whose string lies outside the table are left out, and so are the records
// that would take the string area past 16-bit offsets.
std::vector<uint8_t> rebuild_name(const TtfFont *f, const char *tag) {
  uint32_t at = 0;
  uint32_t size = ttf_table_location(f, "name", &at);
  TtfSpan name{f->data.data(), f->data.size(), at, size};
  size_t tag_n = tag_length(tag);
  bool ok = true;
  // A table too short for its six-byte header clears ok, which skips the loop and leaves a name
  // table with no records.
  uint32_t count = name.u16(2, &ok), strings = name.u16(4, &ok);
  std::vector<NameRecord> kept;
  uint64_t area = 0;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint64_t r = 6 + 12 * uint64_t(i);
    NameRecord rec{name.u16(r, &ok), name.u16(r + 2, &ok), name.u16(r + 4, &ok), name.u16(r + 6, &ok),
                   nullptr, name.u16(r + 8, &ok), 0};
    // String offsets count from the string area, not from the table's start. The 64-bit sum can't
    // wrap before it is compared with the table size.
    uint64_t from = uint64_t(strings) + name.u16(r + 10, &ok);
    if (!ok || !name_is_kept(rec.platform, rec.encoding, rec.language, rec.id) || from + rec.length > size)
      continue;
    rec.text = name.bytes() + from;
    // Platform 3 strings are UTF-16BE, so a seven-character tag adds 14 bytes there and 7 on
    // platform 1.
    if (rec.id == 1 || rec.id == 3 || rec.id == 4 || rec.id == 6)
      rec.prefix = uint32_t(rec.platform == 3 ? 2 * tag_n : tag_n);
    // Lengths and offsets are stored in 16 bits. The first record that doesn't fit ends the list,
    // even if a later one is shorter.
    if (rec.length + rec.prefix > 0xFFFF || area + rec.length + rec.prefix > 0xFFFF) break;
    area += rec.length + rec.prefix;
    kept.push_back(rec);
  }
  // The size is exact, and two cursors fill it: p runs through the records while text runs through
  // the strings. With three records the strings start at byte 42.
  std::vector<uint8_t> out(6 + 12 * kept.size() + size_t(area));
  uint8_t *p = out.data();
  p += put_u16_be(p, 0);
  p += put_u16_be(p, uint32_t(kept.size()));
  p += put_u16_be(p, uint32_t(6 + 12 * kept.size()));
  uint8_t *text = out.data() + 6 + 12 * kept.size();
  uint32_t offset = 0;
  for (const NameRecord &rec : kept) {
    p += put_u16_be(p, rec.platform);
    p += put_u16_be(p, rec.encoding);
    p += put_u16_be(p, rec.language);
    p += put_u16_be(p, rec.id);
    p += put_u16_be(p, rec.length + rec.prefix);
    p += put_u16_be(p, offset);
    for (size_t c = 0; rec.prefix && c < tag_n; ++c) {
      // The high byte of a UTF-16BE character.
      if (rec.platform == 3) *text++ = 0;
      *text++ = uint8_t(tag[c]);
    }
    if (rec.length) std::memcpy(text, rec.text, rec.length);
    text += rec.length;
    offset += rec.length + rec.prefix;
  }
  return out;
}

// Header, directory, 16 zero bytes and the kept tables other than glyf.
uint64_t tables_size(const TtfFont *f, const std::vector<size_t> &kept, size_t name_length) {
  // This must stay in step with the layout in write_tables, because write_subset allows that
  // function no more than the planned size. Ten tables start at 12 + 160 + 16 = 188.
  uint64_t size = 12 + 16 * kept.size() + 16;
  for (size_t i : kept) {
    const TtfTable &t = f->tables[i];
    if (t.tag != TAG_GLYF) size += (uint64_t(t.tag == TAG_NAME ? name_length : t.length) + 3) & ~uint64_t(3);
  }
  return size;
}

// Writes the directory and tables from the header's end on; the data end.
size_t write_tables(const TtfFont *f, const std::vector<size_t> &kept, const std::vector<uint8_t> &name,
                    uint8_t *block, size_t capacity, size_t *glyf_entry, size_t *loca_at,
                    uint32_t *loca_length) {
  // The start is a multiple of four for any table count and each step below is padded, so every
  // table begins aligned.
  size_t pos = 12 + 16 * kept.size() + 16;
  // Zero can serve as the failure value because a real end is at least 28.
  if (pos > capacity) return 0;
  *glyf_entry = kept.size();
  *loca_at = 0;
  *loca_length = 0;
  for (size_t k = 0; k < kept.size(); ++k) {
    const TtfTable &t = f->tables[kept[k]];
    uint8_t *entry = block + 12 + 16 * k;
    put_u32_be(entry, t.tag);
    // The source checksum is only provisional in a full subset, where fix_checksums replaces it.
    put_u32_be(entry + 4, t.checksum);
    // The offset and length of glyf stay open here, since its data goes after all other tables and
    // its length is known only once the outlines are written.
    if (t.tag == TAG_GLYF) {
      *glyf_entry = k;
      continue;
    }
    // The source loca is copied mainly to claim its space; ttf_write_glyf_loca then overwrites its
    // entries.
    const uint8_t *from = t.tag == TAG_NAME ? name.data() : f->data.data() + t.offset;
    size_t length = t.tag == TAG_NAME ? name.size() : t.length;
    // pos never exceeds capacity, so the subtraction can't wrap.
    if (pad4(length) > capacity - pos) return 0;
    put_u32_be(entry + 8, uint32_t(pos));
    put_u32_be(entry + 12, uint32_t(length));
    if (length) std::memcpy(block + pos, from, length);
    if (t.tag == TAG_LOCA) {
      *loca_at = pos;
      *loca_length = uint32_t(length);
    }
    // The padding itself is not written, so the caller must supply a zeroed block.
    pos += pad4(length);
  }
  return pos;
}

// Fresh checksums of every table and head's checkSumAdjustment.
void fix_checksums(uint8_t *block, size_t end, size_t tables) {
  // Zero means no head was found, as no table can start inside the header.
  size_t head_at = 0;
  for (size_t k = 0; k < tables; ++k) {
    uint8_t *entry = block + 12 + 16 * k;
    bool ok = true;
    uint32_t tag = ttf_read_u32(entry, 16, 0, &ok);
    uint32_t offset = ttf_read_u32(entry, 16, 8, &ok), length = ttf_read_u32(entry, 16, 12, &ok);
    // The adjustment field at byte 8 must be zero while both head and the whole file are summed.
    if (tag == TAG_HEAD && length >= 12) {
      head_at = offset;
      put_u32_be(block + offset + 8, 0);
    }
    put_u32_be(entry + 4, ttf_table_checksum(block + offset, length));
  }
  // This has to follow the loop, because the file sum covers the directory with its new checksums.
  // The subtraction wraps modulo 2^32 as the format expects.
  if (head_at) put_u32_be(block + head_at + 8, 0xB1B0AFBA - ttf_table_checksum(block, end));
}

// Adds a glyph and, for a composite, all its components (depth-first).
// False for a cycle or nesting deeper than COMPONENT_DEPTH_MAX.
// Distinct glyphs never hold more bytes than glyf: more means outlines
// shared between loca entries, which a subset would copy many times; that
// too is refused.
bool add_glyph_tree(TtfFont *f, int code, int glyph, int link, std::vector<int> *path, uint64_t *total) {
  // path holds the composites that enclose this glyph, so 32 of them pass and 33 fail.
  if (path->size() > size_t(COMPONENT_DEPTH_MAX)) return false;
  // If glyph 5 uses 7 and 7 uses 5, the path is 5, 7 when 5 comes up again. The test must precede
  // ttf_add_glyph, which would merely report 5 as listed and hide the cycle.
  if (std::find(path->begin(), path->end(), glyph) != path->end()) return false;
  const uint32_t glyf_at = f->glyf_offset;
  TtfSpan outline = ttf_glyph_outline(f, glyph);
  // An outline begins with a ten-byte header whose first value is negative for a composite.
  // Anything shorter, such as an empty glyph, has no components to walk.
  bool ok = outline.length >= 10;
  bool composite = outline.s16(0, &ok) < 0 && ok;
  int kind = composite ? TTF_GLYPH_COMPOSITE : link >= 0 ? TTF_GLYPH_COMPONENT : TTF_GLYPH_SIMPLE;
  // The offset is kept relative to glyf, as ttf_write_glyf_loca adds the table's start again.
  TtfGlyphItem item = ttf_glyph_item(code, glyph, uint32_t(outline.offset - glyf_at), uint32_t(outline.length),
                                     link, kind);
  if (!ttf_add_glyph(f, item)) return true;  // listed already: walked when it was added
  *total += outline.length;
  // Three glyphs sharing one 400-byte outline in a glyf of 1000 bytes reach 1200 and stop here.
  if (*total > f->glyf_length) return false;
  if (!composite) return true;
  path->push_back(glyph);
  uint64_t at = 10;
  for (;;) {
    bool in = true;
    // A component record cut off by the outline's end finishes the walk without an error, and the
    // components found so far stay listed.
    uint32_t flags = outline.u16(at, &in), component = outline.u16(at + 2, &in);
    if (!in) break;
    // A component number outside the font is skipped. The code is -1 because no character led
    // here, and link names the enclosing composite.
    if (component < uint32_t(f->glyph_count) && !add_glyph_tree(f, -1, int(component), glyph, path, total))
      return false;
    // Steps to the next record: word arguments with an x and y scale take 4 + 4 + 4 = 12 bytes.
    // Each step is at least six bytes, so the loop ends at the outline's end at the latest.
    at += 4 + ((flags & ARGS_ARE_WORDS) ? 4 : 2);
    at += (flags & HAVE_SCALE) ? 2 : (flags & HAVE_XY_SCALE) ? 4 : (flags & HAVE_TWO_BY_TWO) ? 8 : 0;
    if (!(flags & MORE_COMPONENTS)) break;
  }
  // Leaving the path lets sibling components share a glyph without being taken for a cycle.
  path->pop_back();
  return true;
}

// In item_of_glyph 0 means not listed, and other values are the item's index plus one. Room for
// glyph_count items suffices because a glyph is listed once.
void reset_items(TtfFont *f) {
  f->items.clear();
  f->item_capacity = size_t(f->glyph_count);
  f->item_of_glyph.assign(size_t(f->glyph_count), 0);
}

// What the planning step hands to the writing step; size covers the whole subset, padded glyf
// included.
struct SubsetPlan {
  std::vector<size_t> kept;
  std::vector<uint8_t> name;
  size_t size = 0;
};

// Collects the glyphs and sizes the subset: 0 or a TTF_SUBSET_* code.
long plan_subset(TtfFont *f, const char *tag, int count, const int *codes, const int *glyphs,
                 SubsetPlan *plan) {
  if (!f || f->is_cff || ttf_find_table(f, "glyf") < 0 || ttf_find_table(f, "loca") < 0)
    return TTF_SUBSET_NO_GLYF;
  if (count < 0 || !codes) count = 0;
  // Glyphs left from an earlier call would count as listed, and their bytes would be missing from
  // the total.
  reset_items(f);
  long outlines = ttf_collect_glyphs(f, count, codes, glyphs);
  if (outlines < 0) return TTF_SUBSET_DAMAGED;
  plan->kept = kept_tables(f);
  plan->name = rebuild_name(f, tag);
  uint64_t size = tables_size(f, plan->kept, plan->name.size()) + pad4(size_t(outlines));
  // Stopping at LONG_MAX itself leaves room for the extra one that ttf_subset adds when it reports
  // the size.
  if (size >= uint64_t(LONG_MAX) || size >= SIZE_MAX) return TTF_SUBSET_SMALL_BLOCK;  // no block could hold it
  plan->size = size_t(size);
  return 0;
}

// Fills the block in a fixed order: the other tables, the outlines with loca, the glyf entry, and
// last the checksums, which depend on everything before them.
long write_subset(TtfFont *f, const SubsetPlan &plan, uint8_t *block, size_t capacity) {
  if (capacity < plan.size) return TTF_SUBSET_SMALL_BLOCK;
  // The zeros serve as table padding and as the 16-byte gap after the directory.
  std::memset(block, 0, plan.size);
  // Only the first four bytes, the font's version, survive; the table count and search fields are
  // replaced below.
  std::memcpy(block, f->data.data(), 12);
  size_t glyf_entry = 0, loca_at = 0;
  uint32_t loca_length = 0;
  size_t glyf_at = write_tables(f, plan.kept, plan.name, block, plan.size, &glyf_entry, &loca_at, &loca_length);
  if (!glyf_at || glyf_entry >= plan.kept.size() || !loca_at) return TTF_SUBSET_DAMAGED;
  // power becomes the largest power of two not above n. Ten tables give power 8 and log2 3, so the
  // search fields are 128, 3 and 32.
  uint32_t n = uint32_t(plan.kept.size()), power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  put_u16_be(block + 4, n);
  put_u16_be(block + 6, 16 * power);
  put_u16_be(block + 8, log2);
  put_u16_be(block + 10, 16 * n - 16 * power);
  // ttf_write_glyf_loca needs ascending glyph numbers. Sorting moves the items away from the
  // positions in item_of_glyph, which the next plan_subset rebuilds.
  std::sort(f->items.begin(), f->items.end(),
            [](const TtfGlyphItem &a, const TtfGlyphItem &b) { return ttf_glyph_item_compare(&a, &b) < 0; });
  // Glyph 0 is copied here to the start of glyf, and its length is where ttf_write_glyf_loca
  // continues.
  TtfSpan zero = ttf_glyph_outline(f, 0);
  if (zero.length > plan.size - glyf_at) return TTF_SUBSET_DAMAGED;
  if (zero.length) std::memcpy(block + glyf_at, zero.bytes(), size_t(zero.length));
  long glyf_length = ttf_write_glyf_loca(f, block, plan.size, glyf_at, size_t(zero.length), loca_at, loca_length);
  if (glyf_length < 0) return TTF_SUBSET_DAMAGED;
  // The entry must be complete before fix_checksums, which finds each table through the directory.
  uint8_t *entry = block + 12 + 16 * glyf_entry;
  put_u32_be(entry + 8, uint32_t(glyf_at));
  put_u32_be(entry + 12, uint32_t(glyf_length));
  size_t end = glyf_at + pad4(size_t(glyf_length));
  fix_checksums(block, end, plan.kept.size());
  return long(end);
}

}  // namespace

// Tags are always four bytes, hence the trailing space in "cvt ".
bool ttf_table_is_kept(uint32_t tag) {
  for (const char *t : {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "OS/2",
                        "prep"})
    if (tag == tag_value(t)) return true;
  return false;
}

// Counts everything but the outlines, with a seven-character tag standing in for the real one.
size_t ttf_subset_size_estimate(const TtfFont *font) {
  return size_t(tables_size(font, kept_tables(font), rebuild_name(font, "AAAAAA+").size()));
}

TtfGlyphItem ttf_glyph_item(int code, int glyph, uint32_t offset, uint32_t length, int link, int kind) {
  TtfGlyphItem item;
  item.code = code;
  item.glyph = glyph;
  item.offset = offset;
  item.length = length;
  item.link = link;
  item.kind = kind;
  return item;
}

// Takes untyped pointers in the manner of qsort. Comparing instead of subtracting avoids overflow.
int ttf_glyph_item_compare(const void *a, const void *b) {
  int ga = static_cast<const TtfGlyphItem *>(a)->glyph, gb = static_cast<const TtfGlyphItem *>(b)->glyph;
  return ga < gb ? -1 : ga > gb ? 1 : 0;
}

// True only when the item was appended; an invalid glyph number, a listed glyph and a full list
// all give false.
bool ttf_add_glyph(TtfFont *font, const TtfGlyphItem &item) {
  if (item.glyph < 0 || item.glyph >= font->glyph_count) return false;
  if (font->item_of_glyph.size() < size_t(font->glyph_count)) font->item_of_glyph.resize(size_t(font->glyph_count), 0);
  int32_t listed = font->item_of_glyph[size_t(item.glyph)];
  // The stored position counts only if the item there still has this glyph, so a stale position
  // after sorting or clearing is ignored.
  if (listed > 0 && size_t(listed) <= font->items.size() && font->items[size_t(listed - 1)].glyph == item.glyph) {
    // A glyph first listed as a component becomes a simple one when a code also uses it; its code
    // and link stay as first recorded.
    if (item.kind == TTF_GLYPH_SIMPLE) font->items[size_t(listed - 1)].kind = TTF_GLYPH_SIMPLE;
    return false;
  }
  if (font->items.size() >= font->item_capacity) return false;
  font->items.push_back(item);
  font->item_of_glyph[size_t(item.glyph)] = int32_t(font->items.size());
  return true;
}

long ttf_collect_glyphs(TtfFont *font, int count, const int *codes, const int *glyphs) {
  // Prepares the list for a direct call on a font not yet set up; otherwise items already listed
  // are kept and their bytes are not counted again.
  if (font->item_capacity == 0 || font->item_of_glyph.size() != size_t(font->glyph_count)) reset_items(font);
  std::vector<int> path;
  uint64_t total = 0;
  if (!add_glyph_tree(font, -1, 0, -1, &path, &total)) return -1;
  // Codes are looked up only through a format 4 cmap; with any other format the subset holds just
  // glyph 0 and its components.
  if (font->cmap_format != 4) return long(total);
  for (int i = 0; i < count; ++i) {
    int glyph = glyphs ? glyphs[i] : -1;
    uint32_t offset = 0;
    // Codes without a glyph are passed over, as are those that lead to glyph 0, which is already
    // listed.
    if (ttf_glyph_location(font, codes[i], &offset, &glyph) < 0 || glyph <= 0) continue;
    if (!add_glyph_tree(font, codes[i], glyph, -1, &path, &total)) return -1;
  }
  return long(total);
}

long ttf_collect_glyphs_2(TtfFont *font, int count, const int *codes, const int *glyphs) {
  return ttf_collect_glyphs(font, count, codes, glyphs);
}

size_t ttf_write_tables(const TtfFont *font, const char *tag, uint8_t *block, size_t capacity,
                        size_t *glyf_entry, size_t *loca_at, uint32_t *loca_length) {
  return write_tables(font, kept_tables(font), rebuild_name(font, tag), block, capacity, glyf_entry, loca_at,
                      loca_length);
}

// Appends the listed outlines after the first at bytes of glyf and rewrites loca to match. Returns
// the length of glyf, or -1 if something doesn't fit.
long ttf_write_glyf_loca(const TtfFont *font, uint8_t *block, size_t capacity, size_t glyf_at, size_t at,
                         size_t loca_at, uint32_t loca_length) {
  const bool long_format = font->index_to_loc_format != 0;
  const size_t entry = long_format ? 4 : 2;
  // One entry more than glyphs, because the last one marks where the final outline ends.
  const size_t entries = size_t(font->glyph_count) + 1;
  if (loca_length / entry < entries || glyf_at > capacity || at > capacity - glyf_at ||
      loca_at > capacity || loca_length > capacity - loca_at)
    return -1;
  uint8_t *loca = block + loca_at;
  bool fits = true;
  auto put_entry = [&](size_t e, size_t offset) {
    // Short entries hold half the offset in 16 bits, so 0x1FFFE is the largest and odd offsets
    // can't be stored. A misfit is remembered and fails the call at the end.
    if (!long_format && (offset > 0x1FFFE || offset % 2)) fits = false;
    if (long_format) put_u32_be(loca + 4 * e, uint32_t(offset));
    else put_u16_be(loca + 2 * e, uint32_t(offset / 2));
  };
  const uint32_t glyf_source = font->glyf_offset, glyf_source_length = font->glyf_length;
  put_entry(0, 0);
  size_t next = 1;  // the first entry not yet written
  for (const TtfGlyphItem &item : font->items) {
    size_t g = size_t(item.glyph);
    // Requires sorted items: a repeated or lower number would rewrite entries already set.
    if (g == 0 || g < next || g >= entries - 1) continue;  // glyph 0 went first
    // Glyphs left out get equal neighbouring offsets, which marks them empty. With 100 bytes for
    // glyph 0 and 60 for glyph 3, entries 1 to 3 are 100 and entry 4 is 160.
    for (; next <= g; ++next) put_entry(next, at);
    // Checks both the room left in the block and the item's range within the source glyf.
    if (item.length > capacity - glyf_at - at || item.offset > glyf_source_length ||
        item.length > glyf_source_length - item.offset)
      return -1;
    if (item.length) std::memcpy(block + glyf_at + at, font->data.data() + glyf_source + item.offset, item.length);
    at += item.length;
    put_entry(g + 1, at);
    next = g + 1;
  }
  for (; next < entries; ++next) put_entry(next, at);
  return fits ? long(at) : -1;
}

long ttf_subset(TtfFont *font, const char *tag, uint8_t *block, size_t capacity, int count, const int *codes,
                const int *glyphs) {
  SubsetPlan plan;
  long status = plan_subset(font, tag, count, codes, glyphs, &plan);
  if (status < 0) return status;
  // Without a block the call only measures, and the result is one more than the bytes needed. The
  // later call with a block plans everything again.
  if (!block) return long(plan.size + 1);
  return write_subset(font, plan, block, capacity);
}

std::vector<uint8_t> ttf_subset_bytes(TtfFont *font, const char *tag, int count, const int *codes,
                                      const int *glyphs, long *status) {
  SubsetPlan plan;
  std::vector<uint8_t> out;
  long result = plan_subset(font, tag, count, codes, glyphs, &plan);
  if (result == 0) {
    out.resize(plan.size);
    result = write_subset(font, plan, out.data(), out.size());
    // On failure the caller gets an empty vector, never a partly written font.
    if (result < 0) out.clear();
  }
  if (status) *status = result < 0 ? result : 0;
  return out;
}

size_t ttf_copy_whole(const TtfFont *font, uint8_t *block, size_t capacity) {
  if (!font || font->data.size() > capacity) return 0;
  // Skips memcpy for an empty font, whose data pointer may be null.
  if (!font->data.empty()) std::memcpy(block, font->data.data(), font->data.size());
  return font->data.size();
}
