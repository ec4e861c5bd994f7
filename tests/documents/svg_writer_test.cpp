// The SVG document writer: the elements it writes for each keyword, a
// document that stays well-formed for every text (xmllint), and pages drawn
// by an independent renderer (rsvg-convert) where our own renderings put
// their ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/pagetext/svg_writer.h"
#include "documents/text/text_attributes.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"

namespace {

using save_fixture::have_tool;

// At 72 dpi a page unit is one point, so the coordinates in a body appear unchanged in the SVG
// unless the page is rotated.
std::string page(const std::string &body, int width = 612, int height = 792) {
  return "%%SOF\n/PageNumber 1\n/PageWidth " + std::to_string(width) + "\n/PageHeight " +
         std::to_string(height) + "\n/Xdpi 72\n/Ydpi 72\n" + body + "%%EOF\n";
}

// Ends with a line feed so that further keyword lines can follow directly. It is a plain pointer,
// so one side of the first join must be a std::string.
const char *kFont = "/Font\n/FontName Courier New\n/FontHeight 12.00\n/FontBold 0\n/FontItalic 0\n";

// One 8-bit run at (x, y).
std::string run8(const std::string &text, double x = 10, double y = 20) {
  // The buffer holds just the two positions and the start mark. The text is appended afterwards,
  // so its length is not bounded by the buffer and a percent sign in it is not read as a format.
  char head[96];
  std::snprintf(head, sizeof head, "/Xpos %.2f\n/Ypos %.2f\n%%%%SOT\n", x, y);
  return head + text + "\n%%EOT\n";
}

// One UTF-16 run of the given units, low byte first.
std::string run16(const std::vector<unsigned> &units) {
  // The units go in as raw bytes, so 0x0041 puts a zero byte into the page text. Page texts must
  // therefore be carried by length and not as C strings, as svg_of does.
  std::string out = "/Xpos 10.00\n/Ypos 20.00\n%%SOTU\n";
  for (unsigned u : units) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  return out + "\n%%EOT\n";
}

// The document the writer makes of the text, which it is given in a block
// of our own.
std::string svg_of(const std::string &text) {
  // The copy goes by size because UTF-16 runs and image data may hold zero bytes; the extra byte
  // is for the terminator. The block stays allocated until the writer has returned.
  char *block = static_cast<char *>(mem_alloc(text.size() + 1));
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = 0;
  StreamRecord *s = stream_open_growable(0x1000, 0x10000);
  EXPECT_EQ(svg_write_document(s, block), 0);
  // Moving by zero from origin 1 gives the current position, which serves as the length of the
  // document, as the growable block may be larger than what was written. The bytes are copied out
  // before the block is freed.
  std::string out(reinterpret_cast<char *>(s->block), size_t(stream_seek(s, 0, 1)));
  mem_free(s->block);
  stream_open(s, 0, 0);
  mem_free(block);
  return out;
}

// The body between the white page and "</svg>".
std::string body_of(const std::string &svg) {
  // The space before the line end sets the closing of the white page rectangle apart from that of
  // the drawn elements, which have none. If either mark is missing, the whole document is
  // returned, so the failing check prints it all.
  size_t from = svg.find("/> \r\n");
  size_t to = svg.rfind("</svg>");
  if (from == std::string::npos || to == std::string::npos) return svg;
  // The mark is five characters long: slash, bracket, space, carriage return and line feed.
  return svg.substr(from + 5, to - from - 5);
}

// Fixture for tests that need real files, because the tools they run take file names. SvgRendering
// builds on it and adds the drawing.
class SvgFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = save_fixture::temp_folder("svg"); }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }
  // xmllint's verdict on the document: empty when it is well-formed.
  std::string xml_errors(const std::string &svg, const std::string &name = "check.svg") {
    std::string file = path(name);
    save_fixture::write_file(file, svg);
    std::string out;
    int status = 0;
    // Standard error is joined to standard output, so that the messages of xmllint reach the
    // returned text.
    save_fixture::command_output("xmllint --noout '" + file + "' 2>&1", &out, &status);
    // A failing status yields text even when the tool printed nothing, so comparing the result
    // with an empty string catches both messages and silent failures.
    return status == 0 ? out : "status " + std::to_string(status) + ": " + out;
  }
  std::string folder_;
};

// ---- Elements of each keyword -------------------------------------------------

struct ElementCase {
  const char *name;
  std::string body;
  // Pieces of the body, each searched for behind the end of the one before.
  std::vector<std::string> present;  // in this order
  // Pieces that may not occur anywhere in the body, whatever the place of the others.
  std::vector<std::string> absent;
};

