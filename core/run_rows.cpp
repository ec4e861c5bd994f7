// Run rows: conversions between packed 1-bit rows and RunRow records, and
// the run area of a run-length slot.
#include "core/run_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"

namespace {

// Eight bytes of a row as one word, the first byte most significant; `n`
// (1..8) bytes, the rest zero.
inline uint64_t load_msb_first(const uint8_t *p, int64_t n) {
  uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
  }
  for (int64_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (56 - 8 * i);
  return w;
}

// The set bits of every byte value, most significant first, as bit
// numbers 0..7 (0 the top bit), and how many there are; the entries after
// the count are 0.
struct ByteBits {
  int32_t at[8];
  int32_t count;
};
struct ByteBitsTable {
  ByteBits e[256];
  ByteBitsTable() : e() {
    for (int v = 0; v < 256; ++v) {
      int n = 0;
      for (int b = 0; b < 8; ++b)
        if (v & (0x80 >> b)) e[v].at[n++] = b;
      e[v].count = n;
    }
  }
};
const ByteBitsTable &byte_bits() {
  static const ByteBitsTable table;
  return table;
}

// Appends the columns of the set bits of `changes` (the top bit: column
// column0) to out[words..]. With room for 72 more words every byte of the
// word writes its eight entries at once, whatever its count (the words
// after the last change are overwritten later or ignored): no test per
// change. Else one change at a time.
inline int64_t put_changes(const ByteBitsTable &table, uint64_t changes, int64_t column0,
                           int32_t *out, int64_t words, int64_t room) {
  if (words + 72 <= room) {
    typedef int32_t Words4 __attribute__((vector_size(16)));
    for (int k = 0; k < 8; ++k) {
      const ByteBits &e = table.e[(changes >> (56 - 8 * k)) & 0xFF];
      const int32_t base = static_cast<int32_t>(column0 + 8 * k);
      Words4 a, b;
      std::memcpy(&a, e.at, 16);
      std::memcpy(&b, e.at + 4, 16);
      a += base;
      b += base;
      std::memcpy(out + words, &a, 16);
      std::memcpy(out + words + 4, &b, 16);
      words += e.count;
    }
    return words;
  }
  while (changes) {
    const int bit = __builtin_clzll(changes);
    out[words++] = static_cast<int32_t>(column0 + bit);
    changes &= ~(uint64_t(1) << (63 - bit));
  }
  return words;
}

// bits_to_runs of the row with every bit inverted first when flip is all
// ones; `room` words at `out` (run_row_max_words(width) at least).
int32_t packed_to_runs(const uint8_t *row, int32_t *out, int32_t width, uint64_t flip,
                       int64_t room) {
  const int64_t nbytes = (int64_t(width) + 7) / 8;
  int64_t words = 1;
  // Colour changes 64 columns at a time: a bit of w ^ (w >> 1, carrying
  // the last column of the word before; white before column 0) is set
  // where a column differs from the one to its left. A word all of the
  // colour before it has no change and is passed over whole. The last,
  // partial word drops the changes in the padding after the width.
  const ByteBitsTable &table = byte_bits();
  uint64_t same = ~uint64_t(0);  // the colour before the word, in every bit
  const int64_t whole = int64_t(width) / 64 * 8;
  for (int64_t i = 0; i < whole; i += 8) {
    uint64_t raw;
    std::memcpy(&raw, row + i, 8);
    raw ^= flip;
    if (raw == same) continue;  // one colour in any byte order
    const uint64_t w = load_msb_first(row + i, 8) ^ flip;
    words = put_changes(table, w ^ (w >> 1 | same << 63), i * 8, out, words, room);
    same = uint64_t(0) - (w & 1);
  }
  if (whole < nbytes) {
    const uint64_t w = load_msb_first(row + whole, nbytes - whole) ^ flip;
    const uint64_t keep = ~(~uint64_t(0) >> (width & 63));
    words = put_changes(table, (w ^ (w >> 1 | same << 63)) & keep, whole * 8, out, words, room);
  }
  out[words++] = width;
  return run_row_close(out, words, width);
}

// Bytes of a white row of that width (20, or 24 when 20 is the packed length).
int32_t white_record_bytes(int32_t width) {
  return dib_bytes_per_line(width, 1) == 20 ? 24 : 20;
}

int32_t write_white_record(int32_t *out, int32_t width) {
  int32_t bytes = white_record_bytes(width);
  out[0] = bytes;
  for (int i = 1; i < bytes / 4; ++i) out[i] = width;
  return bytes;
}

// Calls paint(start, end) for each black run of `positions`, with the limits
// of runs_clear_row: stops at a start at or beyond the width or a position
// below the one before it, reads at most width + 1 positions, clamps ends.
template <typename Paint>
void for_each_black_run(const int32_t *positions, int32_t width, Paint paint) {
  if (!positions || width <= 0) return;
  const int64_t limit = int64_t(width) + 1;
  int32_t previous = 0;
  for (int64_t i = 0; i < limit; i += 2) {
    int32_t start = positions[i];
    if (start >= width || start < previous || i + 1 >= limit) return;
    int32_t end = positions[i + 1];
    if (end < start) return;
    if (end > width) end = width;
    paint(start, end);
    previous = end;
  }
}

template <int Direction>
void paint_column(const int32_t *positions, int32_t width, uint8_t *raster, int32_t column,
                  intptr_t stride) {
  if (!raster || column < 0) return;
  uint8_t *byte = raster + (column >> 3);
  const uint8_t keep = static_cast<uint8_t>(~(0x80u >> (column & 7)));
  for_each_black_run(positions, width, [&](int32_t start, int32_t end) {
    for (int64_t p = start; p < end; ++p) byte[Direction * p * stride] &= keep;
  });
}

uint8_t *run_area(ImageSlot *slot) {
  return reinterpret_cast<uint8_t *>(slot->dib) + RUN_AREA_OFFSET;
}

// Bytes the run area can really hold: the block's size when it is known.
int64_t run_area_capacity(const ImageSlot *slot) {
  size_t block = mem_size(slot->dib);
  if (block == 0) return slot->dib_size;
  return int64_t(block) - RUN_AREA_OFFSET;
}

// place * height / rows in 64 bits, saturating instead of overflowing.
int64_t project_total(int64_t place, int64_t height, int64_t rows) {
  if (rows <= 0 || place <= 0) return 0;
  int64_t whole = place / rows, part = place % rows;
  if (whole > INT64_MAX / 4 / height) return INT64_MAX / 4;
  return whole * height + part * height / rows;
}

// Makes room for `need` bytes at `place` of the run area while run row r is
// stored. The growth projects the total from the rows stored so far.
// `known`, when given, holds the run area's capacity as last looked up (-1:
// not yet): the block's size is then looked up only when the area grows.
int ensure_run_room(ImageSlot *slot, int64_t place, int32_t r, int64_t need,
                    int64_t *known = nullptr) {
  const int64_t margin = 10 * int64_t(slot->width);
  if (place + need > INT32_MAX) return IMG_ERR_NO_MEMORY;  // offsets are 32-bit
  const int64_t capacity = known && *known >= 0 ? *known : run_area_capacity(slot);
  if (known) *known = capacity;
  if (slot->dib_size >= margin + place && place + need <= capacity) return 0;
  int64_t size = slot->dib_size;
  int64_t estimate = project_total(place, slot->height, r);
  if (estimate <= size) {
    size += 64000;
  } else if (estimate - size < margin) {
    size += 12 * int64_t(slot->width);
  } else {
    size = estimate + 3000;
  }
  size = std::max(size, place + std::max(need, margin));
  size_t bytes;
  if (!mem_size_product(uint64_t(size), 1, 1000, &bytes)) return IMG_ERR_NO_MEMORY;
  void *grown = mem_realloc(slot->dib, bytes);
  if (!grown) return IMG_ERR_NO_MEMORY;
  slot->dib = static_cast<BitmapHeaderBlock *>(grown);
  slot->dib_size = size;
  if (known) *known = run_area_capacity(slot);
  return 0;
}

bool row_stored(const int32_t *offsets, int32_t r) { return offsets[r + 1] != 0; }

// Rows from the first one not yet stored up to r - 1 become white rows, so
// that a row delivered past a gap lands at its own place.
int fill_gap(ImageSlot *slot, int32_t r) {
  int32_t first = r - 1;
  while (first > 0 && slot->run_offsets[first] == 0) --first;
  const int32_t record = white_record_bytes(slot->width);
  const int64_t place = slot->run_offsets[first];
  int rc = ensure_run_room(slot, place, first, int64_t(r - first) * record);
  if (rc < 0) return rc;
  int32_t *offsets = slot->run_offsets;
  for (int32_t k = first; k < r; ++k) {
    int32_t words[6];
    write_white_record(words, slot->width);
    std::memcpy(run_area(slot) + offsets[k], words, size_t(record));
    offsets[k + 1] = offsets[k] + record;
  }
  return 0;
}

// Replaces stored run row r, which has later rows behind it: a longer record
// moves the later rows up and raises their offsets.
int splice_run_row(ImageSlot *slot, int32_t r, const int32_t *record, int32_t length) {
  int32_t *offsets = slot->run_offsets;
  const int64_t old_length = int64_t(offsets[r + 1]) - offsets[r];
  const int64_t grow = length - old_length;
  if (grow > 0) {
    int32_t last = r + 1;
    while (last + 1 < slot->height && row_stored(offsets, last + 1)) ++last;
    const int64_t tail_start = offsets[r + 1], tail_end = offsets[last + 1];
    int rc = ensure_run_room(slot, tail_end, last + 1, grow);
    if (rc < 0) return rc;
    uint8_t *area = run_area(slot);
    std::memmove(area + tail_start + grow, area + tail_start, size_t(tail_end - tail_start));
    for (int32_t k = r + 1; k <= last + 1; ++k) offsets[k] += static_cast<int32_t>(grow);
  }
  std::memcpy(run_area(slot) + offsets[r], record, size_t(length));
  return 0;
}

// Copies run row r of a run-length slot into `words` (room for
// run_row_max_words(width) + 1 words) when its extent lies inside the run
// area and its positions ascend to the width; false otherwise.
bool fetch_valid_run_row(const ImageSlot *slot, int32_t r, int64_t capacity,
                         std::vector<int32_t> &words) {
  const int64_t start = slot->run_offsets[r], end = slot->run_offsets[r + 1];
  if (start < 0 || end > capacity || end - start < 8) return false;
  const int64_t count = std::min<int64_t>((end - start) / 4, int64_t(words.size()));
  std::memcpy(words.data(), reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET +
                                start, size_t(count) * 4);
  int32_t previous = 0;
  for (int64_t i = 1; i < count; ++i) {
    if (words[i] < previous) return false;
    if (words[i] >= slot->width) return words[i] == slot->width;
    previous = words[i];
  }
  return false;
}

}  // namespace

