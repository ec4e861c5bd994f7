// JBIG2 symbol dictionaries (T.88 6.5), arithmetically or Huffman coded:
// height classes of symbols decoded as generic bitmaps (Huffman: one
// collective bitmap per class), refinements of one symbol or aggregates of
// several, and the export flags.
#include "codecs/bilevel/jbig2_internal.h"
#include "korvex.h"

namespace {

// Decodes a symbol dictionary into the list of bitmaps it exports. jbig2_symbol_dictionary reads
// the flags into a Dictionary, sets up both an arithmetic and a bit reader over the same data, and
// then works through height classes until the promised number of new symbols is reached. Each
// symbol is decoded directly, built by aggregate_symbol from earlier ones, or cut from a class's
// shared bitmap by collective_bitmap. Input symbols followed by new ones form a single numbering,
// which symbol ids and export flags both use.
struct Dictionary {
  bool huffman = false, refagg = false;
  uint32_t selections = 0;  // flags bits 2-7: the Huffman table selections
  int rtempl = 0;
  Jbig2GenericParams gb;
  int8_t rat_x[2] = {-1, -1}, rat_y[2] = {-1, -1};
  uint32_t exported = 0, fresh = 0;
};

bool parse_flags(Jbig2Reader *r, Dictionary *d, int *status) {
  *status = IMG_ERR_BAD_DATA;
  if (!r->have(2)) return false;
  const uint32_t flags = r->u16();
  d->huffman = flags & 1;
  d->selections = flags >> 2 & 0x3F;
  d->refagg = flags & 2;
  d->gb.templ = int(flags >> 10) & 3;
  d->rtempl = int(flags >> 12) & 1;
  // Huffman dictionaries carry no adaptive pixels for the generic coder, as their symbols do not
  // go through it; template 0 has four and the others one.
  const int at = d->huffman ? 0 : d->gb.templ == 0 ? 4 : 1;
  if (!r->have(size_t(at) * 2)) return false;
  for (int i = 0; i < at; ++i) {
    d->gb.at_x[i] = int8_t(r->u8());
    d->gb.at_y[i] = int8_t(r->u8());
  }
  // These offsets are present only for refinement with template 0; otherwise the defaults remain
  // and the two counts follow at once.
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
// The Huffman coder state of a dictionary: its tables and the bits.
struct HuffDict {
  const Jbig2HuffTable *dh = nullptr, *dw = nullptr, *bmsize = nullptr, *agginst = nullptr;
  Jbig2TextHuff text;  // for aggregates: the fixed tables of T.88 6.5.8.2.2
};

int aggregate_symbol(Jbig2Mq *mq, const Dictionary &dict, int32_t w, int32_t h,
                     const std::vector<const Jbig2Bitmap *> &known, Jbig2TextDecoders *td,
                     Jbig2IntDecoder *iaai, Jbig2Budget *budget, Jbig2Bitmap *out,
                     const HuffDict *hd) {
  int32_t count;
  // Reads the number of instances that make up the symbol, from whichever coder the dictionary
  // uses. Several instances are decoded as a small text region the size of the symbol; exactly one
  // takes the shorter form further down, which refines a known symbol directly.
  const bool read = hd ? hd->agginst->decode(td->huff->bits, &count) : iaai->decode(mq, &count);
  if (!read || count == JBIG2_OOB || count < 1) return IMG_ERR_BAD_DATA;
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
  uint32_t id;
  int32_t rdx, rdy;
  // Declared outside the Huffman branch because `mq` may point to it until the refinement at the
  // end has run.
  Jbig2Mq own;
  if (hd) {
    // Symbol id, offsets and the size of the arithmetically coded
    // refinement that follows in whole bytes.
    Jbig2Bits *b = td->huff->bits;
    id = b->read(td->huff->id_bits);
    int32_t size;
    if (!hd->text.rdx->decode(b, &rdx) || !hd->text.rdy->decode(b, &rdy) ||
        !hd->text.rsize->decode(b, &size) || size < 0 || b->failed)
      return IMG_ERR_BAD_DATA;
    b->align();
    if (uint64_t(size) > b->bytes_left()) return IMG_ERR_BAD_DATA;
    own.init(b->data + b->pos, size_t(size));
    // The position moves by the stated size, not by what the arithmetic decoder consumed, so the
    // next Huffman code is found even if some bytes are left over.
    b->pos += size_t(size);
    mq = &own;
  } else {
    id = td->iaid.decode(mq);
    if (!td->iardx.decode(mq, &rdx) || !td->iardy.decode(mq, &rdy)) return IMG_ERR_BAD_DATA;
  }
  // Ids are long enough for every symbol the dictionary will have, so one may name a symbol not
  // decoded yet. With 3 input and 5 new symbols ids have 3 bits, but the first new symbol may use
  // only 0 to 2.
  if (id >= known.size() || rdx == JBIG2_OOB || rdy == JBIG2_OOB) return IMG_ERR_BAD_DATA;
  if (!out->allocate(w, h)) return IMG_ERR_NO_MEMORY;
  Jbig2RefineParams rp;
  rp.templ = dict.rtempl;
  rp.dx = jbig2_clamp_offset(rdx);
  rp.dy = jbig2_clamp_offset(rdy);
  for (int i = 0; i < 2; ++i) {
    rp.at_x[i] = dict.rat_x[i];
    rp.at_y[i] = dict.rat_y[i];
  }
  // The refinement contexts are created on first use and then kept, since their adaptation runs on
  // through the dictionary's symbols.
  if (td->gr.empty()) td->gr.assign(JBIG2_GR_CONTEXTS, 0);
  return jbig2_decode_refinement(mq, rp, *known[id], td->gr.data(), out) ? 0 : IMG_ERR_BAD_DATA;
}

bool huff_tables(const Dictionary &dict, const std::vector<const Jbig2HuffTable *> &tables,
                 HuffDict *hd) {
  static const int kDh[4] = {4, 5, 0, 0}, kDw[4] = {2, 3, 0, 0}, kOne[2] = {1, 0};
  // The cursor hands out custom tables in the order of these four calls, so the calls must not be
  // reordered.
  size_t next = 0;
  // The selections were already shifted down by two bits. Flags of 0x14 give 5 here, so dh takes
  // table 5 and dw table 3.
  const uint32_t sel = dict.selections;
  hd->dh = jbig2_select_table(sel & 3, kDh, 3, tables, &next);
  hd->dw = jbig2_select_table(sel >> 2 & 3, kDw, 3, tables, &next);
  hd->bmsize = jbig2_select_table(sel >> 4 & 1, kOne, 1, tables, &next);
  hd->agginst = jbig2_select_table(sel >> 5 & 1, kOne, 1, tables, &next);
  Jbig2TextHuff &t = hd->text;
  t.fs = &jbig2_standard_table(6);
  t.ds = &jbig2_standard_table(8);
  t.dt = &jbig2_standard_table(11);
  t.rdw = t.rdh = t.rdx = t.rdy = &jbig2_standard_table(15);
  t.rsize = &jbig2_standard_table(1);
  return hd->dh && hd->dw && hd->bmsize && hd->agginst;
}

// A height class's collective bitmap (T.88 6.5.9), stored uncompressed when
// its size is 0, else MMR coded in that many bytes, cut into the symbols of
// `widths`.
int collective_bitmap(Jbig2Bits *b, const HuffDict &hd, int32_t height,
                      const std::vector<int32_t> &widths, std::vector<Jbig2Bitmap> *fresh) {
  // Summed in 64 bits, so that many wide symbols cannot overflow before the limit is tested.
  int64_t total = 0;
  for (int32_t w : widths) total += w;
  int32_t size;
  if (!hd.bmsize->decode(b, &size) || size < 0) return IMG_ERR_BAD_DATA;
  // The bitmap data starts on a byte boundary, after the bits left over from the size code.
  b->align();
  Jbig2Bitmap all;
  if (total > 0x7FFFFFF0 || !all.allocate(total, height)) return IMG_ERR_NO_MEMORY;
  if (size == 0) {
    const uint64_t bytes = uint64_t(all.stride) * uint64_t(height);
    if (bytes > b->bytes_left()) return IMG_ERR_BAD_DATA;
    // Uncompressed rows are each padded to whole bytes, so they are copied a full stride at a
    // time.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t i = 0; i < all.stride; ++i) all.row(y)[i] = b->data[b->pos++];
  } else {
    if (uint64_t(size) > b->bytes_left()) return IMG_ERR_BAD_DATA;
    // An empty class has nothing to decode, but its stated bytes are still stepped over below.
    if (total > 0 && height > 0) {
      const int rc = jbig2_decode_mmr(b->data + b->pos, size_t(size), &all);
      if (rc < 0) return rc;
    }
    b->pos += size_t(size);
  }
  // Left edge of the current symbol. Widths of 5, 7 and 4 put the third symbol at column 12.
  int64_t x = 0;
  for (int32_t w : widths) {
    Jbig2Bitmap sym;
    if (!sym.allocate(w, height)) return IMG_ERR_NO_MEMORY;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t i = 0; i < w; ++i)
        if (all.get(int32_t(x + i), y)) sym.set(i, y, 1);
    x += w;
    fresh->push_back(std::move(sym));
  }
  return 0;
}

}  // namespace

