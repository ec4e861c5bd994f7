// JBIG2 segments (T.88 7.2 and 7.4): header parsing and the handlers of the
// page information, region, dictionary and stripe segments. Regions combine
// onto the page with the operator they name, clipped to it.
#include <algorithm>

#include "codecs/bilevel/jbig2_internal.h"
#include "korvex.h"

namespace {

// Applies one segment at a time to a Jbig2Page: jbig2_parse_header splits off a header, and
// jbig2_segment takes it with the segment's data and picks a handler by type. Dictionary, pattern
// and table handlers file their result on the page under the segment number, where later segments
// find it through their reference lists. Region handlers read a RegionInfo first, decode into a
// bitmap of their own and pass it to place(), which files it or draws it. Page information has to
// arrive before a region does. Decoding work is charged to page->budget and page rows to
// page->page_budget, so a few coded bytes cannot demand unbounded work.
struct RegionInfo {
  uint32_t width, height, x, y;
  int op;
};

// Needs 17 bytes: four 32-bit fields and one flags byte. The low three bits can hold 0 to 7, so
// values above JBIG2_REPLACE are refused here and place() sees known operators only.
bool region_info(Jbig2Reader *r, RegionInfo *ri) {
  if (!r->have(17)) return false;
  ri->width = r->u32();
  ri->height = r->u32();
  ri->x = r->u32();
  ri->y = r->u32();
  ri->op = int(r->u8() & 7);
  return ri->op <= JBIG2_REPLACE;
}

// Linear search that returns the first entry with the number, or null. The pointer goes into the
// vector, so it must not be used after something is appended to that vector; handlers append only
// as their last step.
template <typename T>
T *find(std::vector<std::pair<uint32_t, T>> &v, uint32_t number) {
  for (auto &e : v)
    if (e.first == number) return &e.second;
  return nullptr;
}

// Tells a reference to a segment of another kind, which callers pass over, from one to a number
// the page has not recorded, which they treat as bad data.
bool known(Jbig2Page *page, uint32_t n) {
  return find(page->dictionaries, n) || find(page->patterns, n) ||
         find(page->intermediate, n) || find(page->tables, n) ||
         std::find(page->other.begin(), page->other.end(), n) != page->other.end();
}

// Appends the symbols of the dictionaries among `refs`; false for a
// reference to a segment the page does not hold, or too many symbols.
bool referred_symbols(Jbig2Page *page, const std::vector<uint32_t> &refs,
                      std::vector<const Jbig2Bitmap *> *out) {
  for (uint32_t n : refs) {
    if (auto *d = find(page->dictionaries, n)) {
      // Subtracting on the right keeps the test free of overflow, as out->size() has not passed
      // the limit at this point.
      if (d->size() > JBIG2_MAX_SYMBOLS - out->size()) return false;
      // The pointers refer to bitmaps owned by the page, so they are good only while its
      // dictionaries stay unchanged.
      for (const Jbig2Bitmap &b : *d) out->push_back(&b);
    } else if (!known(page, n)) {
      return false;
    }
  }
  return true;
}

// The code tables among `refs`, in order.
std::vector<const Jbig2HuffTable *> referred_tables(Jbig2Page *page,
                                                    const std::vector<uint32_t> &refs) {
  // The order of the references is kept because table selections take custom tables one after
  // another, not by number.
  std::vector<const Jbig2HuffTable *> out;
  for (uint32_t n : refs)
    if (const Jbig2HuffTable *t = find(page->tables, n)) out.push_back(t);
  return out;
}

// The tables of a Huffman text region from its table selections
// (T.88 7.4.3.1.2); false when one is missing.
bool text_tables(uint32_t sel, const std::vector<const Jbig2HuffTable *> &tables,
                 Jbig2TextHuff *h) {
  // Each row maps a selection value to a standard table number. With sel = 0x10, the dt field is 1
  // and kDt gives table 12.
  static const int kFs[4] = {6, 7, 0, 0}, kDs[4] = {8, 9, 10, 0}, kDt[4] = {11, 12, 13, 0},
                   kRd[4] = {14, 15, 0, 0}, kSize[2] = {1, 0};
  // One cursor is shared by all the calls below, so their order decides which custom table goes to
  // which field and must stay as the standard lists the fields.
  size_t next = 0;
  h->fs = jbig2_select_table(sel & 3, kFs, 3, tables, &next);
  h->ds = jbig2_select_table(sel >> 2 & 3, kDs, 3, tables, &next);
  h->dt = jbig2_select_table(sel >> 4 & 3, kDt, 3, tables, &next);
  h->rdw = jbig2_select_table(sel >> 6 & 3, kRd, 3, tables, &next);
  h->rdh = jbig2_select_table(sel >> 8 & 3, kRd, 3, tables, &next);
  h->rdx = jbig2_select_table(sel >> 10 & 3, kRd, 3, tables, &next);
  h->rdy = jbig2_select_table(sel >> 12 & 3, kRd, 3, tables, &next);
  h->rsize = jbig2_select_table(sel >> 14 & 1, kSize, 1, tables, &next);
  return h->fs && h->ds && h->dt && h->rdw && h->rdh && h->rdx && h->rdy && h->rsize;
}

// A region's pixels (and rows: a region of no width still walks them)
// drawn from the budget, with its bitmap allocated.
int region_bitmap(Jbig2Page *page, uint64_t w, uint64_t h, int fill, Jbig2Bitmap *bm) {
  // The two limits make the later casts to signed sizes fit and keep w * h + h well inside 64
  // bits. The budget is drawn before the allocation, so an oversized claim fails without taking
  // memory.
  if (w > 0x7FFFFFF0 || h > 0x7FFFFFF0 || !page->budget.take(w * h + h)) return IMG_ERR_BAD_DATA;
  return bm->allocate(int64_t(w), int64_t(h), fill) ? 0 : IMG_ERR_NO_MEMORY;
}

// Grows a striped page of unknown height to `rows`.
int grow(Jbig2Page *page, uint64_t rows) {
  Jbig2Bitmap &b = page->bitmap;
  // A page of known height keeps its size, and regions that reach past it are clipped when
  // composed. Asking for fewer rows than there are changes nothing, so stripes and regions may
  // come in any order.
  if (!page->growing || rows <= uint64_t(b.height)) return 0;
  // The rows the page already has must exist before the resize, or they would be neither charged
  // nor filled through the usual path.
  if (const int rc = jbig2_page_pixels(page); rc < 0) return rc;
  if (rows * uint64_t(b.stride) > JBIG2_MAX_PAGE_BYTES) return IMG_ERR_BAD_DATA;
  // The new rows are pixels to fill and deliver, as those of a page of
  // known height are.
  const uint64_t added = rows - uint64_t(b.height);
  if (!page->page_budget.take(added * (uint64_t(b.width) + JBIG2_ROW_COST))) return IMG_ERR_BAD_DATA;
  // The stride does not change, so existing rows keep their place and only the new tail gets the
  // default pixel. Going from 60 to 100 rows adds and charges 40.
  b.bits.resize(size_t(rows) * size_t(b.stride), page->defpixel ? 0xFF : 0x00);
  // Clearing this also keeps place() from swapping a region in for a page that has just grown.
  page->blank = false;
  b.height = int32_t(rows);
  return 0;
}

// Places a finished region: kept for a later refinement when intermediate,
// else combined onto the page.
int place(Jbig2Page *page, const Jbig2Segment &s, const RegionInfo &ri, Jbig2Bitmap &&bm) {
  // These are the intermediate region types. They do not touch the page, so they neither grow it
  // nor clear its blank state.
  if (s.type == 4 || s.type == 20 || s.type == 36 || s.type == 40) {
    page->intermediate.emplace_back(s.number, std::move(bm));
    return 0;
  }
  // The sum is made in 64 bits, as y alone can be close to the 32-bit limit. Growing comes first
  // so that the region's last rows have somewhere to land.
  const int rc = grow(page, uint64_t(ri.y) + uint64_t(bm.height));
  if (rc < 0) return rc;
  Jbig2Bitmap &pg = page->bitmap;
  // The first region over the whole of a white page is the page.
  if (page->blank && page->defpixel == 0 && ri.x == 0 && ri.y == 0 && bm.width == pg.width &&
      bm.height == pg.height && ri.op != JBIG2_AND && ri.op != JBIG2_XNOR) {
    // Over all-zero pixels OR, XOR and REPLACE give the region itself, so swapping the buffers
    // gives the same result as composing. AND would give zeros and XNOR the inverse, which is why
    // the condition leaves them out.
    pg.bits.swap(bm.bits);
    // Without this, jbig2_page_pixels would later allocate a fresh buffer over the pixels just
    // swapped in.
    page->allocated = true;
  } else {
    // The page buffer may not exist yet, because page information records only its dimensions.
    if (const int rc = jbig2_page_pixels(page); rc < 0) return rc;
    jbig2_compose(&pg, bm, ri.x, ri.y, ri.op);
  }
  page->blank = false;
  return 0;
}

int page_information(Jbig2Page *page, Jbig2Reader *r) {
  // The first page information segment stands; a repeated one is accepted and ignored, so the size
  // cannot change under regions already drawn.
  if (page->have) return 0;
  if (!r->have(19)) return IMG_ERR_BAD_DATA;
  const uint32_t w = r->u32(), h = r->u32();
  page->x_res = r->u32();
  page->y_res = r->u32();
  const uint32_t flags = r->u8(), striping = r->u16();
  page->defpixel = (flags >> 2) & 1;
  // A height of all ones means unknown, which is accepted only when the top striping bit says the
  // page comes in stripes.
  page->growing = h == 0xFFFFFFFFu && (striping & 0x8000);
  // A growing page starts with no rows and gains them in grow(), from regions and from
  // end-of-stripe segments.
  const uint64_t rows = page->growing ? 0 : h;
  if (w == 0 || (!page->growing && h == 0xFFFFFFFFu)) return IMG_ERR_BAD_DATA;
  // The width is widened before rounding up to bytes, so the addition cannot wrap. A row of 10
  // pixels takes (10 + 7) / 8 = 2 bytes.
  if ((uint64_t(w) + 7) / 8 * rows > JBIG2_MAX_PAGE_BYTES || w > 0x7FFFFFF0u)
    return IMG_ERR_BAD_DATA;
  // The pixels are set aside when a region first needs them.
  page->bitmap.width = int32_t(w);
  page->bitmap.height = int32_t(rows);
  page->bitmap.stride = int32_t((uint64_t(w) + 7) / 8);
  page->have = true;
  return 0;
}

// A region of unknown length ends with the count of rows it holds: takes it
// off the coded data, which must be at least `least` bytes with it.
bool take_row_count(const Jbig2Segment &s, Jbig2Reader *r, size_t least, RegionInfo *ri,
                    size_t *coded) {
  // With a known length the height in the region header already holds, and nothing is cut from the
  // data.
  if (!s.unknown_length) return true;
  if (*coded < least) return false;
  // The count is the last four bytes, most significant first: 00 00 01 2C sets the height to 300.
  // The check against `least` keeps this pointer inside the data.
  const uint8_t *t = r->rest() + *coded - 4;
  ri->height = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3];
  *coded -= 4;
  return true;
}

