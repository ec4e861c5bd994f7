// The PDF writer with embedded fonts: its documents checked by the
// independent PDF tools and the PDF/A-1b validator, the embedded subsets
// read back by fontTools, pages added to a document reusing its fonts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "documents/fonts/pdf_embed_fonts.h"
#include "korvex.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using pdf_test::check_pdf;
using pdf_test::font;
using pdf_test::page;
using pdf_test::run;
using pdf_test::runs16;
using pdf_test::runs8;
using pdf_test::text_of;

constexpr int kEmbedded = 104;

const char *const kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

bool have_fonts() {
  struct stat st;
  return stat(kSans, &st) == 0 && stat("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &st) == 0;
}

// The file with its streams uncompressed, as text without CR bytes.
std::string uncompressed(const std::string &file) {
  const std::string out = file + ".qdf";
  pdf_test::ToolRun q = run("qpdf --qdf --object-streams=disable '" + file + "' '" + out + "'");
  EXPECT_EQ(q.status, 0) << q.output;
  std::string text;
  for (char c : save_fixture::read_file(out))
    if (c != '\r') text += c;
  return text;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The rows pdffonts lists (after its two heading lines).
std::vector<std::string> font_rows(const std::string &file) {
  std::istringstream lines(run("pdffonts '" + file + "'").output);
  std::vector<std::string> rows;
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i)
    if (i >= 2 && !line.empty()) rows.push_back(line);
  return rows;
}

class PdfEmbedded : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdf_test::have_pdf_tools()) GTEST_SKIP() << "qpdf / poppler-utils missing";
    if (!have_fonts()) GTEST_SKIP() << "fonts-liberation2 / fonts-dejavu-core missing";
    folder_ = save_fixture::temp_folder("pdf_embedded");
  }
  void TearDown() override { pdf_set_font_subsetting(true); }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }
  std::string folder_;
};

// Accented letters and symbols in three families; a character the serif
// face lacks (U+2713) is drawn from the symbol row's face.
const std::u16string kAccented = u"Grüße à Noël ©±€";
const std::u16string kGreek = u"αβΩ→∑";
const std::string kMono = "Mono (x) \\ \xE9\x80";  // WinAnsi bytes: e acute, euro

std::string text_body() {
  return "/Color 0 0 0\n" + font("Arial", 12) + runs16(kAccented, 72, 100) +
         font("Times New Roman", 14, 1, 0) + runs16(kGreek, 72, 140) +
         font("Courier New", 10, 0, 1) + runs8(kMono, 72, 170);
}

std::string image_block() {
  std::string rows;
  for (int i = 0; i < 8 * 4 * 3; ++i) rows += char(i * 7);
  return "/Image\n/ImageWidth 8\n/ImageHeight 4\n/Bitsperpixel 24\n/Compression NONE\n/Length 96\n"
         "%%SOI\n" + rows + "\n%%EOI\n/DrawImage 300 300 80 40\n";
}

// An encoded image that decodes as a bilevel page: a text file.
std::string bilevel_image_block() {
  const std::string data = "A page of text\r\nthat decodes as a bilevel image.\r\n";
  return "/Image\n/ImageWidth 1\n/ImageHeight 1\n/Bitsperpixel 1\n/Compression IMAGE\n/Length " +
         std::to_string(data.size()) + "\n%%SOI\n" + data + "\n%%EOI\n/DrawImage 300 300 85 110\n";
}

void expect_valid_pdfa(const std::string &file, const char *what) {
  const std::string verdict = pdf_test::preflight(file);
  if (verdict.empty()) return;  // the validator is not installed
  EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << what << "\n" << verdict;
}

// Every font is a CID TrueType font, embedded, subset, with a Unicode map.
void expect_embedded_fonts(const std::string &file, size_t count, const char *what) {
  const std::vector<std::string> rows = font_rows(file);
  EXPECT_EQ(rows.size(), count) << what;
  for (const std::string &row : rows) {
    EXPECT_NE(row.find("CID TrueType"), std::string::npos) << what << ": " << row;
    EXPECT_NE(row.find("Identity-H       yes yes yes"), std::string::npos) << what << ": " << row;
  }
}

