// JBIG2 generic refinement decoding (T.88 6.3): templates 0 and 1, with
// typical prediction.
#include "codecs/bilevel/jbig2_internal.h"

namespace {

// Packs decoded neighbours from `bm` and pixels around the matching reference point into a context
// index: 13 bits for template 0, 10 for template 1, so `cx` needs JBIG2_GR_CONTEXTS entries.
uint32_t refine_context(const Jbig2RefineParams &p, const Jbig2Bitmap &ref, const Jbig2Bitmap &bm,
                        int32_t x, int32_t y) {
  auto g = [&](int dx, int dy) { return uint32_t(bm.get(x + dx, y + dy)); };
  // With dx = 2, column 5 of the region looks at column 3 of the reference.
  const int32_t rx = x - p.dx, ry = y - p.dy;
  auto r = [&](int dx, int dy) { return uint32_t(ref.get(rx + dx, ry + dy)); };
  if (p.templ == 0)
    return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(p.at_x[0], p.at_y[0]) << 3 |
           r(1, 1) << 4 | r(0, 1) << 5 | r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 |
           r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 | r(p.at_x[1], p.at_y[1]) << 12;
  return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(-1, -1) << 3 | r(1, 1) << 4 |
         r(0, 1) << 5 | r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
}

// The value of the reference's 3 x 3 neighbourhood of (x, y) when all nine
// pixels agree, else -1.
int uniform(const Jbig2Bitmap &ref, int32_t x, int32_t y) {
  // Pixels outside the reference read 0, so a neighbourhood wholly outside it agrees on 0.
  const int v = ref.get(x, y);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (ref.get(x + dx, y + dy) != v) return -1;
  return v;
}

}  // namespace

bool jbig2_decode_refinement(Jbig2Mq *mq, const Jbig2RefineParams &p, const Jbig2Bitmap &ref,
                             uint8_t *cx, Jbig2Bitmap *bm) {
  const uint32_t typical = p.templ == 0 ? 0x0100 : 0x0040;
  int ltp = 0;
  for (int32_t y = 0; y < bm->height; ++y) {
    // The decoded bit toggles the state: bits 1, 0, 1 give `ltp` 1, 1, 0 on successive rows.
    if (p.tpgron) ltp ^= mq->decode(&cx[typical]);
    for (int32_t x = 0; x < bm->width; ++x) {
      if (ltp) {
        const int v = uniform(ref, x - p.dx, y - p.dy);
        // A predicted pixel takes nothing from `mq`; decoding it anyway would put every later
        // pixel out of step.
        if (v >= 0) {
          if (v) bm->set(x, y, 1);
          continue;
        }
      }
      // Only ones are written, so `bm` must arrive zeroed.
      if (mq->decode(&cx[refine_context(p, ref, *bm, x, y)])) bm->set(x, y, 1);
    }
    // Checked once per row, so on failure `bm` keeps the rows painted so far.
    if (mq->exhausted()) return false;
  }
  return true;
}