// Smallest number of bits that can tell `count` values apart: 5 and 8 both give 3, while 0 and 1
// give 0.
int jbig2_code_length(uint64_t count) {
  int n = 0;
  while ((uint64_t(1) << n) < count) ++n;
  return n;
}

int jbig2_symbol_dictionary(const uint8_t *data, size_t size,
                            const std::vector<const Jbig2Bitmap *> &input,
                            const std::vector<const Jbig2HuffTable *> &tables, Jbig2Budget *budget,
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
  // Sized for input and new symbols together, as an aggregate may use symbols decoded earlier in
  // this same dictionary.
  if (!td.iaid.setup(jbig2_code_length(total))) return IMG_ERR_NO_MEMORY;
  HuffDict hd;
  Jbig2Bits bits(r.rest(), r.left());
  if (dict.huffman) {
    if (!huff_tables(dict, tables, &hd)) return IMG_ERR_BAD_DATA;
    hd.text.bits = &bits;
    hd.text.id_bits = jbig2_code_length(total);
    td.huff = &hd.text;
  }
  const HuffDict *huff = dict.huffman ? &hd : nullptr;
  // Out of data: the end of the bits, or the arithmetic decoder run past
  // its data.
  auto spent = [&] { return huff ? bits.failed : mq.exhausted(); };
  auto value = [&](Jbig2IntDecoder *ia, const Jbig2HuffTable *t, int32_t *v) {
    return huff ? t->decode(&bits, v) : ia->decode(&mq, v);
  };
  std::vector<Jbig2Bitmap> fresh;
  // Required for correctness, not only speed: `known` holds pointers into this vector, and a
  // reallocation would leave them dangling. The count checks in the loop keep it within the
  // reserved size.
  fresh.reserve(dict.fresh);
  std::vector<const Jbig2Bitmap *> known(input);
  int64_t height = 0;
  std::vector<int32_t> widths;  // of a collective bitmap's symbols
  const bool collective = huff && !dict.refagg;
  while (fresh.size() < dict.fresh) {
    int32_t dh;
    // A class may hold no symbols, so each one costs a unit; otherwise a run of empty classes
    // could go on without drawing on the budget.
    if (spent() || !budget->take(1) || !value(&iadh, hd.dh, &dh) || dh == JBIG2_OOB)
      return IMG_ERR_BAD_DATA;
    // Heights are coded as differences from the previous class, so the sum is what has to be in
    // range, not the difference.
    height += dh;
    if (height < 0 || height > 0xFFFF) return IMG_ERR_BAD_DATA;
    int64_t width = 0;
    widths.clear();
    for (;;) {
      int32_t dw;
      if (!value(&iadw, hd.dw, &dw)) return IMG_ERR_BAD_DATA;
      // Out-of-band ends the class. Widths are differences too and restart at 0 for each class:
      // 10, 2, out-of-band means symbols 10 and 12 wide.
      if (dw == JBIG2_OOB) break;
      width += dw;
      if (collective) {
        // The symbols of this class are not in `fresh` yet, so the pending widths are counted with
        // it against the promised total.
        if (fresh.size() + widths.size() >= dict.fresh || width < 0 || width > 0xFFFF ||
            !budget->take(uint64_t(width) * uint64_t(height) + uint64_t(height) + 1) || spent())
          return IMG_ERR_BAD_DATA;
        widths.push_back(int32_t(width));
        continue;
      }
      const bool fast = !dict.refagg && jbig2_generic_is_fast(dict.gb);
      const uint64_t cost = fast ? 1 : JBIG2_SLOW_PIXEL_COST;
      if (fresh.size() >= dict.fresh || width < 0 || width > 0xFFFF ||
          !budget->take(uint64_t(width) * uint64_t(height) * cost + uint64_t(height) + 1) ||
          spent())
        return IMG_ERR_BAD_DATA;
      Jbig2Bitmap sym;
      if (!dict.refagg) {
        if (!sym.allocate(width, height)) return IMG_ERR_NO_MEMORY;
        if (!jbig2_decode_generic(&mq, dict.gb, gb.data(), &sym)) return IMG_ERR_BAD_DATA;
      } else {
        const int rc = aggregate_symbol(&mq, dict, int32_t(width), int32_t(height), known, &td,
                                        &iaai, budget, &sym, huff);
        if (rc < 0) return rc;
      }
      fresh.push_back(std::move(sym));
      // Added at once, so the next symbol in the same class can already refer to this one.
      known.push_back(&fresh.back());
    }
    if (collective) {
      const size_t before = fresh.size();
      const int rc = collective_bitmap(&bits, hd, int32_t(height), widths, &fresh);
      if (rc < 0) return rc;
      // Pointers are taken only after the whole class has been cut, in the order that continues
      // the symbol numbering.
      for (size_t i = before; i < fresh.size(); ++i) known.push_back(&fresh[i]);
    }
  }
  // Export flags: runs of alternately not exported and exported symbols.
  std::vector<uint8_t> flag(size_t(total), 0);
  uint64_t at = 0, count = 0;
  int state = 0;
  // The runs start with symbols not exported and must cover the numbering exactly. Of 6 symbols,
  // runs 2, 3, 1 export numbers 2 to 4, giving a count of 3.
  while (at < total) {
    int32_t run;
    if (!value(&iaex, &jbig2_standard_table(1), &run) || run == JBIG2_OOB || run < 0 || uint64_t(run) > total - at)
      return IMG_ERR_BAD_DATA;
    if (state)
      for (int32_t i = 0; i < run; ++i) flag[size_t(at + uint64_t(i))] = 1;
    if (state) count += uint64_t(run);
    at += uint64_t(run);
    state ^= 1;
    // A run of 0 flips the state without moving on, so exhausted data that keeps giving zeros
    // would otherwise loop forever.
    if (run == 0 && spent()) return IMG_ERR_BAD_DATA;
  }
  if (count != dict.exported) return IMG_ERR_BAD_DATA;
  for (size_t i = 0; i < flag.size(); ++i) {
    if (!flag[i]) continue;
    // Symbols exported again are copies: they draw from the budget too.
    if (i < input.size() &&
        !budget->take(uint64_t(input[i]->width) * uint64_t(input[i]->height) + 64))
      return IMG_ERR_BAD_DATA;
    // Input bitmaps belong to other dictionaries and must be copied. New ones can be moved out, as
    // nothing reads them through `known` any more.
    if (i < input.size())
      exported->push_back(*input[i]);
    else
      exported->push_back(std::move(fresh[i - input.size()]));
  }
  return 0;
}