// Each case puts its keywords on a page of its own and looks at the body alone. The white page
// rectangle is cut off by body_of, so a case can forbid every "<rect" or even every "<".
TEST(SvgWriter, ElementsOfEachKeyword) {
  const std::string font = kFont;
  // Page rotation is worked out on the 612 x 792 page for a run at (10, 20): 90 degrees gives x =
  // 612 - 20 = 592 and y = 10, 270 degrees gives x = 20 and y = 792 - 10 = 782. A font height of
  // 16 becomes 12pt and 8 becomes 6pt, a factor of three quarters. Colour parts are clamped, so
  // 300 -4 5 becomes 255,0,5. Raw SVG is copied up to 4999 bytes and dropped from 5000 on.
  const std::vector<ElementCase> cases = {
      {"black run", font + run8("A"), {"<text x=\"10.000\" y=\"20.000\">A</text>\r\n"}, {"fill:rgb"}},
      {"red run", font + "/Color 255 0 0\n" + run8("A"),
       {"<text style=\"fill:rgb(255,0,0);\" x=\"10.000\" y=\"20.000\">A</text>"}, {}},
      {"8-bit escapes", font + run8("a&b<c>d\te\xE9"),
       {">a&#x26;b&#x3C;c>d e&#xE9;</text>"}, {}},
      {"markup end in character data", font + run8("]]>"), {">]]&#x3E;</text>"}, {}},
      {"two UTF-16 units", font + run16({0x41, 0x20AC}), {">&#x0041;&#x20AC;</text>"}, {}},
      {"surrogate pair joined", font + run16({0xD83D, 0xDE00}), {">&#x1F600;</text>"}, {"&#xD83D;"}},
      {"controls and lone halves", font + run16({0x0000, 0x0007, 0xDC00, 0xD800, 0x41, 0xFFFF}),
       {">&#x0020;&#x0020;&#xFFFD;&#xFFFD;&#x0041;&#xFFFD;</text>"}, {}},
      {"page rotation 90", font + "/PageRotate 90\n" + run8("A"),
       {"<text x=\"592.000\" y=\"10.000\" transform=\"rotate(90,592.000,10.000) \">"}, {}},
      {"page rotation 270", font + "/PageRotate 270\n" + run8("A"),
       {"<text x=\"20.000\" y=\"782.000\" transform=\"rotate(270,20.000,782.000) \">"}, {}},
      {"run rotation for one run", font + "/Rotate 45\n" + run8("A") + run8("B", 30, 20),
       {"<text x=\"10.000\" y=\"20.000\" transform=\"rotate(45,10.000,20.000) \">A",
        "<text x=\"30.000\" y=\"20.000\">B"}, {}},
      {"font group", "/Font\n/FontName Arial\n/FontHeight 16.00\n/FontBold 1\n/FontItalic 1\n"
                     "/FontUnderline 1\n" + run8("A"),
       {"<g\r\nstyle=\"font-family:Arial; font-size:12.00pt; fill: rgb(0,0,0); font-weight: bold; "
        "font-style: italic;text-decoration: underline;\">\r\n<text", "</text>\r\n</g>\r\n"}, {}},
      {"face name escaped and cut", "/Font\n/FontName A&B<\"x\";fill:red\xC3\xA9z\n/FontHeight 8\n" +
                                        run8("A"),
       {"font-family:A&amp;B&lt;&quot;x&quot;fill:red; font-size:6.00pt"}, {"\xC3", "z;"}},
      {"font lines on their own are no block", "/FontName Times\n/FontHeight 20\n", {}, {"<g"}},
      {"missing face name ends the drawing", "/Font\n/FontHeight 8\n" + run8("A"), {}, {"<g", "<text"}},
      {"line and colours", "/Color 1 2 3\n/LineColor 9 9 9\n/Moveto 1 2\n/Line 3 4\n",
       {"<line x1=\"1.000\" y1=\"2.000\" x2=\"3.000\" y2=\"4.000\" style=\"stroke: rgb(1,2,3);\"/>"}, {}},
      {"rectangles", "/Color 7 8 9\n/FillColor 300 -4 5\n/Rectangle 1 2 3 4\n/FilledRectangle 5 6 7 8\n",
       {"<rect x=\"1.000\" y=\"2.000\" width=\"3.000\" height=\"4.000\" style=\"fill:none;stroke: rgb(7,8,9);\"/>",
        "<rect x=\"5.000\" y=\"6.000\" width=\"7.000\" height=\"8.000\" style=\"fill:rgb(255,0,5);\"/>"}, {}},
      {"curve on its own is a stroked path from the current point", "/Color 1 2 3\n/Moveto 9 8\n/Curve 1 2 3 4 5 6\n/Line 7 7\n",
       {"<path d=\"M 9.000 8.000 C 1.000 2.000 3.000 4.000 5.000 6.000\" style=\"fill: none; stroke: rgb(1,2,3);\"/>",
        "<line x1=\"5.000\" y1=\"6.000\""}, {}},
      {"curve in a path", "/StartPath\n/Moveto 1 1\n/Curve 1 2 3 4 5 6\n/EndPath\n",
       {"M 1.000 1.000\r\nC 1.000 2.000 3.000 4.000 5.000 6.000\r\n\"/>"}, {"<path d=\"M"}},
      {"ellipse draws nothing", "/Ellipse 1 2 3 4 5 6 7 8 9 10 11 12\n", {}, {"<"}},
      {"filled path", "/Color 0 128 0\n/StartPath\n/Moveto 10 10\n/Line 50 10\n/Line 50 50\n/EndPath\n",
       {"<defs>\r\n<path id=\"ID", "\" d = \"\r\nM 10.000 10.000\r\nL 50.000 10.000\r\nL 50.000 50.000\r\n\"/>"
        "\r\n</defs>\r\n<g>\r\n<g style=\"fill-rule:evenodd; fill: rgb(0,128,0);\">\r\n<use xlink:href=\"#ID",
        "\"/>\r\n</g>\r\n</g>\r\n"}, {" \"/>", "<line"}},
      {"path starting with a line", "/Moveto 5 6\n/StartPath\n/Line 7 8\n/EndPath\n",
       {"d = \"\r\nM 5.000 6.000\r\nL 7.000 8.000\r\n"}, {}},
      {"raw SVG", "/SVGS<circle r=\"2\"/>%SVGE\n", {"<circle r=\"2\"/>"}, {}},
      {"raw SVG of 4999 bytes", "/SVGS" + std::string(4999, ' ') + "%SVGE\n", {std::string(4999, ' ')}, {}},
      {"raw SVG of 5000 bytes", "/SVGS" + std::string(5000, ' ') + "%SVGE\n", {}, {std::string(4999, ' ')}},
      {"raw SVG without its end", "/SVGS<x>\n/Rectangle 1 1 1 1\n", {}, {"<x>", "<rect"}},
  };
  for (const ElementCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = body_of(svg_of(page(c.body)));
    size_t at = 0;
    for (const std::string &want : c.present) {
      size_t found = body.find(want, at);
      EXPECT_NE(found, std::string::npos) << "missing " << want << " in\n" << body;
      // The search moves past the match, so the pieces must come in order and cannot overlap.
      // After a missing piece it stays where it was, and the later pieces are still judged.
      if (found != std::string::npos) at = found + want.size();
    }
    for (const std::string &not_want : c.absent)
      EXPECT_EQ(body.find(not_want), std::string::npos) << not_want << " in\n" << body;
  }
}

