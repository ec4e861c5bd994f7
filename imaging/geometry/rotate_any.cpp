// Rotation by any angle: nearest neighbour over a source position that walks
// each output row in 16.16 fixed point.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/geometry/bit_kernels.h"
#include "imaging/geometry/rotate.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline void copy_pixel(const uint8_t *src_row, int64_t sx, uint8_t *dst_row, int64_t dx,
                       int bits) {
  switch (bits) {
    case 1:
      // Only black is carried; the background is white.
      if (!((src_row[sx >> 3] >> (7 - (sx & 7))) & 1))
        dst_row[dx >> 3] &= uint8_t(~(0x80u >> (dx & 7)));
      return;
    case 4: {
      const unsigned v = (sx & 1) ? src_row[sx >> 1] & 15u : src_row[sx >> 1] >> 4;
      uint8_t &out = dst_row[dx >> 1];
      out = (dx & 1) ? uint8_t((out & 0xF0) | v) : uint8_t((out & 0x0F) | (v << 4));
      return;
    }
    case 8: dst_row[dx] = src_row[sx]; return;
    case 16: std::memcpy(dst_row + 2 * dx, src_row + 2 * sx, 2); return;
    case 24: std::memcpy(dst_row + 3 * dx, src_row + 3 * sx, 3); return;
    default: std::memcpy(dst_row + 4 * dx, src_row + 4 * sx, 4); return;
  }
}

}  // namespace

void rotate_growth(int32_t w, int32_t h, int32_t angle, int32_t *dw, int32_t *dh) {
  double a = std::abs(double(angle)) / 100.0;
  if (a >= 270)
    a = 360 - a;
  else if (a >= 180)
    a -= 180;
  else if (a >= 90)
    a = 180 - a;
  while (a > 90) a -= 90;
  const double r = a * kPi / 180.0, c = std::cos(r), s = std::sin(r);
  const double hw = std::trunc(w * 0.5 + 0.5), hh = std::trunc(h * 0.5 + 0.5);
  *dw = int32_t(std::trunc(2 * (hw * c + hw + hh * s - w) + 0.5));
  *dh = int32_t(std::abs(std::trunc(2 * (hw * s + hh + hh * c - h) + 0.5)));
}

namespace {

// Columns, counting the current one, over which v >> 16 stays the same while
// v moves by `step` per column: exact integer counts, found through a
// reciprocal and corrected, as the walk takes tens of thousands of segments.
// A count that is never reached, with room to add columns to it.
constexpr int64_t kNever = INT64_MAX / 4;

struct Stepper {
  int64_t step;
  double inverse;
  explicit Stepper(int64_t s) : step(s), inverse(s != 0 ? 1.0 / double(s < 0 ? -s : s) : 0) {}
  int64_t run(int64_t v) const {
    if (step == 0) return kNever;
    const int64_t low = int64_t(uint64_t(v) & 0xFFFF);  // 0 .. 65535
    if (step > 0) {
      // Smallest n with low + n * step >= 65536.
      const int64_t left = 65536 - low;
      int64_t n = int64_t(double(left - 1) * inverse) + 1;
      if (n * step < left) ++n;
      while (n > 1 && (n - 1) * step >= left) --n;
      return n;
    }
    // Smallest n with low - n * |step| < 0, that is n = low / |step| + 1.
    const int64_t s = -step;
    int64_t q = int64_t(double(low) * inverse);
    if ((q + 1) * s <= low) ++q;
    while (q > 0 && q * s > low) --q;
    return q + 1;
  }
};

// Copies `count` pixels from column sx of a source row to column dx of an
// output row of 4 or more bits.
inline void copy_span(const uint8_t *src_row, int64_t sx, uint8_t *dst_row, int64_t dx,
                      int64_t count, int bits) {
  switch (bits) {
    case 4:
      for (int64_t k = 0; k < count; ++k) copy_pixel(src_row, sx + k, dst_row, dx + k, 4);
      return;
    default: {
      const int64_t step = bits / 8;
      std::memcpy(dst_row + dx * step, src_row + sx * step, size_t(count * step));
    }
  }
}

// Gathers the black pixels of a 1-bit output row in 64-bit words of a
// scratch row (top bit = leftmost pixel), then clears them from the output
// row in one pass; no branch depends on where a span falls in a word.
class BlackRow {
 public:
  // `words` holds (bytes + 7) / 8 + 1 words.
  BlackRow(uint8_t *row, int64_t bytes, uint64_t *words) : row_(row), bytes_(bytes), words_(words) {
    std::memset(words_, 0, size_t((bytes + 7) / 8 + 1) * 8);
  }
  ~BlackRow() {
    const int64_t whole = bytes_ / 8;
    for (int64_t k = 0; k < whole; ++k)
      if (words_[k]) store_be64(row_ + 8 * k, load_be64(row_ + 8 * k) & ~words_[k]);
    for (int64_t b = whole * 8; b < bytes_; ++b)
      row_[b] = uint8_t(row_[b] & ~uint8_t(words_[whole] >> (56 - 8 * (b - whole * 8))));
  }
  // Carries the black pixels of [sx, sx + count) of `src` (bytes below
  // src_bytes readable) to [dx, dx + count) of the row.
  void add(const uint8_t *src, int64_t sx, int64_t src_bytes, int64_t dx, int64_t count) {
    const int64_t byte = sx >> 3;
    if (count <= 56 && byte + 8 <= src_bytes) {
      // The common span: one word from the source, into two of the row.
      const uint64_t black =
          ~(load_be64(src + byte) << (sx & 7)) & (~uint64_t(0) << (64 - count));
      const int off = int(dx & 63);
      words_[dx >> 6] |= black >> off;
      words_[(dx >> 6) + 1] |= (black << 1) << (63 - off);
      return;
    }
    while (count > 0) {
      const int64_t n = count < 56 ? count : 56;
      const int64_t byte = sx >> 3;
      uint64_t v;
      if (byte + 8 <= src_bytes) {
        v = load_be64(src + byte);
      } else {
        v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 8) | (byte + k < src_bytes ? src[byte + k] : 0xFF);
      }
      const uint64_t black = ~(v << (sx & 7)) & (~uint64_t(0) << (64 - n));
      const int64_t word = dx >> 6;
      const int off = int(dx & 63);
      words_[word] |= black >> off;
      words_[word + 1] |= (black << 1) << (63 - off);  // the part past the word, none at off 0
      sx += n, dx += n, count -= n;
    }
  }