int32_t bits_to_runs(const uint8_t *row, int32_t *out, int32_t width) {
  if (!row || !out || width <= 0) return 0;
  return packed_to_runs(row, out, width, 0, run_row_max_words(width));
}

void runs_to_bits(int32_t width, const int32_t *positions, uint8_t *row) {
  if (!row || width <= 0) return;
  std::memset(row, 0xFF, size_t(dib_bytes_per_line(width, 1)));
  runs_clear_row(positions, row, width);
}

void runs_clear_row(const int32_t *positions, uint8_t *row, int32_t width) {
  if (!row) return;
  for_each_black_run(positions, width,
                     [row](int32_t start, int32_t end) { bits_clear_span(start, end - start, row); });
}

void bits_clear_span(int32_t first, int32_t count, uint8_t *row) {
  if (!row || first < 0 || count <= 0) return;
  int64_t begin = first, end = int64_t(first) + count;
  int64_t lead = begin >> 3, tail = end >> 3;
  if (lead == tail) {
    row[lead] &= static_cast<uint8_t>(~((0xFFu >> (begin & 7)) & ~(0xFFu >> (end & 7))));
    return;
  }
  row[lead] &= static_cast<uint8_t>(~(0xFFu >> (begin & 7)));
  std::memset(row + lead + 1, 0, size_t(tail - lead - 1));
  if (end & 7) row[tail] &= static_cast<uint8_t>(0xFFu >> (end & 7));
}

