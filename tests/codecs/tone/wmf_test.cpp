// WMF and EMF: metafiles built record by record for the frame, the surface,
// the record walk and its bounds; the WMF writer's layout and its files
// read back by our reader and by the independent tools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/readers.h"
#include "core/writers.h"
#include "tests/codecs/tone/tone_fixture.h"

using namespace tone_fixture;
using Bytes = std::vector<uint8_t>;

namespace {

// A placeable WMF: frame, units per inch, then records of 16-bit words.
struct Wmf {
  Bytes b;
  Wmf(int left, int top, int right, int bottom, int upi = 96, int objects = 4) {
    put32(b, 0x9AC6CDD7u);
    put16(b, 0);
    for (int v : {left, top, right, bottom}) put16(b, uint32_t(v) & 0xFFFF);
    put16(b, uint32_t(upi));
    put32(b, 0);
    put16(b, 0);
    put16(b, 1), put16(b, 9), put16(b, 0x0300);
    put32(b, 0);  // file size, set by done()
    put16(b, uint32_t(objects));
    put32(b, 0), put16(b, 0);
  }
  Wmf &rec(uint16_t function, std::vector<int> words) {
    put32(b, uint32_t(3 + words.size()));
    put16(b, function);
    for (int w : words) put16(b, uint32_t(w) & 0xFFFF);
    return *this;
  }
  Bytes done() {
    rec(0, {});
    Bytes out = b;
    const uint32_t words = uint32_t(out.size() - 22) / 2;
    for (int i = 0; i < 4; ++i) out[28 + i] = uint8_t(words >> (8 * i));
    return out;
  }
};

// An EMF: a header record of `header_size` bytes with the bounds, then
// records of 32-bit fields.
struct Emf {
  Bytes b;
  explicit Emf(int left, int top, int right, int bottom, uint32_t header_size = 108) {
    put32(b, 1), put32(b, header_size);
    for (int v : {left, top, right, bottom}) put32(b, uint32_t(v));
    for (int i = 0; i < 4; ++i) put32(b, 0);
    put32(b, 0x464D4520u), put32(b, 0x10000), put32(b, 0), put32(b, 0);
    put16(b, 8), put16(b, 0);
    b.resize(header_size, 0);
  }
  Emf &rec(uint32_t type, std::vector<int32_t> fields) {
    put32(b, type), put32(b, uint32_t(8 + 4 * fields.size()));
    for (int32_t f : fields) put32(b, uint32_t(f));
    return *this;
  }
  Bytes done() {
    rec(14, {0, 16, 20});
    Bytes out = b;
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[48 + i] = uint8_t(total >> (8 * i));
    return out;
  }
};

// Red, green, blue of a delivered pixel (rows are blue, green, red).
uint32_t rgb_at(const Capture &c, int x, int y) {
  const uint8_t *p = &c.rows.at(size_t(y))[size_t(x) * 3];
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

int count_colour(const Capture &c, uint32_t rgb) {
  int n = 0;
  for (int y = 0; y < c.header.height; ++y)
    for (int x = 0; x < c.header.width; ++x) n += rgb_at(c, x, y) == rgb;
  return n;
}

// Records that draw a red filled rectangle (10, 10)-(30, 30) with no pen.
Wmf &red_box(Wmf &w) {
  return w.rec(0x02FC, {0, 0x00FF, 0x0000, 0})  // solid red brush -> 0
      .rec(0x012D, {0})
      .rec(0x02FA, {5, 0, 0, 0, 0})  // null pen -> 1
      .rec(0x012D, {1})
      .rec(0x041B, {30, 30, 10, 10});
}

}  // namespace

TEST(WmfRead, FrameGivesTheSurface) {
  struct Case {
    const char *what;
    Bytes file;
    int rc, width, height;
  } cases[] = {
      {"0 x 0 frame at 1440 units per inch", Wmf(0, 0, 0, 0, 1440).done(), 0, 7, 7},
      {"frame under 3 units after the repair", Wmf(0, 0, 0, 0, 400).done(), IMG_ERR_NO_MEMORY, 0, 0},
      {"frame from a negative left", Wmf(-20, 5, 30, 45).done(), 0, 50, 40},
      {"EMF header of 108 bytes", Emf(2, 3, 42, 33).done(), 0, 40, 30},
      {"EMF header of 208 bytes", Emf(0, 0, 64, 16, 208).done(), 0, 64, 16},
      {"72-megapixel frame, drawn at half scale", Wmf(0, 0, 9000, 8000).done(), 0, 4500, 4000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Capture cap;
    EXPECT_EQ(read_with(wmf_read, c.file, &cap), c.rc);
    if (c.rc < 0) {
      EXPECT_EQ(cap.header_calls, 0);
      continue;
    }
    ASSERT_EQ(cap.header_calls, 1);
    EXPECT_EQ(cap.header.width, c.width);
    EXPECT_EQ(cap.header.height, c.height);
    EXPECT_EQ(cap.header.bits, 24);
    EXPECT_EQ(cap.header.compression, 0u);
    EXPECT_EQ(cap.header.x_resolution, 0);
    ASSERT_EQ(int(cap.rows.size()), c.height);
    for (int i = 0; i < c.height; ++i) ASSERT_EQ(cap.indices[size_t(i)], i);
    EXPECT_EQ(rgb_at(cap, 0, 0), 0xFFFFFFu);
  }
}

TEST(WmfRead, PrefixedEnhancedMetafile) {
  // " EMF", the frame at bytes 6-15, and the header record after byte 22.
  Bytes f = {' ', 'E', 'M', 'F', 0, 0};
  for (int v : {0, 0, 20, 10}) put16(f, uint32_t(v));
  f.resize(22, 0);
  Bytes emf = Emf(100, 100, 200, 200).done();
  f.insert(f.end(), emf.begin(), emf.end());
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, f, &cap), 0);
  EXPECT_EQ(cap.header.width, 20);
  EXPECT_EQ(cap.header.height, 10);
}

