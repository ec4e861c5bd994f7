// Content-stream operators, fonts and the file tail of the PDF writer, read
// as text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/fonts/pdf_fonts.h"
#include "documents/pagetext/writer_state.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_document.h"
#include "documents/pdf/pdf_interpret.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"
#include "tests/documents/pdf_test_util.h"

namespace {

// The content operators of one page of text (before compression).
std::string content_of(const std::string &body, int *rc = nullptr) {
  std::string text = "%%SOF\n/PageWidth 200\n/PageHeight 100\n" + body + "%%EOF\n";
  VectorWriterState s;
  s.text = text.data();
  s.text_length = text.size();
  std::string out;
  s.tail = &out;
  int r = pdf_page_prepare(&s);
  if (r == 0) r = pdf_interpret_page(&s);
  if (rc) *rc = r;
  std::string ops(reinterpret_cast<char *>(s.content), s.content_used);
  pdf_buffer_free(&s);
  delete[] s.run;
  s.run = nullptr;
  return ops;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(PdfContent, Colours) {
  std::string ops = content_of("/FillColor 0 0 0\n/FilledRectangle 1 2 3 4\n/FillColor 255 255 255\n"
                               "/FilledRectangle 1 2 3 4\n/FillColor 255 0 51\n/FilledRectangle 1 2 3 4\n"
                               "/Color 0 0 0\n/Line 5 5\n");
  EXPECT_TRUE(has(ops, "0 g\n1.00 93.00 3.00 4.00 re\r\nF"));  // y = H - y - 1 - h
  EXPECT_TRUE(has(ops, "1 g\n"));
  EXPECT_TRUE(has(ops, "1.00 0.00 0.20 rg\n"));
  EXPECT_TRUE(has(ops, "0.00 0.00 0.00 RG\n"));
}

TEST(PdfContent, LinesInAndOutsidePaths) {
  // outside a path every segment is stroked from the last point at once
  std::string ops = content_of("/Moveto 10 10\n/Line 20 10\n/Line 20 20 0\n");
  EXPECT_TRUE(has(ops, "10.00 89.00 m 20.00 89.00 l S"));
  EXPECT_TRUE(has(ops, "20.00 89.00 m 20.00 79.00 l S"));
  // inside, the colours come first and the path is painted at its end
  ops = content_of("/StartPath\n/Moveto 10 10\n/Line 20 10\n/Curve 1 2 3 4 5 6\n/Color 0 255 0\n/EndPath\n");
  size_t colour = ops.find("0.00 1.00 0.00 rg"), path = ops.find("10.00 89.00 m");
  ASSERT_NE(colour, std::string::npos);
  ASSERT_NE(path, std::string::npos);
  EXPECT_LT(colour, path);
  EXPECT_TRUE(has(ops, "1.00 97.00 3.00 95.00 5.00 93.00 c\r\nb"));
  // an empty path paints nothing
  EXPECT_FALSE(has(content_of("/StartPath\n/EndPath\n"), "b"));
}

TEST(PdfContent, TextRunsAndRotation) {
  std::string font = "/Font\n/FontName Arial\n/FontHeight 12.5\n/FontBold 0\n/FontItalic 0\n";
  std::string ops = content_of(font + "/PageRotate 90\n/Xpos 10\n/Ypos 20\n%%SOT\na(b)\\\n%%EOT\n/Moveto 1 1\n/Line 2 2\n");
  EXPECT_TRUE(has(ops, "/F0 12.50 Tf"));  // the size as given, not cut to whole points
  EXPECT_TRUE(has(ops, "q\r\n0 -1 1 0 0 100 cm\n"));
  EXPECT_TRUE(has(ops, "1 0 0 1 10.00 179.00 Tm"));  // H is the page width under 90
  EXPECT_TRUE(has(ops, "(a\\(b\\)\\\\) Tj"));
  EXPECT_TRUE(has(ops, "ET\r\nQ "));  // the path after the text pops the rotation
  // a page without rotation pushes nothing
  ops = content_of(font + "/Xpos 10\n/Ypos 20\n%%SOT\nx\n%%EOT\n");
  EXPECT_FALSE(has(ops, "q\r\n"));
  // UTF-16 units become WinAnsi bytes
  ops = content_of(font + "%%SOTU\n" + std::string("\xac\x20", 2) + "\n%%EOT\n%%SOTU\n" +
                   std::string("\x28\x00", 2) + "\n%%EOT\n");
  EXPECT_TRUE(has(ops, "(\x80) Tj"));
  EXPECT_TRUE(has(ops, "(\\() Tj"));
  // a font block without a name ends the page with an error
  int rc = 0;
  content_of("/Font\n/FontHeight 10\n", &rc);
  EXPECT_LT(rc, 0);
}

TEST(PdfContent, ShapesEndTheirPaths) {
  std::string ops = content_of("/Ellipse 10 10 100 50 0 1 3 0 0 0 0 0\n");
  EXPECT_TRUE(has(ops, " n \n"));  // painted by no mode, ended all the same
  ops = content_of("/Path 0 1 2\nM 1 1\nL 5 5\n/Xpos 1\n");
  EXPECT_TRUE(has(ops, "2.00 w 0.00 0.00 0.00 RG\n1.000 99.000 m\n5.000 95.000 l\n S\n"));
  ops = content_of("/Path 1 0 1\nL 5 5\nZ\n");
  EXPECT_TRUE(has(ops, "5.000 95.000 m\n5.000 95.000 l\n f\n"));
  ops = content_of("/Arc 0 0 10 10 0 0 5 5 0 0 3 0\n");
  size_t width = ops.find("3.00 w"), path = ops.find(" m\n");
  EXPECT_LT(width, path);
  ops = content_of("/Polygon 3 1 1 20 1 10 20\n/Polygon 9 1 1\n");
  EXPECT_TRUE(has(ops, "0 g\n1.000 99.000 m 20.000 99.000 l 10.000 80.000 l h f \n"));
}

TEST(PdfContent, DrawImageBeyondTheImagesDrawsNothing) {
  std::string ops = content_of("/DrawImage 1 1 5 5\n");
  EXPECT_FALSE(has(ops, "Do"));
}

// Numbers beyond the int range where the writer wants a whole number (paint
// modes, the page rotation, the font height, the polygon's point count)
// count as the nearest int, and a polygon has no more points than its line
// holds: the page is written and stays a valid PDF.
TEST(PdfContent, HugeWholeNumbersAreClamped) {
  const std::string huge(40, '9');
  const std::string font = "/Font\n/FontName Arial\n/FontHeight -" + huge + "\n/FontBold 0\n/FontItalic 0\n";
  struct Case {
    const char *what;
    std::string body;
    const char *wanted;  // in the content stream
  };
  const Case cases[] = {
      {"arc paint mode", "/Arc 0 0 10 10 0 0 5 5 0 1 1 " + huge + "\n", " B\n"},
      {"ellipse paint mode", "/Ellipse 10 10 40 20 0 1 " + huge + " 0 0 0 0 0\n", " n \n"},
      {"page rotation", font + "/PageRotate " + huge + "\n/Xpos 10\n/Ypos 20\n%%SOT\na\n%%EOT\n",
       "1 0 0 1 10.00 79.00 Tm"},
      {"negative page rotation", font + "/PageRotate -" + huge + "\n/Xpos 10\n/Ypos 20\n%%SOT\na\n%%EOT\n",
       "1 0 0 1 10.00 79.00 Tm"},
      {"font height", font + "/Xpos 10\n/Ypos 20\n%%SOT\na\n%%EOT\n", "/F0 10000 Tf"},
      {"polygon point count", "/Polygon " + huge + " 1 1 20 1 10 20\n",
       "1.000 99.000 m 20.000 99.000 l 10.000 80.000 l h f \n"},
      {"polygon count past its points", "/Polygon 5 1 1 20 1\n", "1.000 99.000 m 20.000 99.000 l h f \n"},
  };
  const std::string folder = save_fixture::temp_folder("pdf_content");
  for (const Case &c : cases) {
    int rc = 0;
    std::string ops = content_of(c.body, &rc);
    EXPECT_GT(rc, 0) << c.what;
    EXPECT_TRUE(has(ops, c.wanted)) << c.what << ":\n" << ops;
    EXPECT_FALSE(has(ops, "q\r\n")) << c.what << ": no rotation is applied";
    if (pdf_test::have_pdf_tools()) {
      std::string file = folder + "/huge.pdf";
      std::string text = "%%SOF\n/PageWidth 200\n/PageHeight 100\n" + c.body + "%%EOF\n";
      ASSERT_EQ(IMG_save_document(file.c_str(), text.c_str(), 59), 0) << c.what;
      EXPECT_EQ(pdf_test::check_pdf(file), 1) << c.what;
      std::remove(file.c_str());
    }
  }
}

TEST(PdfContent, ArcSegments) {
  // a full ellipse of axes 100 and 50 takes twice the first power of two
  // of segments that keeps within half a point
  int n = pdf_arc_segment_count(0, 2 * M_PI, 100, 50);
  int first = 1;
  for (;; first *= 2) {
    double d = 2 * M_PI / first;
    bool fits = d <= M_PI / 2;
    for (int i = 0; fits && i < first; ++i) fits = pdf_arc_error_estimate(i * d, (i + 1) * d, 100, 50) <= 0.5;
    if (fits) break;
  }
  EXPECT_EQ(n, 2 * first);
  EXPECT_GE(first, 4);
  EXPECT_DOUBLE_EQ(pdf_arc_error_ratio(2, 1, 2, 3, 4), ((1.0 * 2 + 2) * 2 + 3) / (2 + 4));
}

// ---- fonts -------------------------------------------------------------------

TEST(PdfFonts, Base14Names) {
  struct Case { const char *in, *out; int rc; };
  for (Case c : {Case{"Times New Roman", "Times-Roman", 0}, Case{"Arial Bold", "Helvetica", 0},
                 Case{"Courier New", "Courier", 0}, Case{"Symbol", "Symbol", 0},
                 Case{"Lucida Console", "LucidaConsole", 1}, Case{"Helvetica", "Helvetica", 0}}) {
    char name[64];
    std::strcpy(name, c.in);
    EXPECT_EQ(pdf_base14_name(name), c.rc) << c.in;
    EXPECT_STREQ(name, c.out);
  }
}

TEST(PdfFonts, Dictionaries) {
  std::string text = "%%SOF\n/PageWidth 10\n/PageHeight 10\n"
                     "/Font\n/FontName Courier New\n/FontHeight 10\n/FontBold 0\n/FontItalic 1\n"
                     "/Font\n/FontName Times New Roman\n/FontHeight 10\n/FontBold 1\n/FontItalic 1\n"
                     "/Font\n/FontName Verdana\n/FontHeight 10\n/FontBold 0\n/FontItalic 0\n"
                     "/Font\n/FontName Courier New\n/FontHeight 14\n/FontBold 0\n/FontItalic 1\n%%EOF\n";
  VectorWriterState s;
  s.text = text.data();
  s.text_length = text.size();
  s.page_length = text.size();
  s.pages_before = 1;
  ASSERT_EQ(pdf_collect_fonts(&s), 0);
  ASSERT_EQ(s.fonts.size(), 3u);  // the second Courier italic is the first
  EXPECT_EQ(s.fonts[2].resource, "F10002");
  std::string out;
  s.tail = &out;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(pdf_write_font_dict(&s, k), 0);
  EXPECT_EQ(pdf_write_font_dict(&s, 3), IMG_ERR_NO_MEMORY);
  EXPECT_TRUE(has(out, "/Subtype /Type1\r\n/Encoding /WinAnsiEncoding\r\n/BaseFont /Courier-Oblique\r\n"));
  EXPECT_TRUE(has(out, "/BaseFont /Times-BoldItalic\r\n"));
  EXPECT_TRUE(has(out, "/Subtype /TrueType\r\n/Encoding /WinAnsiEncoding\r\n/BaseFont /Verdana\r\n/FirstChar 0/LastChar 255/Widths ["));
}

TEST(PdfFonts, SubstitutionTable) {
  std::vector<PdfFontSubstitution> table = pdf_font_table_default();
  ASSERT_EQ(table.size(), 13u);
  int row = pdf_font_substitute_index(table, "Times New Roman", 2);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(table[size_t(row)].file, "LiberationSerif-Bold");
  EXPECT_EQ(pdf_font_substitute_index(table, "Arial Bold", 2), 6);  // no such family
  EXPECT_EQ(pdf_font_substitute_index(table, "ArialMT", 4), 11);
  EXPECT_EQ(pdf_font_substitute_index(table, "ABCDEF+Helvetica", 1), 9);
  EXPECT_EQ(pdf_font_substitute_index(table, "MonoType", 8), 4);
  EXPECT_EQ(pdf_font_substitute_index(table, "Symbolic", 1), 0);
  EXPECT_EQ(pdf_font_table_name(table, 13), "LiberationMono-Regular");
  const char map[] = "Arial, MyFont, myfont.ttf, 1, 0\r\nCourier,Mono2,mono2,0,1";
  std::vector<PdfFontSubstitution> parsed = pdf_font_table_parse(map, sizeof map - 1);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].family, "Arial");
  EXPECT_EQ(parsed[0].font_name, "MyFont");
  EXPECT_EQ(parsed[0].file, "myfont.ttf");
  EXPECT_EQ(parsed[0].style, 2);
  EXPECT_EQ(parsed[1].style, 4);
  EXPECT_TRUE(pdf_font_table_parse("abc", 3).empty());
}

