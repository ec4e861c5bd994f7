// Skew measurement, deskew by two shears and two quarter turns, and the
// across-or-down test of a page's text lines.
//
// The measurements are line votes: for each tested line normal theta a
// point (x, y) of the page (y counted from the top) votes into the bin of
// its distance x cos theta + y sin theta in half pixels; the normal whose
// lines gather the largest single bin is the one the text lines follow.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/slot.h"
#include "imaging/bilevel/bilevel.h"
#include "imaging/geometry/page_rows.h"
#include "imaging/geometry/slot_pixels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Widest angle range measured: normals repeat after a full turn.
constexpr int kMaxAngles = 360;

class LineVotes {
 public:
  // Normals in degrees; false when memory runs out.
  bool begin(const std::vector<int> &normals, int32_t width, int32_t height) {
    const double dw = double(width) - 1, dh = double(height) - 1;
    bins_ = int64_t(std::sqrt(dw * dw + dh * dh)) + 2;
    count_ = int(normals.size());
    width_ = width;
    try {
      votes_.assign(size_t(count_) * size_t(bins_), 0);
      x_cos_.resize(size_t(count_) * size_t(width));
      y_sin_.resize(size_t(count_));
      sin_.resize(size_t(count_));
    } catch (...) {
      return false;
    }
    for (int k = 0; k < count_; ++k) {
      const double theta = normals[size_t(k)] * kPi / 180;
      const double c = std::cos(theta);
      sin_[size_t(k)] = std::sin(theta);
      for (int32_t x = 0; x < width; ++x)
        x_cos_[size_t(k) * size_t(width) + size_t(x)] = int32_t(std::trunc(x * c));
    }
    return true;
  }
  void set_row(int32_t y) {
    for (int k = 0; k < count_; ++k) y_sin_[size_t(k)] = int32_t(std::trunc(y * sin_[size_t(k)]));
  }
  // One vote of column x of the current row for every normal in [from, to).
  void vote(int32_t x, int from, int to) {
    for (int k = from; k < to; ++k) {
      int64_t bin = (int64_t(x_cos_[size_t(k) * size_t(width_) + size_t(x)]) + y_sin_[size_t(k)]) / 2;
      if (bin < 0) bin = -bin;
      if (bin >= bins_) bin = bins_ - 1;
      ++votes_[size_t(k) * size_t(bins_) + size_t(bin)];
    }
  }
  // The normal holding the largest single bin above 2, the first on ties;
  // -1 when no bin exceeds 2.
  int winner(int from, int to) const {
    int best = -1;
    uint32_t most = 2;
    for (int k = from; k < to; ++k)
      for (int64_t b = 0; b < bins_; ++b)
        if (votes_[size_t(k) * size_t(bins_) + size_t(b)] > most)
          most = votes_[size_t(k) * size_t(bins_) + size_t(b)], best = k;
    return best;
  }

 private:
  int count_ = 0;
  int32_t width_ = 0;
  int64_t bins_ = 0;
  std::vector<uint32_t> votes_;
  std::vector<int32_t> x_cos_, y_sin_;
  std::vector<double> sin_;
};

int32_t page_margin(int32_t width) { return width > 100 ? width / 10 : 0; }

// Starts of the black runs of top row y, read from a page of any depth
// (grey levels below 128 are black for images deeper than 1 bit).
class RunStarts {
 public:
  bool begin(const ImageSlot *slot) {
    slot_ = slot;
    if (slot->dib->bits == 1) return rows_.begin(slot);
    try {
      lum_.resize(size_t(slot->width));
      scratch_.resize(size_t(slot->bytes_per_line) + 8);
      starts_.resize(size_t(slot->width));
    } catch (...) {
      return false;
    }
    return true;
  }
  // Starts (with a stride of *step) and their count, or a negative code.
  int32_t row(int32_t y, const int32_t **out, int *step) {
    if (slot_->dib->bits == 1) {
      *step = 2;
      const int32_t n = rows_.bounds(y, out);
      return (n + 1) / 2;
    }
    *step = 1;
    const int rc = luminance_load_row(slot_, lum_.data(), scratch_.data(), slot_->dib,
                                      slot_->height - 1 - y);
    if (rc < 0) return rc;
    int32_t n = 0;
    bool was_black = false;
    for (int32_t x = 0; x < slot_->width; ++x) {
      const bool black = lum_[size_t(x)] < 128;
      if (black && !was_black) starts_[size_t(n++)] = x;
      was_black = black;
    }
    *out = starts_.data();
    return n;
  }

