// JBIG2 symbol dictionaries (T.88 6.5), arithmetically coded: height classes
// of symbols decoded as generic bitmaps, refinements of one symbol or
// aggregates of several, and the export flags.
#include "codecs/bilevel/jbig2_internal.h"
#include "korvex.h"

namespace {

struct Dictionary {
  bool refagg = false;
  int rtempl = 0;
  Jbig2GenericParams gb;
  int8_t rat_x[2] = {-1, -1}, rat_y[2] = {-1, -1};
  uint32_t exported = 0, fresh = 0;
};

bool parse_flags(Jbig2Reader *r, Dictionary *d, int *status) {
  *status = IMG_ERR_BAD_DATA;
  if (!r->have(2)) return false;
  const uint32_t flags = r->u16();
  if (flags & 1) {
    // Huffman-coded dictionaries are not decoded.
    *status = IMG_ERR_UNKNOWN;
    return false;
  }
  d->refagg = flags & 2;
  d->gb.templ = int(flags >> 10) & 3;
  d->rtempl = int(flags >> 12) & 1;
  const int at = d->gb.templ == 0 ? 4 : 1;
  if (!r->have(size_t(at) * 2)) return false;
  for (int i = 0; i < at; ++i) {
    d->gb.at_x[i] = int8_t(r->u8());
    d->gb.at_y[i] = int8_t(r->u8());
  }
  if (d->refagg && d->rtempl == 0) {
    if (!r->have(4)) return false;
    for (int i = 0; i < 2; ++i) {
      d->rat_x[i] = int8_t(r->u8());
      d->rat_y[i] = int8_t(r->u8());
    }
  }
  if (!r->have(8)) return false;
  d->exported = r->u32();
  d->fresh = r->u32();
  return true;
}

// One symbol of the refinement/aggregate kind (T.88 6.5.8.2).
int aggregate_symbol(Jbig2Mq *mq, const Dictionary &dict, int32_t w, int32_t h,
                     const std::vector<const Jbig2Bitmap *> &known, Jbig2TextDecoders *td,
                     Jbig2IntDecoder *iaai, Jbig2Budget *budget, Jbig2Bitmap *out) {
  int32_t count;
  if (!iaai->decode(mq, &count) || count == JBIG2_OOB || count < 1) return IMG_ERR_BAD_DATA;
  if (count > 1) {
    Jbig2TextParams tp;
    tp.width = w;
    tp.height = h;
    tp.instances = uint32_t(count);
    tp.refcorner = 1;
    tp.refine = true;
    tp.rtempl = dict.rtempl;
    for (int i = 0; i < 2; ++i) {
      tp.rat_x[i] = dict.rat_x[i];
      tp.rat_y[i] = dict.rat_y[i];
    }
    return jbig2_decode_text(mq, tp, known, td, budget, out);
  }
  const uint32_t id = td->iaid.decode(mq);
  int32_t rdx, rdy;
  if (id >= known.size() || !td->iardx.decode(mq, &rdx) || !td->iardy.decode(mq, &rdy) ||
      rdx == JBIG2_OOB || rdy == JBIG2_OOB)
    return IMG_ERR_BAD_DATA;
  if (!out->allocate(w, h)) return IMG_ERR_NO_MEMORY;
  Jbig2RefineParams rp;
  rp.templ = dict.rtempl;
  rp.dx = jbig2_clamp_offset(rdx);
  rp.dy = jbig2_clamp_offset(rdy);
  for (int i = 0; i < 2; ++i) {
    rp.at_x[i] = dict.rat_x[i];
    rp.at_y[i] = dict.rat_y[i];
  }
  if (td->gr.empty()) td->gr.assign(JBIG2_GR_CONTEXTS, 0);
  return jbig2_decode_refinement(mq, rp, *known[id], td->gr.data(), out) ? 0 : IMG_ERR_BAD_DATA;
}

}  // namespace

int jbig2_code_length(uint64_t count) {
  int n = 0;
  while ((uint64_t(1) << n) < count) ++n;
  return n;
}

