// Photo CD 4Base and 16Base: the base image widened twice or four times,
// its luma corrected row by row by Huffman-coded residuals.
#include <cstring>

#include "codecs/tone/pcd.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int64_t k4BaseTableAt = 0xC2000;
constexpr int64_t k4BaseDataAt = 0xC2800;
constexpr int64_t k16BaseSectorAt = 3587;
constexpr int64_t kSector = 2048;
constexpr int kTableEntries = 46;
// One leading byte, which load_table skips, then four bytes for each entry.
constexpr int kTableBytes = 1 + 4 * kTableEntries;
constexpr int kMaxCodeLength = 12;
// The sum of 2^L for L = 1 to 12, which is 8190 slots.
constexpr int kLookupBytes = (2 << kMaxCodeLength) - 2;
constexpr int kWindow = 20000;
constexpr int kPairBytes = 3 * PCD_BASE_WIDTH;
constexpr int kW4 = 2 * PCD_BASE_WIDTH;
constexpr int kW16 = 4 * PCD_BASE_WIDTH;

// Codes of every length 1-12, one array per length at offset 2^L - 2.
struct ResidualTable {
  // Needed beside value because a residual of 0 is valid and must differ from an unused slot.
  uint8_t present[kLookupBytes];
  int8_t value[kLookupBytes];
};

// Entries whose length byte is outside 0-11 (1-11 after the first) end
// the table.
int load_table(StreamRecord *s, int64_t at, ResidualTable *t) {
  std::memset(t, 0, sizeof *t);
  uint8_t b[kTableBytes];
  if (stream_read_full_at(s, at, b, kTableBytes) != kTableBytes) return IMG_ERR_READ;
  for (int i = 0; i < kTableEntries; ++i) {
    const uint8_t *e = b + 1 + 4 * i;
    if (e[0] > kMaxCodeLength - 1 || (i > 0 && e[0] < 1)) break;
    const int length = e[0] + 1;
    // The code sits left-aligned in two bytes. With e[0] = 2 and bytes A0 00, length is 3, code is
    // 0xA000 >> 13 = 5 and slot is 6 + 5 = 11.
    const int code = (e[1] << 8 | e[2]) >> (16 - length);
    const int slot = (1 << length) - 2 + code;
    t->present[slot] = 1;
    t->value[slot] = int8_t(e[3]);
  }
  return 0;
}

// Bits of the residual data, most significant first, through a window.
struct BitReader {
  StreamRecord *stream;
  int64_t start;  // the data's first byte
  int64_t end;    // the end of the file
  uint64_t bit = 0;
  uint8_t window[kWindow];
  int64_t window_at = -1;
  int window_length = 0;

  void reset(StreamRecord *s, int64_t from, int64_t to) {
    stream = s;
    start = from;
    end = to;
    bit = 0;
    window_at = -1;
    window_length = 0;
  }
  // Gives 0 past the end or when a read fails, so callers get no error from here. The window
  // reloads from the requested byte whenever that lies outside it, which also serves a position
  // moved backwards. After a failed read its length is 0, so the next call tries again.
  int byte_at(int64_t at) {
    if (at >= end) return 0;
    if (window_at < 0 || at < window_at || at >= window_at + window_length) {
      window_at = at;
      int64_t want = end - at < kWindow ? end - at : kWindow;
      window_length = int(stream_read_full_at(stream, at, window, want));
      if (window_length <= 0) {
        window_length = 0;
        return 0;
      }
    }
    return window[at - window_at];
  }
  // Looks without advancing. Three bytes always cover 16 bits at any alignment: at bit 13 it loads
  // from byte 1, shifts right by 3 and masks off the 5 bits already used.
  uint32_t peek16() {
    const int64_t at = start + int64_t(bit >> 3);
    uint32_t v = uint32_t(byte_at(at)) << 16 | uint32_t(byte_at(at + 1)) << 8 | byte_at(at + 2);
    return (v >> (8 - (bit & 7))) & 0xFFFF;
  }
  bool has(uint64_t bits) const { return start + int64_t((bit + bits + 7) >> 3) <= end; }
  // Moves past the next 16 one bits and the 24 bits after them.
  bool sync() {
    // Steps one bit at a time, since the mark may start at any bit; has() ends the search at the
    // end of the file.
    while (has(16)) {
      if (peek16() == 0xFFFF) {
        // The 24 bits are skipped unread, so rows are matched to residuals purely by their order
        // in the data.
        bit += 16 + 24;
        return true;
      }
      ++bit;
    }
    return false;
  }
  // Tries short codes first. When none matches it returns 0 without advancing, so the remaining
  // calls for that row also give 0 and leave its samples as they are, until sync finds the next
  // mark.
  int next(const ResidualTable &t) {
    const uint32_t v = peek16();
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      const int slot = (1 << length) - 2 + int(v >> (16 - length));
      if (t.present[slot]) {
        bit += length;
        return t.value[slot];
      }
    }
    return 0;
  }
};

