// AFP text: code pages and their tables, graphic character identifiers,
// the text interpreter's control sequences and rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "tests/documents/afp/afp_render.h"

using namespace afp_test;

namespace {

// A state over a print stream in memory (the stream lives as long as it).
struct StreamState {
  // Opens the stream over a private copy of the bytes, then the reader state over the stream.
  // Nothing is checked here, so a test has to assert that rc is 0 before it uses st.
  explicit StreamState(const Bytes &file) {
    block = mem_alloc(file.size() ? file.size() : 1);
    std::memcpy(block, file.data(), file.size());
    stream = stream_open(block, STREAM_MEMORY, 0);
    rc = afp_state_open(&st, stream, 0);
  }
  ~StreamState() {
    // Taken down in reverse order: the state works on the stream and the stream on the block, so
    // the block goes last.
    afp_state_close(&st, nullptr);
    stream_open(stream, 0, 0);
    mem_free(block);
  }
  void *block;
  StreamRecord *stream;
  AfpReaderState st;
  int rc;
};

// Runs one byte through the table now chosen in the state. The translation works in place, so the
// result is read back from the buffer, and it depends on the last code page selected.
uint8_t translated(AfpReaderState *st, uint8_t byte) {
  uint8_t b[2] = {byte, 0xEE};
  afp_translate_text(st, b, 1);
  return b[0];
}

// One page whose text data is `data`, at 200 dpi, depth `depth`.
AfpBuilder page_with(const Bytes &data) {
  AfpBuilder body;
  body.text_object(data);
  return one_page(body);
}

// Windows-1252 code of a Unicode character, -1 when it has none.
int cp1252(unsigned u) {
  // The entries stand for the codes 0x80 to 0x9F in order, with 0 where Windows-1252 has no
  // character. A 0 can never match, because u = 0 has already returned before the loop.
  static const unsigned high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  // Outside 0x80 to 0x9F the two codes are equal. The Unicode controls in that gap fall through to
  // the loop, find nothing there and give -1.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
  for (int i = 0; i < 32; ++i)
    if (high[i] == u) return 0x80 + i;
  // For example, 0x20AC is entry 0 and gives 0x80, and 0x201C is entry 19 and gives 0x93.
  return -1;
}

}  // namespace

TEST(AfpCodePages, ChoiceByNumberAndByName) {
  // The page has no text; the stream is there only so that a state can be opened to hold the code
  // page choice.
  StreamState s(page_with({}).bytes());
  ASSERT_EQ(s.rc, 0);
  AfpReaderState *st = &s.st;
  struct Case {
    Bytes code_page;
    // The form tells how the bytes are read: as a two-byte big-endian number, or as an
    // eight-character EBCDIC name whose last digits hold the number, so that T1V10273 chooses the
    // same table as 273.
    int form;
    uint8_t in, out;
    // 1 when bytes go through an EBCDIC table, 0 when the page is ASCII-based. Even then a control
    // such as 0x0D comes out as a blank.
    int translate;
  } cases[] = {
      {be16(37), AFP_CODE_PAGE_NUMBER, 0xC1, 'A', 1},
      {be16(273), AFP_CODE_PAGE_NUMBER, 0xC0, 0xE4, 1},  // German: a umlaut
      {be16(1141), AFP_CODE_PAGE_NUMBER, 0x9F, 0x80, 1},  // German with the euro
      {be16(1147), AFP_CODE_PAGE_NUMBER, 0x9F, 0x80, 1},
      {be16(277), AFP_CODE_PAGE_NUMBER, 0x7B, 0xC6, 1},  // Danish AE
      {be16(20071), AFP_CODE_PAGE_NUMBER, 0xAB, 0x20, 1},
      {ebcdic("T1V10500"), AFP_CODE_PAGE_NAME, 0x4A, '[', 1},  // International by the name's number
      {ebcdic("T1V10273"), AFP_CODE_PAGE_NAME, 0xC0, 0xE4, 1},
      {be16(850), AFP_CODE_PAGE_NUMBER, 0x41, 0x41, 0},  // ASCII-based: untranslated
      {be16(1252), AFP_CODE_PAGE_NUMBER, 0x0D, ' ', 0},
  };
  // The cases share one state and run in order, so 850 after T1V10273 also shows that translation
  // is switched off again and not just left at its first value.
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.in));
    EXPECT_EQ(afp_select_code_page(st, c.code_page.data(), c.form), 0);
    EXPECT_EQ(st->translate, c.translate);
    EXPECT_EQ(translated(st, c.in), c.out);
  }
}