std::string utf8(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    else out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::string without_blanks(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

TEST_F(PdfEmbedded, TextPagesAreValidPdfA) {
  struct Case {
    const char *what;
    std::string body;
    size_t fonts;
  };
  const std::string check = "/Font\n/FontName Times New Roman\n/FontHeight 12\n/FontBold 0\n/FontItalic 0\n" +
                            runs16(u"✓ ok", 72, 300);
  const Case cases[] = {
      {"text", text_body(), 3},
      {"text and an image", text_body() + image_block(), 3},
      {"a character from the symbol row's face", check, 2},
      {"only a character that no face has", font("Arial", 12) + runs16(u"中", 72, 72), 1},
      {"text and a bilevel page image", text_body() + bilevel_image_block(), 3},
      {"text turned by 90 and 180 degrees", text_body() + "/Rotate 90\n" + runs8("Up", 300, 30) +
                                                "/Rotate 180\n" + runs8("Down", 100, 100) + "/Rotate 0\n", 3},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string file = path("valid" + std::to_string(n++) + ".pdf");
    ASSERT_EQ(IMG_save_document(file.c_str(), page(c.body).c_str(), kEmbedded), 0) << c.what;
    EXPECT_EQ(check_pdf(file), 1) << c.what;
    expect_embedded_fonts(file, c.fonts, c.what);
    expect_valid_pdfa(file, c.what);
  }
  const std::string text = text_of(path("valid0.pdf"));
  for (const std::string &expected : {without_blanks(utf8(kAccented)), without_blanks(utf8(kGreek)),
                                      std::string("Mono(x)\\é€")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  EXPECT_NE(text_of(path("valid2.pdf")).find("✓ok"), std::string::npos);
  // a bilevel image stays bilevel, coded as Group 4
  const std::string bilevel = save_fixture::read_file(path("valid4.pdf"));
  EXPECT_NE(bilevel.find("/Filter /CCITTFaxDecode"), std::string::npos);
  EXPECT_EQ(bilevel.find("/DCTDecode"), std::string::npos);
  EXPECT_NE(run("pdffonts '" + path("valid2.pdf") + "'").output.find("+DejaVuSans "), std::string::npos);
}

// For each subset extracted from the document: the glyphs that carry
// outlines, and those the drawn characters need by the original face
// (their glyphs with the components of composite glyphs, and glyph 0).
const char kSubsetCheck[] = R"(
import sys, glob, os
from fontTools.ttLib import TTFont
folders = ['/usr/share/fonts/truetype/liberation2', '/usr/share/fonts/truetype/dejavu']
texts = dict(a.split('=', 1) for a in sys.argv[2:])
faces = {os.path.basename(p)[:-4]: p for d in folders for p in glob.glob(os.path.join(d, '*.ttf'))}
by_ps = {TTFont(faces[n])['name'].getDebugName(6): n for n in texts}
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*.ttf'))):
    sub = TTFont(f)
    name = by_ps[sub['name'].getDebugName(6).split('+', 1)[-1]]
    orig = TTFont(faces[name])
    glyf, oglyf, order = sub['glyf'], orig['glyf'], orig.getGlyphOrder()
    need, todo = set(), [order[0]] + [orig.getBestCmap()[ord(c)] for c in texts[name]]
    while todo:
        g = todo.pop()
        if g in need: continue
        need.add(g)
        if oglyf[g].isComposite(): todo += oglyf[g].getComponentNames(oglyf)
    present = [i for i, g in enumerate(sub.getGlyphOrder()) if glyf[g].numberOfContours != 0]
    expected = sorted(orig.getGlyphID(g) for g in need if oglyf[g].numberOfContours != 0)
    print(name, len(sub.getGlyphOrder()) == len(order), present == expected, len(present), len(expected),
          ','.join(str(i) for i in sorted(orig.getGlyphID(g) for g in need)))
)";

// The number after `key` at the first place after `from` it stands.
long number_after(const std::string &text, const std::string &key, size_t from = 0) {
  const size_t at = text.find(key, from);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
}

// The glyph numbers a font's CIDSet lists, comma-separated, for the font
// whose descriptor names `face` (without its subset tag).
std::string cidset_of(const std::string &file, const std::string &face) {
  const std::string pdf = save_fixture::read_file(file);
  const size_t descriptor = pdf.find("+" + face + "\r\n/FontFamily");
  const long object = number_after(pdf, "/CIDSet ", descriptor);
  if (descriptor == std::string::npos || object <= 0) return "";
  const std::string bits =
      run("qpdf --show-object=" + std::to_string(object) + " --filtered-stream-data '" + file + "'").output;
  std::string out;
  for (size_t i = 0; i < bits.size() * 8; ++i)
    if (uint8_t(bits[i / 8]) & (0x80 >> (i % 8))) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out;
}

// The embedded subsets hold exactly the outlines the page draws, keep the
// face's glyph numbering, their CIDSet lists every glyph drawn with the
// components of composites, and fontTools reads each of them.
TEST_F(PdfEmbedded, SubsetsHoldTheDrawnGlyphs) {
  if (!save_fixture::have_tool("mutool")) GTEST_SKIP() << "mutool missing";
  if (run("/usr/bin/python3 -c 'import fontTools'").status != 0) GTEST_SKIP() << "python3-fonttools missing";
  const std::string file = path("subsets.pdf");
  ASSERT_EQ(IMG_save_document(file.c_str(), page(text_body()).c_str(), kEmbedded), 0);
  const std::string fonts = path("fonts");
  ASSERT_EQ(run("mkdir -p '" + fonts + "' && cd '" + fonts + "' && mutool extract '" + file + "'").status, 0);
  for (const char *each : {"font-0008.ttf", "font-0014.ttf", "font-0020.ttf"}) {
    pdf_test::ToolRun ttx = run("/usr/bin/python3 -m fontTools.ttx -q -o /dev/null '" + fonts + "/" + each + "'");
    EXPECT_EQ(ttx.status, 0) << each << ttx.output;
  }
  save_fixture::write_file(path("check.py"), kSubsetCheck);
  const pdf_test::ToolRun check =
      run("/usr/bin/python3 '" + path("check.py") + "' '" + fonts + "' 'LiberationSans-Regular=" +
          utf8(kAccented) + "' 'LiberationSerif-Bold=" + utf8(kGreek) + "' 'LiberationMono-Italic=Mono (x) \\ é€'");
  ASSERT_EQ(check.status, 0) << check.output;
  std::istringstream lines(check.output);
  std::string name, kept, matches, needed;
  int present = 0, expected = 0, faces = 0;
  while (lines >> name >> kept >> matches >> present >> expected >> needed) {
    ++faces;
    EXPECT_EQ(kept, "True") << name << ": glyph numbering";
    EXPECT_EQ(matches, "True") << name << ": " << present << " outlines, " << expected << " drawn";
    EXPECT_EQ(cidset_of(file, name), needed) << name;
  }
  EXPECT_EQ(faces, 3) << check.output;
}

// A page of `lines` lines of text in one face.
std::string page_of_lines(int lines) {
  std::string body = font("Arial", 11);
  const std::string alphabet = "the quick brown fox jumps over a lazy dog";
  for (int l = 0; l < lines; ++l) {
    std::string line;
    for (int i = 0; i < 50; ++i) line += alphabet[size_t(l * 7 + i * 3) % alphabet.size()];
    body += runs8(line, 40, 60 + 14 * l, 6);
  }
  return page(body);
}

// Bytes of the embedded font programs and of the content stream of a
// one-page document of ours, read from the file itself.
void font_and_content_bytes(const std::string &pdf, long *fonts, long *content) {
  *fonts = 0;
  for (size_t at = pdf.find("/Length1 "); at != std::string::npos; at = pdf.find("/Length1 ", at + 1))
    *fonts += number_after(pdf, "/Length ", at);
  const long length_object = number_after(pdf, "/Filter /FlateDecode /Length ");
  *content = number_after(pdf, "\n" + std::to_string(length_object) + " 0 obj\r\n");
}

// A page adds no font objects while the document's fonts hold its glyphs;
// one with a glyph they lack embeds a subset of its own.
TEST_F(PdfEmbedded, AddedPagesReuseTheDocumentsFonts) {
  const std::string file = path("reuse.pdf");
  const char *const texts[] = {"Hello World", "World Hello", "Zebra"};
  const size_t type0[] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(IMG_save_document(file.c_str(), page(font("Arial", 12) + runs8(texts[i], 72, 72)).c_str(),
                                kEmbedded), 0) << i;
    EXPECT_EQ(count_of(uncompressed(file), "/Subtype /Type0"), type0[i]) << texts[i];
  }
  EXPECT_EQ(check_pdf(file), 3);
  EXPECT_EQ(text_of(file, 2), "WorldHello");
  EXPECT_EQ(text_of(file, 3), "Zebra");
  expect_valid_pdfa(file, "three pages");

  // a hundred pages of the same text embed their font once
  const std::string hundred = path("hundred.pdf");
  const std::string text = page_of_lines(30);
  ASSERT_EQ(IMG_save_document(hundred.c_str(), text.c_str(), kEmbedded), 0);
  long fonts = 0, content = 0;
  font_and_content_bytes(save_fixture::read_file(hundred), &fonts, &content);
  ASSERT_GT(fonts, 0);
  ASSERT_GT(content, 0);
  for (int i = 1; i < 100; ++i) ASSERT_EQ(IMG_save_document(hundred.c_str(), text.c_str(), kEmbedded), 0) << i;
  const long size = long(save_fixture::read_file(hundred).size());
  EXPECT_LE(size, 2 * (fonts + 100 * content)) << fonts << " font bytes, " << content << " content bytes";
  EXPECT_EQ(count_of(uncompressed(hundred), "/Subtype /Type0"), 1u);
  EXPECT_EQ(check_pdf(hundred), 100);
}

// Text rotation brackets its run outside the text object, a filled
// rectangle takes its own colour after coloured text, a font block that
// draws nothing embeds nothing, and the font family is a string.
TEST_F(PdfEmbedded, ContentAndFontDictionaries) {
  const std::string body = "/Color 255 0 0\n" + font("Arial", 12) + runs8("Red", 72, 72) +
                           "/FillColor 0 0 255\n/FilledRectangle 300 300 50 40\n" +
                           font("Verdana", 20, 1, 1) + font("Arial", 12) + "/Rotate 90\n" +
                           runs8("Up", 400, 100) + "/Rotate 0\n" + runs8("Flat", 72, 500);
  const std::string file = path("content.pdf");
  ASSERT_EQ(IMG_save_document(file.c_str(), page(body).c_str(), kEmbedded), 0);
  EXPECT_EQ(check_pdf(file), 1);
  const save_fixture::Pnm pnm = pdf_test::render(file);
  ASSERT_EQ(pnm.width, 612);
  EXPECT_EQ(pnm.at(325, 320), (save_fixture::Rgb{0, 0, 255}));
  const std::string pdf = uncompressed(file);
  EXPECT_NE(pdf.find("q 0 -1 1 0 0 792 cm\nBT\n"), std::string::npos);
  EXPECT_EQ(pdf.find("BT\nq "), std::string::npos);
  EXPECT_EQ(count_of(pdf, "/Subtype /Type0"), 1u);  // the bold italic serif draws nothing
  EXPECT_NE(pdf.find("/FontFamily (LiberationSans-Regular)"), std::string::npos);
  EXPECT_EQ(pdf.find("/FontFamily/"), std::string::npos);
  expect_valid_pdfa(file, "content");
}

// The output intent is sRGB: a CMYK image takes the PDF/A-1b claim from
// the document, also from one that made it on its earlier pages.
TEST_F(PdfEmbedded, CmykImagesEndTheClaim) {
  const std::string jpeg = path("cmyk.jpg");
  if (run("/usr/bin/python3 -c \"from PIL import Image; Image.new('CMYK', (8, 8), (0, 200, 200, 0)).save('" +
          jpeg + "')\"").status != 0)
    GTEST_SKIP() << "python3-pil missing";
  const std::string data = save_fixture::read_file(jpeg);
  const std::string cmyk = "/Image\n/ImageWidth 8\n/ImageHeight 8\n/Bitsperpixel 32\n/Compression JPEG\n/Length " +
                           std::to_string(data.size()) + "\n%%SOI\n" + data + "\n%%EOI\n/DrawImage 10 10 20 20\n";
  const std::string text = font("Arial", 12) + runs8("Text", 72, 72);
  struct Case {
    const char *what;
    std::vector<std::string> pages;
    bool claims;
  };
  const Case cases[] = {
      {"text", {text}, true},
      {"a CMYK image", {text + cmyk}, false},
      {"a CMYK image on the second page", {text, cmyk}, false},
      {"text after a CMYK image", {cmyk, text}, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string file = path("cmyk" + std::to_string(n++) + ".pdf");
    for (const std::string &body : c.pages)
      ASSERT_EQ(IMG_save_document(file.c_str(), page(body).c_str(), kEmbedded), 0) << c.what;
    EXPECT_EQ(check_pdf(file), int(c.pages.size())) << c.what;
    const std::string pdf = uncompressed(file);
    EXPECT_EQ(pdf.find("/GTS_PDFA1") != std::string::npos, c.claims) << c.what;
    EXPECT_EQ(pdf.find("<pdfaid:part>") != std::string::npos, c.claims) << c.what;
  }
}

// Faces embedded whole: no subset names and no CIDSet.
TEST_F(PdfEmbedded, WholeFaces) {
  pdf_set_font_subsetting(false);
  const std::string file = path("whole.pdf");
  ASSERT_EQ(IMG_save_document(file.c_str(), page(text_body()).c_str(), kEmbedded), 0);
  EXPECT_EQ(check_pdf(file), 1);
  for (const std::string &row : font_rows(file))
    EXPECT_NE(row.find("Identity-H       yes no  yes"), std::string::npos) << row;
  EXPECT_EQ(uncompressed(file).find("/CIDSet"), std::string::npos);
  expect_valid_pdfa(file, "whole faces");
}

const char kCffFace[] = R"(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
def shape(w):
    pen = T2CharStringPen(w, None)
    pen.moveTo((0, 0)); pen.lineTo((w, 0)); pen.lineTo((w // 2, 700)); pen.closePath()
    return pen.getCharString()
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(['.notdef', 'A'])
fb.setupCharacterMap({65: 'A'})
fb.setupCFF('Shape-Regular', {'FullName': 'Shape'}, {'.notdef': shape(400), 'A': shape(600)}, {})
fb.setupHorizontalMetrics({'.notdef': (400, 0), 'A': (600, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Shape', 'styleName': 'Regular'})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1])
)";

// A page that cannot be drawn as asked is refused, and the document
// already in the file stays as it was.
TEST_F(PdfEmbedded, RefusedPages) {
  const std::string file = path("refused.pdf");
  ASSERT_EQ(IMG_save_document(file.c_str(), page(font("Arial", 12) + runs8("One", 72, 72)).c_str(), kEmbedded), 0);
  const std::string before = save_fixture::read_file(file);
  const std::string empty_folder = path("no_faces");
  const std::string cff_folder = path("cff_faces");
  ASSERT_EQ(run("mkdir -p '" + empty_folder + "' '" + cff_folder + "'").status, 0);
  const bool have_builder = run("/usr/bin/python3 -c 'import fontTools.fontBuilder'").status == 0;
  if (have_builder) {
    save_fixture::write_file(path("cff.py"), kCffFace);
    ASSERT_EQ(run("/usr/bin/python3 '" + path("cff.py") + "' '" + cff_folder + "/LiberationSans-Regular.ttf'").status, 0);
  }
  struct Case {
    const char *what;
    std::string text;
    std::string folder;
    int rc;
  };
  const std::string runs = runs8("Two", 72, 72);
  const Case cases[] = {
      {"a font block without a name", page("/Font\n/FontHeight 12\n" + runs), "", IMG_ERR_NO_MEMORY},
      {"a font block without a height", page("/Font\n/FontName Arial\n" + runs), "", IMG_ERR_NO_MEMORY},
      {"no size", "%%SOF\n/PageWidth 100\n%%EOF\n", "", IMG_ERR_NO_MEMORY},
      {"the page starts too late", std::string(500, ' ') + page(runs), "", IMG_ERR_BAD_DATA},
      {"a font folder without the face", page(font("Arial", 12) + runs), empty_folder, IMG_ERR_OPEN},
      {"a face of CFF outlines", page(font("Arial", 12) + runs), cff_folder, IMG_ERR_UNKNOWN},
      {"an image that does not decode",
       page(runs + "/Image\n/ImageWidth 4\n/ImageHeight 4\n/Bitsperpixel 8\n/Compression IMAGE\n"
                   "/Length 4\n%%SOI\nabcd\n%%EOI\n/DrawImage 1 1 4 4\n"), "", IMG_ERR_NO_MEMORY},
  };
  for (const Case &c : cases) {
    if (c.folder == cff_folder && !have_builder) continue;
    if (!c.folder.empty()) IMGLOW_set_pdfa_fontpath(c.folder.c_str());
    EXPECT_EQ(IMG_save_document(file.c_str(), c.text.c_str(), kEmbedded), c.rc) << c.what;
    process_settings().pdfa_fontpath[0] = 0;
    EXPECT_TRUE(save_fixture::read_file(file) == before) << c.what;
  }
}

}  // namespace