// ---- the tail ---------------------------------------------------------------

StreamRecord *memory_with(const std::string &bytes) {
  StreamRecord *s = stream_open_growable(bytes.size() + 1, 0x1000);
  stream_write(s, bytes.data(), int(bytes.size()));
  return s;
}

void release(StreamRecord *s) {
  mem_free(s->block);
  stream_open(s, 0, 0);
}

std::string one_page_document() {
  StreamRecord *s = stream_open_growable(0, 0x10000);
  std::string text = "%%SOF\n/PageWidth 100\n/PageHeight 100\n%%EOF\n";
  int64_t end = 0;
  EXPECT_EQ(pdf_write_document_text(s, text.data(), text.size(), 0, &end), 0);
  std::string out(reinterpret_cast<char *>(s->block), size_t(end));
  release(s);
  return out;
}

TEST(PdfTail, ReadsItsOwnDocument) {
  std::string doc = one_page_document();
  StreamRecord *s = memory_with(doc);
  PdfEarlierDocument d;
  EXPECT_EQ(pdf_read_earlier_document(s, &d), 1);
  EXPECT_EQ(d.entries, 8);
  EXPECT_EQ(d.kids, "/Kids [ 5 0 R \r\n");
  EXPECT_EQ(doc.compare(size_t(d.page_tree_offset), 7, "3 0 obj"), 0);
  release(s);
}