 private:
  const ImageSlot *slot_ = nullptr;
  PageRows rows_;
  std::vector<int> lum_;
  std::vector<uint8_t> scratch_;
  std::vector<int32_t> starts_;
};

// Moves every boundary of a run row by `shift` pixels, held to the page;
// runs squeezed to nothing at an edge are dropped. Returns the new count.
int32_t shift_bounds(const int32_t *bounds, int32_t count, int32_t width, int64_t shift,
                     int32_t *out) {
  auto moved = [&](int64_t v) { return int32_t(v + shift < 0 ? 0 : v + shift > width ? width : v + shift); };
  int32_t n = 0;
  for (int32_t i = 0; i < count; i += 2) {
    const int32_t start = moved(bounds[i]);
    const int32_t end = moved(i + 1 < count ? bounds[i + 1] : width);
    if (end <= start) continue;
    if (n > 0 && out[n - 1] == start) {
      out[n - 1] = end;  // touches the run before: one run
    } else {
      out[n++] = start;
      out[n++] = end;
    }
  }
  if (n > 0 && out[n - 1] == width) --n;
  return n;
}

// One shear of the rows of a run-row slot: top row y moves by
// (trunc(-h / 2) f + (y + 1) f) >> 16 pixels with f = trunc(w s) / w in 16.16.
int shear_rows(ImageSlot *slot, double s) {
  const int32_t w = slot->width, h = slot->height;
  const int64_t f = int64_t(std::trunc(w * s)) * 65536 / w;
  int64_t offset = int64_t(-(h / 2)) * f;
  PageRows rows;
  RunBlockBuilder builder;
  const int64_t used = slot->run_offsets[h] > 0 ? slot->run_offsets[h] : 0;
  if (!rows.begin(slot) || !builder.begin(slot->dib, w, h, used + 8 * int64_t(h)))
    return IMG_ERR_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y) {
    const int answer = statusbar_report(h);
    if (answer < 0) return answer;
    offset += f;
    const int32_t *bounds;
    const int32_t n = rows.bounds(y, &bounds);
    int32_t *record = builder.reserve((int64_t(n) + 8) * 4);
    if (!record) return IMG_ERR_NO_MEMORY;
    pix_run_close(record, shift_bounds(bounds, n, w, offset >> 16, record + 1), w);
    if (!builder.commit()) return IMG_ERR_NO_MEMORY;
  }
  builder.install(slot);
  return 0;
}

// A run-row copy of a bilevel slot in a slot of its own.
int work_copy(const ImageSlot *slot) {
  const int handle = slot_alloc();
  if (handle < 0) return handle;
  ImageSlot *copy = slot_get(handle);
  PageRows rows;
  RunBlockBuilder builder;
  std::vector<int32_t> record;
  bool ok = rows.begin(slot) && builder.begin(slot->dib, slot->width, slot->height,
                                              16 * int64_t(slot->height));
  try {
    record.resize(size_t(slot->width) + 8);
  } catch (...) {
    ok = false;
  }
  for (int32_t y = 0; ok && y < slot->height; ++y) {
    const int32_t *bounds;
    const int32_t n = rows.bounds(y, &bounds);
    pix_run_record(bounds, n, slot->width, record.data());
    ok = builder.add(record.data());
  }
  if (!ok) {
    slot_free(handle);
    return IMG_ERR_NO_MEMORY;
  }
  builder.install(copy);
  return handle;
}

void swap_bitmaps(ImageSlot *a, ImageSlot *b) {
  std::swap(a->dib, b->dib);
  std::swap(a->run_offsets, b->run_offsets);
  std::swap(a->is_runs, b->is_runs);
  std::swap(a->width, b->width);
  std::swap(a->height, b->height);
  std::swap(a->bytes_per_line, b->bytes_per_line);
  std::swap(a->dib_size, b->dib_size);
}