void runs_to_column_down(const int32_t *positions, int32_t width, uint8_t *raster,
                         int32_t column, intptr_t stride) {
  paint_column<1>(positions, width, raster, column, stride);
}

void runs_to_column_up(const int32_t *positions, int32_t width, uint8_t *raster,
                       int32_t column, intptr_t stride) {
  paint_column<-1>(positions, width, raster, column, stride);
}

void runs_to_column_down_alt(const int32_t *positions, int32_t width, uint8_t *raster,
                             int32_t column, intptr_t stride) {
  paint_column<1>(positions, width, raster, column, stride);
}

void runs_to_column_up_alt(const int32_t *positions, int32_t width, uint8_t *raster,
                           int32_t column, intptr_t stride) {
  paint_column<-1>(positions, width, raster, column, stride);
}

int32_t slot_row_bits_to_runs(const ImageSlot *slot, int32_t *out, int32_t r) {
  if (!slot || !slot->dib || slot->is_runs || slot->dib->bits != 1 || !out) return IMG_ERR_BAD_DATA;
  if (r < 0 || r >= slot->height || slot->width <= 0) return IMG_ERR_BAD_DATA;
  const int64_t bpl = dib_bytes_per_line(slot->width, 1);
  const uint8_t *pixels = reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET;
  size_t block = mem_size(slot->dib);
  if (block != 0 && uint64_t(RUN_AREA_OFFSET) + uint64_t(bpl) * (uint64_t(r) + 1) > block)
    return IMG_ERR_BAD_DATA;
  return bits_to_runs(pixels + bpl * r, out, slot->width);
}