TEST(WmfRead, SinkResultsAreHonoured) {
  const Bytes file = Wmf(0, 0, 8, 8).done();
  Capture header_stops;
  header_stops.header_answer = IMG_ERR_STOPPED;
  EXPECT_EQ(read_with(wmf_read, file, &header_stops), IMG_ERR_STOPPED);
  EXPECT_TRUE(header_stops.rows.empty());
  Capture line_fails;
  line_fails.line_answer = -9;
  EXPECT_EQ(read_with(wmf_read, file, &line_fails), -9);
  EXPECT_EQ(line_fails.rows.size(), 1u);
}

TEST(WmfRead, RecordsDrawThroughTheMapping) {
  // The window maps (0, 0)-(400, 400) onto the 40 x 40 frame: the box
  // (100, 100)-(300, 300) lands at (10, 10)-(30, 30).
  Wmf w(0, 0, 40, 40);
  w.rec(0x020B, {0, 0}).rec(0x020C, {400, 400});
  w.rec(0x02FC, {0, 0x00FF, 0, 0}).rec(0x012D, {0}).rec(0x02FA, {5, 0, 0, 0, 0}).rec(0x012D, {1});
  w.rec(0x041B, {300, 300, 100, 100});
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, w.done(), &cap), 0);
  EXPECT_EQ(rgb_at(cap, 15, 15), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(cap, 35, 35), 0xFFFFFFu);
  EXPECT_GT(count_colour(cap, 0xFF0000u), 300);
}

TEST(WmfRead, RecordWalkStopsAtItsBounds) {
  struct Case {
    const char *what;
    Bytes file;
    int red = 0;
  } cases[] = {
      // Without a window extent one unit is one pixel from origin 0 (a box
      // without pen leaves out its last row and column).
      {"the box alone", [] {
         Wmf w(0, 0, 40, 40);
         return red_box(w).done();
       }(), 361},
      // A record of size 0 ends the play: the box after it is not drawn.
      {"size 0", [] {
         Wmf w(0, 0, 40, 40);
         w.b.insert(w.b.end(), {0, 0, 0, 0, 0x1B, 0x04});
         return red_box(w).done();
       }()},
      // The end record ends it even when the header's length says more.
      {"end record", [] {
         Wmf w(0, 0, 40, 40);
         w.rec(0, {});
         return red_box(w).done();
       }()},
      // A record that reaches past the data is not played.
      {"cut record", [] {
         Wmf w(0, 0, 40, 40);
         red_box(w);
         Bytes b = w.b;
         b.resize(b.size() - 2);
         return b;
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Capture cap;
    ASSERT_EQ(read_with(wmf_read, c.file, &cap), 0);
    EXPECT_EQ(count_colour(cap, 0xFF0000u), c.red);
  }
}

TEST(WmfRead, TextAfterItsPaddedString) {
  // Five bytes padded to six, then y and x: the text lands at (4, 30).
  Wmf w(0, 0, 80, 40);
  w.rec(0x02FB, {-20, 0, 0, 0, 400, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l'});
  w.rec(0x012D, {0});
  w.rec(0x012E, {24});  // baseline
  w.rec(0x0209, {0x00FF, 0});
  w.rec(0x0521, {5, 'H' | 'H' << 8, 'H' | 'H' << 8, 'H', 30, 4});
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, w.done(), &cap), 0);
  int top = 40, bottom = -1, left = 80;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x)
      if (rgb_at(cap, x, y) != 0xFFFFFFu) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x);
  EXPECT_GE(left, 4);
  EXPECT_LE(left, 7);
  EXPECT_LT(top, 30);
  EXPECT_LE(bottom, 30);
  EXPECT_GE(bottom, 27);
}