TEST(AfpCodePages, BeginDocumentNamesTheCodePage) {
  AfpBuilder b;
  // No code page is selected in this test: opening the state must take 273 from the Begin
  // Document. The byte 0x4A tells it from the international page, where it is a bracket; here it
  // is 0xC4.
  b.begin_document("DOC00001", 273).begin_page().page_descriptor(14400, 1440, 1440).end_page().end_document();
  StreamState s(b.bytes());
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(translated(&s.st, 0xC0), 0xE4);
  EXPECT_EQ(translated(&s.st, 0x4A), 0xC4);
}

TEST(AfpCodePages, TablesAgreeWithIconv) {
  if (std::system("iconv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "iconv is not installed";
  const int pages[] = {37, 273, 277, 278, 285, 297, 500, 1141, 1147};
  for (int cp : pages) {
    SCOPED_TRACE(cp);
    // Every EBCDIC byte is one UTF-16 unit.
    char path[] = "/tmp/afp_cp_XXXXXX";
    // mkstemp writes the real name over the X's, so path has to be a writable array and can be
    // used only after this call.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    uint8_t all[256];
    // The bytes are written in ascending order, so the character for byte b is found at offset 2 *
    // b of the converted output.
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    ASSERT_EQ(write(fd, all, 256), 256);
    close(fd);
    char name[16];
    // Three digits at least: 37 becomes IBM037, while 1141 stays IBM1141.
    std::snprintf(name, sizeof name, "IBM%03d", cp);
    const std::string cmd = std::string("iconv -f ") + name + " -t UTF-16BE " + path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    uint8_t utf16[512];
    const size_t got = fread(utf16, 1, sizeof utf16, p);
    pclose(p);
    std::remove(path);
    // 256 bytes at two output bytes each. With any other size a character would be missing or take
    // more than one unit, and the offsets 2 * b would no longer fit.
    ASSERT_EQ(got, 512u);
    const uint8_t *table = afp_table_for_code_page(cp);
    // Controls, the two spaces and 0xFF are blanks and a terminator.
    for (int b = 0x42; b < 0xFF; ++b) {
      const int want = cp1252(unsigned(utf16[2 * b]) << 8 | utf16[2 * b + 1]);
      // The table holds one Windows-1252 byte per entry, so a character without such a code has
      // nothing to be compared with and is passed over.
      if (want >= 0) EXPECT_EQ(table[b], want) << std::hex << "byte " << b;
    }
    EXPECT_EQ(table[0x40], ' ');
    EXPECT_EQ(table[0x41], ' ');
    EXPECT_EQ(table[0xFF], 0);
  }
}

// In these cases a letter with an even number is a capital (LA020000 is A) and one with an odd
// number is small (LZ010000 is z). An unknown group and an identifier of seven characters both
// give -1, which is not the same as the question mark of KA020000.
TEST(AfpCodePages, GraphicCharacterIdentifiers) {
  struct Case {
    const char *id;
    int code;
  } cases[] = {{"SP010000", 32}, {"SP020000", 33}, {"SM010000", 35}, {"SA010000", 43},
               {"ND100000", '0'}, {"LA020000", 'A'}, {"LZ010000", 'z'}, {"LA170000", 0xE4},
               {"LS610000", 0xDF}, {"SC200000", 0x80}, {"SP210000", 0x93}, {"LC220000", 'C'},
               {"SF100000", '-'}, {"KA020000", '?'}, {"XX990000", -1}, {"SP01000", -1}};
  for (const Case &c : cases) EXPECT_EQ(afp_gcgid_code(c.id), c.code) << c.id;
}

TEST(AfpCodePages, CodePageResourcesOfTheFile) {
  AfpBuilder b;
  b.begin_document();
  // One entry for each way an identifier is read: from the known list, as hexadecimal after UNIC
  // (00E9 gives 0xE9), as decimal after NOT (65 gives A), as a blank, and as an unknown one. The
  // entry at 0x40 asks for A and must be ignored.
  b.code_page("T1TEST01", {{"LA170000", 0xC1}, {"UNIC00E9", 0xC2}, {"NOT00065", 0xC3}, {"DVG00000", 0xC4},
                           {"ZZ990000", 0xC5}, {"LA020000", 0x40}});
  // Fifty more: the last is one too many and is left out.
  for (int i = 0; i < 50; ++i) b.code_page("T1X" + std::to_string(10000 + i), {{"LB020000", 0xC1}});
  b.begin_page().page_descriptor(14400, 1440, 1440).end_page().end_document();
  StreamState s(b.bytes());
  ASSERT_EQ(s.rc, 0);
  // The resources stand before the Begin Page, so the search for page 0 passes them on its way;
  // the names are selected only after it.
  ASSERT_EQ(afp_find_page(&s.st, 0, 0, nullptr), 0);
  const Bytes name = ebcdic("T1TEST01");
  afp_select_code_page(&s.st, name.data(), AFP_CODE_PAGE_NAME);
  EXPECT_EQ(translated(&s.st, 0xC1), 0xE4);
  EXPECT_EQ(translated(&s.st, 0xC2), 0xE9);
  EXPECT_EQ(translated(&s.st, 0xC3), 'A');
  EXPECT_EQ(translated(&s.st, 0xC4), ' ');
  EXPECT_EQ(translated(&s.st, 0xC5), 5) << "an unknown identifier gives its group's number";
  EXPECT_EQ(translated(&s.st, 0x40), ' ') << "0x40 stays blank";
  EXPECT_EQ(translated(&s.st, 0xC6), 'F') << "the rest as in the default table";
  // T1TEST01 and T1X10000 to T1X10048 make fifty kept resources, and T1X10049 is the fifty-first.
  // A kept one turns 0xC1 into B; the dropped one leaves the A of the built-in table.
  const Bytes last_kept = ebcdic("T1X10048"), dropped = ebcdic("T1X10049");
  afp_select_code_page(&s.st, last_kept.data(), AFP_CODE_PAGE_NAME);
  EXPECT_EQ(translated(&s.st, 0xC1), 'B');
  afp_select_code_page(&s.st, dropped.data(), AFP_CODE_PAGE_NAME);
  EXPECT_EQ(translated(&s.st, 0xC1), 'A');
}

TEST(AfpText, ChainedMovesPlaceTheTextOnce) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // 1440 units per inch: (2880, 2880) is 400, 400 pixels.
  Decoded d(page_with(TextData().ami(2880).amb(2880).trn("HHHH").chained()).bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  // The baseline is at row 400 and the letters are less than 30 pixels high. Drawing the run a
  // second time behind the first would push the right edge beyond the 80 pixels allowed.
  const InkBox ink = d.ink();
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR(ink.left, 400, 3);
  EXPECT_NEAR(ink.bottom, 400, 2);
  EXPECT_LT(ink.right - ink.left, 80) << "four characters, drawn once";
  EXPECT_GT(ink.top, 370);
}

TEST(AfpText, ARunAfterTransparentDataKeepsItsSequences) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // Transparent data chained to a move and more data: translating the first
  // run must leave the move that follows it whole.
  Decoded d(page_with(TextData().ami(1440).amb(1440).trn("AB").ami(5760).trn("CD").chained()).bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  EXPECT_NEAR(d.ink(0, 0, 500, 400).left, 200, 3);
  // The second run belongs at 5760 / 1440 * 200 = 800 pixels. If its move were damaged, CD would
  // follow AB, left of column 500, and this box would be empty.
  const InkBox second = d.ink(500, 0, 1700, 400);
  ASSERT_FALSE(second.empty());
  EXPECT_NEAR(second.left, 800, 3);
}

TEST(AfpText, BeginLineReturnsToTheMargin) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  TextData t;
  // The margin is 1440 units and the line increment 720, which is 100 pixels. The X at 4320 takes
  // the position well away from the margin first, so that the return to it can be seen.
  t.sim(1440).sbi(720).ami(1440).amb(1440).trn("FIRST").ami(4320).trn("X").bln().trn("SECOND");
  Decoded d(page_with(t.bytes()).bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  // Row 202 parts the two lines: the first has its baseline at 200, the second at 300.
  const InkBox first = d.ink(0, 150, 1700, 202), second = d.ink(0, 202, 1700, 302);
  ASSERT_FALSE(second.empty());
  EXPECT_NEAR(first.left, 200, 3);
  EXPECT_NEAR(second.left, 200, 3) << "x back at the margin";
  EXPECT_NEAR(second.bottom, 300, 2) << "y one baseline increment down";
}

TEST(AfpText, RulesRunFromTheCurrentPosition) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  struct Case {
    TextData rule;
    // The bounds are inclusive and in pixels. A length of 720 units is 100 pixels, so a thin rule
    // covers 400 to 499; 72 units of thickness are 10 pixels, and 800 along B are 111, hence the
    // right edge at 511.
    int left, top, right, bottom;
  } cases[] = {
      {TextData().drawi(720), 400, 400, 499, 400},           // a thin rule to the right
      {TextData().drawi(-720), 300, 400, 399, 400},          // a negative length runs left
      {TextData().drawi(720, 72), 400, 400, 500, 410},       // 72 units thick: a filled bar
      {TextData().drawb(720), 400, 400, 400, 499},           // along the baseline axis: down
      {TextData().drawb(720, 72), 400, 400, 410, 500},
      {TextData().drawi(720, 800), 400, 400, 499, 400},      // 800 and more: a line
      {TextData().drawb(720, 800), 400, 400, 511, 500},      // along B, 800 is still a bar
  };
  for (const Case &c : cases) {
    // The move comes first and sets the current point to (400, 400), from which every rule in the
    // table starts.
    TextData t = TextData().ami(2880).amb(2880);
    Bytes data = cat({t.bytes(), c.rule.bytes()});
    Decoded d(page_with(data).bytes(), 0);
    ASSERT_GE(d.handle(), 0);
    const InkBox ink = d.ink();
    SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " " << c.right << "," << c.bottom);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.left, c.left, 1);
    EXPECT_NEAR(ink.top, c.top, 1);
    EXPECT_NEAR(ink.right, c.right, 1);
    EXPECT_NEAR(ink.bottom, c.bottom, 1);
  }
}

