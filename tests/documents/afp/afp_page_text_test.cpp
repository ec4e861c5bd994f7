// AFP page text: the keyword lines the page-text writers produce, images
// with their own palettes, the growing text block, and field access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/afp/afp_page_text.h"
#include "documents/afp/afp_state.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/afp/afp_builder.h"
#include "tests/probe_test_util.h"

namespace {

using afp_test::AfpBuilder;
using afp_test::Bytes;
using namespace save_fixture;

// A reader state that writes page text at 200 dpi on a letter page.
struct TextState {
  AfpReaderState st{};
  TextState() {
    st.dpi = 200;
    st.width = 1700;
    st.height = 2200;
    EXPECT_EQ(afp_text_begin(&st), 0);
  }
  ~TextState() { mem_free(st.text); }
  std::string text() const { return std::string(st.text, st.text_used); }
};

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(AfpPageText, TextRunsOneCharacterEach) {
  TextState t;
  t.st.font_height = 28;
  const uint8_t ab[] = {'A', 'B'};
  // A fixed-pitch font advances by its increment: 17 pixels are 6.12 points.
  const double x = afp_emit_text(&t.st, ab, 100, 300, 2, 1, 17, 0, 0x0000FF, AFP_ORIENT_0);
  EXPECT_DOUBLE_EQ(x, 134);
  EXPECT_EQ(t.text(),
            "/Color 255 0 0\n/PageRotate 0\n"
            "/Xpos 36.00\n/Ypos 108.00\n/Xsize 6.12\n/Ysize 10.08\n%%SOT\nA\n%%EOT\n"
            "/Xpos 42.12\n/Ypos 108.00\n/Xsize 6.12\n/Ysize 10.08\n%%SOT\nB\n%%EOT\n");

  // Unicode text keeps the second byte of each pair; a blank of a
  // proportional font advances by the variable space increment.
  TextState u;
  u.st.unicode = 1;
  const uint8_t pairs[] = {0, 'x', 0, ' ', 0, 'y'};
  afp_emit_text(&u.st, pairs, 0, 0, 6, 0, 0, 50, 0, AFP_ORIENT_90);
  const std::string s = u.text();
  EXPECT_NE(s.find("/PageRotate 90\n"), std::string::npos);
  EXPECT_EQ(count_of(s, "%%SOT"), 3u);
  EXPECT_NE(s.find("/Xsize 18.00\n/Ysize 0.00\n%%SOT\n \n"), std::string::npos) << s;
  EXPECT_EQ(s.find(std::string(1, '\0')), std::string::npos);
}

TEST(AfpPageText, RulesAndPaths) {
  TextState t;
  afp_emit_line(&t.st, 100, 200, 300, 200, 0, AFP_ORIENT_0, 1);
  afp_emit_line(&t.st, 300, 210, 100, 200, 0x00FF00, AFP_ORIENT_0, 4);
  EXPECT_EQ(t.text(),
            "/Color 0 0 0\n/Moveto 36.00 72.00\n/Line 108.00 72.00\n"
            "/FillColor 0 255 0\n/FilledRectangle 36.00 72.00 72.00 3.60\n");

  // Inside a path neither the colour nor a move comes before a line, and
  // the path's colour is written at its end.
  TextState p;
  afp_emit_start_path(&p.st);
  afp_emit_moveto(&p.st, 0, 0);
  afp_emit_line(&p.st, 0, 0, 200, 0, 0x0000FF, AFP_ORIENT_0, 5);
  afp_emit_curve(&p.st, 200, 0, 250, 50, 250, 150, 200, 200, 0x0000FF);
  afp_emit_end_path(&p.st, 0x0000FF);
  EXPECT_EQ(p.st.path_open, 0);
  EXPECT_EQ(p.text(),
            "/StartPath\n/Moveto 0.00 0.00\n/Line 72.00 0.00\n/Moveto 72.00 0.00\n"
            "/Curve 90.00 18.00 90.00 54.00 72.00 72.00\n/Color 255 0 0\n/EndPath\n");

  // A rule of a text turned by 90 degrees runs down the page from its right.
  TextState r;
  afp_emit_line(&r.st, 100, 200, 300, 200, 0, AFP_ORIENT_90, 1);
  EXPECT_EQ(r.text(), "/Color 0 0 0\n/Moveto 540.00 36.00\n/Line 540.00 108.00\n");
}

TEST(AfpPageText, ImagesKeepTheirPalettes) {
  for (int bits : {4, 8, 24}) {
    const int slot = make_slot(300, 200, bits);
    TextState t;
    afp_emit_image(&t.st, slot, 20, 40, 600, 400, 1);
    const std::string s = t.text();
    // Far more than the block started with: it grew by what the image needs.
    ASSERT_GT(t.st.text_used, AFP_TEXT_START) << bits;
    EXPECT_NE(s.find("/Bitsperpixel " + std::to_string(bits) + "\n/Compression IMAGE\n/Mask 0\n"),
              std::string::npos);
    const size_t soi = s.find("%%SOI\n");
    ASSERT_NE(soi, std::string::npos);
    const int length = std::stoi(s.substr(s.find("/Length ") + 8));
    ASSERT_EQ(s.compare(soi + 6 + size_t(length), 7, "\n%%EOI\n"), 0) << bits;
    EXPECT_NE(s.find("/DrawImage 7.200000 14.400000 216.000000 144.000000\n"), std::string::npos);

    // The packed bitmap decodes to the slot's own colours.
    void *dib = mem_alloc(size_t(length));
    std::memcpy(dib, s.data() + soi + 6, size_t(length));
    const int back = IMG_create_handle(dib);
    mem_free(dib);
    ASSERT_GE(back, 0) << bits;
    const BitmapHeaderBlock *a = slot_dib(slot), *b = slot_dib(back);
    const uint8_t *pa = reinterpret_cast<const uint8_t *>(a) + IMG_HEADER_BYTES + dib_palette_bytes(bits);
    const uint8_t *pb = reinterpret_cast<const uint8_t *>(b) + IMG_HEADER_BYTES + dib_palette_bytes(bits);
    for (int y = 0; y < 200; y += 37)
      for (int x = 0; x < 300; x += 41) {
        const Rgb ca = pixel_rgb(a, pa, x, y), cb = pixel_rgb(b, pb, x, y);
        ASSERT_TRUE(ca.r == cb.r && ca.g == cb.g && ca.b == cb.b) << bits << " at " << x << "," << y;
      }
    IMG_delete_bitmap(back);
    IMG_delete_bitmap(slot);
  }
}

TEST(AfpPageText, LongPageLosesNothing) {
  TextState t;
  std::string line(3000, ' ');
  for (size_t i = 0; i < line.size(); ++i) line[i] = char('A' + i % 26);
  double x = 0;
  for (int run = 0; run < 30; ++run)
    x = afp_emit_text(&t.st, reinterpret_cast<const uint8_t *>(line.data()) + run * 100, x, 100, 100, 1,
                      10, 0, 0, AFP_ORIENT_0);
  const std::string s = t.text();
  EXPECT_GT(t.st.text_capacity, AFP_TEXT_START);
  EXPECT_EQ(t.st.text_failed, 0);
  ASSERT_EQ(count_of(s, "%%SOT\n"), 3000u);
  // Every character is there in order.
  std::string chars;
  for (size_t at = s.find("%%SOT\n"); at != std::string::npos; at = s.find("%%SOT\n", at + 1))
    chars += s[at + 6];
  EXPECT_EQ(chars, line);
  EXPECT_NE(s.find("/Xpos 10796.40\n"), std::string::npos);  // the last at 2999 x 10 pixels
}

TEST(AfpPageText, FieldAccess) {
  AfpBuilder b;
  b.begin_document("STATEMNT").begin_page("PAGE0001").page_descriptor(14400, 12240, 15840);
  b.end_page().begin_page("PAGE0002").field(afp_test::NOP, afp_test::ebcdic("second page"));
  b.end_page().end_document();
  probetest::MemoryStream s(b.bytes());
  uint8_t buffer[64] = {};
  // The Begin Document's name, translated (flag bit 0); 8 of its bytes.
  ASSERT_EQ(afp_get_field(s.rewound(), int(afp_sf(AFP_BDT, 1)), nullptr, buffer, 8, 0), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 8), "STATEMNT");
  // Untranslated, as the file holds it.
  ASSERT_EQ(afp_get_field(s.rewound(), int(afp_sf(AFP_BDT)), nullptr, buffer, 8, 0), 8);
  EXPECT_EQ(buffer[0], 0xE2);
  // Page n is what follows the nth Begin Page.
  EXPECT_EQ(afp_get_field(s.rewound(), int(afp_sf(AFP_PGD)), nullptr, buffer, 64, 0), 0);
  EXPECT_EQ(afp_get_field(s.rewound(), int(afp_sf(AFP_PGD)), nullptr, buffer, 64, 1), 15);
  ASSERT_EQ(afp_get_field(s.rewound(), int(afp_sf(0xD3EEEE, 1)), nullptr, buffer, 64, 2), 11);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 11), "second page");
  EXPECT_EQ(afp_get_field(s.rewound(), int(afp_sf(0xD3EEEE)), nullptr, buffer, 64, 1), 0);
  EXPECT_EQ(afp_get_field(s.rewound(), int(afp_sf(AFP_BPG, 1)), nullptr, buffer, 64, 2), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 8), "PAGE0002");
  EXPECT_EQ(afp_get_field(s.rewound(), int(afp_sf(AFP_BPG)), nullptr, buffer, 64, 3), 0);
}

TEST(AfpPageText, PositionsAreWrittenAsPrintfWritesThem) {
  const double xs[] = {0, -0.001, 0.0049, 1.0 / 3, -2.5, 12345.678, -98765.4321, 2.0 / 7 * 200,
                       99.995, 1e13, -1e15, 0.125 * 200 / 72};
  for (double x : xs) {
    TextState t;
    const uint8_t a = 'a';
    afp_emit_text(&t.st, &a, x * 200 / 72, 0, 1, 1, 0, 0, 0, AFP_ORIENT_0);
    char want[400];
    std::snprintf(want, sizeof want, "/Xpos %.2f\n", x * 200 / 72 * 72.0 / 200);
    EXPECT_NE(t.text().find(want), std::string::npos) << x << ": " << t.text();
  }
}
