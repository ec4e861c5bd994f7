// JBIG2 text regions (T.88 6.4), arithmetically or Huffman coded: strips of symbol
// instances, each placed by its reference corner, optionally refined.
#include "codecs/bilevel/jbig2_internal.h"
#include "korvex.h"

namespace {

// One value from the region's Huffman table when it has one, else from its
// arithmetic integer decoder.
bool value(Jbig2Mq *mq, Jbig2TextDecoders *d, Jbig2IntDecoder *ia,
           const Jbig2HuffTable *Jbig2TextHuff::*table, int32_t *v) {
  if (d->huff) return (d->huff->*table)->decode(d->huff->bits, v);
  return ia->decode(mq, v);
}

bool out_of_data(Jbig2Mq *mq, const Jbig2TextDecoders *d) {
  return d->huff ? d->huff->bits->failed : mq->exhausted();
}

uint32_t symbol_id(Jbig2Mq *mq, Jbig2TextDecoders *d) {
  Jbig2TextHuff *h = d->huff;
  if (!h) return d->iaid.decode(mq);
  if (h->id_bits >= 0) {
    const uint32_t id = h->bits->read(h->id_bits);
    return h->bits->failed ? UINT32_MAX : id;
  }
  int32_t id;
  return h->ids.decode(h->bits, &id) && id != JBIG2_OOB ? uint32_t(id) : UINT32_MAX;
}

// Refines symbol `ref` by the deltas the region codes next (T.88 6.4.11).
int refine_instance(Jbig2Mq *mq, const Jbig2TextParams &p, const Jbig2Bitmap &ref,
                    Jbig2TextDecoders *d, Jbig2Budget *budget, Jbig2Bitmap *out) {
  int32_t rdw, rdh, rdx, rdy;
  if (!value(mq, d, &d->iardw, &Jbig2TextHuff::rdw, &rdw) ||
      !value(mq, d, &d->iardh, &Jbig2TextHuff::rdh, &rdh) ||
      !value(mq, d, &d->iardx, &Jbig2TextHuff::rdx, &rdx) ||
      !value(mq, d, &d->iardy, &Jbig2TextHuff::rdy, &rdy) || rdw == JBIG2_OOB ||
      rdh == JBIG2_OOB || rdx == JBIG2_OOB || rdy == JBIG2_OOB)
    return IMG_ERR_BAD_DATA;
  // With Huffman coding the refinement is arithmetically coded in the
  // whole bytes that follow its size.
  Jbig2Mq own;
  if (d->huff) {
    int32_t size;
    Jbig2Bits *b = d->huff->bits;
    if (!d->huff->rsize->decode(b, &size) || size < 0) return IMG_ERR_BAD_DATA;
    b->align();
    if (uint64_t(size) > b->bytes_left()) return IMG_ERR_BAD_DATA;
    own.init(b->data + b->pos, size_t(size));
    b->pos += size_t(size);
    mq = &own;
  }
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
  if (!value(mq, d, &d->iadt, &Jbig2TextHuff::dt, &v) || v == JBIG2_OOB) return IMG_ERR_BAD_DATA;
  int64_t strip_t = -int64_t(v) * strips, first_s = 0;
  uint32_t done = 0;
  Jbig2Bitmap refined;
  while (done < p.instances) {
    if (!value(mq, d, &d->iadt, &Jbig2TextHuff::dt, &v) || v == JBIG2_OOB)
      return IMG_ERR_BAD_DATA;
    strip_t += int64_t(v) * strips;
    bool first = true;
    int64_t cur_s = 0;
    for (;;) {
      if (first) {
        if (!value(mq, d, &d->iafs, &Jbig2TextHuff::fs, &v) || v == JBIG2_OOB)
          return IMG_ERR_BAD_DATA;
        first_s += v;
        cur_s = first_s;
        first = false;
      } else {
        if (!value(mq, d, &d->iads, &Jbig2TextHuff::ds, &v)) return IMG_ERR_BAD_DATA;
        // A strip ends with out-of-band, also after the last instance.
        if (v == JBIG2_OOB || done >= p.instances) break;
        cur_s += int64_t(v) + p.ds_offset;
      }
      int32_t cur_t = 0;
      if (strips != 1 && d->huff) {
        cur_t = int32_t(d->huff->bits->read(p.log_strips));
      } else if (strips != 1 && (!d->iait.decode(mq, &cur_t) || cur_t == JBIG2_OOB)) {
        return IMG_ERR_BAD_DATA;
      }
      const int64_t t = strip_t + cur_t;
      const uint32_t id = symbol_id(mq, d);
      if (id >= symbols.size()) return IMG_ERR_BAD_DATA;
      const Jbig2Bitmap *sym = symbols[id];
      int32_t r = 0;
      if (p.refine && d->huff) {
        r = int32_t(d->huff->bits->read(1));
      } else if (p.refine && (!d->iari.decode(mq, &r) || r == JBIG2_OOB)) {
        return IMG_ERR_BAD_DATA;
      }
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
      if (out_of_data(mq, d)) return IMG_ERR_BAD_DATA;
    }
  }
  return 0;
}
