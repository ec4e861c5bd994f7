// Font lists of AFP pages: the fonts a Map Coded Font or Map Data Resource
// names, the font resources carried in the file, and how each name
// becomes a device face, height and increment.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "documents/afp/afp_fonts.h"
#include "documents/afp/afp_state.h"

namespace {

// Triplets and the types of the Fully Qualified Name triplet.
constexpr uint8_t kFqn = 0x02, kFontDescriptorSpec = 0x1F, kLocalId = 0x24,
                  kDataObjectFont = 0x8B;
constexpr uint8_t kFqnGrid = 0x84, kFqnCodePage = 0x85, kFqnCharSet = 0x86,
                  kFqnCodedFont = 0x8E, kFqnExternalRef = 0xDE;
// Fields read after a font resource's Begin field before giving up on its
// Font Descriptor.
constexpr int kResourceFields = 64;

// The data of the current field, as far as the stream holds it.
struct FieldData {
  // Owned by this object and freed with it. `read` overwrites the pointer without freeing it, so
  // each object takes one read.
  uint8_t *bytes = nullptr;
  int length = 0;
  ~FieldData() { afp_free(bytes); }
  // False means that memory ran out. A short stream still returns true with a smaller `length`,
  // and an empty field leaves `bytes` null with `length` 0, so callers must check `length` before
  // they touch the data.
  bool read(AfpReaderState *st, int n) {
    if (n > 0xFFFF) n = 0xFFFF;  // a field holds no more
    if (n <= 0) return true;
    bytes = static_cast<uint8_t *>(afp_alloc(size_t(n)));
    if (bytes == nullptr) return false;
    length = afp_read_bytes(st, bytes, n);
    return true;
  }
};

bool all_ff(const uint8_t *p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Eight EBCDIC characters as ASCII through the default table.
void ascii_name(const uint8_t *ebcdic, char out[9]) {
  const uint8_t *t = afp_default_table();
  for (int i = 0; i < 8; ++i) out[i] = char(t[ebcdic[i]]);
  out[8] = 0;
}

int dpi_of(const AfpReaderState *st) { return st != nullptr ? st->dpi : afp_settings().dpi; }

void set_face(AfpFontEntry *e, const char *face) {
  std::snprintf(e->face, sizeof e->face, "%s", face);
}

void cut_trailing_blanks(char *s) {
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

// The font a name resolves to: a resource of the file, the built-in tables,
// else 8-point Times New Roman.
void resolve_name(AfpReaderState *st, AfpFontEntry *e, const char *name) {
  // The lookups below do not set all of these: the built-in tables leave the underline alone, and
  // the inline lookup reads the pitch before it may switch it on. Clearing them first keeps old
  // values out of the result.
  e->bold = e->italic = e->underline = e->fixed_pitch = 0;
  // Fonts carried in the file come before the built-in tables. Mode 0 also lets the inline lookup
  // fall back on the entry's local identifier, so `local_id` must be set before this call.
  if (afp_inline_font_lookup(st, e, name, 0) == 0 && afp_builtin_font_lookup(name, e, st) == 0) {
    set_face(e, "Times New Roman");
    // Eight points are 8/72, or 1/9, of an inch: at 300 dpi the height is 33 and the increment 20.
    e->height = dpi_of(st) / 9;
    e->increment = int(std::lround(e->height / 1.66));
  }
  if (std::strncmp(name, "XZH200", 6) == 0) {
    static const uint8_t k0302[4] = {0xF0, 0xF3, 0xF0, 0xF2};
    std::memcpy(e->code_page, k0302, 4);
    e->code_page_form = AFP_CODE_PAGE_NAME;
  }
}

// The map text of one Map Coded Font field, opened when a font first needs it.
class MapSource {
 public:
  MapSource() = default;
  // The destructor releases the map text, so a copy would release the same block twice.
  MapSource(const MapSource &) = delete;
  MapSource &operator=(const MapSource &) = delete;
  ~MapSource() { afp_font_map_close(&map_); }
  const AfpMapText &get() {
    if (!opened_) afp_font_map_open(&map_);
    // Set even when the open failed, so a missing map file is tried once per field and not again
    // for each font.
    opened_ = true;
    return map_;
  }

 private:
  AfpMapText map_;
  bool opened_ = false;
};

// Runs after the other lookups, so a fitting map line overrides their face, size, pitch and style.
// Without one the entry keeps what it had.
void apply_map(AfpReaderState *st, AfpFontEntry *e, const char *name, MapSource &source, int line) {
  const AfpMapText &map = source.get();
  if (map.text != nullptr) afp_font_map_lookup(e, name, map.text, int(map.length), line, st);
}

// Increment and height of a typeface identifier's font width (1/1440 inch).
void grid_size(AfpReaderState *st, AfpFontEntry *e, int fw) {
  // Widths listed here have their increment cut down instead of rounded: 160 at 240 dpi is 26.67
  // and gives 26, while an unlisted 156 at 300 dpi is 32.5 and gives 33.
  static const int kTruncated[] = {40, 47, 53, 60, 67, 73, 80, 84, 93, 94,
                                   107, 108, 120, 133, 144, 160, 168, 200, 240};
  if (fw == 167) fw = 156;
  bool truncate = false;
  for (int w : kTruncated) truncate = truncate || w == fw;
  const double increment = double(fw) * dpi_of(st) / 1440.0;
  e->increment = truncate ? int(increment) : int(std::lround(increment));
  // Reads the face, so the caller has to set it first. The height then follows from the
  // whole-pixel increment: 30 gives 50 with the 1.666 ratio and 90 with 3.0.
  const bool narrow = std::strcmp(e->face, "Courier New") == 0 || fw == 144;
  e->height = int(std::lround(e->increment * (narrow ? 1.666 : 3.0)));
}

// The first entry a format 1 map writes: the first free one, or the first
// of all for Unicode text.
int first_slot(const AfpReaderState *st, const AfpFontList *list) {
  return st->unicode ? 0 : afp_font_list_count(list);
}

void map_format1(AfpReaderState *st, const FieldData &d, AfpFontList *list, MapSource &map) {
  if (d.length < 4) return;
  const int group = d.bytes[0];
  // The loop reads 28 bytes of each group, so a shorter group length cannot be stepped by. Longer
  // groups are accepted and their extra bytes passed over. With a length of 28, a field of 60
  // bytes holds two groups, at 4 and 32.
  if (group < 28) return;
  int slot = first_slot(st, list);
  for (int at = 4; at + 28 <= d.length && slot < list->capacity; at += group, ++slot) {
    const uint8_t *g = d.bytes + at;
    AfpFontEntry *e = &list->entries[slot];
    *e = AfpFontEntry{};
    e->local_id = g[0];
    const uint8_t *coded = g + 4, *code_page = g + 12, *char_set = g + 20;
    std::memcpy(e->char_set, char_set, 8);
    // Eight 0xFF bytes stand for a name that is not given; the entry then keeps its empty code
    // page and none is selected for the reader.
    if (!all_ff(code_page, 8)) {
      std::memcpy(e->code_page, code_page, 8);
      e->code_page_form = AFP_CODE_PAGE_NAME;
      afp_select_code_page(st, code_page, AFP_CODE_PAGE_NAME);
    }
    char name[9];
    if (all_ff(coded, 8)) {
      ascii_name(char_set, name);
    } else {
      ascii_name(coded, name);
      if (name[3] == 'I') name[3] = '5';
      if (name[3] == 'B') name[3] = '4';
    }
    resolve_name(st, e, name);
    apply_map(st, e, name, map, -1);
  }
}

// One repeating group of a format 2 map into `e`.
void map_format2_group(AfpReaderState *st, const uint8_t *g, int n, int number, AfpFontEntry *e,
                       MapSource &map) {
  *e = AfpFontEntry{};
  // The group's position, counted from 1, serves until a local identifier triplet replaces it.
  e->local_id = number;
  char name[9] = {};
  bool named = false, grid = false;
  int grid_width = 0, ft_height = 0;
  AfpTypeface typeface{};
  for (int at = 2; at + 2 <= n;) {
    const int tl = g[at];
    // A triplet's length counts its own two leading bytes. Anything below 2 would stall the loop
    // or misread the next triplet, and one that runs past the group ends the scan with what was
    // found so far.
    if (tl < 2 || at + tl > n) break;
    const uint8_t *t = g + at;
    if (t[1] == kLocalId && tl >= 4) {
      e->local_id = t[3];
    } else if (t[1] == kFontDescriptorSpec && tl >= 6) {
      // Held back until the font is resolved, since the lookups write the height themselves and
      // triplets may come in any order.
      ft_height = int(afp_be16(t + 4));
    } else if (t[1] == kFqn && tl >= 4) {
      const uint8_t type = t[2];
      if (type == kFqnGrid && tl >= 12) {
        afp_select_code_page(st, t + 6, AFP_CODE_PAGE_NUMBER);
        typeface = afp_typeface_of(int(afp_be16(t + 8)));
        grid_width = int(afp_be16(t + 10));
        grid = true;
      } else if (type == kFqnCodePage && tl >= 12) {
        std::memcpy(e->code_page, t + 4, 8);
        e->code_page_form = AFP_CODE_PAGE_NAME;
        afp_select_code_page(st, t + 4, AFP_CODE_PAGE_NAME);
      } else if ((type == kFqnCharSet || type == kFqnCodedFont) && tl >= 12) {
        ascii_name(t + 4, name);
        std::memcpy(e->char_set, t + 4, 8);
        named = true;
      }
    }
    at += tl;
  }
  // A name takes precedence over a typeface identifier when the group carries both, and the last
  // of several names counts.
  if (named) {
    resolve_name(st, e, name);
    apply_map(st, e, name, map, -1);
  } else if (grid) {
    set_face(e, typeface.face);
    e->bold = typeface.bold;
    e->italic = typeface.italic;
    e->fixed_pitch = typeface.fixed;
    grid_size(st, e, grid_width);
    // There is no name to match here, so the map line is chosen by number, unless an earlier
    // line's name field is all asterisks. Groups count from 1 and map lines from 0.
    apply_map(st, e, "", map, number);
  }
  // An explicit height overrides even the map's size. At 300 dpi, 200 gives a height of 42 and an
  // increment of 14, or 25 for fixed pitch. If either rounds to zero, the earlier size stays.
  if (ft_height != 0) {
    const int height = int(std::lround(double(ft_height) * dpi_of(st) / 1440.0));
    const int increment = int(std::lround(height * (e->fixed_pitch ? 0.6002 : 0.333)));
    if (height != 0 && increment != 0) {
      e->height = height;
      e->increment = increment;
    }
  }
}

void map_format2(AfpReaderState *st, const FieldData &d, AfpFontList *list, MapSource &map) {
  int slot = 0, number = 1;
  for (int at = 0; at + 2 <= d.length && slot < list->capacity; ++number) {
    const int n = int(afp_be16(d.bytes + at));
    if (n < 2 || at + n > d.length) break;
    map_format2_group(st, d.bytes + at, n, number, &list->entries[slot], map);
    // A group that yields no face gives its slot to the next group, while `number` still advances,
    // so later groups keep their own positions.
    if (list->entries[slot].face[0] != 0) ++slot;
    at += n;
  }
}

}  // namespace

// ---- Map Coded Font and Map Data Resource ------------------------------------------

AfpFontList *afp_map_coded_font(AfpReaderState *st, int length, uint32_t field,
                                AfpFontList *existing) {
  // Format 1 adds to the list it is given; format 2 builds a new one. `existing` is not freed
  // here, so the caller still has it to deal with when a different list comes back.
  const bool format1 = afp_sf_id(field) == AFP_MCF1;
  AfpFontList *list = format1 ? existing : nullptr;
  if (list != nullptr && !st->unicode && afp_font_list_count(list) >= list->capacity)
    return list;  // full: the rest of the map is ignored
  FieldData d;
  if (!d.read(st, length)) return existing;
  if (list == nullptr) list = afp_font_list_new(AFP_PAGE_FONTS);
  if (list == nullptr) return format1 ? existing : nullptr;
  MapSource map;
  if (format1)
    map_format1(st, d, list, map);
  else
    map_format2(st, d, list, map);
  return list;
}

AfpFontList *afp_map_data_resource(AfpReaderState *st, int length) {
  FieldData d;
  if (!d.read(st, length)) return nullptr;
  AfpFontList *list = afp_font_list_new(AFP_DATA_RESOURCE_FONTS);
  if (list == nullptr) return nullptr;
  int slot = 0;
  for (int at = 0; at + 2 <= d.length && slot < list->capacity; ++slot) {
    const int n = int(afp_be16(d.bytes + at));
    if (n < 2 || at + n > d.length) break;
    AfpFontEntry *e = &list->entries[slot];
    // Identifiers follow the group's position, so a group without a face still uses up a slot and
    // a number.
    e->local_id = slot + 1;
    for (int t = at + 2; t + 2 <= at + n;) {
      const uint8_t *p = d.bytes + t;
      const int tl = p[0];
      if (tl < 2 || t + tl > at + n) break;
      if (p[1] == kDataObjectFont && tl >= 6) {
        e->height = int(int64_t(afp_be16(p + 4)) * dpi_of(st) / 1440);
        // This changes the reader, not just the list: later format 1 maps then write from the
        // first slot instead of adding after the last.
        if (tl >= 14 && afp_be16(p + 12) == 1) st->unicode = 1;
      } else if (p[1] == kFqn && tl >= 4 && p[2] == kFqnExternalRef) {
        int k = 0;
        // Keeps the second byte of each two-byte character, so 00 41 00 72 becomes "Ar". The bound
        // on `k` leaves room for the NUL.
        for (int c = 4; c + 1 < tl && k < AFP_FACE_MAX; c += 2) e->face[k++] = char(p[c + 1]);
        e->face[k] = 0;
      }
      t += tl;
    }
    // Waits until all triplets are read, as the height may follow the name.
    e->increment = afp_default_increment(e->height, false);
    at += n;
  }
  st->translate = 0;  // text in these fonts is not EBCDIC
  return list;
}

// ---- Font resources of the file ----------------------------------------------------

void afp_read_font_resource(AfpReaderState *st, int length) {
  if (st->inline_fonts == nullptr) st->inline_fonts = afp_font_list_new(AFP_INLINE_FONTS);
  AfpFontList *list = st->inline_fonts;
  if (list == nullptr) return;
  // The slot is filled at the very end, so a resource abandoned on any earlier exit leaves the
  // list unchanged.
  const int slot = afp_font_list_count(list);
  if (slot >= list->capacity) return;  // full: the resource is ignored
  uint8_t name[8];
  if (length < 8 || afp_read_bytes(st, name, 8) < 8 || afp_skip(st, length - 8) != 0) return;
  AfpFontEntry e{};
  ascii_name(name, e.resource);
  const uint8_t *table = afp_default_table();
  for (int fields = 0; fields < kResourceFields; ++fields) {
    int flen = 0;
    uint32_t value = 0;
    // A partly read introducer returns a nonzero count but a length of 0, so the length test is
    // what catches it.
    if (afp_read_introducer(st, &flen, &value) == 0 || flen < AFP_FIELD_HEADER) break;
    if ((value >> 24) != 0xD3 || afp_is_field(value, AFP_BPG) || afp_is_field(value, AFP_ERG))
      break;
    const int n = afp_field_data(st, flen);
    // Taken before any data is read, so the seek at the loop's end lands on the next field however
    // much of this one was used.
    const int64_t next = afp_tell(st) + n;
    if (afp_is_field(value, AFP_CFI) && n >= 16) {
      uint8_t names[16];
      if (afp_read_bytes(st, names, 16) < 16) break;
      std::memcpy(e.char_set, names, 8);
      std::memcpy(e.code_page, names + 8, 8);
      e.code_page_form = AFP_CODE_PAGE_NAME;
      afp_select_code_page(st, e.code_page, AFP_CODE_PAGE_NAME);
    } else if (afp_is_field(value, AFP_FND)) {
      uint8_t fnd[65] = {};
      const int got = afp_read_bytes(st, fnd, n < 65 ? n : 65);
      if (got < 32) break;
      for (int i = 0; i < AFP_FACE_MAX; ++i) e.face[i] = char(table[fnd[i]]);
      e.face[AFP_FACE_MAX] = 0;
      e.bold = got > 32 && fnd[32] >= 7;
      // The height is in 1/720 inch, and adding 360 rounds to nearest: 100 at 300 dpi gives 42,
      // where plain division would give 41.
      if (got >= 38) e.height = int((int64_t(afp_be16(fnd + 36)) * st->dpi + 360) / 720);
      if (got >= 65) {
        e.italic = (fnd[64] & 0x80) != 0;
        e.underline = (fnd[64] & 0x40) != 0;
      }
      // Trimmed in a copy just to test for a blank face. The stored face keeps its blanks, and the
      // inline lookup cuts them from its own copy.
      char trimmed[AFP_FACE_MAX + 1];
      std::memcpy(trimmed, e.face, sizeof trimmed);
      cut_trailing_blanks(trimmed);
      if (trimmed[0] != 0) list->entries[slot] = e;  // a blank face empties the entry
      return;
    }
    if (afp_seek(st, next) != 0) break;
  }
}

// Tries the resource name first. A name of "C00000" and two digits is then an index from 0, so
// "C0000003" means the fourth font; other names use the local identifier, counted from 1, unless
// `mode` is -1. Returns 0 with the entry untouched when nothing fits.
int afp_inline_font_lookup(AfpReaderState *st, AfpFontEntry *entry, const char *name, int mode) {
  const AfpFontList *list = st != nullptr ? st->inline_fonts : nullptr;
  const int count = afp_font_list_count(list);
  const AfpFontEntry *found = nullptr;
  for (int i = 0; i < count && found == nullptr; ++i)
    if (strncasecmp(list->entries[i].resource, name, 8) == 0) found = &list->entries[i];
  if (found == nullptr && std::strncmp(name, "C00000", 6) == 0) {
    const int k = name[6] >= '0' && name[6] <= '9' && name[7] >= '0' && name[7] <= '9'
                      ? (name[6] - '0') * 10 + (name[7] - '0')
                      : -1;
    if (k >= 0 && k < count) found = &list->entries[k];
  } else if (found == nullptr && mode != -1) {
    const int k = entry->local_id - 1;
    if (k >= 0 && k < count) found = &list->entries[k];
  }
  if (found == nullptr) return 0;
  entry->bold = found->bold;
  entry->height = found->height;
  entry->italic = found->italic;
  entry->underline = found->underline;
  std::memcpy(entry->face, found->face, sizeof entry->face);
  // Blanks go before the substitution, whose fixed-pitch rules compare whole names. The increment
  // comes last, because the substitution may change the pitch and the line above it the height.
  cut_trailing_blanks(entry->face);
  if (strncasecmp(entry->face, "GBAA Bounded Box", 16) == 0)
    entry->height = int(entry->height * 0.81);
  afp_map_face_name(entry);
  entry->increment = afp_default_increment(entry->height, entry->fixed_pitch != 0);
  return 1;
}

// ---- Names to faces ------------------------------------------------------------------

void afp_map_face_name(AfpFontEntry *entry) {
  bool fixed = entry->fixed_pitch != 0;
  afp_substitute_face(entry->face, sizeof entry->face, &fixed);
  entry->fixed_pitch = fixed;
}

// A row without a size has 0 points and so leaves height and increment at 0. The underline is not
// touched.
int afp_builtin_font_lookup(const char *name, AfpFontEntry *entry, AfpReaderState *st) {
  AfpBuiltinFont row{};
  if (!afp_builtin_font_find(name, &row)) return 0;
  set_face(entry, row.face);
  entry->fixed_pitch = row.fixed;
  entry->height = afp_points_to_pixels(row.points, dpi_of(st));
  entry->bold = row.bold;
  entry->italic = row.italic;
  afp_map_face_name(entry);
  entry->increment = afp_default_increment(entry->height, entry->fixed_pitch != 0);
  return 1;
}

int afp_font_map_lookup(AfpFontEntry *entry, const char *name, const char *map, int map_length,
                        int line, AfpReaderState *st) {
  AfpMapLine found{};
  if (map_length <= 0 || !afp_font_map_find(name, map, size_t(map_length), line, &found)) return 0;
  set_face(entry, found.face);
  // Cut down, not rounded: 10 points at 300 dpi give 41 here but 42 from the built-in tables.
  entry->height = int(dpi_of(st) * found.points / 72.0);
  // Map lines carry no pitch, so it is told from the start of the face. The face itself is used as
  // written, without substitution.
  entry->fixed_pitch = strncasecmp(found.face, "Courier", 7) == 0 || strncasecmp(found.face, "Ocr", 3) == 0;
  entry->increment = afp_default_increment(entry->height, entry->fixed_pitch != 0);
  entry->bold = found.bold;
  entry->italic = found.italic;
  return 1;
}
