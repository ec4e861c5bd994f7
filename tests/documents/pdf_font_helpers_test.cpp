// The small helpers of the PDF font code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "documents/fonts/pdf_font_helpers.h"
#include "documents/pagetext/writer_state.h"

TEST(PdfFontHelpers, FontListAndCharacters) {
  VectorWriterState s;
  PdfFontRecord f;
  f.name = "Helvetica";
  f.bold = 1;
  s.fonts.push_back(f);
  EXPECT_FALSE(pdf_font_is_new(&s, "Helvetica", 1, 0));
  EXPECT_TRUE(pdf_font_is_new(&s, "Helvetica", 0, 0));
  EXPECT_FALSE(pdf_font_name_is_new(&s, "Helvetica"));
  EXPECT_EQ(pdf_find_font_by_name(&s, "Courier"), nullptr);
  EXPECT_EQ(pdf_font_list_last(&s)->bold, 1);
  pdf_font_table_free(&s);
  EXPECT_EQ(pdf_font_list_last(&s), nullptr);

  char name[] = "Arial Narrow";
  EXPECT_EQ(pdf_base14_name_copy(name), 0);
  EXPECT_STREQ(name, "Helvetica");
  EXPECT_EQ(hex_digit_value('b'), 11);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
  EXPECT_TRUE(char_is_digit('7'));
  const char text[] = " \t%\r\nx/A\n/Key 1";
  EXPECT_EQ(pdf_skip_blanks(text, sizeof text - 1, 0), 5);
  EXPECT_EQ(pdf_skip_blanks("  ", 2, 0), -1);
  EXPECT_EQ(pagetext_find_keyword(text, sizeof text - 1, 0), 9);
  char dashes[] = "New Century Schoolbook";
  text_blanks_to_dashes(dashes);
  EXPECT_STREQ(dashes, "New-Century-Schoolbook");
}

TEST(PdfFontHelpers, GlyphNamesUpToEnd) {
  const std::string text = "\"alpha\"\n\"\\\"a\\\\\"\n\"beta\"\n\"b\"\n/End\n\"late\"\n\"x\"\n";
  std::vector<PdfGlyphName> rows;
  const size_t end = pdf_parse_glyph_names(text.data(), text.size(), 0, &rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "alpha");
  EXPECT_EQ(rows[0].text, "\"a\\");
  EXPECT_EQ(rows[1].name, "beta");
  EXPECT_EQ(text.compare(end, 4, "/End"), 0);
  // Cut texts and a missing end stop safely.
  rows.clear();
  pdf_parse_glyph_names("\"unterminated", 13, 0, &rows);
  EXPECT_TRUE(rows.empty());
}