// Corrects one row in place, starting with its own sync. Sums are clamped: 250 + 10 gives 255.
int add_residuals(BitReader *r, const ResidualTable &t, uint8_t *luma, int n) {
  if (!r->sync()) return IMG_ERR_BAD_DATA;
  for (int i = 0; i < n; ++i) {
    int v = luma[i] + r->next(t);
    luma[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return 0;
}

// out may be the same array as a or b, as callers here do, because each index is read before it is
// written.
void average(const uint8_t *a, const uint8_t *b, uint8_t *out, int n) {
  for (int i = 0; i < n; ++i) out[i] = uint8_t((a[i] + b[i] + 1) >> 1);
}

// A row of the 4Base picture (1536 wide) built from the base image.
struct Row4 {
  uint8_t luma[kW4], c1[kW4], c2[kW4];
};

// Chroma of base row k widened by 4: the pair's chroma, for odd rows the
// average with the next pair's.
void chroma_row(const uint8_t *base, int k, uint8_t *c1, uint8_t *c2) {
  const int half = PCD_BASE_WIDTH / 2;
  const int pair = (k < PCD_BASE_HEIGHT - 1 ? k : PCD_BASE_HEIGHT - 1) / 2;
  // A pair is two luma rows of 768 bytes, then 384 bytes of c1 and 384 of c2; p points at its c1.
  const uint8_t *p = base + int64_t(pair) * kPairBytes + 2 * PCD_BASE_WIDTH;
  uint8_t a[half], b[half];
  std::memcpy(a, p, half);
  std::memcpy(b, p + half, half);
  if (k % 2 == 1 && k < PCD_BASE_HEIGHT - 1 && pair + 1 < PCD_BASE_HEIGHT / 2) {
    average(a, p + kPairBytes, a, half);
    average(b, p + kPairBytes + half, b, half);
  }
  pcd_upsample_row(a, c1, half, 4);
  pcd_upsample_row(b, c2, half, 4);
}

void base_row(const uint8_t *base, int k, Row4 *out) {
  // build_row4 asks for base row 512 when r is 1023; the last row is repeated there.
  if (k > PCD_BASE_HEIGHT - 1) k = PCD_BASE_HEIGHT - 1;
  const uint8_t *luma = base + int64_t(k / 2) * kPairBytes + (k % 2) * PCD_BASE_WIDTH;
  pcd_upsample_row(luma, out->luma, PCD_BASE_WIDTH, 2);
  chroma_row(base, k, out->c1, out->c2);
}

// 4Base row r: even rows widen base row r / 2, odd rows average it with
// the next one.
void build_row4(const uint8_t *base, int r, Row4 *out, Row4 *scratch) {
  // For r = 5 this averages base rows 2 and 3. scratch is overwritten on odd rows and carries
  // nothing between calls.
  base_row(base, r / 2, out);
  if (r % 2 == 0) return;
  base_row(base, r / 2 + 1, scratch);
  average(out->luma, scratch->luma, out->luma, kW4);
  average(out->c1, scratch->c1, out->c1, kW4);
  average(out->c2, scratch->c2, out->c2, kW4);
}

// All the buffers for one page, over 700,000 bytes, so it is allocated rather than put on the
// stack. No constructor runs on that memory: the initial values in BitReader do not apply, and
// reset must come before any read.
struct Work {
  uint8_t base[PCD_BASE_BYTES];
  Row4 rows[3], scratch;
  uint8_t luma[5][kW16], c1[5][kW16], c2[5][kW16];
  uint8_t out[3 * kW16];
  ResidualTable table4, table16;
  BitReader read4, read16;
};

int deliver(const uint8_t *luma, const uint8_t *c1, const uint8_t *c2, int w, uint8_t *out,
            int y, LineSink line, void *user) {
  pcd_ycc_row(luma, c1, c2, out, w);
  return line(out, user, y, dib_bytes_per_line(w, 24));
}

// Rows must go from top to bottom, because read4 hands out residuals in file order.
int decode_4base(Work *k, LineSink line, void *user) {
  for (int r = 0; r < 2 * PCD_BASE_HEIGHT; ++r) {
    build_row4(k->base, r, &k->rows[0], &k->scratch);
    int rc = add_residuals(&k->read4, k->table4, k->rows[0].luma, kW4);
    if (rc >= 0) rc = deliver(k->rows[0].luma, k->rows[0].c1, k->rows[0].c2, kW4, k->out, r, line, user);
    if (rc < 0) return rc;
  }
  return 0;
}

// Four 16Base rows from 4Base rows 2s, 2s + 1 and (ahead) 2s + 2.
int decode_16base_step(Work *k, int s, LineSink line, void *user) {
  const int last = 2 * PCD_BASE_HEIGHT - 1;
  for (int i = 0; i < 3; ++i) {
    // In the last step, s = 511, row 1024 does not exist and row 1023 is built in its place.
    int r = 2 * s + i > last ? last : 2 * s + i;
    build_row4(k->base, r, &k->rows[i], &k->scratch);
  }
  int rc = add_residuals(&k->read4, k->table4, k->rows[0].luma, kW4);
  if (rc >= 0) rc = add_residuals(&k->read4, k->table4, k->rows[1].luma, kW4);
  if (rc < 0) return rc;
  if (2 * s + 2 <= last) {
    // The next step decodes these residuals again.
    const uint64_t saved = k->read4.bit;
    rc = add_residuals(&k->read4, k->table4, k->rows[2].luma, kW4);
    // Restoring the bit position is enough, as byte_at reloads the window if the position now lies
    // before it.
    k->read4.bit = saved;
    if (rc < 0) return rc;
  } else {
    // Copies the corrected row; the one built above for this place has no residuals added.
    k->rows[2] = k->rows[1];
  }
  for (int i = 0; i < 3; ++i) {
    // The widened rows take places 0, 2 and 4, leaving 1 and 3 for the averages. Place 4 only
    // feeds the average in 3; the next step delivers that row as its first.
    pcd_upsample_row(k->rows[i].luma, k->luma[2 * i], kW4, 2);
    pcd_upsample_row(k->rows[i].c1, k->c1[2 * i], kW4, 2);
    pcd_upsample_row(k->rows[i].c2, k->c2[2 * i], kW4, 2);
  }
  for (int i = 1; i < 4; i += 2) {
    average(k->luma[i - 1], k->luma[i + 1], k->luma[i], kW16);
    average(k->c1[i - 1], k->c1[i + 1], k->c1[i], kW16);
    average(k->c2[i - 1], k->c2[i + 1], k->c2[i], kW16);
  }
  // The 16Base residuals come after the averaging, so the in-between rows are made from luma with
  // only the 4Base correction.
  for (int i = 0; i < 4 && rc >= 0; ++i) {
    rc = add_residuals(&k->read16, k->table16, k->luma[i], kW16);
    if (rc >= 0) rc = deliver(k->luma[i], k->c1[i], k->c2[i], kW16, k->out, 4 * s + i, line, user);
  }
  return rc;
}

// Where the 16Base table and data start.
bool locate_16base(StreamRecord *s, int64_t base, int64_t *table, int64_t *data) {
  uint8_t b[2];
  // The two bytes form a sector number, high byte first. A value of 400 puts the data at base +
  // 414 x 2048 and the table two sectors before it.
  if (stream_read_full_at(s, base + k16BaseSectorAt, b, 2) != 2) return false;
  *data = base + (int64_t(b[0] << 8 | b[1]) + 14) * kSector;
  *table = *data - 2 * kSector;
  return true;
}

}  // namespace

int pcd_check_residuals(StreamRecord *s, int64_t base, int page) {
  const int64_t end = stream_extent(s);
  // The table must fit whole, but only the first byte of the data is required. Data that stops
  // early is noticed during decoding, when sync finds no further mark.
  if (end < base + k4BaseTableAt + kTableBytes || end <= base + k4BaseDataAt) return IMG_ERR_READ;
  if (page < 4) return 0;
  int64_t table, data;
  if (!locate_16base(s, base, &table, &data) || end < table + kTableBytes || end <= data)
    return IMG_ERR_READ;
  return 0;
}

int pcd_decode_large(StreamRecord *s, int64_t base, int page, LineSink line, void *user) {
  Work *k = static_cast<Work *>(mem_alloc(sizeof(Work)));
  if (!k) return IMG_ERR_NO_MEMORY;
  const int64_t end = stream_extent(s);
  int rc = load_table(s, base + k4BaseTableAt, &k->table4);
  // Both readers are set up before the first row; 16Base needs read4 as well, since its rows start
  // from corrected 4Base rows.
  k->read4.reset(s, base + k4BaseDataAt, end);
  int64_t table16 = 0, data16 = 0;
  if (rc >= 0 && page == 4) {
    rc = locate_16base(s, base, &table16, &data16) ? load_table(s, table16, &k->table16)
                                                   : IMG_ERR_READ;
    k->read16.reset(s, data16, end);
  }
  if (rc >= 0 && stream_read_full_at(s, base + PCD_BASE_AT, k->base, PCD_BASE_BYTES) != PCD_BASE_BYTES)
    rc = IMG_ERR_READ;
  if (rc >= 0 && page == 3) rc = decode_4base(k, line, user);
  // 512 steps of four rows give the 2048 rows of 16Base.
  for (int step = 0; rc >= 0 && page == 4 && step < PCD_BASE_HEIGHT; ++step)
    rc = decode_16base_step(k, step, line, user);
  mem_free(k);
  return rc < 0 ? rc : 0;
}