int generic_region(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  RegionInfo ri;
  if (!region_info(r, &ri) || !r->have(1)) return IMG_ERR_BAD_DATA;
  const uint32_t flags = r->u8();
  if (flags & 0x10) return IMG_ERR_UNKNOWN;  // the extended template is not decoded
  if (flags & 1) {
    size_t coded = r->left();
    // This must run before the bitmap is allocated, since it may replace the height.
    if (!take_row_count(s, r, 4, &ri, &coded)) return IMG_ERR_BAD_DATA;
    Jbig2Bitmap bm;
    // A Group 4 row costs as little as one bit of code.
    int rc = region_bitmap(page, ri.width, ri.height, 0, &bm);
    if (rc < 0) return rc;
    rc = jbig2_decode_mmr(r->rest(), coded, &bm);
    if (rc < 0) return rc;
    return place(page, s, ri, std::move(bm));
  }
  Jbig2GenericParams p;
  p.templ = int(flags >> 1) & 3;
  p.tpgdon = flags & 8;
  // Template 0 has four adaptive pixels and the others have one. Each is a pair of signed bytes,
  // so 0xFD reads as -3.
  const int at = p.templ == 0 ? 4 : 1;
  if (!r->have(size_t(at) * 2)) return IMG_ERR_BAD_DATA;
  for (int i = 0; i < at; ++i) {
    p.at_x[i] = int8_t(r->u8());
    p.at_y[i] = int8_t(r->u8());
  }
  size_t coded = r->left();
  // The arithmetic data also holds its end marker before the count.
  if (!take_row_count(s, r, 6, &ri, &coded)) return IMG_ERR_BAD_DATA;
  Jbig2Bitmap bm;
  int rc = region_bitmap(page, ri.width, ri.height, 0, &bm);
  if (rc < 0) return rc;
  // region_bitmap has already charged one unit per pixel, so only the remainder of the slow cost
  // is drawn here.
  if (!jbig2_generic_is_fast(p) &&
      !page->budget.take(uint64_t(ri.width) * ri.height * (JBIG2_SLOW_PIXEL_COST - 1)))
    return IMG_ERR_BAD_DATA;
  Jbig2Mq mq;
  mq.init(r->rest(), coded);
  // Contexts start from zero for each region, so no adaptation carries over from an earlier
  // segment.
  std::vector<uint8_t> cx(JBIG2_GB_CONTEXTS, 0);
  if (!jbig2_decode_generic(&mq, p, cx.data(), &bm)) return IMG_ERR_BAD_DATA;
  return place(page, s, ri, std::move(bm));
}