TEST(PdfTail, WhatCountsAsNoDocument) {
  std::string doc = one_page_document();
  std::string bad_type = doc;
  size_t entry = bad_type.find(" 00000 n", bad_type.find("xref"));
  bad_type[entry + 7] = 'x';
  std::string no_mark = doc.substr(0, doc.size() - 7);
  for (const std::string &bytes : {doc.substr(0, 199), bad_type, no_mark, std::string(5000, '%')}) {
    StreamRecord *s = memory_with(bytes);
    PdfEarlierDocument d;
    EXPECT_EQ(pdf_read_earlier_document(s, &d), 0);
    EXPECT_EQ(d.entries, 0);
    EXPECT_EQ(d.kids, "/Kids [");
    release(s);
  }
}

TEST(PdfTail, TableKeepsEarlierEntries) {
  PdfEarlierDocument earlier;
  earlier.entries = 8;
  earlier.table.resize(8);
  for (int i = 1; i < 8; ++i) earlier.table[size_t(i)] = {1000 + i, true};
  std::vector<int64_t> offsets(17, 0);
  for (int i = 9; i <= 15; ++i) offsets[size_t(i)] = 5000 + i;
  std::string xref = pdf_xref_text(&earlier, offsets, 15, 8, 7777);
  std::vector<std::string> lines;
  for (size_t at = 0; at < xref.size();) {
    size_t e = xref.find("\r\n", at);
    lines.push_back(xref.substr(at, e - at));
    at = e + 2;
  }
  ASSERT_GE(lines.size(), 18u);
  EXPECT_EQ(lines[1], "0 16");
  EXPECT_EQ(lines[2], "0000000008 65535 f");  // the free list starts at 8
  EXPECT_EQ(lines[3], "0000001001 00000 n");
  EXPECT_EQ(lines[5], "0000007777 00000 n");  // the new page tree
  EXPECT_EQ(lines[9], "0000001007 00000 n");
  EXPECT_EQ(lines[10], "0000000000 00001 f");  // 8 names no object
  EXPECT_EQ(lines[11], "0000005009 00000 n");
  EXPECT_EQ(lines[17], "0000005015 00000 n");
  for (int i = 2; i < 18; ++i) EXPECT_EQ(lines[size_t(i)].size(), 18u);
}

