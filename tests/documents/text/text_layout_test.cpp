// Lines and pages of plain text, measured with a font of fixed advances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/text/text_layout.h"
#include "korvex.h"
#include "tests/documents/text/text_stream.h"

namespace {

// Every character 10 pixels wide, "W" 20; counts the pairs measured.
struct FixedAdvance {
  int pairs = 0;
  // Static, so it can be passed as a plain function pointer; the context brings the object that
  // keeps the count. A count of 2 is a surrogate pair, which gets a single advance of 10.
  static int advance(void *context, const uint16_t *units, int count) {
    if (count == 2) ++static_cast<FixedAdvance *>(context)->pairs;
    return units[0] == 'W' ? 20 : 10;
  }
};

// One line copied out of the reader, since lay_out passes the same TextLine to each call of next.
// resume is the byte offset at which the following line starts.
struct Laid {
  std::u16string text;
  LineEnd end;
  int64_t width, resume;
};

std::vector<Laid> lay_out(const std::string &bytes, int usable, int tab = 8,
                          FixedAdvance *fixed = nullptr) {
  FixedAdvance own;
  FixedAdvance *f = fixed ? fixed : &own;
  TextStream s(bytes);
  // The false lets lines wrap and reads UTF-8; SingleByteLinesAreNeverBroken passes true for the
  // other mode.
  TextLineReader reader(s.get(), 0, TextLineRules{usable, tab, false},
                        TextMeasure{FixedAdvance::advance, f});
  std::vector<Laid> lines;
  TextLine line;
  while (reader.next(&line) > 0)
    lines.push_back({std::u16string(reinterpret_cast<const char16_t *>(line.units),
                                    size_t(line.length)),
                     line.end, line.width, line.resume});
  return lines;
}

// The bar closes each line, so empty lines stay visible: two line feeds and an x give "||x|",
// while an empty text gives nothing.
std::u16string joined(const std::vector<Laid> &lines) {
  std::u16string all;
  for (const Laid &l : lines) all += l.text + u"|";
  return all;
}

TEST(TextLayout, BreaksLinesByWidthAtBlanks) {
  struct Case {
    const char *name;
    std::string text;
    int usable;
    std::u16string lines;  // each line followed by "|"
  };
  // A line ends when its width passes the usable width, not when it reaches it. It is then cut
  // back to just after its last blank: in "hello world foo" the d would make 110, so the line is
  // "hello " and "world foo" follows. Without a blank the passing character stays, so a line takes
  // a character even with no room. A tab adds a fixed number of blanks and does not move to the
  // next multiple of 8.
  const Case cases[] = {
      {"cut after the last blank that fits", "hello world foo", 100, u"hello |world foo|"},
      {"no blank: the passing character stays", "abcdefghijkl", 100, u"abcdefghijk|l|"},
      {"the blank that passes the margin stays", "abcdefghij k", 100, u"abcdefghij |k|"},
      {"exactly the usable width", "abcdefghij", 100, u"abcdefghij|"},
      {"wide characters", "WWWWWWa", 100, u"WWWWWW|a|"},
      {"no room: one character a line", "abc", 0, u"a|b|c|"},
      {"line feeds", "ab\ncd", 100, u"ab|cd|"},
      {"CR LF like LF", "ab\r\ncd\r\n", 100, u"ab|cd|"},
      {"empty lines", "\n\nx", 100, u"||x|"},
      {"form feed and vertical tab do nothing", "a\fb\vc", 100, u"abc|"},
      {"NUL and other controls are skipped", std::string("a\0b\x01\x1b" "c", 6), 100, u"abc|"},
      {"tab: tab-size blanks", "a\tb", 100, u"a        b|"},
      {"tab blanks are no break point", "abcdefgh\tx", 100, u"abcdefgh        |x|"},
      {"empty text", "", 100, u""},
  };
  for (const Case &c : cases) EXPECT_EQ(joined(lay_out(c.text, c.usable)), c.lines) << c.name;
}

TEST(TextLayout, LineEndsWidthsAndResumeOffsets) {
  // The first line feed is byte 11, so the third line starts at 12. Its eleven characters are 110
  // pixels wide and end at 12 + 11 = 23, leaving the l for the fourth line.
  std::vector<Laid> lines = lay_out("hello world\nabcdefghijkl", 100);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].end, LineEnd::Wrap);
  EXPECT_EQ(lines[0].width, 60);
  EXPECT_EQ(lines[0].resume, 6);  // the byte after the break blank
  EXPECT_EQ(lines[1].end, LineEnd::Feed);
  EXPECT_EQ(lines[1].resume, 12);  // after the LF
  EXPECT_EQ(lines[2].end, LineEnd::Wrap);
  EXPECT_EQ(lines[2].width, 110);
  EXPECT_EQ(lines[2].resume, 23);  // after the character that passed the margin
  EXPECT_EQ(lines[3].end, LineEnd::TextEnd);
  EXPECT_EQ(lines[3].resume, 24);
  // Tab sizes other than 8, and 0.
  EXPECT_EQ(joined(lay_out("a\tb", 100, 3)), u"a   b|");
  EXPECT_EQ(joined(lay_out("a\tb", 100, 0)), u"ab|");
}