int refinement_region(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  RegionInfo ri;
  if (!region_info(r, &ri) || !r->have(1)) return IMG_ERR_BAD_DATA;
  const uint32_t flags = r->u8();
  Jbig2RefineParams p;
  p.templ = int(flags & 1);
  p.tpgron = flags & 2;
  // Only template 0 has adaptive pixels, so with template 1 no offset bytes are present and the
  // coded data starts right after the flags.
  if (p.templ == 0) {
    if (!r->have(4)) return IMG_ERR_BAD_DATA;
    for (int i = 0; i < 2; ++i) {
      p.at_x[i] = int8_t(r->u8());
      p.at_y[i] = int8_t(r->u8());
    }
  }
  // The reference: the intermediate region it refers to, else the page
  // under the region.
  Jbig2Bitmap under;
  const Jbig2Bitmap *ref = nullptr;
  for (uint32_t n : s.refs) {
    // If several intermediate regions are referred to, the last one in the list is used.
    if (Jbig2Bitmap *b = find(page->intermediate, n)) ref = b;
    else if (!known(page, n)) return IMG_ERR_BAD_DATA;
  }
  if (!ref) {
    // The page pixels are read below, so they have to exist even if nothing has been drawn yet.
    if (const int rc = jbig2_page_pixels(page); rc < 0) return rc;
    // The area is copied into a bitmap of the region's own size, so the decoder can address the
    // reference from (0, 0) whatever the region's place on the page. The copy is charged apart
    // from the output bitmap.
    int rc = region_bitmap(page, ri.width, ri.height, 0, &under);
    if (rc < 0) return rc;
    Jbig2Bitmap &pg = page->bitmap;
    for (uint32_t y = 0; y < ri.height; ++y)
      for (uint32_t x = 0; x < ri.width; ++x)
        if (pg.get(int32_t(int64_t(ri.x) + x), int32_t(int64_t(ri.y) + y))) under.set(int32_t(x), int32_t(y), 1);
    ref = &under;
  }
  Jbig2Bitmap bm;
  int rc = region_bitmap(page, ri.width, ri.height, 0, &bm);
  if (rc < 0) return rc;
  if (!page->budget.take(uint64_t(ri.width) * ri.height * (JBIG2_SLOW_PIXEL_COST - 1)))
    return IMG_ERR_BAD_DATA;
  Jbig2Mq mq;
  mq.init(r->rest(), r->left());
  std::vector<uint8_t> cx(JBIG2_GR_CONTEXTS, 0);
  if (!jbig2_decode_refinement(&mq, p, *ref, cx.data(), &bm)) return IMG_ERR_BAD_DATA;
  return place(page, s, ri, std::move(bm));
}