TEST(PdfTail, IdEntry) {
  std::string id = pdf_build_id();
  ASSERT_EQ(id.size(), 74u);
  EXPECT_EQ(id.compare(0, 6, "/ID [<"), 0);
  EXPECT_EQ(id.substr(6, 32), id.substr(40, 32));
}

}  // namespace

TEST(PdfTail, ReadersOfTheOtherWriters) {
  std::string doc = one_page_document();
  StreamRecord *s = memory_with(doc);
  int pages = -5, entries = -5;
  std::vector<char> kids(PDF_KIDS_BUFFER, 'x');
  PdfCrlfState state;
  PdfXrefEntry *table = pdf_read_earlier_document_crlf(s, &pages, &entries, kids.data(), &state);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(entries, 8);
  EXPECT_EQ(std::string(kids.data()), "/Kids [ 5 0 R \r\n");
  EXPECT_EQ(state.pages_object, 3);
  const long long info = doc.find("/Info ") == std::string::npos ? 0 : std::atoll(doc.c_str() + doc.find("/Info ") + 6);
  EXPECT_EQ(state.info_object, int(info));
  EXPECT_EQ(doc.compare(size_t(pdf_xref_offset(3, table)), 7, "3 0 obj"), 0);
  EXPECT_EQ(pdf_xref_offset(-1, table), -1);

  table = pdf_read_earlier_raster(s, &pages);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(pages, 1);
  pdf_xref_offset(-1, table);
  release(s);

  // Nothing readable: no table, no pages, an empty kids list.
  StreamRecord *small = memory_with(doc.substr(0, 199));
  EXPECT_EQ(pdf_read_earlier_document_crlf(small, &pages, &entries, kids.data(), &state), nullptr);
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(std::string(kids.data()), "/Kids []");
  EXPECT_EQ(pdf_read_earlier_raster(small, &pages), nullptr);
  PdfReader reader;
  EXPECT_EQ(pdf_reader_init(&reader, small), -1);
  release(small);

  StreamRecord *whole = memory_with(doc);
  ASSERT_EQ(pdf_reader_init(&reader, whole), 0);
  EXPECT_EQ(reader.window, 200);
  ASSERT_EQ(reader.buffer.size(), size_t(PDF_READER_BUFFER));
  const std::string text = "<< /Type /Pages /Count 7 /Kids [ 5 0 R ] >>";
  std::memcpy(reader.buffer.data(), text.data(), text.size());
  EXPECT_EQ(pdf_find_key_number("Count", &reader), 7);
  EXPECT_EQ(pdf_find_key_number("Parent", &reader), -1);
  // A key ending in the window's last ten bytes is not taken.
  std::memcpy(reader.buffer.data() + reader.buffer.size() - 8, "/Count 3", 8);
  std::memset(reader.buffer.data(), ' ', text.size());
  EXPECT_EQ(pdf_find_key_number("Count", &reader), -1);
  release(whole);
}