TEST(SvgWriter, PathReferenceNamesItsPath) {
  // Two paths on one page, because with a single one neither a repeated id nor a reference to the
  // wrong path would show.
  std::string svg = svg_of(page("/StartPath\n/Moveto 1 1\n/Line 5 1\n/Line 5 5\n/EndPath\n"
                                "/StartPath\n/Moveto 9 9\n/Line 20 9\n/Line 9 20\n/EndPath\n"));
  std::smatch m;
  std::regex id("<path id=\"(ID[0-9]+)\"");
  std::vector<std::string> ids;
  // Submatch 1 is the id without its quotes, ready to be put into the reference looked for below.
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), id); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  ASSERT_EQ(ids.size(), 2u);
  // Equal ids would make both references name the same path, and one shape would be drawn twice.
  EXPECT_NE(ids[0], ids[1]);
  for (const std::string &name : ids)
    EXPECT_NE(svg.find("<use xlink:href=\"#" + name + "\"/>"), std::string::npos) << svg;
}

TEST(SvgWriter, PageFrame) {
  std::string svg = svg_of(page("", 300, 400));
  // The empty page is compared byte for byte, including the odd spaces and the carriage returns.
  // The space after the closing of the page rectangle is also what body_of searches for.
  EXPECT_EQ(svg,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink= \"http://www.w3.org/1999/xlink\"  width=\"300pt\" height=\"400pt\" "
            "viewBox=\"0 0 300 400\" version=\"1.1\">\r\n<rect x=\"0\" y = \"0\" width=\"300\" "
            "height=\"400\" style=\"fill:white\" /> \r\n</svg>\r\n");
  // no page: an empty drawing of size 0
  const std::string empty_head = "width=\"0pt\" height=\"0pt\" viewBox=\"0 0 0 0\"";
  // Here the page mark stands at offset 500, one byte beyond the last place where it still opens a
  // page. The other two texts have no page mark at all, or a header that gives just the width.
  std::string late = std::string(500, ' ') + page(kFont + run8("A"));
  for (const std::string &text : {late, std::string("/Rectangle 1 2 3 4\n"),
                                  std::string("%%SOF\n/PageWidth 10\n/Rectangle 1 2 3 4\n%%EOF\n")}) {
    std::string none = svg_of(text);
    EXPECT_NE(none.find(empty_head), std::string::npos) << none;
    // The frame is still written in these cases, but the rectangle or run in the text must not
    // reach the drawing.
    EXPECT_EQ(body_of(none), "") << none;
  }
  // "%%SOF" at byte 499 still opens the page
  std::string at499 = svg_of(std::string(499, ' ') + page("/Rectangle 1 2 3 4\n"));
  // Together with the text of 500 leading spaces above, this fixes the limit from both sides.
  EXPECT_NE(at499.find("<rect x=\"1.000\""), std::string::npos);
  // of two pages only the first
  std::string two = svg_of(page("/Rectangle 1 2 3 4\n") + page("/Rectangle 9 9 9 9\n"));
  EXPECT_NE(two.find("x=\"1.000\""), std::string::npos);
  // The second page uses coordinates that occur nowhere on the first, so finding them would mean
  // it had been drawn as well.
  EXPECT_EQ(two.find("x=\"9.000\""), std::string::npos);
}

// ---- Well-formed whatever the text --------------------------------------------