int jbig2_symbol_dictionary(const uint8_t *data, size_t size,
                            const std::vector<const Jbig2Bitmap *> &input, Jbig2Budget *budget,
                            std::vector<Jbig2Bitmap> *exported) {
  Jbig2Reader r(data, size);
  Dictionary dict;
  int status;
  if (!parse_flags(&r, &dict, &status)) return status;
  // Every new symbol costs some coded data: a count beyond what the data
  // could hold is refused before anything is set aside for it.
  const uint64_t total = uint64_t(input.size()) + dict.fresh;
  if (dict.fresh > JBIG2_MAX_SYMBOLS || total > JBIG2_MAX_SYMBOLS || dict.fresh > r.left() * 64 + 64 ||
      dict.exported > total)
    return IMG_ERR_BAD_DATA;
  Jbig2Mq mq;
  mq.init(r.rest(), r.left());
  std::vector<uint8_t> gb(JBIG2_GB_CONTEXTS, 0);
  Jbig2TextDecoders td;
  Jbig2IntDecoder iadh, iadw, iaai, iaex;
  if (!td.iaid.setup(jbig2_code_length(total))) return IMG_ERR_NO_MEMORY;
  std::vector<Jbig2Bitmap> fresh;
  fresh.reserve(dict.fresh);
  std::vector<const Jbig2Bitmap *> known(input);
  int64_t height = 0;
  while (fresh.size() < dict.fresh) {
    int32_t dh;
    if (mq.exhausted() || !budget->take(1) || !iadh.decode(&mq, &dh) || dh == JBIG2_OOB)
      return IMG_ERR_BAD_DATA;
    height += dh;
    if (height < 0 || height > 0xFFFF) return IMG_ERR_BAD_DATA;
    int64_t width = 0;
    for (;;) {
      int32_t dw;
      if (!iadw.decode(&mq, &dw)) return IMG_ERR_BAD_DATA;
      if (dw == JBIG2_OOB) break;
      width += dw;
      const bool fast = !dict.refagg && jbig2_generic_is_fast(dict.gb);
      const uint64_t cost = fast ? 1 : JBIG2_SLOW_PIXEL_COST;
      if (fresh.size() >= dict.fresh || width < 0 || width > 0xFFFF ||
          !budget->take(uint64_t(width) * uint64_t(height) * cost + uint64_t(height) + 1) ||
          mq.exhausted())
        return IMG_ERR_BAD_DATA;
      Jbig2Bitmap sym;
      if (!dict.refagg) {
        if (!sym.allocate(width, height)) return IMG_ERR_NO_MEMORY;
        if (!jbig2_decode_generic(&mq, dict.gb, gb.data(), &sym)) return IMG_ERR_BAD_DATA;
      } else {
        const int rc = aggregate_symbol(&mq, dict, int32_t(width), int32_t(height), known, &td,
                                        &iaai, budget, &sym);
        if (rc < 0) return rc;
      }
      fresh.push_back(std::move(sym));
      known.push_back(&fresh.back());
    }
  }
  // Export flags: runs of alternately not exported and exported symbols.
  std::vector<uint8_t> flag(size_t(total), 0);
  uint64_t at = 0, count = 0;
  int state = 0;
  while (at < total) {
    int32_t run;
    if (!iaex.decode(&mq, &run) || run == JBIG2_OOB || run < 0 || uint64_t(run) > total - at)
      return IMG_ERR_BAD_DATA;
    if (state)
      for (int32_t i = 0; i < run; ++i) flag[size_t(at + uint64_t(i))] = 1;
    if (state) count += uint64_t(run);
    at += uint64_t(run);
    state ^= 1;
    if (run == 0 && mq.exhausted()) return IMG_ERR_BAD_DATA;
  }
  if (count != dict.exported) return IMG_ERR_BAD_DATA;
  for (size_t i = 0; i < flag.size(); ++i) {
    if (!flag[i]) continue;
    // Symbols exported again are copies: they draw from the budget too.
    if (i < input.size() &&
        !budget->take(uint64_t(input[i]->width) * uint64_t(input[i]->height) + 64))
      return IMG_ERR_BAD_DATA;
    if (i < input.size())
      exported->push_back(*input[i]);
    else
      exported->push_back(std::move(fresh[i - input.size()]));
  }
  return 0;
}