TEST(TextLayout, DecodesUtf8AndCodePage1252) {
  struct Case {
    const char *name;
    std::string text;
    std::u16string units;
  };
  // Where the bytes form no valid UTF-8 character, the first one alone is read as code page 1252
  // and decoding goes on at the next: E2 82 x fails, so E2 gives U+00E2, then 82 gives U+201A. The
  // curly quotes and the dashes become plain ASCII.
  const Case cases[] = {
      {"UTF-8 two bytes", "caf\xC3\xA9", u"caf\u00E9"},
      {"UTF-8 three bytes", "\xE2\x82\xAC" "5", u"\u20AC5"},
      {"UTF-8 four bytes: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"Latin-1 before ASCII", "caf\xE9!", u"caf\u00E9!"},
      {"Latin-1 at the end", "caf\xE9", u"caf\u00E9"},
      {"two Latin-1 letters", "\xE9\xE8t\xE9", u"\u00E9\u00E8t\u00E9"},
      {"Latin-1 letter before a high byte", "\xC3\xC9", u"\u00C3\u00C9"},
      {"a lead without its continuation", "\xC3(", u"\u00C3("},
      {"three-byte lead cut short", "\xE2\x82x", u"\u00E2\u201Ax"},
      {"overlong form", "\xC0\xAF", u"\u00C0\u00AF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
      {"cp1252 quotes and dashes", "\x93q\x94 \x91s\x92 \x96\x97\x95\x9B",
       u"\"q\" 's' --\u00B7>"},
      {"cp1252 letters and signs", "\x80\x85\x8A\x99\x9C\x9F", u"\u20AC\u2026\u0160\u2122\u0153\u0178"},
      {"unassigned cp1252 bytes keep their value", "\x81\x8D", u"\u0081\u008D"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "ab", u"ab"},
      {"UTF-16 little-endian below U+0100", std::string("\xFF\xFEh\0\xE9\0", 6), u"h\u00E9"},
      {"a byte-order mark later is a character", "a\xEF\xBB\xBF", u"a\uFEFF"},
  };
  for (const Case &c : cases) EXPECT_EQ(joined(lay_out(c.text, 100000)), c.units + u"|") << c.name;
  FixedAdvance f;
  lay_out("\xF0\x9F\x98\x80", 100, 8, &f);
  EXPECT_EQ(f.pairs, 1);  // measured as one character
}

TEST(TextLayout, ReadsAcrossPieces) {
  // A UTF-8 character on the boundary of the first piece.
  std::string text(TEXT_READ_PIECE - 1, 'a');
  // C3 is the last byte of the first piece and A9 the first of the next. Joined they are one unit,
  // so TEXT_READ_PIECE + 2 bytes give TEXT_READ_PIECE + 1 units; decoded apart they would be two.
  text += "\xC3\xA9z";
  std::vector<Laid> lines = lay_out(text, 1 << 30);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].text.size(), size_t(TEXT_READ_PIECE + 1));
  EXPECT_EQ(lines[0].text.substr(TEXT_READ_PIECE - 1), u"\u00E9z");
  // A break point left in an earlier piece: the next line is read again from it.
  text = "a " + std::string(3 * TEXT_READ_PIECE, '\0') + "bbbbbbbbbbbb";
  // The NULs have no width, so "a " is 20 pixels and the ninth b brings the line to 110. The
  // reader must then go back over three pieces to offset 2, pass the NULs again and take eleven
  // b's.
  EXPECT_EQ(joined(lay_out(text, 100)), u"a |bbbbbbbbbbb|b|");
  // A line longer than the line buffer is cut where the buffer ends.
  lines = lay_out(std::string(TEXT_LINE_UNITS + 5, 'c'), 1 << 30);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), size_t(TEXT_LINE_UNITS));
  EXPECT_EQ(lines[1].text.size(), 5u);
}