 private:
  uint8_t *row_;
  int64_t bytes_;
  uint64_t *words_;
};

// ceil(x / step) for x > 0, step > 0 and inverse = 1 / step.
inline int64_t ceil_div(int64_t x, int64_t step, double inverse) {
  int64_t q = int64_t(double(x) * inverse);
  if (q * step < x)
    ++q;
  else if ((q - 1) * step >= x)
    --q;
  return q;
}

// First t >= 0 with v + t * step >= target, for step > 0.
inline int64_t first_reach(int64_t v, int64_t step, double inverse, int64_t target) {
  return v >= target ? 0 : ceil_div(target - v, step, inverse);
}

// One output row of a near-level turn (output column dx = t). The stretch
// of columns whose source lies inside the image is found first, so the
// spans in it need no clipping; each span copies one source row from column
// t + off through emit(source row index, source column, output column,
// count).
// The columns where the source row changes are counted on by addition, as
// a quotient and a shortfall below the next multiple of |step_r|.
template <typename Emit>
void span_row(int32_t w, int32_t h, int64_t R, int64_t C, int64_t step_r, int64_t step_c,
              double inv_c, int64_t limit, const Stepper &rows, const Stepper &slips, Emit emit) {
  const int64_t w16 = int64_t(w) << 16, h16 = int64_t(h) << 16;
  const int64_t s_abs = step_r < 0 ? -step_r : step_r;
  const double inv_r = rows.inverse;
  int64_t ta = first_reach(C, step_c, inv_c, 0);
  int64_t tb = std::min(limit, first_reach(C, step_c, inv_c, w16));
  if (step_r > 0) {
    ta = std::max(ta, first_reach(R, step_r, inv_r, 0));
    tb = std::min(tb, first_reach(R, step_r, inv_r, h16));
  } else if (step_r < 0) {
    ta = std::max(ta, first_reach(-R, s_abs, inv_r, 1 - h16));
    tb = std::min(tb, first_reach(-R, s_abs, inv_r, 1));
  } else if (R < 0 || R >= h16) {
    return;
  }
  if (ta >= tb) return;
  const int64_t r = R + ta * step_r, c = C + ta * step_c;
  const int64_t low = int64_t(uint64_t(r) & 0xFFFF);
  const int64_t first = step_r > 0 ? 65536 - low : low + 1;  // to the first change
  const int64_t whole = s_abs ? 65536 / s_abs : 0, part = s_abs ? 65536 % s_abs : 0;
  int64_t change = step_r == 0 ? kNever : ta + ceil_div(first, s_abs, rows.inverse);
  int64_t shortfall = step_r == 0 ? 0 : (change - ta) * s_abs - first;
  int64_t src_row = r >> 16;
  const int64_t row_step = step_r >= 0 ? 1 : -1;
  int64_t off = (c >> 16) - ta;
  int64_t slip = ta + slips.run(c - ta * 65536);
  for (int64_t t = ta; t < tb;) {
    const int64_t end = std::min(std::min(change, slip), tb);
    emit(src_row, t + off, t, end - t);
    t = end;
    if (t == change) {
      src_row += row_step;
      // Without a branch: whether the shortfall carries follows no pattern.
      const int64_t carry = part > shortfall;
      change += whole + carry;
      shortfall += carry * s_abs - part;
    }
    if (t == slip) {
      const int64_t ct = C + t * step_c;
      off = (ct >> 16) - t;
      slip = t + slips.run(ct - t * 65536);
    }
  }
}