TEST_F(SvgFiles, DocumentStaysWellFormed) {
  if (!have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  // Byte 0 is left out as well as line ends and the percent sign, because the page text itself
  // uses line ends and percent marks to set off its parts.
  std::string every_byte;
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n' && c != '%') every_byte += char(c);
  // Besides controls, markup and noncharacters, the order of the surrogates matters. 0xD800 is
  // followed by another high half and so stands alone, 0xDBFF and 0xDC00 form a pair, and 0xDFFF
  // is alone again. Towards the end come a proper pair, then a low half, and last a high half with
  // nothing after it.
  std::vector<unsigned> units;
  for (unsigned u : {0x0u, 0x1u, 0x9u, 0xDu, 0x3Cu, 0x26u, 0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu,
                     0xFFFEu, 0xFFFFu, 0xD83Du, 0xDE00u, 0xDE00u, 0xD83Du})
    units.push_back(u);
  // The cases cover what could break the markup: characters XML does not allow, markup inside an
  // attribute, and elements or groups that begin while a path is open or are never closed.
  const std::vector<std::pair<const char *, std::string>> pages = {
      {"every byte in a run", kFont + run8(every_byte)},
      {"UTF-16 units XML cannot hold", kFont + run16(units)},
      {"face name with markup and controls", "/Font\n/FontName <a\"&\x01\tb>\n/FontHeight -9\n" + run8("x")},
      {"elements inside an open path",
       "/StartPath\n/Moveto 1 1\n/Rectangle 1 1 5 5\n/FilledRectangle 1 1 5 5\n" + std::string(kFont) +
           run8("A") + "/StartPath\n/Line 3 3\n/SVGS<circle r=\"1\"/>%SVGE\n/Line 4 4\n"},
      {"path left open at the page end", "/StartPath\n/Moveto 1 1\n/Line 9 9\n"},
      {"end without a start", "/EndPath\n/EndPath\n"},
      {"font block without a name", "/Font\n/FontHeight 8\n" + run8("A")},
      {"text before any font", run8("A") + kFont + run8("B")},
  };
  for (const auto &p : pages) {
    SCOPED_TRACE(p.first);
    std::string svg = svg_of(page(p.second));
    // The reader's verdict is compared with an empty string, so on failure both its messages and
    // the document are printed.
    EXPECT_EQ(xml_errors(svg), "") << svg;
  }
}

// ---- Public entries ----------------------------------------------------------------

std::string png_file(int slot) {
  // The save call takes no size for the block, so the caller must supply enough room. 200000 bytes
  // is ample for the 30 x 20 page used here.
  void *block = mem_alloc(200000);
  int n = IMG_save_bitmap_mem(slot, block, 43);
  // A result that is not positive becomes an empty string, which the caller asserts against.
  std::string out = n > 0 ? std::string(static_cast<char *>(block), size_t(n)) : "";
  mem_free(block);
  return out;
}

TEST_F(SvgFiles, PublicEntriesWriteTheDocument) {
  std::string text = page("/Rectangle 1 2 3 4\n");
  // memory: the bytes written
  void *block = mem_alloc(50000);
  // Code 102 selects the SVG writer, and the result is the number of bytes put into the block.
  int n = IMG_save_document_mem(block, text.c_str(), 102);
  ASSERT_GT(n, 0);
  std::string svg(static_cast<char *>(block), size_t(n));
  mem_free(block);
  // The public entry must give the same bytes as the writer called directly on a stream.
  EXPECT_EQ(svg, svg_of(text));
  // A null text is refused with the same error as a bad name.
  EXPECT_EQ(IMG_save_document(path("none.svg").c_str(), nullptr, 102), IMG_ERR_BAD_NAME);

  // any readable page through text extraction, to a file and to memory
  int source = save_fixture::make_slot(30, 20, 8, 0, true, 72, 72);
  // At 72 dpi the 30 x 20 pixels are 30 x 20 points, which gives the view box and the image size
  // expected below.
  std::string png = png_file(source);
  IMG_delete_bitmap(source);
  ASSERT_FALSE(png.empty());
  save_fixture::write_file(path("page.png"), png);
  ASSERT_EQ(IMG_vector_to_svg(path("page.png").c_str(), path("page.svg").c_str(), 0), 0);
  std::string from_file = save_fixture::read_file(path("page.svg"));
  EXPECT_NE(from_file.find("viewBox=\"0 0 30 20\""), std::string::npos) << from_file;
  EXPECT_NE(from_file.find("<image x=\"0.000\" y=\"0.000\" width=\"30.000\" height=\"20.000\""),
            std::string::npos) << from_file;
  if (have_tool("xmllint")) {
    EXPECT_EQ(xml_errors(from_file), "");
  }

  void *input = mem_alloc(png.size());
  std::memcpy(input, png.data(), png.size());
  // The status starts at 1, so the later comparison with 0 proves that the call set it.
  int size = 0, status = 1;
  char *from_memory = static_cast<char *>(IMG_vector_to_svg_mem(input, &size, &status, 0));
  // The input is released before the result is read, so the returned document must not depend on
  // it.
  mem_free(input);
  ASSERT_NE(from_memory, nullptr) << status;
  EXPECT_EQ(status, 0);
  // Going through memory and going through files must lead to the same document, byte for byte.
  EXPECT_EQ(std::string(from_memory, size_t(size)), from_file);
  // This block came from the library's public entry and goes back through IMGLOW_global_free, not
  // through mem_free as the test's own blocks do.
  IMGLOW_global_free(from_memory);
}

// ---- Images -------------------------------------------------------------------

std::string image_block(const std::string &compression, int width, int height, int bits,
                        const std::string &data, const std::string &extra = "") {
  // The length counts the data alone and not the line feed that follows it before the end mark.
  // Further attribute lines go in ahead of the length, each ending in its own line feed.
  return "/Image\n/ImageWidth " + std::to_string(width) + "\n/ImageHeight " + std::to_string(height) +
         "\n/Bitsperpixel " + std::to_string(bits) + "\n/Compression " + compression + "\n" + extra +
         "/Length " + std::to_string(data.size()) + "\n%%SOI\n" + data + "\n%%EOI\n";
}

std::string base64_decode(const std::string &text) {
  // Gathers six bits a character and puts out three bytes for every four characters. For example
  // "/9j/" has the values 63, 61, 35 and 63, which make the bytes FF D8 FF.
  std::string out;
  unsigned group = 0;
  int n = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
          : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
    // Padding and line breaks have no value and are skipped, so the number of characters left over
    // at the end tells how many bytes remain.
    if (v < 0) continue;
    group = group << 6 | unsigned(v);
    if (++n == 4) {
      out += char(group >> 16);
      out += char(group >> 8);
      out += char(group);
      group = 0;
      n = 0;
    }
  }
  // Three characters carry 18 bits, of which the upper 16 are two bytes; two characters carry 12
  // bits, of which the upper 8 are one byte. So "2Q==" gives the bits 110110 010000 and, shifted
  // right by 4, the byte D9.
  if (n == 3) {
    out += char(group >> 10);
    out += char(group >> 2);
  } else if (n == 2) {
    out += char(group >> 4);
  }
  return out;
}