int text_region(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  RegionInfo ri;
  if (!region_info(r, &ri) || !r->have(2)) return IMG_ERR_BAD_DATA;
  const uint32_t flags = r->u16();
  const bool huffman = flags & 1;
  Jbig2TextHuff huff;
  if (huffman) {
    // The selection word sits between the region flags and the adaptive offsets, and is present
    // only with Huffman coding, so it has to be read at this point.
    if (!r->have(2) || !text_tables(r->u16(), referred_tables(page, s.refs), &huff))
      return IMG_ERR_BAD_DATA;
  }
  Jbig2TextParams p;
  p.refine = flags & 2;
  p.log_strips = int(flags >> 2) & 3;
  p.refcorner = int(flags >> 4) & 3;
  p.transposed = flags & 0x40;
  p.combop = int(flags >> 7) & 3;
  p.defpixel = flags & 0x200;
  p.ds_offset = int32_t((flags >> 10) & 0x1F);
  // Sign-extends a five-bit field: 31 becomes -1 and 16 becomes -16, while 0 to 15 stay as they
  // are.
  if (p.ds_offset > 15) p.ds_offset -= 32;
  p.rtempl = int(flags >> 15) & 1;
  if (p.refine && p.rtempl == 0) {
    if (!r->have(4)) return IMG_ERR_BAD_DATA;
    for (int i = 0; i < 2; ++i) {
      p.rat_x[i] = int8_t(r->u8());
      p.rat_y[i] = int8_t(r->u8());
    }
  }
  if (!r->have(4)) return IMG_ERR_BAD_DATA;
  p.instances = r->u32();
  std::vector<const Jbig2Bitmap *> symbols;
  if (!referred_symbols(page, s.refs, &symbols)) return IMG_ERR_BAD_DATA;
  // This region does not go through region_bitmap, so the limits that make the casts below fit are
  // tested here. The budget and the bitmap are handed to jbig2_decode_text.
  if (ri.width > 0x7FFFFFF0 || ri.height > 0x7FFFFFF0) return IMG_ERR_BAD_DATA;
  p.width = int32_t(ri.width);
  p.height = int32_t(ri.height);
  Jbig2TextDecoders d;
  Jbig2Bits bits(r->rest(), r->left());
  if (huffman) {
    // The symbol id code comes at the head of the Huffman data. It is read from the same `bits`
    // the decoder then uses, which leaves the position at the first instance.
    if (!jbig2_symbol_id_code(&bits, symbols.size(), &huff.ids)) return IMG_ERR_BAD_DATA;
    huff.bits = &bits;
    d.huff = &huff;
  } else if (!d.iaid.setup(jbig2_code_length(symbols.size()))) {
    return IMG_ERR_NO_MEMORY;
  }
  Jbig2Mq mq;
  mq.init(r->rest(), r->left());
  Jbig2Bitmap bm;
  const int rc = jbig2_decode_text(&mq, p, symbols, &d, &page->budget, &bm);
  if (rc < 0) return rc;
  return place(page, s, ri, std::move(bm));
}

