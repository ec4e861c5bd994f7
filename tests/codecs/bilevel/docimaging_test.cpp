// The document-imaging readers (BTR, CIF, CIM, COD, IMT, KFX, LSD, MAG,
// NCR) on CCITT code made by pbmtog3 and tiffcp, their page walks and
// queries, cut and looping files, and the BTR, IMT and raw fax writers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/docimaging_fixtures.h"
#include "tests/core/decode_pixels.h"

#pragma weak ioca_read

namespace {

using namespace docimaging_fixture;
using ccitt_test::Bilevel;

// A block of the core allocator holding the bytes; freed at scope end.
class Block {
 public:
  explicit Block(const Bytes &b) : p_(mem_alloc(b.size() ? b.size() : 1)) {
    if (!b.empty()) std::memcpy(p_, b.data(), b.size());
  }
  ~Block() { mem_free(p_); }
  void *get() const { return p_; }

 private:
  void *p_;
};

int decode(const Bytes &file, int page = 0) {
  Block block(file);
  return IMG_decompress_bitmap_mem(block.get(), page);
}

int pages(const Bytes &file) {
  Block block(file);
  return IMGLOW_get_pages_mem(block.get());
}

// Compares a slot with rows [0, rows) of a page (all of it by default).
void expect_page(int slot, const Bilevel &want, const std::string &what, int rows = -1,
                 int width = -1) {
  ASSERT_GE(slot, 100) << what;
  const ImageSlot *s = slot_get(slot);
  const int w = width < 0 ? want.width : width;
  ASSERT_EQ(s->width, w) << what;
  ASSERT_EQ(s->height, rows < 0 ? want.height : rows) << what;
  for (int y = 0; y < s->height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    for (int x = 0; x < w; ++x) {
      const bool black = !((row[size_t(x >> 3)] >> (7 - (x & 7))) & 1);
      ASSERT_EQ(black, want.black(x, y)) << what << ": row " << y << " column " << x;
    }
  }
}

void expect_decodes_to(const Bytes &file, int page, const Bilevel &want, const std::string &what,
                       int x_dpi = -1, int y_dpi = -1) {
  const int slot = decode(file, page);
  expect_page(slot, want, what);
  if (slot < 100) return;
  const BitmapHeaderBlock *h = slot_get(slot)->dib;
  if (x_dpi >= 0) EXPECT_EQ(h->x_resolution, x_dpi) << what;
  if (y_dpi >= 0) EXPECT_EQ(h->y_resolution, y_dpi) << what;
  IMG_delete_bitmap(slot);
}

// The tool-made code of two pages: one of an odd width, one whose width is
// whole bytes (IMT and KFX hold the row length in bytes).
struct Pages {
  Bilevel odd = ccitt_test::test_image(203, 61, 5);
  Bilevel even = ccitt_test::test_image(200, 47, 9);
  Payloads odd_code, even_code;
  bool ok = false;
};

const Pages &pages_made() {
  static Pages p = [] {
    Pages made;
    if (!have_tools()) return made;
    const std::string dir = save_fixture::temp_folder("docimaging");
    ::mkdir((dir + "/odd").c_str(), 0755);
    ::mkdir((dir + "/even").c_str(), 0755);
    made.odd_code = make_payloads(made.odd, dir + "/odd");
    made.even_code = make_payloads(made.even, dir + "/even");
    made.ok = !made.odd_code.g4_msb.empty() && !made.even_code.g4_msb.empty();
    return made;
  }();
  return p;
}

#define NEED_TOOLS()                                                     \
  const Pages &P = pages_made();                                         \
  if (!P.ok) GTEST_SKIP() << "pbmtog3, pnmtotiff or tiffcp missing"

Bytes cod_three_blocks(const Pages &P) {
  Bytes b = cod_start();
  cod_block(b, 3, &P.odd, P.odd_code.g4_msb, true, 200);
  cod_block(b, 5, nullptr, Bytes(300, 0x55), true);  // no page
  b.resize(b.size() + 10, 0x11);  // the next tag is searched for
  cod_block(b, 3, &P.even, P.even_code.g4_lsb, false, 300);
  return b;
}

Bytes ncr_two_records(const Pages &P, int orientation = 6) {
  Bytes b;
  ncr_record(b, P.odd, 4, 1, orientation, P.odd_code.g4_msb, 3);
  ncr_record(b, P.even, 3, 2, 1, P.even_code.g3_lsb, 0);
  return b;
}

// What a reader called directly delivers: its header and rows as packed
// pixels.
struct Collect {
  int width = 0, height = 0, x_dpi = 0, y_dpi = 0;
  ccitt_test::Capture rows;
  static int header(const BitmapHeaderBlock *h, void *user) {
    auto *c = static_cast<Collect *>(user);
    c->width = c->rows.width = h->width;
    c->height = h->height;
    c->x_dpi = h->x_resolution;
    c->y_dpi = h->y_resolution;
    return 0;
  }
  static int line(const uint8_t *row, void *user, int r, int length) {
    return ccitt_test::Capture::sink(row, &static_cast<Collect *>(user)->rows, r, length);
  }
};

int read_direct(ReaderEntry reader, const Bytes &file, int page, Collect *c) {
  Block block(file);
  StreamRecord *s = stream_open(block.get(), STREAM_MEMORY, 0);
  const int rc = reader(uint32_t(page) | READER_PAGE_FLAG, Collect::line, c, Collect::header, s);
  stream_open(s, 0, 0);
  return rc;
}

TEST(Docimaging, ToolMadeCodeInEachHeaderDecodesEqualToThePage) {
  NEED_TOOLS();
  const Bilevel &odd = P.odd, &even = P.even;
  const Payloads &o = P.odd_code, &e = P.even_code;
  struct Case {
    const char *what;
    Bytes file;
    int page;
    const Bilevel *want;
    int x_dpi, y_dpi;
  } cases[] = {
      {"btr T.4", btr_file(odd, true, o), 0, &odd, 200, 200},
      {"imt T.6 lsb", imt_file(even, 1, 3, true, e), 0, &even, 200, 200},
      {"imt T.4 msb", imt_file(even, 1, 1, false, e, 300), 0, &even, 300, 300},
      {"kfx", kfx_file(even, e), 0, &even, 0, 0},
      {"lsd T.4 msb", lsd_file(odd, 2, 1, 0, o), 0, &odd, 0, 0},
      {"lsd T.4 lsb (0)", lsd_file(odd, 2, 0, 0, o), 0, &odd, 0, 0},
      {"lsd T.4 lsb (2)", lsd_file(odd, 2, 2, 0, o), 0, &odd, 0, 0},
      {"lsd T.6 at 150", lsd_file(odd, 0, 1, 2, o), 0, &odd, 0, 0},
      {"mag page 0", mag_file({&odd, &even}, {&o.g4_lsb, &e.g4_lsb}, false), 0, &odd, 300, 300},
      {"mag page 1", mag_file({&odd, &even}, {&o.g4_lsb, &e.g4_lsb}, false), 1, &even, 300, 300},
      {"mag second layout", mag_file({&even}, {&e.g4_lsb}, true), 0, &even, 300, 300},
      {"cod page 0", cod_three_blocks(P), 0, &odd, 200, 200},
      {"cod page 1", cod_three_blocks(P), 1, &even, 300, 300},
      {"ncr page 0", ncr_two_records(P), 0, &odd, 200, 200},
      {"ncr page 1", ncr_two_records(P), 1, &even, 200, 200},
  };
  for (const Case &c : cases) expect_decodes_to(c.file, c.page, *c.want, c.what, c.x_dpi, c.y_dpi);
  // A T.6 BTR file: the content test takes only T.4 ones, so its reader is
  // called directly.
  Collect t6;
  ASSERT_EQ(read_direct(btr_read, btr_file(odd, false, o, 200, 100), 0, &t6), 0);
  EXPECT_EQ(t6.x_dpi, 200);
  EXPECT_EQ(t6.y_dpi, 100);
  ASSERT_EQ(int(t6.rows.rows.size()), odd.height);
  ccitt_test::expect_rows(t6.rows, odd, 0, odd.height, 0, "btr T.6");
}

TEST(Docimaging, PageCountsFollowEachFormatsChain) {
  NEED_TOOLS();
  const Payloads &o = P.odd_code, &e = P.even_code;
  const Bytes segment_odd = ioca_segment(P.odd, o.g4_msb), segment_even = ioca_segment(P.even, e.g4_msb);
  EXPECT_EQ(pages(mag_file({&P.odd, &P.even, &P.odd}, {&o.g4_lsb, &e.g4_lsb, &o.g4_lsb}, false)), 3);
  EXPECT_EQ(pages(mag_file({&P.even}, {&e.g4_lsb}, true)), 1);
  EXPECT_EQ(pages(cod_three_blocks(P)), 2);  // the block of kind 5 is no page
  EXPECT_EQ(pages(cif_file({segment_odd, segment_even, segment_odd})), 3);
  EXPECT_EQ(pages(cif_file({segment_odd})), 1);
  // CIM is not detected by content: its count is asked directly.
  for (size_t n : {size_t(0), size_t(1), size_t(3)}) {
    Block block(cim_file(std::vector<Bytes>(n, segment_even)));
    StreamRecord *s = stream_open(block.get(), STREAM_MEMORY, 0);
    EXPECT_EQ(cim_page_count(s), int(n));
    stream_open(s, 0, 0);
  }
  // Pages of these formats are not moved by page append and extract.
  Block mag(mag_file({&P.odd}, {&o.g4_lsb}, false));
  int size = 0;
  EXPECT_EQ(IMGLOW_extract_page_mem(mag.get(), 0, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_UNKNOWN);
  const std::string path = save_fixture::temp_folder("docimaging_append") + "/pages.mag";
  const Bytes file = mag_file({&P.odd}, {&o.g4_lsb}, false);
  save_fixture::write_file(path, std::string(file.begin(), file.end()));
  Block tiff(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0});
  EXPECT_EQ(IMGLOW_append_page(path.c_str(), tiff.get()), IMG_ERR_UNKNOWN);
  EXPECT_EQ(ccitt_test::file_bytes(path), file);
}

TEST(Docimaging, CifAndCimPagesAreFoundAndMissingOnesRefused) {
  NEED_TOOLS();
  const Bytes a = ioca_segment(P.odd, P.odd_code.g4_msb), b = ioca_segment(P.even, P.even_code.g4_msb);
  const Bytes cif = cif_file({a, b, a}), cim = cim_file({a, b});
  // Pages past the last, and a first page that is no IOCA segment.
  EXPECT_EQ(decode(cif, 3), IMG_ERR_PAGE);
  Bytes broken = cif;
  broken[2123 + 2] = 0x92;
  Collect c;
  EXPECT_EQ(read_direct(cif_read, broken, 0, &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(read_direct(cim_read, cim, 2, &c), IMG_ERR_PAGE);
  Bytes cim_broken = cim;
  cim_broken[88 + 24 + 2] = 0x92;  // page 0's segment
  EXPECT_EQ(read_direct(cim_read, cim_broken, 0, &c), IMG_ERR_BAD_DATA);
  if (!ioca_read) GTEST_SKIP() << "the IOCA reader is not part of this build";
  expect_decodes_to(cif, 2, P.odd, "cif page 2");
  expect_decodes_to(cif, 1, P.even, "cif page 1");
  EXPECT_EQ(read_direct(cim_read, cim, 1, &c), 0);
  EXPECT_EQ(c.width, P.even.width);
  EXPECT_EQ(c.height, P.even.height);
  EXPECT_EQ(int(c.rows.rows.size()), P.even.height);
}

// Cut anywhere in the code, a file gives at most the rows its code holds,
// each equal to the page, and never a page of the declared height.
TEST(Docimaging, CutFilesGiveOnlyTheRowsTheyHold) {
  NEED_TOOLS();
  const Payloads &o = P.odd_code, &e = P.even_code;
  struct Case {
    const char *what;
    Bytes file;
    size_t code_at, code_bytes;
    const Bilevel *page;
  } cases[] = {
      {"btr T.4", btr_file(P.odd, true, o), 128, o.g3_msb.size(), &P.odd},
      {"btr T.6", btr_file(P.odd, false, o), 128, o.g4_msb.size(), &P.odd},
      {"imt", imt_file(P.even, 1, 3, true, e), 22, e.g4_lsb.size(), &P.even},
      {"kfx", kfx_file(P.even, e), 512, e.g4_lsb.size(), &P.even},
      {"lsd", lsd_file(P.odd, 2, 1, 0, o), 512, o.g3_msb.size(), &P.odd},
      {"mag", mag_file({&P.odd}, {&o.g4_lsb}, false), 300, o.g4_lsb.size(), &P.odd},
      {"cod", cod_three_blocks(P), 1293 + 447, o.g4_msb.size(), &P.odd},
      {"ncr", ncr_two_records(P), 14 + 18 + 74, o.g4_msb.size(), &P.odd},
  };
  for (const Case &c : cases) {
    // The last cut may fall in the code's closing EOLs, or leave a last
    // row whose remaining codes happen to reach its width.
    for (size_t keep : {size_t(0), c.code_bytes / 3, c.code_bytes / 2, c.code_bytes * 2 / 3,
                        c.code_bytes - 8}) {
      const std::string what = std::string(c.what) + " keeping " + std::to_string(keep);
      Bytes cut(c.file.begin(), c.file.begin() + long(c.code_at + keep));
      const int slot = decode(cut);
      if (slot < 0) continue;  // refused: fine
      const int rows = slot_get(slot)->height;
      if (keep <= c.code_bytes * 2 / 3) EXPECT_LT(rows, c.page->height) << what;
      // Every row is the page's, but for the last when the cut ran through
      // it and its remaining codes happened to reach its width.
      const ImageSlot *s = slot_get(slot);
      for (int y = 0; y < rows - 1; ++y) {
        std::vector<uint8_t> row = slot_row_bytes(s, y);
        for (int x = 0; x < c.page->width; ++x)
          ASSERT_EQ(!((row[size_t(x >> 3)] >> (7 - (x & 7))) & 1), c.page->black(x, y))
              << what << ": row " << y << " column " << x;
      }
      IMG_delete_bitmap(slot);
    }
    // Cut inside the header.
    Bytes head(c.file.begin(), c.file.begin() + long(c.code_at / 2));
    EXPECT_LT(decode(head), 0) << c.what << " header cut";
  }
}

// Code cut inside a row: the rows before it are given, the cut row is not.
TEST(Docimaging, ARowTheCutRanThroughIsNotGiven) {
  const Bilevel page = ccitt_test::test_image(64, 12, 7);
  Payloads code;
  std::vector<size_t> ends_t6, ends_t4;  // bit position after each row
  ccitt_test::BitWriter t6, t4;
  for (int y = 0; y < page.height; ++y) {
    ccitt_test::code_2d_row_horizontal(t6, page, y);
    ends_t6.push_back(t6.bytes.size() * 8 - size_t(8 - t6.used));
    t4.eol();
    ccitt_test::code_1d_row(t4, page, y);
    ends_t4.push_back(t4.bytes.size() * 8 - size_t(8 - t4.used));
  }
  code.g4_msb = t6.bytes;
  code.g4_lsb = reversed_bits(t6.bytes);
  code.g3_msb = t4.bytes;
  const int held = 11;  // cut halfway through the code of row 11 (a checker row)
  const size_t cut6 = (ends_t6[held - 1] + ends_t6[held]) / 16, cut4 = (ends_t4[held - 1] + ends_t4[held]) / 16;
  ASSERT_GT(cut6 * 8, ends_t6[held - 1]);
  ASSERT_GT(cut4 * 8, ends_t4[held - 1] + 12);  // past row 7's EOL
  const Bytes kfx = kfx_file(page, code), lsd = lsd_file(page, 2, 1, 0, code);
  for (const auto &c : {std::make_pair(Bytes(kfx.begin(), kfx.begin() + long(512 + cut6)), "kfx"),
                        std::make_pair(Bytes(lsd.begin(), lsd.begin() + long(512 + cut4)), "lsd")}) {
    const int slot = decode(c.first);
    expect_page(slot, page, c.second, held);
    IMG_delete_bitmap(slot);
  }
}

// A MAG page chain that turns back, and COD and NCR lengths that point far
// past the end, end with "no such page" instead of walking for ever.
TEST(Docimaging, PageWalksAlwaysMoveOn) {
  NEED_TOOLS();
  const Payloads &o = P.odd_code;
  Bytes mag = mag_file({&P.odd, &P.odd}, {&o.g4_lsb, &o.g4_lsb}, false);
  // Page 1's entry sends the chain back to the first page's code.
  const size_t second = 300 + o.g4_lsb.size();
  put_le(mag, second + 100, 200, 4);
  put_le(mag, second + 104, 100, 4);
  EXPECT_EQ(decode(mag, 2), IMG_ERR_PAGE);
  EXPECT_EQ(decode(mag, 60000), IMG_ERR_PAGE);
  EXPECT_EQ(pages(mag), 2);
  // Zero width, or an offset of 0.
  Bytes flat = mag_file({&P.odd}, {&o.g4_lsb}, false);
  put_le(flat, 155, 0, 2);
  put_le(flat, 167, 0, 2);
  put_le(flat, 169, 5, 2);
  EXPECT_EQ(decode(flat), IMG_ERR_PAGE);
  // A COD block claiming 4 GB of code, and a page block below 212 bytes.
  Bytes cod = cod_three_blocks(P);
  put_le(cod, 1293 + 178, 0xFFFFFFF0u, 4);
  EXPECT_EQ(decode(cod, 1), IMG_ERR_PAGE);
  EXPECT_EQ(pages(cod), 1);
  Bytes tiny = cod_start();
  cod_block(tiny, 3, &P.odd, Bytes(), true);
  put_le(tiny, 1293 + 178, 211, 4);
  EXPECT_EQ(decode(tiny), IMG_ERR_PAGE);
  // NCR: a record whose page data length runs past the end; a first record
  // whose page header is not there.
  Bytes ncr = ncr_two_records(P);
  put_le(ncr, 14 + 18 + 36, 0xFFFFFFFFu, 4);
  EXPECT_EQ(decode(ncr, 1), IMG_ERR_PAGE);
  EXPECT_EQ(decode(Bytes(ncr.begin(), ncr.begin() + 40)), IMG_ERR_BAD_DATA);
}

TEST(Docimaging, HeaderFieldsAndPageKinds) {
  NEED_TOOLS();
  const Payloads &e = P.even_code;
  // Headers cut short.
  auto head = [](const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
  EXPECT_EQ(decode(head(imt_file(P.even, 1, 3, true, e), 21)), IMG_ERR_READ);
  EXPECT_EQ(decode(head(kfx_file(P.even, e), 21)), IMG_ERR_READ);
  EXPECT_EQ(decode(head(lsd_file(P.odd, 2, 1, 0, P.odd_code), 511)), IMG_ERR_READ);
  EXPECT_EQ(decode(head(btr_file(P.odd, true, P.odd_code), 127)), IMG_ERR_READ);
  // IMT: a coding other than 1 and 3; a text page (drawn by the text-page
  // renderer); a page kind without rows gives its header and success.
  EXPECT_EQ(decode(imt_file(P.even, 1, 2, true, e)), IMG_ERR_UNKNOWN);
  const int text = decode(imt_file(P.even, 2, 3, true, e));
  EXPECT_GE(text, 100);
  IMG_delete_bitmap(text);
  const int slot = decode(imt_file(P.even, 3, 3, true, e));
  ASSERT_GE(slot, 100);
  EXPECT_EQ(slot_get(slot)->width, 200);
  EXPECT_EQ(slot_get(slot)->height, P.even.height);
  IMG_delete_bitmap(slot);
  // Nothing bounds the size of such a page but its header: one of 2^31 rows
  // is refused rather than allocated.
  Bytes tall = imt_file(P.even, 3, 3, true, e);
  put_le(tall, 8, 0x7B0C0003u, 4);
  EXPECT_EQ(decode(tall), IMG_ERR_BAD_DATA);
  Bytes large = ncr_two_records(P);
  put_le(large, 14 + 18, 7, 2);       // a coding without rows
  put_le(large, 14 + 18 + 44, 65535, 2);
  put_le(large, 14 + 18 + 48, 65535, 2);
  EXPECT_EQ(decode(large), IMG_ERR_BAD_DATA);
  put_le(large, 14 + 18 + 48, 256, 2);  // 2^24 pixels less 256
  const int empty = decode(large);
  ASSERT_GE(empty, 100);
  EXPECT_EQ(slot_get(empty)->height, 256);
  IMG_delete_bitmap(empty);
  // Single-page formats have no page 1.
  EXPECT_EQ(decode(btr_file(P.odd, true, P.odd_code), 1), IMG_ERR_PAGE);
}

TEST(Docimaging, NcrOrientationCodes) {
  NEED_TOOLS();
  const std::string path = save_fixture::temp_folder("ncr_orientation") + "/page.ncr";
  const int codes[][2] = {{1, 0}, {3, 180}, {6, 90}, {8, 270}, {2, 2}};
  for (const auto &c : codes) {
    const Bytes file = ncr_two_records(P, c[0]);
    save_fixture::write_file(path, std::string(file.begin(), file.end()));
    EXPECT_EQ(IMGLOW_get_image_orientation(path.c_str()), c[1]) << c[0];
    EXPECT_EQ(IMGLOW_get_image_orientation_page(path.c_str(), 0), c[1]) << c[0];
  }
}

// ---- Writers -----------------------------------------------------------------

// A packed 1-bit slot holding the page (palette black, white).
int slot_of(const Bilevel &page, int x_dpi, int y_dpi) {
  const int32_t bpl = dib_bytes_per_line(page.width, 1);
  const size_t bytes = IMG_HEADER_BYTES + 8 + size_t(bpl) * page.height;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES;
  dib->width = page.width;
  dib->height = page.height;
  dib->planes = 1;
  dib->bits = 1;
  dib->x_resolution = x_dpi;
  dib->y_resolution = y_dpi;
  dib->palette[1] = PaletteEntry{255, 255, 255, 0};
  for (int y = 0; y < page.height; ++y)
    std::memcpy(dib_pixels(dib) + int64_t(page.height - 1 - y) * bpl, page.rows[size_t(y)].data(),
                size_t(bpl));
  return IMG_create_handle_keep(dib);
}

Bytes save_mem(int handle, int code, int *error) {
  int bytes = 0;
  void *block = IMG_save_mem(handle, 0, 0, code, &bytes, error);
  Bytes out;
  if (block) out.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + bytes);
  IMGLOW_global_free(block);
  return out;
}

uint32_t doc_le32_of(const Bytes &b, size_t at) {
  return b.size() < at + 4 ? 0 : uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

Bytes save_file(int handle, int code, const std::string &path, int *rc) {
  *rc = IMG_save_bitmap(handle, path.c_str(), code);
  return ccitt_test::file_bytes(path);
}

TEST(DocimagingWrite, BtrAndImtReadBackThroughTheReaders) {
  const Bilevel page = ccitt_test::test_image(203, 37, 3);
  const std::string dir = save_fixture::temp_folder("docimaging_write");
  struct Case {
    int code, x_dpi, y_dpi;
    int want_x, want_y, want_width;
  } cases[] = {
      {29, 300, 300, 200, 200, 203},  // BTR: 200 across, 200 down above 100
      {29, 96, 96, 200, 100, 203},    // and 100 down at 100 or less
      {42, 300, 150, 300, 300, 200},  // IMT: one resolution; whole bytes wide
  };
  for (const Case &c : cases) {
    const int handle = slot_of(page, c.x_dpi, c.y_dpi);
    ASSERT_GE(handle, 100);
    int error = 0, rc = 0;
    const Bytes in_memory = save_mem(handle, c.code, &error);
    const Bytes on_disk = save_file(handle, c.code, dir + "/out." + std::to_string(c.code), &rc);
    EXPECT_EQ(rc, 0) << c.code;
    EXPECT_EQ(in_memory, on_disk) << c.code;
    const int slot = decode(on_disk);
    expect_page(slot, page, "code " + std::to_string(c.code), -1, c.want_width);
    if (slot >= 100) {
      EXPECT_EQ(slot_get(slot)->dib->x_resolution, c.want_x) << c.code;
      EXPECT_EQ(slot_get(slot)->dib->y_resolution, c.want_y) << c.code;
      // Saved again from the decoded slot (held as run rows for T.6).
      const Bytes again = save_file(slot, c.code, dir + "/again." + std::to_string(c.code), &rc);
      EXPECT_EQ(rc, 0);
      const int back = decode(again);
      expect_page(back, page, "again " + std::to_string(c.code), -1, c.want_width);
      IMG_delete_bitmap(back);
      IMG_delete_bitmap(slot);
    }
    IMG_delete_bitmap(handle);
  }
}

TEST(DocimagingWrite, DepthsTheWritersTake) {
  // An 8-bit grey image of black and white pixels only.
  const int handle = save_fixture::make_slot(64, 12, 8, 0, true);
  ASSERT_GE(handle, 100);
  BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 64; ++x) save_fixture::put_sample(dib, x, y, ((x / 5 + y) & 1) ? 255 : 0);
  for (int code : {29, 42, 33, 34, 52}) {
    int error = 0;
    EXPECT_TRUE(save_mem(handle, code, &error).empty()) << code;
    EXPECT_EQ(error, IMG_ERR_DEPTH) << code;
  }
  // Code 53 takes any depth: the rows are thresholded to 1 bit.
  int error = 0;
  const Bytes g3 = save_mem(handle, 53, &error);
  ASSERT_FALSE(g3.empty()) << error;
  Block block(g3);
  const int slot = IMG_decompress_fax_mem(block.get(), 64, 12, 3, 1);
  ASSERT_GE(slot, 100);
  const ImageSlot *s = slot_get(slot);
  for (int y = 0; y < 12; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(!((row[size_t(x >> 3)] >> (7 - (x & 7))) & 1), !((x / 5 + y) & 1)) << x << "," << y;
  }
  IMG_delete_bitmap(slot);
  IMG_delete_bitmap(handle);
}

// A T.6 page decodes into run rows; saved as IMT from those rows it is cut
// to its whole bytes as well.
TEST(DocimagingWrite, ImtCutsRunRowsToItsDeclaredWidth) {
  NEED_TOOLS();
  const int runs = decode(mag_file({&P.odd}, {&P.odd_code.g4_lsb}, false));
  ASSERT_GE(runs, 100);
  EXPECT_TRUE(slot_get(runs)->is_runs);
  int rc = 0;
  const Bytes imt = save_file(runs, 42, save_fixture::temp_folder("imt_runs") + "/out.imt", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(doc_le32_of(imt, 12), 25u);  // 203 pels: 25 whole bytes
  const int back = decode(imt);
  expect_page(back, P.odd, "imt from run rows", -1, 200);
  IMG_delete_bitmap(back);
  IMG_delete_bitmap(runs);
}

// A one-strip TIFF around raw T.6 code, for libtiff to decode it.
Bytes tiff_around_g4(const Bytes &code, int width, int height, int fill_order) {
  const uint32_t tags[][2] = {{256, uint32_t(width)}, {257, uint32_t(height)}, {258, 1}, {259, 4},
                              {262, 0}, {266, uint32_t(fill_order)}, {273, 0}, {277, 1},
                              {278, uint32_t(height)}, {279, uint32_t(code.size())}};
  const size_t n = sizeof tags / sizeof tags[0];
  Bytes b = {'I', 'I', 42, 0};
  put_le(b, 4, 8, 4);
  put_le(b, 8, uint32_t(n), 2);
  const uint32_t data = uint32_t(8 + 2 + 12 * n + 4);
  for (size_t i = 0; i < n; ++i) {
    const size_t e = 10 + 12 * i;
    put_le(b, e, tags[i][0], 2);
    put_le(b, e + 2, 4, 2);  // LONG
    put_le(b, e + 4, 1, 4);
    put_le(b, e + 8, tags[i][0] == 273 ? data : tags[i][1], 4);
  }
  put_le(b, data - 4, 0, 4);
  append(b, code);
  return b;
}

// What the raw fax writers make decodes in netpbm's g3topbm (T.4) and in
// libtiff (T.6, wrapped in a TIFF) to the saved page.
TEST(DocimagingWrite, RawFaxOutputDecodesInIndependentTools) {
  if (!save_fixture::have_tool("g3topbm") || !save_fixture::have_tool("tifftopnm"))
    GTEST_SKIP() << "g3topbm or tifftopnm missing";
  const Bilevel page = ccitt_test::test_image(1728, 40, 11);
  const std::string dir = save_fixture::temp_folder("raw_fax_write");
  const int handle = slot_of(page, 200, 200);
  ASSERT_GE(handle, 100);
  struct Case {
    int code;
    int tiff_fill_order;  // 0: T.4, read by g3topbm
    const char *to_pbm;   // reads out.fax or out.tif, writes out.pbm
  } cases[] = {
      {53, 0, "g3topbm out.fax > out.pbm"},
      {33, 0, "g3topbm -reversebits out.fax > out.pbm"},
      {52, 1, "tifftopnm -quiet -respectfillorder out.tif > out.pbm"},
      {34, 2, "tifftopnm -quiet -respectfillorder out.tif > out.pbm"},
  };
  for (const Case &c : cases) {
    std::remove((dir + "/out.pbm").c_str());
    const std::string fax = dir + "/out.fax";
    EXPECT_EQ(IMG_save_bitmap(handle, fax.c_str(), c.code), 0) << c.code;
    if (c.tiff_fill_order) {
      const Bytes tiff = tiff_around_g4(ccitt_test::file_bytes(fax), page.width, page.height,
                                        c.tiff_fill_order);
      save_fixture::write_file(dir + "/out.tif", std::string(tiff.begin(), tiff.end()));
    }
    const std::string cmd = "cd '" + dir + "' && " + c.to_pbm + " 2>out.err";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(save_fixture::read_file(dir + "/out.err"), "") << c.code;
    Bilevel got;
    ASSERT_TRUE(ccitt_test::read_pbm(dir + "/out.pbm", &got)) << c.code;
    ASSERT_EQ(got.width, page.width) << c.code;
    ASSERT_EQ(got.height, page.height) << c.code;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        ASSERT_EQ(got.black(x, y), page.black(x, y)) << c.code << ": " << x << "," << y;
  }
  IMG_delete_bitmap(handle);
}

}  // namespace