// The data of the n-th <image> and its media type.
std::string image_data(const std::string &svg, std::string *type = nullptr, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = svg.find("xlink:href=\"data:image/", at);
    if (at == std::string::npos) return "";
    // Steps over the 23 characters of the searched text, so that the position is at the media
    // type, such as "png" or "jpeg".
    at += 23;
  }
  // The comma ends the media type and its encoding, and the next quote ends the attribute; the
  // base64 text lies between them. When there is no such image, the function returns earlier and
  // leaves the type untouched.
  size_t comma = svg.find(',', at), end = svg.find('"', at);
  if (type) *type = svg.substr(at, svg.find(';', at) - at);
  return svg.substr(comma + 1, end - comma - 1);
}

// The pixels of an encoded image through the core's decoder, as RGB.
std::vector<save_fixture::Rgb> pixels_of(const std::string &file, int *width, int *height) {
  void *block = mem_alloc(file.size() + 16);
  std::memcpy(block, file.data(), file.size());
  int slot = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  std::vector<save_fixture::Rgb> out;
  // Data that cannot be decoded gives an empty vector and leaves width and height as they were, so
  // callers set them to 0 beforehand.
  if (slot < 0) return out;
  int bits = 0;
  IMG_bitmap_info(slot, width, height, &bits);
  // Other depths are brought to 24 bits first. The bitmap pointer is fetched after this step, so
  // that it refers to the promoted bitmap.
  if (bits != 24) IMG_promote_24(slot);
  BitmapHeaderBlock *dib = save_fixture::slot_dib(slot);
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) out.push_back(save_fixture::pixel_rgb(dib, dib_pixels(dib), x, y));
  IMG_delete_bitmap(slot);
  return out;
}