int32_t runs_normalise(const int32_t *positions, int64_t count, int32_t *out, int32_t width) {
  if (!out || width <= 0) return 0;
  int64_t words = 1;
  // The black runs as runs_clear_row paints them; positions past `count`
  // read as the width. A run that starts where the one before it ended
  // joins it, an empty one is dropped: the record holds colour changes only.
  const int64_t limit = int64_t(width) + 1;
  int32_t previous = 0;
  int64_t i = 0;
  // A decoder's list is mostly normal already: strictly ascending runs
  // that neither touch nor pass the width go over as they are, two
  // positions at a time; the loop after it takes what is left.
  const int64_t plain = positions ? std::min<int64_t>(count, limit) - 1 : 0;
  if (plain > 0 && positions[0] >= 0) {
    for (; i < plain; i += 2) {
      const int32_t start = positions[i], end = positions[i + 1];
      if (!(start < end && end < width && (start > previous || i == 0))) break;
      out[words] = start;
      out[words + 1] = end;
      words += 2;
      previous = end;
    }
  }
  for (; positions && i + 1 < limit; i += 2) {
    int32_t start = i < count ? positions[i] : width;
    if (start >= width || start < previous) break;
    int32_t end = i + 1 < count ? positions[i + 1] : width;
    if (end < start) break;
    if (end > width) end = width;
    if (end > start) {
      if (words > 1 && out[words - 1] == start) {
        out[words - 1] = end;
      } else {
        out[words++] = start;
        out[words++] = end;
      }
    }
    previous = end;
  }
  // The list ends with the width (the end of a last black run that reaches
  // it, else its own word), then the width three more times.
  if (words == 1 || out[words - 1] != width) out[words++] = width;
  return run_row_close(out, words, width);
}

namespace {

// Stores run row r of a run-length slot from what `make` writes (a RunRow of
// at most run_row_max_words(width) words, its length in bytes returned).
template <class Make>
int store_run_row(ImageSlot *slot, int32_t r, int32_t width, Make make) {
  if (!slot || !slot->dib || !slot->is_runs || !slot->run_offsets) return IMG_ERR_BAD_DATA;
  if (r < 0 || r >= slot->height || width <= 0) return IMG_ERR_BAD_DATA;
  int32_t *offsets = slot->run_offsets;
  const bool stored = row_stored(offsets, r);
  if (stored && r + 1 < slot->height && row_stored(offsets, r + 1)) {
    std::vector<int32_t> record(size_t(run_row_max_words(width)));
    int32_t length = make(record.data());
    return splice_run_row(slot, r, record.data(), length);
  }
  if (!stored && r > 0 && offsets[r] == 0) {
    int rc = fill_gap(slot, r);
    if (rc < 0) return rc;
  }
  const int64_t place = slot->run_offsets[r];
  int rc = ensure_run_room(slot, place, r, run_row_max_words(width) * 4);
  if (rc < 0) return rc;
  auto *out = reinterpret_cast<int32_t *>(run_area(slot) + place);
  int32_t length = make(out);
  slot->run_offsets[r + 1] = static_cast<int32_t>(place + length);
  return 0;
}

}  // namespace

int slot_store_row_runs(const uint8_t *row, ImageSlot *slot, int32_t r, int32_t width) {
  if (!row) return IMG_ERR_BAD_DATA;
  return store_run_row(slot, r, width, [&](int32_t *out) { return bits_to_runs(row, out, width); });
}

int slot_store_run_record(const int32_t *positions, int64_t count, ImageSlot *slot, int32_t r) {
  if (!positions || !slot) return IMG_ERR_BAD_DATA;
  const int32_t width = slot->width;
  return store_run_row(slot, r, width, [&](int32_t *out) {
    return runs_normalise(positions, count, out, width);
  });
}