int symbol_dictionary(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  std::vector<const Jbig2Bitmap *> input;
  if (!referred_symbols(page, s.refs, &input)) return IMG_ERR_BAD_DATA;
  std::vector<Jbig2Bitmap> exported;
  const int rc = jbig2_symbol_dictionary(r->rest(), r->left(), input, referred_tables(page, s.refs),
                                         &page->budget, &exported);
  if (rc < 0) return rc;
  // The dictionary is filed only once it has decoded in full, so a failed segment leaves no
  // partial entry to refer to.
  page->dictionaries.emplace_back(s.number, std::move(exported));
  return 0;
}

int code_table(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  Jbig2HuffTable t;
  const int rc = jbig2_parse_table(r->rest(), r->left(), &t);
  if (rc < 0) return rc;
  page->tables.emplace_back(s.number, std::move(t));
  return 0;
}

int pattern_dictionary(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  if (!r->have(7)) return IMG_ERR_BAD_DATA;
  // The initialisers of one declaration run from left to right, so the bytes are read in stream
  // order. They must not be moved into the arguments of a single call, where the order is not
  // fixed.
  const uint32_t flags = r->u8(), pw = r->u8(), ph = r->u8(), gray_max = r->u32();
  // The bound on gray_max keeps gray_max + 1 from wrapping and the collective width, at most 65536
  // * 255, within 32 bits.
  if (pw == 0 || ph == 0 || gray_max > 0xFFFF) return IMG_ERR_BAD_DATA;
  Jbig2GenericParams p;
  p.templ = int(flags >> 1) & 3;
  jbig2_nominal_at(p.templ, &p);
  // Moves the first adaptive pixel one pattern width to the left, onto the same column of the
  // previous pattern. This has to follow jbig2_nominal_at, which would otherwise overwrite it.
  p.at_x[0] = -int32_t(pw);
  p.at_y[0] = 0;
  Jbig2Bitmap all;
  int rc = region_bitmap(page, uint64_t(gray_max + 1) * pw, ph, 0, &all);
  if (rc < 0) return rc;
  if (flags & 1) {
    rc = jbig2_decode_mmr(r->rest(), r->left(), &all);
    if (rc < 0) return rc;
  } else {
    if (!page->budget.take(uint64_t(all.width) * ph * (JBIG2_SLOW_PIXEL_COST - 1)))
      return IMG_ERR_BAD_DATA;
    Jbig2Mq mq;
    mq.init(r->rest(), r->left());
    std::vector<uint8_t> cx(JBIG2_GB_CONTEXTS, 0);
    if (!jbig2_decode_generic(&mq, p, cx.data(), &all)) return IMG_ERR_BAD_DATA;
  }
  Jbig2Pattern pat;
  pat.patterns.resize(gray_max + 1);
  // The patterns lie side by side in one bitmap. With pw = 8 and gray_max = 3 it is 32 pixels
  // wide, and pattern 2 is columns 16 to 23.
  for (uint32_t g = 0; g <= gray_max; ++g) {
    Jbig2Bitmap &b = pat.patterns[g];
    if (!b.allocate(pw, ph)) return IMG_ERR_NO_MEMORY;
    for (uint32_t y = 0; y < ph; ++y)
      for (uint32_t x = 0; x < pw; ++x)
        if (all.get(int32_t(g * pw + x), int32_t(y))) b.set(int32_t(x), int32_t(y), 1);
  }
  page->patterns.emplace_back(s.number, std::move(pat));
  return 0;
}