TEST(SvgWriter, ImageBlocks) {
  // An image block draws nothing by itself; this line, put behind it, gives the place and size.
  const std::string draw = "/DrawImage 10 20 30 40\n";
  // JPEG data goes unchanged; base64 pads the last group
  for (const std::string &data : {std::string("\xFF\xD8\xFF\xD9"), std::string("\xFF\xD8\xFF\xD9\x00", 5),
                                  std::string("\xFF\xD8\xFF")}) {
    std::string svg = svg_of(page(image_block("JPEG", 1, 1, 24, data) + draw));
    std::string type;
    std::string coded = image_data(svg, &type);
    EXPECT_EQ(type, "jpeg");
    EXPECT_EQ(coded.size() % 4, 0u);
    // Four bytes leave one over and need two padding characters, five bytes need one, and three
    // bytes need none.
    EXPECT_EQ(size_t(std::count(coded.begin(), coded.end(), '=')), (3 - data.size() % 3) % 3);
    EXPECT_EQ(base64_decode(coded), data);
    EXPECT_NE(svg.find("<image x=\"10.000\" y=\"20.000\" width=\"30.000\" height=\"40.000\""),
              std::string::npos) << svg;
  }

  // uncompressed rows, top row first, become a PNG of the same pixels:
  // 1 bit black and white, 8 bits grey, 24 bits red, green, blue
  using save_fixture::Rgb;
  // One block of uncompressed rows with the six colours it must decode to, in row order.
  struct RowsCase {
    int bits;
    std::string data;
    std::vector<Rgb> want;  // 3 x 2
  };
  // The rows are packed to whole bytes with no further padding. At 1 bit, 0xA0 starts with the
  // bits 101, which are white, black, white, and 0x40 starts with 010, which are black, white,
  // black.
  const std::vector<RowsCase> rows = {
      {1, std::string("\xA0\x40", 2), {{255, 255, 255}, {0, 0, 0}, {255, 255, 255},
                                       {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
      {8, std::string("\x00\x80\xFF\x10\x20\x30", 6), {{0, 0, 0}, {128, 128, 128}, {255, 255, 255},
                                                      {16, 16, 16}, {32, 32, 32}, {48, 48, 48}}},
      {24, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x01\x02\x03\x04\x05\x06\x07\x08\x09", 18),
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
  };
  for (const RowsCase &c : rows) {
    SCOPED_TRACE(c.bits);
    std::string svg = svg_of(page(image_block("NONE", 3, 2, c.bits, c.data) + draw));
    std::string type;
    int w = 0, h = 0;
    std::vector<Rgb> got = pixels_of(base64_decode(image_data(svg, &type)), &w, &h);
    EXPECT_EQ(type, "png");
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    // Comparing decoded pixels leaves the PNG coding itself free to change.
    EXPECT_EQ(got, c.want);
  }
  // data for fewer rows than the block claims: the rows it holds
  {
    // Six bytes at 3 bytes a row are two rows, although the block claims 1000.
    std::string svg = svg_of(page(image_block("NONE", 3, 1000, 8, std::string(6, '\x40')) + draw));
    int w = 0, h = 0;
    pixels_of(base64_decode(image_data(svg)), &w, &h);
    EXPECT_EQ(h, 2);
  }
  // an encoded image that does not decode is embedded as it is
  {
    // These five bytes are no image in any form, yet they must come back unchanged and carry the
    // type png.
    const std::string junk("\x01\x02\x03\x04\x05", 5);
    std::string svg = svg_of(page(image_block("IMAGE", 3, 2, 8, junk) + draw));
    std::string type;
    EXPECT_TRUE(base64_decode(image_data(svg, &type)) == junk);
    EXPECT_EQ(type, "png");
  }
  // nothing without a place to draw, without data or with data past the page
  for (const std::string &body : std::vector<std::string>{
           image_block("JPEG", 1, 1, 24, "\xFF\xD8"), "/Image\n/Length 2\n/DrawImage 1 1 1 1\n",
           "/Image\n/Compression JPEG\n/Length 900\n%%SOI\nxx\n%%EOI\n/DrawImage 1 1 1 1\n",
        image_block("NONE", 0, 1, 8, "x") + draw, image_block("NONE", 3, 2, 7, "xxxxxx") + draw,
        // a few bytes of Group 4 stand for any number of rows: 2^32 pixels
        // would take seconds to code as PNG
        image_block("CCITT_G4", 65535, 1000000, 1, std::string(8192, '\0')) + draw}) {
    // The rectangle after each block shows that the writer drops the image and goes on with the
    // rest of the page.
    std::string svg = svg_of(page(body + "/Rectangle 1 2 3 4\n"));
    EXPECT_EQ(svg.find("<image"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<rect x=\"1.000\""), std::string::npos) << svg;
  }
}

TEST(SvgWriter, ImageAttributes) {
  std::string data("\xFF\xD8\xFF\xD9");
  // Two blocks with the same data, the first with all three attributes and the second with none,
  // so that values carried over from one to the next would show.
  std::string svg = svg_of(page(image_block("JPEG", 1, 1, 24, data, "/Mask 1\n/ImageAngle 90\n/ImageOpacity 50\n") +
                                "/DrawImage 10 20 30 40\n" + image_block("JPEG", 1, 1, 24, data) +
                                "/DrawImage 0 0 5 5\n"));
  std::smatch m;
  // The mask has the size of the drawn image but its own origin at 0, 0. Its number is taken from
  // the document, because the test does not rely on a fixed value.
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("<mask id=\"(mask[0-9]+)\" x=\"0.000\" y=\"0.000\" "
                                                   "width=\"30.000\" height=\"40.000\">")))
      << svg;
  std::string id = m[1];
  // An opacity of 50 per cent becomes 0.500. The turn is about the middle of the image: 10 + 30 /
  // 2 = 25 and 20 + 40 / 2 = 40.
  EXPECT_NE(svg.find(" opacity=\"0.500\" transform=\"rotate(90.000,25.000,40.000)\" "), std::string::npos) << svg;
  // A masked image is drawn as a rectangle filled with black and seen through the mask, so the
  // reference must carry the id found above.
  EXPECT_NE(svg.find("\"/>\r\n</mask>\r\n</defs>\r\n<g>\r\n<rect x=\"10.000\" y=\"20.000\" width=\"30.000\" "
                     "height=\"40.000\" mask=\"url(#" + id + ")\" style=\"fill: rgb(0,0,0)\"/>\r\n</g>\r\n"),
            std::string::npos) << svg;
  // the second block has no mask, angle or opacity of its own
  size_t second = svg.find("<image x=\"0.000\"");
  ASSERT_NE(second, std::string::npos);
  // Cut down to the one element, so that the attributes of the first image cannot be found by
  // mistake.
  std::string tail = svg.substr(second, svg.find("/>", second) - second);
  EXPECT_EQ(tail.find("opacity"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("rotate"), std::string::npos) << tail;
}

TEST(SvgWriter, GroupFourImageBecomesItsPixels) {
  // A width of 21 leaves a row ending inside a byte, which would reveal a wrong row width.
  int source = save_fixture::make_slot(21, 9, 1);
  void *block = mem_alloc(10000);
  // The coded data does not hold its own size, so the image block below must state the same 21 x 9
  // at 1 bit.
  int n = IMG_save_bitmap_mem(source, block, 52);  // headerless Group 4
  ASSERT_GT(n, 0);
  std::string g4(static_cast<char *>(block), size_t(n));
  mem_free(block);
  std::string svg = svg_of(page(image_block("CCITT_G4", 21, 9, 1, g4) + "/DrawImage 0 0 21 9\n"));
  int w = 0, h = 0;
  std::vector<save_fixture::Rgb> got = pixels_of(base64_decode(image_data(svg)), &w, &h);
  ASSERT_EQ(w, 21);
  ASSERT_EQ(h, 9);
  // The source slot is kept until the end because its pixels are the reference.
  BitmapHeaderBlock *dib = save_fixture::slot_dib(source);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(got[size_t(y * w + x)], save_fixture::pixel_rgb(dib, dib_pixels(dib), x, y)) << x << "," << y;
  IMG_delete_bitmap(source);
}

// ---- Rendered by an independent renderer ----------------------------------------

// Pixels of a rendering that are not white or nearly so (a one-point
// stroke on whole points is drawn as two pale pixels).
std::vector<bool> ink_of(const save_fixture::Pnm &p) {
  std::vector<bool> ink(size_t(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      save_fixture::Rgb c = p.at(x, y);
      // The weights add up to 1000, so the limit is a brightness of 230. Pure red gives 255 * 299
      // = 76245 and counts as ink, while white gives 255000 and does not.
      ink[size_t(y) * size_t(p.width) + size_t(x)] = c.r * 299 + c.g * 587 + c.b * 114 < 230 * 1000;
    }
  return ink;
}

// Ink pixels of `a` with no ink of `b` within `reach` pixels either way.
int ink_not_near(const std::vector<bool> &a, const std::vector<bool> &b, int width, int height,
                 int reach = 2) {
  // Works in one direction: ink of b that is missing from a is not counted. The caller therefore
  // runs it a second time with the two exchanged.
  int lonely = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!a[size_t(y) * size_t(width) + size_t(x)]) continue;
      bool near = false;
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx) {
          int u = x + dx, v = y + dy;
          // The bounds are tested before the index is used, so pixels at the edge look at just the
          // part of the square inside the page. A hit ends both loops.
          near = u >= 0 && v >= 0 && u < width && v < height && b[size_t(v) * size_t(width) + size_t(u)];
        }
      if (!near) ++lonely;
    }
  return lonely;
}

int ink_count(const std::vector<bool> &a) { return int(std::count(a.begin(), a.end(), true)); }

class SvgRendering : public SvgFiles {
 protected:
  void SetUp() override {
    // The base comes first, since it creates the folder that path() uses. A skip in here keeps the
    // test body from running.
    SvgFiles::SetUp();
    if (!have_tool("rsvg-convert") || !have_tool("pngtopnm") || !have_tool("xmllint"))
      GTEST_SKIP() << "rsvg-convert, pngtopnm or xmllint is not installed";
  }
  // The page text saved as SVG through the public entry, checked by
  // xmllint and drawn by rsvg-convert at width x height pixels.
  save_fixture::Pnm render_svg(const char *text, int width, int height, const std::string &name) {
    std::string svg = path(name + ".svg"), png = path(name + ".png");
    EXPECT_EQ(IMG_save_document(svg.c_str(), text, 102), 0);
    EXPECT_EQ(xml_errors(save_fixture::read_file(svg), name + ".check.svg"), "");
    save_fixture::Pnm out;
    // The size is forced to that of the reference so that pixels can be compared one to one. The
    // white background matters because ink is judged by darkness.
    std::string cmd = "rsvg-convert -w " + std::to_string(width) + " -h " + std::to_string(height) +
                      " -b white '" + svg + "' -o '" + png + "' 2>&1";
    std::string said;
    int status = 0;
    save_fixture::command_output(cmd, &said, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(save_fixture::read_with_tool("pngtopnm", png, &out));
    EXPECT_EQ(out.width, width);
    EXPECT_EQ(out.height, height);
    return out;
  }
  // Both renderings ink the same places, to within two pixels.
  static void expect_same_ink(const save_fixture::Pnm &ours, const save_fixture::Pnm &svg, int least_ink) {
    // The sizes must agree first, because both ink maps are then indexed with the width and height
    // of ours.
    ASSERT_EQ(ours.width, svg.width);
    ASSERT_EQ(ours.height, svg.height);
    std::vector<bool> a = ink_of(ours), b = ink_of(svg);
    // Two blank pages would match perfectly, so both must show a least amount of ink before the
    // places are compared.
    EXPECT_GE(ink_count(a), least_ink);
    EXPECT_GE(ink_count(b), least_ink);
    EXPECT_EQ(ink_not_near(a, b, ours.width, ours.height), 0) << "ink of ours where the SVG has none";
    EXPECT_EQ(ink_not_near(b, a, ours.width, ours.height), 0) << "ink of the SVG where ours has none";
  }
};

// A text page: our own raster page of the same text is the reference.
TEST_F(SvgRendering, TextPageInkWhereOurRasterPageHasIt) {
  AsciiAttributes a = ascii_default_attributes();
  a.flags = -1;
  // Set ahead of both the import and the extraction of the same file below, so that one set of
  // attributes is in place for the two.
  IMGLOW_set_ascii_attributes(&a);
  std::string txt = path("page.txt");
  // The text holds markup characters, quotes, a tab and an empty line, which test escaping and
  // layout at once.
  save_fixture::write_file(txt, "Page text <as> SVG & more\n\tindented \"quoted\" line\n\n"
                                "{[(brackets)]} 0123456789 ~!@#$%^*\n");
  int slot = IMG_import_ascii(txt.c_str(), 0);
  ASSERT_GE(slot, 0);
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  std::string png = path("page.png");
  void *block = mem_alloc(size_t(w) * size_t(h) + 100000);
  int n = IMG_save_bitmap_mem(slot, block, 43);
  ASSERT_GT(n, 0);
  save_fixture::write_file(png, std::string(static_cast<char *>(block), size_t(n)));
  mem_free(block);
  save_fixture::Pnm ours;
  ASSERT_TRUE(save_fixture::read_with_tool("pngtopnm", png, &ours));
  IMG_delete_bitmap(slot);
  char *text = nullptr;
  int length = 0;
  ASSERT_EQ(IMGLOW_extract_text(txt.c_str(), &text, &length, 0), 0);
  // Drawn at the pixel size of our raster page, whatever resolution that page was made in.
  save_fixture::Pnm svg = render_svg(text, w, h, "text_page");
  IMGLOW_global_free(text);
  expect_same_ink(ours, svg, 1000);
}

// A raster page: the image itself is the reference, pixel for pixel.
TEST_F(SvgRendering, RasterPageShowsItsImage) {
  int source = save_fixture::make_slot(90, 60, 24, 0, false, 72, 72);
  BitmapHeaderBlock *dib = save_fixture::slot_dib(source);
  // blocks of colour, so that smoothing at the edges does not count
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x) {
      // The value has blue in its high byte, so 0x0000FF is red and 0x804000 has blue 128, green
      // 64 and red 0. Blocks are 15 pixels wide and high, and the colour follows the sum of the
      // block numbers modulo 3.
      uint32_t bgr = (x / 15 + y / 15) % 3 == 0 ? 0x0000FF : (x / 15 + y / 15) % 3 == 1 ? 0xFFFFFF : 0x804000;
      save_fixture::put_sample(dib, x, y, bgr);
    }
  std::string png = path("image.png");
  void *block = mem_alloc(100000);
  int n = IMG_save_bitmap_mem(source, block, 43);
  ASSERT_GT(n, 0);
  save_fixture::write_file(png, std::string(static_cast<char *>(block), size_t(n)));
  mem_free(block);
  char *text = nullptr;
  int length = 0;
  ASSERT_EQ(IMGLOW_extract_text(png.c_str(), &text, &length, 0), 0);
  save_fixture::Pnm svg = render_svg(text, 90, 60, "raster_page");
  IMGLOW_global_free(text);
  // Steps by one block. With the 5 added below, the first sample is at 7, the middle of pixels 0
  // to 14, well away from the smoothed edges.
  for (int y = 2; y < 60; y += 15)
    for (int x = 2; x < 90; x += 15) {
      save_fixture::Rgb want = save_fixture::pixel_rgb(dib, dib_pixels(dib), x + 5, y + 5);
      save_fixture::Rgb got = svg.at(x + 5, y + 5);
      // The three channel differences together may reach 6, which allows for rounding in the
      // renderer but not for a wrong colour.
      EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 6)
          << x << "," << y << ": " << got << " for " << want;
    }
  IMG_delete_bitmap(source);
}