TEST(WmfRead, CountsBeyondTheRecordDrawNothing) {
  struct Case {
    const char *what;
    uint16_t function;
    std::vector<int> words;
  } cases[] = {
      {"polygon of 1000 points holding 3", 0x0324, {1000, 10, 10, 30, 10, 20, 30}},
      {"poly-polygon counts past the points", 0x0538, {2, 3, 500, 10, 10, 30, 10, 20, 30}},
      {"poly-polygon of 30000 polygons", 0x0538, {30000, 3}},
      {"text longer than its record", 0x0521, {400, 0x4141, 10, 10}},
      {"DIB claiming 100 x 100 pixels", 0x0F43,
       {0x20, 0xCC, 0, 10, 10, 0, 0, 30, 30, 10, 10, 40, 0, 100, 0, 100, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0x00FF, 0x00FF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Wmf w(0, 0, 40, 40);
    w.rec(0x02FC, {0, 0x00FF, 0, 0}).rec(0x012D, {0});
    w.rec(c.function, c.words);
    Capture cap;
    ASSERT_EQ(read_with(wmf_read, w.done(), &cap), 0);
    EXPECT_EQ(count_colour(cap, 0xFF0000u), 0);
  }
}

TEST(WmfRead, DrawingIsBoundedByTheAllowance) {
  // Files whose records would paint for minutes: the play ends once the
  // work allowance is spent, so the blue box each ends with is never drawn.
  struct Case {
    const char *what;
    Bytes file;
  } cases[] = {
      {"200 000 rectangles over 4 megapixels", [] {
         Wmf w(0, 0, 2048, 2048);
         red_box(w);
         for (int i = 0; i < 200000; ++i) w.rec(0x041B, {2048, 2048, 0, 0});
         return w.rec(0x02FC, {0, 0, 0x00FF, 0}).rec(0x012D, {2}).rec(0x041B, {40, 40, 0, 0}).done();
       }()},
      // A 1600-pixel pen widens each outline into thousands of pieces
      // (half a second an ellipse).
      {"ellipses outlined by a 1600-pixel pen", [] {
         Wmf w(0, 0, 1000, 1000);
         red_box(w);
         w.rec(0x02FA, {0, 1600, 0, 0, 0}).rec(0x012D, {2});
         for (int i = 0; i < 100; ++i) w.rec(0x0418, {900, 900, 100, 100});
         return w.rec(0x02FC, {0, 0, 0x00FF, 0}).rec(0x012D, {3}).rec(0x041B, {40, 40, 0, 0}).done();
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Capture cap;
    ASSERT_EQ(read_with(wmf_read, c.file, &cap), 0);
    EXPECT_NE(rgb_at(cap, 20, 20), 0x0000FFu);
    EXPECT_NE(rgb_at(cap, 20, 20), 0xFFFFFFu);
  }
}

TEST(EmfRead, OneCoordinateRuleForEveryRecord) {
  // Bounds start at (50, 60); MOVETOEX and LINETO, a polygon and a box all
  // land at their points less that corner, under the window and viewport.
  Emf e(50, 60, 150, 160);
  e.rec(17, {8});                             // anisotropic
  e.rec(9, {200, 200}).rec(11, {100, 100});   // window 200 -> viewport 100
  e.rec(38, {1, 0, 0, 0, 0x0000FF});          // red cosmetic pen -> 1
  e.rec(37, {1});
  e.rec(27, {120, 140}).rec(54, {280, 140});  // (60, 70) to (140, 70) -> (10, 10) to (90, 10)
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, e.done(), &cap), 0);
  EXPECT_EQ(rgb_at(cap, 10, 10), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 50, 10), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 89, 10), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 50, 11), 0xFFFFFFu);
}