TEST(AfpText, TextColourOnColourAndBilevelPages) {
  AfpSettingsGuard guard;
  // The same text data serves both depths, so the only thing that changes between the two pages is
  // the depth setting.
  const Bytes data = TextData().ami(1440).amb(1440).stc(0x0002).trn("RED").bytes();
  afp_set_input(200, 24);
  {
    Decoded d(page_with(data).bytes(), 0);
    ASSERT_GE(d.handle(), 0);
    const RgbImage img = slot_rgb(d.handle());
    // Glyph edges blend red with the white paper; nothing is of another hue.
    int red = 0, other = 0;
    for (size_t i = 0; i < img.rgb.size(); i += 3) {
      const uint8_t r = img.rgb[i], g = img.rgb[i + 1], b = img.rgb[i + 2];
      // White and every blend of red with white have r = 255 and g equal to b. Such pixels count
      // in neither total, so other catches only a foreign hue.
      if (r == 255 && g == 0 && b == 0) ++red;
      else if (r != 255 || g != b) ++other;
    }
    // Some pixels must be pure red: blended edges alone would also come from a text in a paler
    // colour.
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0);
  }
  afp_set_input(200, 1);
  Decoded d(page_with(data).bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  EXPECT_FALSE(d.ink().empty()) << "red is black on a 1-bit page";
  Decoded white(page_with(TextData().ami(1440).amb(1440).stc(0xFF08).trn("WHITE").bytes()).bytes(), 0);
  EXPECT_TRUE(white.ink().empty());
}

