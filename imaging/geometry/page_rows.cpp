// Black-run boundaries of the rows of a bilevel page.
#include "imaging/geometry/page_rows.h"

#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"

bool PageRows::begin(const ImageSlot *slot) {
  slot_ = slot;
  try {
    bounds_.resize(size_t(slot->width) + 2);
    if (!slot->is_runs) {
      record_.resize(size_t(run_row_max_words(slot->width)) + 4);
      packed_.resize(size_t(slot->bytes_per_line) + 8);
    }
  } catch (...) {
    return false;
  }
  return true;
}

int32_t PageRows::bounds(int32_t r, const int32_t **out) {
  *out = bounds_.data();
  if (slot_->is_runs) return pix_run_row_bounds(slot_, r, bounds_.data());
  if (pix_top_row(slot_, r, packed_.data()) < 0) return 0;
  pix_packed_to_runs(packed_.data(), slot_->width, record_.data());
  int32_t n = 0;
  while (record_[size_t(n) + 1] < slot_->width) ++n;
  *out = record_.data() + 1;
  return n;
}