TEST(TextLayout, SingleByteLinesAreNeverBroken) {
  TextStream s("\xE9\xC3\xA9 " + std::string(300, 'x') + "\tq\nz");
  // With lines never broken, the usable width of 10 has no effect and no advance is needed, so the
  // null function is not called.
  TextLineReader reader(s.get(), 0, TextLineRules{10, 1, true}, TextMeasure{nullptr, nullptr});
  TextLine line;
  ASSERT_EQ(reader.next(&line), 1);
  // Four bytes, 300 x's, one blank for the tab and the q make 306.
  EXPECT_EQ(line.length, 306);
  EXPECT_EQ(line.units[1], 0x00C3);  // no UTF-8 here
  EXPECT_EQ(line.units[304], ' ');
  ASSERT_EQ(reader.next(&line), 1);
  EXPECT_EQ(line.length, 1);
  EXPECT_EQ(reader.next(&line), 0);
}

// The default page: 200 dpi, top and bottom 150 pixels, lines of 31.
const PageFlow kLetter = page_flow(150, 2200, 150, 31);

std::string lines_of(int n, const char *line = "a\n") {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

TEST(TextLayout, PagesHoldSixtyLines) {
  // The 60th line starts at row 150 + 59 * 31 = 1979, within the limit; a 61st would start at
  // 2010.
  EXPECT_EQ(kLetter.limit, 1988);
  struct Case {
    const char *name;
    std::string text;
    int pages;
  };
  const Case cases[] = {
      {"empty text", "", 1},
      {"one line", "a", 1},
      {"60 lines", lines_of(60), 1},
      {"60 lines without the last LF", lines_of(59) + "a", 1},
      {"61 lines", lines_of(61), 2},
      {"an empty 61st line", lines_of(60) + "\n", 2},
      {"120 lines", lines_of(120), 2},
      {"121 lines", lines_of(121), 3},
      {"form feeds start no page", lines_of(30, "a\f\n"), 1},
      {"CR LF", lines_of(61, "a\r\n"), 2},
      {"wrapped lines count", lines_of(31, "aaaaaaaaaaaaaaa\n"), 2},
  };
  FixedAdvance f;
  for (const Case &c : cases) {
    TextStream s(c.text);
    EXPECT_EQ(text_count_pages(s.get(), 0, TextLineRules{100, 8, false},
                               TextMeasure{FixedAdvance::advance, &f}, kLetter),
              c.pages)
        << c.name;
  }
}

TEST(TextLayout, FindsWherePagesStart) {
  FixedAdvance f;
  const TextLineRules rules{100, 8, false};
  const TextMeasure m{FixedAdvance::advance, &f};
  TextStream s(lines_of(61, "ab\n") + "last line");
  EXPECT_EQ(text_find_page(s.get(), 0, 1, rules, m, kLetter), 0);
  EXPECT_EQ(text_find_page(s.get(), 0, 2, rules, m, kLetter), 180);
  EXPECT_EQ(text_find_page(s.get(), 0, 3, rules, m, kLetter), IMG_ERR_PAGE);
  EXPECT_EQ(text_find_page(s.get(), 0, 0, rules, m, kLetter), IMG_ERR_PAGE);
  // A page that starts after a wrap at a blank starts after that blank.
  TextStream wrapped(lines_of(59) + "hello world foo");
  // 59 lines of two bytes are 118; the 60th line is "hello ", six bytes more.
  EXPECT_EQ(text_find_page(wrapped.get(), 0, 2, rules, m, kLetter), 118 + 6);
  // A text that ends on the last line of a page has no page after it.
  TextStream full(lines_of(60));
  EXPECT_EQ(text_find_page(full.get(), 0, 2, rules, m, kLetter), IMG_ERR_PAGE);
  // A page too small for two lines holds one.
  TextStream three(lines_of(3));
  // Margins of 10 leave 30 of the 50 rows, less than one line of 31, yet each page must take a
  // line or the paging would never advance.
  EXPECT_EQ(text_count_pages(three.get(), 0, rules, m, page_flow(10, 50, 10, 31)), 3);
}

}  // namespace