TEST(EmfRead, WorldTransform) {
  // Scale 2 and move by (4, 6): the box (5, 5)-(10, 10) lands at
  // (14, 16)-(24, 26); after mode 1 the identity is back.
  Emf e(0, 0, 60, 60);
  e.rec(39, {1, 0, 0x0000FF, 0}).rec(37, {1}).rec(37, {int32_t(0x80000008)});  // red brush, no pen
  const float scale[6] = {2, 0, 0, 2, 4, 6};
  std::vector<int32_t> xf;
  for (float f : scale) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    xf.push_back(v);
  }
  e.rec(35, xf);
  e.rec(43, {5, 5, 10, 10});
  xf.push_back(1);
  e.rec(36, xf);
  e.rec(43, {40, 40, 50, 50});
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, e.done(), &cap), 0);
  EXPECT_EQ(rgb_at(cap, 15, 17), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 22, 24), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 12, 12), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(cap, 45, 45), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 55, 55), 0xFFFFFFu);
}

TEST(EmfRead, ThirtyTwoBitDibIsBlueGreenRed) {
  // STRETCHDIBITS of a 2 x 2 32-bit DIB of pure red pixels onto (10, 10)-(30, 30).
  Emf e(0, 0, 40, 40);
  std::vector<int32_t> r = {0, 0, 40, 40, 10, 10, 0, 0, 2, 2, 80, 40, 120, 16, 0, int32_t(0x00CC0020), 20, 20};
  for (int32_t v : {40, 2, 2, 1 | 32 << 16, 0, 16, 0, 0, 0, 0}) r.push_back(v);
  for (int i = 0; i < 4; ++i) r.push_back(0x00FF0000);  // B 0, G 0, R FF, x 0
  e.rec(81, r);
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, e.done(), &cap), 0);
  EXPECT_EQ(rgb_at(cap, 20, 20), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 5, 5), 0xFFFFFFu);
}

TEST(EmfRead, ThirtyTwoBitCurvesAndAnsiText) {
  Emf e(0, 0, 100, 60);
  e.rec(38, {1, 0, 0, 0, 0x00FF00}).rec(37, {1});
  e.rec(27, {10, 50});
  e.rec(5, {0, 0, 0, 0, 3, 30, 10, 60, 10, 90, 50});  // POLYBEZIERTO, 32-bit points
  e.rec(2, {0, 0, 0, 0, 4, 10, 5, 30, 5, 60, 5, 90, 5});  // POLYBEZIER
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, e.done(), &cap), 0);
  EXPECT_GT(count_colour(cap, 0x00FF00u), 100);
  EXPECT_EQ(rgb_at(cap, 50, 5), 0x00FF00u);
  // EXTTEXTOUTA: bounds, mode, scales, then the text record at byte 28 with
  // its string 76 bytes into the record.
  Emf t(0, 0, 100, 60);
  t.rec(24, {0x0000FF});
  t.rec(83, {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 40, 4, 76, 0, 0, 0, 0, 0, 0, 'T' | 'e' << 8 | 'x' << 16 | 't' << 24});
  Capture text;
  ASSERT_EQ(read_with(wmf_read, t.done(), &text), 0);
  EXPECT_GT(count_colour(text, 0xFF0000u), 20);
}

TEST(EmfRead, PatternBlitsKeepTheMixMode) {
  // A STRETCHBLT of a pattern operation is a pattern blit with the brush;
  // the mix mode is left alone, so the next rectangle still copies.
  Emf e(0, 0, 40, 40);
  e.rec(39, {1, 0, 0x0000FF, 0}).rec(37, {1});
  e.rec(38, {2, 5, 0, 0, 0}).rec(37, {2});
  std::vector<int32_t> blt(23, 0);
  blt[4] = 0, blt[5] = 0, blt[6] = 20, blt[7] = 20, blt[8] = int32_t(0x00F00021);  // PATCOPY
  e.rec(77, blt);
  e.rec(43, {20, 20, 40, 40});
  Capture cap;
  ASSERT_EQ(read_with(wmf_read, e.done(), &cap), 0);
  EXPECT_EQ(rgb_at(cap, 5, 5), 0xFF0000u);
  EXPECT_EQ(rgb_at(cap, 30, 30), 0xFF0000u);
}