int halftone_region(Jbig2Page *page, const Jbig2Segment &s, Jbig2Reader *r) {
  RegionInfo ri;
  if (!region_info(r, &ri) || !r->have(21)) return IMG_ERR_BAD_DATA;
  const uint32_t flags = r->u8();
  const uint32_t gw = r->u32(), gh = r->u32();
  // The grid origin is signed with 8 fractional bits, and is held in 64 bits so that adding
  // multiples of the grid vector does not overflow.
  const int64_t gx = int32_t(r->u32()), gy = int32_t(r->u32());
  const int64_t vx = r->u16(), vy = r->u16();
  const bool mmr = flags & 1;
  const Jbig2Pattern *pat = nullptr;
  for (uint32_t n : s.refs) {
    if (auto *pd = find(page->patterns, n)) pat = pd;
    else if (!known(page, n)) return IMG_ERR_BAD_DATA;
  }
  if (!pat || pat->patterns.empty()) return IMG_ERR_BAD_DATA;
  // One bit plane per bit of pattern index: 16 patterns need 4 planes. A single pattern needs
  // none, and every cell then uses index 0.
  const int bpp = jbig2_code_length(pat->patterns.size());
  const Jbig2Bitmap &p0 = pat->patterns[0];
  Jbig2Bitmap region;
  int rc = region_bitmap(page, ri.width, ri.height, int(flags >> 7) & 1, &region);
  if (rc < 0) return rc;
  // The grid size is independent of the region size, so cells are charged on their own. With 16
  // patterns of 8 by 8, a cell costs 4 + 8 + 1 = 13 units.
  if (uint64_t(gw) * gh > (uint64_t(1) << 26) ||
      !page->budget.take(uint64_t(gw) * gh * (uint64_t(bpp) + uint64_t(p0.width) * p0.height / 8 + 1)))
    return IMG_ERR_BAD_DATA;
  // Maps grid row m and column n to pixels, dropping the 8 fractional bits. With gx = gy = 0, vx =
  // 2048 and vy = 0, the cell m = 2, n = 3 lands at x = 24, y = 16.
  auto cell_x = [&](int64_t m, int64_t n) { return (gx + m * vy + n * vx) >> 8; };
  auto cell_y = [&](int64_t m, int64_t n) { return (gy + m * vx - n * vy) >> 8; };
  Jbig2Bitmap skip;
  const Jbig2Bitmap *skipping = nullptr;
  if ((flags & 8) && !mmr) {
    if (!skip.allocate(gw, gh)) return IMG_ERR_NO_MEMORY;
    for (uint32_t m = 0; m < gh; ++m)
      for (uint32_t n = 0; n < gw; ++n) {
        const int64_t x = cell_x(m, n), y = cell_y(m, n);
        // Marks cells whose pattern would fall wholly outside the region. The arithmetic data
        // holds no decisions for them, so the test must agree exactly with the encoder's or
        // decoding loses step.
        if (x + p0.width <= 0 || x >= int64_t(ri.width) || y + p0.height <= 0 ||
            y >= int64_t(ri.height))
          skip.set(int32_t(n), int32_t(m), 1);
      }
    skipping = &skip;
  }
  Jbig2GenericParams gp;
  gp.templ = int(flags >> 1) & 3;
  jbig2_nominal_at(gp.templ, &gp);
  Jbig2Mq mq;
  mq.init(r->rest(), r->left());
  std::vector<uint8_t> cx(JBIG2_GB_CONTEXTS, 0);
  std::vector<Jbig2Bitmap> planes(static_cast<size_t>(bpp));
  size_t at = 0;  // MMR: where the next plane starts
  // Planes are coded from the most significant down. The arithmetic ones share one decoder and one
  // set of contexts, so they form a single stream that cannot be decoded in another order.
  for (int j = bpp - 1; j >= 0; --j) {
    Jbig2Bitmap &plane = planes[size_t(j)];
    if (!plane.allocate(gw, gh)) return IMG_ERR_NO_MEMORY;
    if (mmr) {
      size_t used;
      rc = jbig2_decode_mmr(r->rest() + at, r->left() - at, &plane, &used);
      if (rc < 0) return rc;
      at += used;
    } else if (!jbig2_decode_generic(&mq, gp, cx.data(), &plane, skipping)) {
      return IMG_ERR_BAD_DATA;
    }
  }
  // Undoes the Gray coding, from the second highest plane down, because each plane needs the one
  // above it already restored. Gray 110 becomes 100, which is index 4.
  for (int j = bpp - 2; j >= 0; --j)
    for (size_t i = 0; i < planes[size_t(j)].bits.size(); ++i)
      planes[size_t(j)].bits[i] ^= planes[size_t(j) + 1].bits[i];
  const int op = int(flags >> 4) & 7;
  for (uint32_t m = 0; m < gh; ++m)
    for (uint32_t n = 0; n < gw; ++n) {
      uint32_t g = 0;
      for (int j = 0; j < bpp; ++j) g |= uint32_t(planes[size_t(j)].get(int32_t(n), int32_t(m))) << j;
      // The planes can express more values than there are patterns: 5 patterns use 3 bits, so an
      // index of 7 is brought down to 4.
      g = std::min<uint32_t>(g, uint32_t(pat->patterns.size() - 1));
      jbig2_compose(&region, pat->patterns[g], cell_x(m, n), cell_y(m, n), op);
    }
  return place(page, s, ri, std::move(region));
}

}  // namespace