int deskew_copy(int copy, double s, bool packed) {
  int rc = shear_rows(slot_get(copy), s);
  if (rc < 0) return rc;
  {
    StatusBarPause quiet;
    rc = IMG_rotate_bitmap(copy, 27000);
  }
  if (rc < 0) return rc;
  rc = shear_rows(slot_get(copy), s);
  if (rc < 0) return rc;
  StatusBarPause quiet;
  rc = IMG_rotate_bitmap(copy, 9000);
  if (rc >= 0 && packed) rc = IMG_runs_to_dib(copy);
  return rc;
}

bool bilevel_slot(const ImageSlot *slot) { return slot->dib->bits == 1; }

}  // namespace

extern "C" KORV_API int IMG_get_deskew_angle(int handle, int *angle, int first, int last) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  if (!angle) return IMG_ERR_BAD_NAME;
  const int64_t n = std::min<int64_t>(int64_t(last) - first, kMaxAngles);
  if (n <= 0) {
    *angle = first == INT_MIN ? INT_MAX : -first;
    return 0;
  }
  std::vector<int> normals;
  for (int64_t k = 0; k < n; ++k) normals.push_back(int((int64_t(first) + k + 90) % 360));
  const int32_t w = slot->width, h = slot->height, m = page_margin(w);
  LineVotes votes;
  RunStarts starts;
  if (!votes.begin(normals, w, h) || !starts.begin(slot)) return IMG_ERR_NO_MEMORY;
  for (int32_t y = m; y < h - m; ++y) {
    const int answer = statusbar_report(h);
    if (answer < 0) return answer;
    const int32_t *run_starts;
    int step;
    const int32_t count = starts.row(y, &run_starts, &step);
    if (count < 0) return count;
    if (count == 0) continue;
    votes.set_row(y);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x = run_starts[size_t(i) * size_t(step)];
      if (x > m && x < w - m) votes.vote(x, 0, int(n));
    }
  }
  const int k = votes.winner(0, int(n));
  const int64_t answer = -(int64_t(first) + (k < 0 ? 0 : k));
  *angle = int(std::min<int64_t>(std::max<int64_t>(answer, INT_MIN), INT_MAX));
  return 0;
}

extern "C" KORV_API int IMG_deskew_bitmap(int handle, int angle) {
  if (angle == 0) return 0;
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  if (!bilevel_slot(slot)) return IMG_ERR_DEPTH;
  const int copy = work_copy(slot);
  if (copy < 0) return copy;
  const int rc = deskew_copy(copy, -std::sin(angle * kPi / 180), !slot->is_runs);
  if (rc >= 0) swap_bitmaps(slot, slot_get(copy));
  slot_free(copy);
  return rc < 0 ? rc : 0;
}

extern "C" KORV_API int IMG_auto_orient(int handle, int *orientation) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !pix_slot_sound(slot)) return IMG_ERR_HANDLE;
  if (!orientation) return IMG_ERR_BAD_NAME;
  if (!bilevel_slot(slot)) return IMG_ERR_DEPTH;
  // Lines across the page, then lines down it.
  const std::vector<int> normals = {88, 89, 90, 91, 178, 179, 180, 181};
  const int32_t w = slot->width, h = slot->height, m = page_margin(w);
  LineVotes votes;
  PageRows rows;
  if (!votes.begin(normals, w, h) || !rows.begin(slot)) return IMG_ERR_NO_MEMORY;
  for (int32_t y = m; y < h - m; ++y) {
    const int answer = statusbar_report(h);
    if (answer < 0) return answer;
    const int32_t *bounds;
    const int32_t n = rows.bounds(y, &bounds);
    if (n == 0) continue;
    votes.set_row(y);
    for (int32_t i = 0; i < n; i += 2) {
      const int32_t end = std::min(i + 1 < n ? bounds[i + 1] : w, w - m);
      for (int32_t x = std::max(bounds[i], m + 1); x < end; ++x) votes.vote(x, 0, 8);
    }
  }
  *orientation = votes.winner(0, 8) >= 4 ? 90 : 0;
  return 0;
}