int slot_reserve_run_rows(ImageSlot *slot, int32_t r, int64_t bytes) {
  if (!slot || !slot->dib || !slot->is_runs || !slot->run_offsets) return IMG_ERR_BAD_DATA;
  if (r < 0 || r >= slot->height || slot->width <= 0) return IMG_ERR_BAD_DATA;
  if (r > 0 && slot->run_offsets[r] == 0) return 0;  // rows missing before r
  const int64_t place = slot->run_offsets[r];
  const int64_t rows = slot->height - r, per_row = run_row_max_words(slot->width) * 4;
  const int64_t worst = rows > INT32_MAX / per_row ? INT32_MAX : rows * per_row;
  bytes = std::min(std::max<int64_t>(bytes, 0), worst) + 10 * int64_t(slot->width);
  if (place + bytes > INT32_MAX) bytes = INT32_MAX - place;
  if (slot->dib_size >= place + bytes && run_area_capacity(slot) >= place + bytes) return 0;
  // Geometric growth for a decoder that reserves strip by strip.
  bytes = std::max(bytes, std::min(slot->dib_size / 2 * 3, place + worst) - place);
  if (place + bytes > INT32_MAX) bytes = INT32_MAX - place;
  // A new block with the header, palette and stored rows: a reallocation
  // would copy the whole old block, most of it never written.
  size_t block;
  if (!mem_size_product(uint64_t(place + bytes), 1, RUN_AREA_OFFSET + 1000, &block))
    return IMG_ERR_NO_MEMORY;
  void *fresh = mem_alloc_image(block);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  std::memcpy(fresh, slot->dib, size_t(RUN_AREA_OFFSET + place));
  mem_free_image(slot->dib);
  slot->dib = static_cast<BitmapHeaderBlock *>(fresh);
  slot->dib_size = place + bytes;
  return 0;
}

int slot_append_bits_rows(ImageSlot *slot, int32_t r, const uint8_t *rows, int32_t count,
                          size_t stride, bool invert) {
  if (!rows || !slot || !slot->dib || !slot->is_runs || !slot->run_offsets) return IMG_ERR_BAD_DATA;
  if (r < 0 || count < 0 || int64_t(r) + count > slot->height || slot->width <= 0)
    return IMG_ERR_BAD_DATA;
  const int32_t width = slot->width;
  const uint64_t flip = invert ? ~uint64_t(0) : 0;
  const int64_t room = run_row_max_words(width);
  const int64_t need = room * 4;
  // The block's size is looked up again only after the area grew.
  int64_t capacity = -1;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t *row = rows + size_t(k) * stride;
    const int32_t i = r + k;
    const int32_t *offsets = slot->run_offsets;
    if (row_stored(offsets, i) || (i > 0 && offsets[i] == 0)) {
      // Not the next row: stored through the general path.
      int rc = store_run_row(slot, i, width, [&](int32_t *out) {
        return packed_to_runs(row, out, width, flip, room);
      });
      if (rc < 0) return rc;
      capacity = -1;
      continue;
    }
    const int64_t place = offsets[i];
    if (int rc = ensure_run_room(slot, place, i, need, &capacity); rc < 0) return rc;
    auto *out = reinterpret_cast<int32_t *>(run_area(slot) + place);
    slot->run_offsets[i + 1] = static_cast<int32_t>(place + packed_to_runs(row, out, width, flip, room));
  }
  return 0;
}

int runs_area_make_room(ImageSlot *slot, int64_t place, int32_t r, int64_t need, int64_t *capacity) {
  return ensure_run_room(slot, place, r, need, capacity);
}

const int32_t *slot_run_positions(const ImageSlot *slot, int32_t r, std::vector<int32_t> &words) {
  const size_t need = size_t(run_row_max_words(slot->width)) + 4;
  if (words.size() < need) words.resize(need);
  if (r >= 0 && r < slot->height && slot->run_offsets &&
      fetch_valid_run_row(slot, r, run_area_capacity(slot), words)) {
    // Close the list after the width, whatever followed it in the record.
    for (size_t i = 1; i < words.size(); ++i)
      if (words[i] >= slot->width) {
        for (size_t k = i; k < std::min(words.size(), i + 3); ++k) words[k] = slot->width;
        break;
      }
    return words.data() + 1;
  }
  for (size_t i = 1; i < 4; ++i) words[i] = slot->width;
  return words.data() + 1;
}

int32_t runs_slot_to_packed_rows(const ImageSlot *slot, uint8_t *pixels) {
  const int32_t bpl = dib_bytes_per_line(slot->width, 1);
  const int64_t capacity = run_area_capacity(slot);
  std::vector<int32_t> words(size_t(run_row_max_words(slot->width)) + 1);
  int32_t white_rows = 0;
  for (int32_t r = 0; r < slot->height; ++r) {
    uint8_t *out = pixels + int64_t(slot->height - 1 - r) * bpl;
    if (fetch_valid_run_row(slot, r, capacity, words)) {
      runs_to_bits(slot->width, words.data() + 1, out);
    } else {
      std::memset(out, 0xFF, size_t(bpl));
      ++white_rows;
    }
  }
  return white_rows;
}