TEST(AfpText, MalformedSequencesStayInTheirField) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // A well-formed move ahead of every tail puts any text that survives on the page, so missing ink
  // means that nothing was drawn.
  const Bytes move = TextData().ami(1440).amb(1440).bytes();
  // A sequence length counts its own byte and the type byte, so 0 and 1 are too small to be true.
  // A repeat of length 5 holds a two-byte count and one character; one of length 4 has a count but
  // no character to fill with.
  struct Case {
    const char *what;
    Bytes tail;
    bool ink;
  } cases[] = {
      // Transparent data of length 0 takes 255 bytes, of which the field holds 3.
      {"short transparent data", {0x2B, 0xD3, 0x00, 0xDB, 0xC1, 0xC2, 0xC3}, true},
      {"length byte 1", {0x2B, 0xD3, 0x01, 0xDA, 0xC1}, true},
      {"a sequence of length 0", {0x2B, 0xD3, 0x00, 0xC6, 0x2B, 0xD3, 0x00, 0xC6, 0xC1}, true},
      {"a chain of length 0", {0x2B, 0xD3, 0x00, 0xC7, 0x00, 0xC7, 0x00, 0xC6, 0xC1}, true},
      {"repeat count 0", cat({{0x2B, 0xD3, 0x05, 0xEE}, be16(0), {0xC1}}), false},
      {"repeat of nothing", cat({{0x2B, 0xD3, 0x04, 0xEE}, be16(60000)}), false},
      {"an escape at the end", {0x2B}, false},
      {"a prefix at the end", {0x2B, 0xD3}, false},
      {"a chain cut short", {0x2B, 0xD3, 0x04, 0xC7, 0x00}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d(page_with(cat({move, c.tail})).bytes(), 0);
    // Damage inside the text must not fail the page: every case has to decode, and only the
    // presence of ink differs.
    ASSERT_GE(d.handle(), 0);
    EXPECT_EQ(!d.ink().empty(), c.ink);
  }
}