// A drawing: the PDF document of the same page, drawn by pdftoppm, is the
// reference.
TEST_F(SvgRendering, DrawingInkWherePdfDocumentHasIt) {
  if (!have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  // an image of dark blocks only: smoothing inside it changes no ink
  std::string rows;
  // Both colours count as ink: blue 160 weighs 18240 and red 192 weighs 57408, far below the limit
  // of 230000 in ink_of.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) rows += (x + y) % 2 ? std::string("\x00\x00\xA0", 3) : std::string("\xC0\x00\x00", 3);
  std::string text = page(
      "/Color 0 0 160\n/StartPath\n/Moveto 20 20\n/Line 80 20\n/Line 50 70\n/Line 20 20\n/EndPath\n"
      "/Color 0 100 0\n/Rectangle 100 20 60 40\n/Moveto 20 90\n/Line 160 130\n/Moveto 30 150\n/Curve 60 100 120 200 170 140\n"
      "/FillColor 200 0 0\n/FilledRectangle 170 20 20 110\n" +
          image_block("NONE", 6, 4, 24, rows) + "/DrawImage 100 80 60 40\n",
      200, 150);
  std::string pdf = path("drawing.pdf");
  // Code 59 writes the PDF from the very same text, so any difference comes from the writers or
  // the renderers and not from the input.
  ASSERT_EQ(IMG_save_document(pdf.c_str(), text.c_str(), 59), 0);
  std::string said;
  int status = 0;
  // At 72 dpi the 200 x 150 point page becomes 200 x 150 pixels, and the single file option keeps
  // a page number out of the output name.
  save_fixture::command_output("pdftoppm -r 72 -singlefile '" + pdf + "' '" + path("drawing") + "' 2>&1",
                               &said, &status);
  ASSERT_EQ(status, 0) << said;
  save_fixture::Pnm ours;
  // The rendering is already in a PNM format, so cat merely passes it on where other tests convert
  // a PNG.
  ASSERT_TRUE(save_fixture::read_with_tool("cat", path("drawing.ppm"), &ours));
  save_fixture::Pnm svg = render_svg(text.c_str(), 200, 150, "drawing");
  // The filled rectangle covers 20 * 110 = 2200 pixels, the image 60 * 40 = 2400 and the triangle
  // about 1500, so 3000 cannot be reached if most of these shapes are missing.
  expect_same_ink(ours, svg, 3000);
}

}  // namespace