// The walk of a turn of a w x h source into an output `width` wide: output
// row i (from -bh) starts at source position R, C (16.16) and every output
// column adds step_r and step_c.
struct TurnWalk {
  int32_t w, h, bw, bh;
  double c, s, hw, hh;
  int64_t step_r, step_c, first_col, last_col, limit;
  double inv_c;  // 1 / step_c
  bool spans;
  Stepper rows, slips;

  TurnWalk(int32_t w_, int32_t h_, int32_t width, int32_t angle, int32_t dw, int32_t dh)
      : w(w_), h(h_), bw(dw >> 1), bh(dh >> 1),
        c(std::cos(angle * kPi / 18000.0)), s(std::sin(angle * kPi / 18000.0)),
        hw(std::trunc(w_ * 0.5)), hh(std::trunc(h_ * 0.5)),
        step_r(int64_t(std::trunc(s * 65536 + 0.5))), step_c(int64_t(std::trunc(c * 65536 + 0.5))),
        first_col(-int64_t(bw)), last_col(int64_t(w_) + bw),
        limit(std::min<int64_t>(last_col - first_col, width)),
        inv_c(step_c > 0 ? 1.0 / double(step_c) : 0),
        // Near-level turns: along an output row the source row changes every
        // few dozen columns and the source column keeps step with the output
        // column but for a slip now and then, so the row is copied as spans
        // in which both hold still. Steeper turns go pixel by pixel.
        spans(step_c > 0 && 2 * (step_r < 0 ? -step_r : step_r) <= step_c),
        rows(step_r), slips(step_c - 65536) {}

  void start(int64_t i, int64_t *R, int64_t *C) const {
    const double a = double(i) - hh;
    *R = int64_t(std::trunc((a * c + hh - (hw + bw) * s) * 65536));
    *C = int64_t(std::trunc((hw - (hw + bw) * c - a * s) * 65536));
  }
  template <typename Emit>
  void spans_of(int64_t R, int64_t C, Emit emit) const {
    span_row(w, h, R, C, step_r, step_c, inv_c, limit, rows, slips, emit);
  }
};

}  // namespace

int rotate_arbitrary(const RotateRaster &src, const RotateRaster &dst, int bits, int32_t angle,
                     int32_t dw, int32_t dh, RotateRowSink sink, void *user) {
  const TurnWalk walk(src.width, src.height, dst.width, angle, dw, dh);
  const int32_t w = src.width, h = src.height, bw = walk.bw, bh = walk.bh;
  const int64_t step_r = walk.step_r, step_c = walk.step_c;
  const bool spans = walk.spans;
  std::vector<uint64_t> words;
  if (spans && bits == 1) {
    try {
      words.resize(size_t(dst.stride / 8 + 2));
    } catch (...) {
      return IMG_ERR_NO_MEMORY;
    }
  }
  int64_t delivered = -1;  // the last row handed to the sink
  for (int64_t i = -int64_t(bh); i < int64_t(h) + bh; ++i) {
    const int answer = statusbar_report(dst.height);
    if (answer < 0) return answer;
    const int64_t out_row = i + bh;
    if (out_row < 0 || out_row >= dst.height) continue;
    // Output rows come in order from 0: with a sink each is whitened in the
    // one row buffer before it is turned.
    uint8_t *out = sink ? dst.rows : dst.rows + out_row * dst.stride;
    if (sink) std::memset(out, 0xFF, size_t(dst.stride));
    int64_t R, C;
    walk.start(i, &R, &C);
    if (spans && bits == 1) {
      BlackRow black(out, dst.stride, words.data());
      walk.spans_of(R, C, [&](int64_t row, int64_t sx, int64_t dx, int64_t n) {
        black.add(src.rows + row * src.stride, sx, src.stride, dx, n);
      });
    } else if (spans) {
      walk.spans_of(R, C, [&](int64_t row, int64_t sx, int64_t dx, int64_t n) {
        copy_span(src.rows + row * src.stride, sx, out, dx, n, bits);
      });
    } else {
      for (int64_t col = walk.first_col; col < walk.last_col; ++col, R += step_r, C += step_c) {
        const int64_t sr = R >> 16, sc = C >> 16, dx = col + bw;
        if (sr < 0 || sr >= h || sc < 0 || sc >= w || dx < 0 || dx >= dst.width) continue;
        copy_pixel(src.rows + sr * src.stride, sc, out, dx, bits);
      }
    }
    if (sink) {
      const int rc = sink(user, out);
      if (rc < 0) return rc;
      delivered = out_row;
    }
  }
  // Rows that no source row reaches (an odd growth) are white.
  for (int64_t r = delivered + 1; sink && r < dst.height; ++r) {
    std::memset(dst.rows, 0xFF, size_t(dst.stride));
    const int rc = sink(user, dst.rows);
    if (rc < 0) return rc;
  }
  return 0;
}

