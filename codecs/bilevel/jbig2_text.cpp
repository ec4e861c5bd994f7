// JBIG2 text regions (T.88 6.4), arithmetically coded: strips of symbol
// instances, each placed by its reference corner, optionally refined.
#include "codecs/bilevel/jbig2_internal.h"
#include "korvex.h"

namespace {

// Refines symbol `ref` by the deltas the region codes next (T.88 6.4.11).
int refine_instance(Jbig2Mq *mq, const Jbig2TextParams &p, const Jbig2Bitmap &ref,
                    Jbig2TextDecoders *d, Jbig2Budget *budget, Jbig2Bitmap *out) {
  int32_t rdw, rdh, rdx, rdy;
  if (!d->iardw.decode(mq, &rdw) || !d->iardh.decode(mq, &rdh) || !d->iardx.decode(mq, &rdx) ||
      !d->iardy.decode(mq, &rdy) || rdw == JBIG2_OOB || rdh == JBIG2_OOB || rdx == JBIG2_OOB ||
      rdy == JBIG2_OOB)
    return IMG_ERR_BAD_DATA;
  const int64_t w = int64_t(ref.width) + rdw, h = int64_t(ref.height) + rdh;
  if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF ||
      !budget->take(uint64_t(w * h) * JBIG2_SLOW_PIXEL_COST + uint64_t(h)))
    return IMG_ERR_BAD_DATA;
  if (!out->allocate(w, h)) return IMG_ERR_NO_MEMORY;
  Jbig2RefineParams rp;
  rp.templ = p.rtempl;
  rp.dx = jbig2_clamp_offset(int64_t(rdw >> 1) + rdx);
  rp.dy = jbig2_clamp_offset(int64_t(rdh >> 1) + rdy);
  for (int i = 0; i < 2; ++i) {
    rp.at_x[i] = p.rat_x[i];
    rp.at_y[i] = p.rat_y[i];
  }
  if (d->gr.empty()) d->gr.assign(JBIG2_GR_CONTEXTS, 0);
  return jbig2_decode_refinement(mq, rp, ref, d->gr.data(), out) ? 0 : IMG_ERR_BAD_DATA;
}

}  // namespace

int jbig2_decode_text(Jbig2Mq *mq, const Jbig2TextParams &p,
                      const std::vector<const Jbig2Bitmap *> &symbols, Jbig2TextDecoders *d,
                      Jbig2Budget *budget, Jbig2Bitmap *out) {
  if (!budget->take(uint64_t(p.width) * uint64_t(p.height))) return IMG_ERR_BAD_DATA;
  if (!out->allocate(p.width, p.height, p.defpixel)) return IMG_ERR_NO_MEMORY;
  const int32_t strips = 1 << p.log_strips;
  int32_t v;
  if (!d->iadt.decode(mq, &v) || v == JBIG2_OOB) return IMG_ERR_BAD_DATA;
  int64_t strip_t = -int64_t(v) * strips, first_s = 0;
  uint32_t done = 0;
  Jbig2Bitmap refined;
  while (done < p.instances) {
    if (!d->iadt.decode(mq, &v) || v == JBIG2_OOB) return IMG_ERR_BAD_DATA;
    strip_t += int64_t(v) * strips;
    bool first = true;
    int64_t cur_s = 0;
    for (;;) {
      if (first) {
        if (!d->iafs.decode(mq, &v) || v == JBIG2_OOB) return IMG_ERR_BAD_DATA;
        first_s += v;
        cur_s = first_s;
        first = false;
      } else {
        if (!d->iads.decode(mq, &v)) return IMG_ERR_BAD_DATA;
        // A strip ends with out-of-band, also after the last instance.
        if (v == JBIG2_OOB || done >= p.instances) break;
        cur_s += int64_t(v) + p.ds_offset;
      }
      int32_t cur_t = 0;
      if (strips != 1 && (!d->iait.decode(mq, &cur_t) || cur_t == JBIG2_OOB))
        return IMG_ERR_BAD_DATA;
      const int64_t t = strip_t + cur_t;
      const uint32_t id = d->iaid.decode(mq);
      if (id >= symbols.size()) return IMG_ERR_BAD_DATA;
      const Jbig2Bitmap *sym = symbols[id];
      int32_t r = 0;
      if (p.refine && (!d->iari.decode(mq, &r) || r == JBIG2_OOB)) return IMG_ERR_BAD_DATA;
      if (r) {
        const int rc = refine_instance(mq, p, *sym, d, budget, &refined);
        if (rc < 0) return rc;
        sym = &refined;
      }
      if (!budget->take(uint64_t(sym->width) * uint64_t(sym->height) / 8 + 1))
        return IMG_ERR_BAD_DATA;
      // The symbol starts at CURS along the strip; the corner tells which
      // of its sides lies on T.
      int64_t x, y;
      if (!p.transposed) {
        x = cur_s;
        y = (p.refcorner & 1) ? t : t - sym->height + 1;
        cur_s += sym->width - 1;
      } else {
        y = cur_s;
        x = (p.refcorner < 2) ? t : t - sym->width + 1;
        cur_s += sym->height - 1;
      }
      jbig2_compose(out, *sym, x, y, p.combop);
      ++done;
      if (mq->exhausted()) return IMG_ERR_BAD_DATA;
    }
  }
  return 0;
}