int jbig2_page_pixels(Jbig2Page *page) {
  // Callers may ask as often as they like: the buffer is charged, allocated and filled with the
  // default pixel once.
  if (page->allocated) return 0;
  Jbig2Bitmap &b = page->bitmap;
  const uint64_t rows = uint64_t(b.height);
  if (!page->page_budget.take(rows * (uint64_t(b.width) + JBIG2_ROW_COST))) return IMG_ERR_BAD_DATA;
  if (!b.allocate(b.width, b.height, page->defpixel)) return IMG_ERR_NO_MEMORY;
  page->allocated = true;
  return 0;
}

bool jbig2_parse_header(const uint8_t *p, size_t n, Jbig2Segment *s, size_t *used) {
  Jbig2Reader r(p, n);
  // Six bytes are the segment number, the flags and the first byte of the reference count.
  if (!r.have(6)) return false;
  s->number = r.u32();
  const uint32_t flags = r.u8();
  s->type = int(flags & 0x3F);
  // The byte is looked at without moving on, because a top value of 7 means it is really the first
  // byte of a 32-bit long form.
  uint32_t count = r.p[r.pos] >> 5;
  if (count == 7) {
    if (!r.have(4)) return false;
    count = r.u32() & 0x1FFFFFFF;
    // The long form is followed by one retain bit per reference and one for the segment itself,
    // rounded up to bytes: 7 references take 1 byte and 8 take 2.
    const size_t retain = (size_t(count) + 8) / 8;
    if (!r.have(retain)) return false;
    r.pos += retain;
  } else {
    r.pos += 1;
  }
  // The width of a reference follows from this segment's own number: up to 256 it is one byte, up
  // to 65536 two, and beyond that four.
  const size_t ref_size = s->number <= 256 ? 1 : s->number <= 65536 ? 2 : 4;
  // Checked before the list is filled, so a huge count cannot make it grow beyond what the header
  // bytes hold.
  if (uint64_t(count) * ref_size > r.left()) return false;
  s->refs.clear();
  for (uint32_t i = 0; i < count; ++i)
    s->refs.push_back(ref_size == 1 ? r.u8() : ref_size == 2 ? r.u16() : r.u32());
  const size_t page_size = (flags & 0x40) ? 4 : 1;
  if (!r.have(page_size + 4)) return false;
  s->page = page_size == 4 ? r.u32() : r.u8();
  s->length = r.u32();
  s->unknown_length = s->length == 0xFFFFFFFFu;
  *used = r.pos;
  return true;
}