namespace {

// Run rows: expanded top-down into a packed raster, turned with the angle
// negated (the rows run the other way), stored back as run rows.
int add_run_row(void *user, const uint8_t *row) {
  return static_cast<RunBlockBuilder *>(user)->add_packed(row) ? 0 : IMG_ERR_NO_MEMORY;
}

// A near-level turn of run rows done on the runs themselves: each span of an
// output row takes the black runs of its source row that meet the span,
// found from a cursor per source row (the spans that read a row move along
// it steadily from one output row to the next), and the output runs are
// written straight into the new record. The result is the one the packed
// turn of the expanded rows gives.
int rotate_runs_spans(ImageSlot *slot, const TurnWalk &walk, int32_t nw, int32_t nh,
                      RunBlockBuilder *builder) {
  const int32_t w = slot->width, h = slot->height;
  // Per source row: its positions, their count and the cursor (a run start,
  // an even index).
  struct SourceRow {
    const int32_t *b;
    int32_t count, k;
  };
  std::vector<SourceRow> rows;
  try {
    rows.resize(size_t(h));
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  for (int32_t r = 0; r < h; ++r) {
    SourceRow &row = rows[size_t(r)];
    row.count = pix_run_row_view(slot, r, &row.b);
    row.k = 0;
  }
  const int64_t room = (int64_t(nw) + 8) * 4;
  int32_t done = 0;  // output rows stored
  for (int64_t i = -int64_t(walk.bh); i < int64_t(h) + walk.bh && done < nh; ++i) {
    const int answer = statusbar_report(nh);
    if (answer < 0) return answer;
    if (i + walk.bh < 0) continue;
    int32_t *record = builder->reserve(room);
    if (!record) return IMG_ERR_NO_MEMORY;
    int32_t *out = record + 1;
    int32_t n = 0;
    int64_t R, C;
    walk.start(i, &R, &C);
    walk.spans_of(R, C, [&](int64_t row, int64_t sx, int64_t dx, int64_t len) {
      SourceRow &source = rows[size_t(row)];
      const int32_t *b = source.b;
      const int32_t count = source.count;
      int32_t &k = source.k;
      auto run_end = [&](int32_t m) { return m + 1 < count ? b[m + 1] : w; };
      while (k > 0 && run_end(k - 2) > sx) k -= 2;
      while (k < count && run_end(k) <= sx) k += 2;
      const int64_t shift = dx - sx, stop = sx + len;
      int32_t m = k;
      for (; m < count && b[m] < stop; m += 2) {
        const int32_t a = int32_t(std::max<int64_t>(b[m], sx) + shift);
        const int32_t e = int32_t(std::min<int64_t>(run_end(m), stop) + shift);
        if (n > 0 && out[n - 1] == a) {
          out[n - 1] = e;  // black runs of two spans that touch are one run
        } else {
          out[n++] = a;
          out[n++] = e;
        }
      }
      // The next window on this row begins about where this one ends: start
      // it from the last run met.
      if (m - 2 > k) k = m - 2;
    });
    if (n > 0 && out[n - 1] >= nw) --n;  // black to the right edge
    pix_run_close(record, n, nw);
    if (!builder->commit()) return IMG_ERR_NO_MEMORY;
    ++done;
  }
  // Rows that no source row reaches (an odd growth) are white.
  for (; done < nh; ++done) {
    int32_t *record = builder->reserve(room);
    if (!record) return IMG_ERR_NO_MEMORY;
    pix_run_close(record, 0, nw);
    if (!builder->commit()) return IMG_ERR_NO_MEMORY;
  }
  return 0;
}

int rotate_runs_any(ImageSlot *slot, int32_t angle, int32_t nw, int32_t nh, int32_t dw,
                    int32_t dh) {
  const int32_t w = slot->width, h = slot->height;
  // Rows are top-down here, so the turn goes the other way.
  const TurnWalk walk(w, h, nw, -angle, dw, dh);
  if (walk.spans) {
    const int64_t used = slot->run_offsets[h] > 0 ? slot->run_offsets[h] : 0;
    RunBlockBuilder builder;
    if (!builder.begin(slot->dib, nw, nh, used / h * nh + used / 8 + 24 * int64_t(nh)))
      return IMG_ERR_NO_MEMORY;
    const int rc = rotate_runs_spans(slot, walk, nw, nh, &builder);
    if (rc == 0) builder.install(slot);
    return rc;
  }
  const int64_t sb = dib_bytes_per_line(w, 1), db = dib_bytes_per_line(nw, 1);
  size_t src_bytes;
  if (!mem_size_product(uint64_t(sb), uint64_t(h), 0, &src_bytes)) return IMG_ERR_NO_MEMORY;
  auto *src = static_cast<uint8_t *>(mem_alloc(src_bytes));
  auto *row = static_cast<uint8_t *>(mem_alloc(size_t(db)));
  // The records of the turned page take about as many bytes per row as the
  // page's own.
  const int64_t used = slot->run_offsets[h] > 0 ? slot->run_offsets[h] : 0;
  const int64_t estimate = used / h * nh + used / 8 + 24 * int64_t(nh);
  RunBlockBuilder builder;
  int rc = 0;
  if (!src || !row || !builder.begin(slot->dib, nw, nh, estimate)) rc = IMG_ERR_NO_MEMORY;
  std::vector<int32_t> bounds;
  if (rc == 0) {
    try {
      bounds.resize(size_t(w) + 2);
    } catch (...) {
      rc = IMG_ERR_NO_MEMORY;
    }
  }
  for (int32_t r = 0; rc == 0 && r < h; ++r) {
    uint8_t *line = src + r * sb;
    pix_runs_to_packed(bounds.data(), pix_run_row_bounds(slot, r, bounds.data()), w, line);
    std::memset(line + (w + 7) / 8, 0xFF, size_t(sb - (w + 7) / 8));
  }
  // Rows are top-down here, so the turn goes the other way; each output row
  // becomes a run row as soon as it is done.
  if (rc == 0)
    rc = rotate_arbitrary({src, w, h, sb}, {row, nw, nh, db}, 1, -angle, dw, dh, add_run_row,
                          &builder);
  mem_free(src);
  mem_free(row);
  if (rc == 0) builder.install(slot);
  return rc;
}

int rotate_packed_any(ImageSlot *slot, int32_t angle, int32_t nw, int32_t nh, int32_t dw,
                      int32_t dh) {
  const int bits = slot->dib->bits;
  BitmapHeaderBlock *fresh = pix_new_packed(slot->dib, dib_palette_bytes(bits), nw, nh, bits, 0xFF);
  if (!fresh) return IMG_ERR_NO_MEMORY;
  const RotateRaster src{dib_pixels(slot->dib), slot->width, slot->height, slot->bytes_per_line};
  const RotateRaster dst{dib_pixels(fresh), nw, nh, dib_bytes_per_line(nw, bits)};
  int rc = rotate_arbitrary(src, dst, bits, angle, dw, dh);
  if (rc < 0) {
    mem_free_image(fresh);
    return rc;
  }
  pix_install_packed(slot, fresh);
  return 0;
}

}  // namespace

int rotate_slot_any(ImageSlot *slot, int32_t angle) {
  int32_t dw, dh;
  rotate_growth(slot->width, slot->height, angle, &dw, &dh);
  const int64_t nw64 = int64_t(slot->width) + dw, nh64 = int64_t(slot->height) + dh;
  if (nw64 < 1 || nh64 < 1 || nw64 > INT32_MAX / 8 || nh64 > INT32_MAX / 8)
    return IMG_ERR_NO_MEMORY;
  const int32_t nw = int32_t(nw64), nh = int32_t(nh64);
  const int rc = slot->is_runs ? rotate_runs_any(slot, angle, nw, nh, dw, dh)
                               : rotate_packed_any(slot, angle, nw, nh, dw, dh);
  if (rc < 0) return rc;
  slot->crop_x = slot->crop_y = 0;
  slot->crop_width = slot->display_width = nw;
  slot->crop_height = slot->display_height = nh;
  return 0;
}