TEST(AfpText, RepeatStringFillsItsCount) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  Decoded one(page_with(TextData().ami(1440).amb(1440).trn("I").bytes()).bytes(), 0);
  Decoded ten(page_with(TextData().ami(1440).amb(1440).rps(10, "I").bytes()).bytes(), 0);
  ASSERT_GE(ten.handle(), 0);
  // Ten glyphs span nine advances and one ink width, about ten times w1 or more. The factor 5
  // leaves room for rounding and still fails if the string is drawn only once.
  const int w1 = one.ink().right - one.ink().left + 1, w10 = ten.ink().right - ten.ink().left + 1;
  EXPECT_GT(w10, 5 * w1);
}

TEST(AfpText, PositionsStayRelativeToTheObjectOrigin) {
  // Text drawn at an overlay origin of x = 1000: the second run follows the
  // first, not 1000 pixels further on.
  AfpBuilder b;
  b.begin_document();
  // The text object stands directly in the document without a page, because this test steps to the
  // field itself and calls the text interpreter by hand.
  b.named(AFP_BPT, "PT000001").field(AFP_PTX, TextData().ami(0).amb(1440).trn("II").trn("II").bytes());
  b.named(AFP_EPT, "PT000001").end_document();
  StreamState s(b.bytes());
  ASSERT_EQ(s.rc, 0);
  AfpReaderState *st = &s.st;
  // The raster that page rendering would use is set up by hand here: its size, a drawing context,
  // and a 1-bit bitmap with black as colour 0 and white as colour 1.
  st->width = 1700;
  st->height = 400;
  st->dc = plat_dc_create_compatible(nullptr);
  const PlatRgb mono[2] = {{0, 0, 0}, {255, 255, 255}};
  st->bitmap = plat_bitmap_create(1700, 400, 1, mono, 2);
  ASSERT_TRUE(st->dc && st->bitmap && plat_select_bitmap(st->dc, st->bitmap));
  // The whole bitmap is painted white before anything is drawn, so that each black pixel found
  // later comes from the text.
  plat_bitblt(st->dc, 0, 0, 1700, 400, nullptr, 0, 0, PLAT_WHITENESS);
  // To the Presentation Text Data, past the Begin Document and the Begin Presentation Text.
  int length = 0;
  uint32_t field = 0;
  // The introducer read consumes 8 bytes and the length includes them, so skipping length - 8
  // lands on the next field. After the second round, field still holds the Begin Presentation
  // Text, as the call below needs.
  ASSERT_EQ(afp_read_introducer(st, &length, &field), 8);
  afp_skip(st, length - 8);
  ASSERT_EQ(afp_read_introducer(st, &length, &field), 8);
  afp_skip(st, length - 8);
  AfpTextState text;
  afp_text_state_init(&text);
  ASSERT_EQ(afp_begin_text_object(st, 1000, 0, nullptr, field, 14400, &text), 0);
  // These start values make the checks fail when no black pixel is found, since left then stays
  // far above 1000.
  int left = 1 << 30, right = -1;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 1700; ++x)
      if (plat_bitmap_pixel(st->bitmap, x, y).red == 0) left = std::min(left, x), right = std::max(right, x);
  EXPECT_NEAR(left, 1000, 10);
  EXPECT_LT(right, 1100) << "both runs next to each other at the origin";
}

TEST(AfpText, RepeatedStringsAreBoundedByThePage) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // Two thousand repeats of 65535 characters each would be 131 million
  // glyphs; what lies past the page's edge is not drawn.
  TextData t = TextData().ami(1440).amb(1440);
  // No move stands between the repeats, so they all go on along the same line. The page is 1700
  // pixels wide, and all but the first few W lie beyond its edge.
  for (int i = 0; i < 2000; ++i) t.rps(65535, "W");
  const auto t0 = std::chrono::steady_clock::now();
  Decoded d(page_with(t.bytes()).bytes(), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_GE(d.handle(), 0);
  EXPECT_NEAR(d.ink().left, 200, 3);
  EXPECT_GE(d.ink().right, 1690) << "the row of W is drawn to the page's edge";
  EXPECT_LT(seconds, 1.0);
}