// Returns 0 when the segment was dealt with, 1 at the end of the page or file, and a negative
// error otherwise. `data` must hold s.length bytes.
int jbig2_segment(Jbig2Page *page, const Jbig2Segment &s, const uint8_t *data) {
  Jbig2Reader r(data, s.length);
  if (s.type == 48) return page_information(page, &r);
  if (s.type == 49 || s.type == 51) return 1;
  if (!page->have) {
    // Dictionaries may come before the page; regions may not.
    if (s.type == 0) return symbol_dictionary(page, s, &r);
    if (s.type == 16) return pattern_dictionary(page, s, &r);
    if (s.type == 53) return code_table(page, s, &r);
    if (s.type == 4 || s.type == 6 || s.type == 7 || (s.type >= 20 && s.type <= 43))
      return IMG_ERR_BAD_DATA;
  }
  switch (s.type) {
    case 0: return symbol_dictionary(page, s, &r);
    case 4: case 6: case 7: return text_region(page, s, &r);
    case 16: return pattern_dictionary(page, s, &r);
    case 53: return code_table(page, s, &r);
    case 20: case 22: case 23: return halftone_region(page, s, &r);
    case 36: case 38: case 39: return generic_region(page, s, &r);
    case 40: case 42: case 43: return refinement_region(page, s, &r);
    case 50:
      if (!r.have(4)) return IMG_ERR_BAD_DATA;
      // An end-of-stripe segment gives the index of the stripe's last row, so the row count is one
      // more: 99 means 100 rows. Widening first keeps the largest index from wrapping to 0.
      return grow(page, uint64_t(r.u32()) + 1);
    default:
      // Types with no handler are noted by number, so that a later reference to one passes known()
      // and is not taken for an error.
      page->other.push_back(s.number);
      return 0;
  }
}