// ---- Writer -------------------------------------------------------------------

namespace {

uint32_t le32_at(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t le16_at(const Bytes &b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

}  // namespace

TEST(WmfWrite, LayoutOfTheFile) {
  struct Case {
    int width, height, bits;
    uint32_t palette_bytes;
  } cases[] = {{1, 1, 24, 0}, {3, 2, 8, 1024}, {9, 3, 1, 8}, {5, 4, 4, 64}, {2, 2, 32, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    const int h = save_fixture::make_slot(c.width, c.height, c.bits, c.bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    const save_fixture::Saved s = save_fixture::save_to_memory(h, IMG_SAVE_WMF);
    IMG_delete_bitmap(h);
    ASSERT_EQ(s.error, 0);
    const Bytes &b = s.bytes;
    const uint32_t rows = uint32_t(dib_bytes_per_line(c.width, c.bits) * c.height);
    const uint32_t words = (c.palette_bytes + rows + 68) / 2;
    ASSERT_EQ(b.size(), 22 + 2 * (words + 36));
    uint32_t x = 0;
    for (size_t i = 0; i < 22; i += 2) x ^= le16_at(b, i);
    EXPECT_EQ(x, 0u) << "checksum";
    EXPECT_EQ(le32_at(b, 28), words + 36);
    EXPECT_EQ(le32_at(b, 34), words);
    EXPECT_EQ(le32_at(b, 88), words);
    EXPECT_EQ(le16_at(b, 92), 0x0F43u);
    // A plain DIB header: size 40, compression 0, the pixel bytes, no marks.
    EXPECT_EQ(le32_at(b, 116), 40u);
    EXPECT_EQ(le32_at(b, 116 + 16), 0u);
    EXPECT_EQ(le32_at(b, 116 + 20), rows);
    EXPECT_EQ(le32_at(b, 116 + 32), 0u);
    EXPECT_EQ(le32_at(b, b.size() - 6), 3u);
    if (c.width == 1) EXPECT_EQ(words, 36u);
  }
}

TEST(WmfWrite, RefusesWhatTheFormatCannotHold) {
  struct Case {
    int width, height, bits, rc;
  } cases[] = {{40000, 1, 1, IMG_ERR_BAD_DATA}, {1, 32768, 1, IMG_ERR_BAD_DATA}, {4, 4, 16, IMG_ERR_DEPTH}};
  for (const Case &c : cases) {
    const int h = save_fixture::make_slot(c.width, c.height, c.bits);
    const save_fixture::Saved s = save_fixture::save_to_memory(h, IMG_SAVE_WMF);
    IMG_delete_bitmap(h);
    EXPECT_EQ(s.error, c.rc) << c.width << " x " << c.height << " x " << c.bits;
  }
}

TEST(WmfWrite, TransparencyMarkStaysOut) {
  const int h = save_fixture::make_slot(4, 4, 8);
  ASSERT_EQ(IMGLOW_set_transp_color(h, 3), 0);
  const save_fixture::Saved s = save_fixture::save_to_memory(h, IMG_SAVE_WMF);
  IMG_delete_bitmap(h);
  ASSERT_EQ(s.error, 0);
  EXPECT_EQ(le32_at(s.bytes, 116 + 32), 0u);
}

TEST(WmfWrite, ReadsBackPixelExactHereAndInTheTools) {
  std::string dir = save_fixture::temp_folder("wmf_write");
  for (int bits : {24, 8, 1, 4, 32}) {
    SCOPED_TRACE(bits);
    const int h = save_fixture::make_slot(37, 21, bits, bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    const RgbImage want = slot_rgb(h);
    const std::string path = dir + "/out" + std::to_string(bits) + ".wmf";
    ASSERT_EQ(IMG_save_bitmap(h, path.c_str(), IMG_SAVE_WMF), 0);
    IMG_delete_bitmap(h);
    expect_decodes_as(path, want);
    if (bits != 24) continue;
    if (have("convert")) {
      // At the file's own 96 units per inch, one unit is one pixel.
      RgbImage theirs;
      ASSERT_TRUE(ppm_from("convert -density 96 '" + path + "' -depth 8 ppm:'" + path + ".ppm'", path + ".ppm", &theirs));
      ASSERT_EQ(theirs.width, 37);
      ASSERT_EQ(theirs.height, 21);
      int off = 0;
      for (size_t i = 0; i < want.rgb.size(); ++i) off += std::abs(int(want.rgb[i]) - int(theirs.rgb[i])) > 8;
      EXPECT_LT(off, int(want.rgb.size() / 50)) << "convert";
    }
    if (have("inkscape")) {
      std::string err;
      int status = 0;
      ASSERT_TRUE(save_fixture::command_output(
          "cd " + dir + " && inkscape " + path + " --export-type=png --export-filename=ink.png 2>&1 | "
          "grep -v -e GtkRecentManager -e '^$' || true",
          &err, &status));
      EXPECT_EQ(err, "") << "inkscape";
      RgbImage ink;
      ASSERT_TRUE(convert_pixels(dir + "/ink.png", &ink));
      EXPECT_GT(ink.width, 0);
    }
  }
}

// ---- Metafiles of the independent tools -------------------------------------------

namespace {

// Pixels whose red, green or blue differ by more than 64 levels, over the
// area both pictures cover, as a fraction of it.
double share_differing(const RgbImage &a, const RgbImage &b) {
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  if (w <= 0 || h <= 0) return 1.0;
  int64_t off = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t *p = a.at(x, y), *q = b.at(x, y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(q[c])) > 64) {
          ++off;
          break;
        }
    }
  return double(off) / (double(w) * h);
}

// The fixture folder, made once per test process by tests/data/wmf's script.
const std::string &fixture_folder() {
  static const std::string folder = [] {
    const std::string dir = save_fixture::temp_folder("wmf_fixtures");
    const std::string script = std::string(KORV_SOURCE_DIR) + "/tests/data/wmf/make_fixtures.sh";
    return run("'" + script + "' '" + dir + "'") ? dir : std::string();
  }();
  return folder;
}

}  // namespace

TEST(WmfFixtures, ToolMetafilesMatchInkscapesRendering) {
  if (!have("inkscape") || !have("convert") || !run("test -e /usr/include/libEMF/emf.h"))
    GTEST_SKIP() << "inkscape, imagemagick or libemf-dev missing";
  const std::string &dir = fixture_folder();
  ASSERT_FALSE(dir.empty()) << "make_fixtures.sh failed";
  struct Case {
    const char *file, *reference;
  } cases[] = {
      {"lines.wmf", "lines.png"},   {"lines.emf", "lines.png"},   {"fills.wmf", "fills.png"},
      {"fills.emf", "fills.png"},   {"curves.wmf", "curves.png"}, {"curves.emf", "curves.png"},
      {"text.wmf", "text.png"},     {"text.emf", "text.png"},     {"image.wmf", "image.png"},
      {"image.emf", "image.png"},   {"gdi_shapes.emf", "gdi_shapes.png"}, {"gdi_text.emf", "gdi_text.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    EXPECT_EQ(IMGLOW_get_filetype(path.c_str()), IMG_FORMAT_WMF);
    EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
    const int handle = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(handle, 0);
    const RgbImage ours = slot_rgb(handle);
    IMG_delete_bitmap(handle);
    RgbImage theirs;
    ASSERT_TRUE(convert_pixels(dir + "/" + c.reference, &theirs));
    // The frames carry the drawing's bounds: within a few pixels of the page.
    EXPECT_NEAR(ours.width, theirs.width, theirs.width / 20 + 2);
    EXPECT_NEAR(ours.height, theirs.height, theirs.height / 20 + 2);
    EXPECT_LE(share_differing(ours, theirs), 0.02);
  }
  // With the metafile gate off, detection passes the files over.
  ASSERT_EQ(IMGLOW_unset_auto_detect(IMG_FORMAT_WMF), 1);
  EXPECT_EQ(IMGLOW_get_filetype((dir + "/lines.wmf").c_str()), IMG_ERR_UNKNOWN);
  IMGLOW_set_auto_detect(IMG_FORMAT_WMF);
}
