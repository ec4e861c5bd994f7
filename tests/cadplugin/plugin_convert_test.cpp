#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cad_test_util.h"
#include "cadplugin/svg_header.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"

namespace {

using cadtest::fixture;
using cadtest::Plugin;
using cadtest::Source;

bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string &cmd, int *rc) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *rc = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *rc = pclose(p);
  return out;
}

// The value of one "Name:   value" line of pdfinfo's report.
std::string info_field(const std::string &info, const std::string &name) {
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    const size_t v = line.find_first_not_of(' ', name.size() + 1);
    return v == std::string::npos ? std::string() : line.substr(v);
  }
  return std::string();
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin.open_fresh());
    folder = cadtest::binary_dir() + "/cad_tests/convert." + std::to_string(long(getpid()));
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  }

  // The document of one conversion written to a file; empty on failure.
  std::string convert(const std::string &name, int format, int layout, const int32_t *layers,
                      const std::string &out_name, int *status) {
    Source src(fixture(name));
    int size = -1;
    *status = 1;
    void *block = plugin.Convert_dwg(&src, format, &size, status, layers, layout);
    if (block == nullptr) return std::string();
    EXPECT_GT(size, 0);
    EXPECT_LE(size_t(size), IMGLOW_global_size(block));
    const std::string path = folder + "/" + out_name;
    std::ofstream(path, std::ios::binary).write(static_cast<const char *>(block), size);
    IMGLOW_global_free(block);
    return path;
  }

  Plugin plugin;
  std::string folder;
};

TEST_F(Conversion, SvgIsWellFormedSizedAndRenders) {
  int status;
  const std::string path = convert("entities.dxf", 102, 0, nullptr, "entities.svg", &status);
  ASSERT_FALSE(path.empty()) << status;
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> bytes = read_file(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.compare(text.size() - 6, 6, "</svg>"), 0);
  EXPECT_NE(text.find("<svg viewBox=\"0 0 1024 768\"  width=\"1024pt\" height=\"768pt\" "), std::string::npos);
  EXPECT_NE(text.find("<rect x=\"0\" y=\"0\" width=\"1024pt\" height=\"768pt\" style=\"fill:white\" />"),
            std::string::npos);
  if (!have("xmllint") || !have("rsvg-convert")) GTEST_SKIP() << "xmllint or rsvg-convert missing";
  int rc;
  const std::string lint = run("xmllint --noout '" + path + "' 2>&1", &rc);
  EXPECT_EQ(rc, 0) << lint;
  EXPECT_EQ(lint, "");
  const std::string ppm = folder + "/entities.ppm";
  run("rsvg-convert -w 512 -h 384 -b white '" + path + "' | pngtopnm > '" + ppm + "' 2>&1", &rc);
  RgbImage img;
  ASSERT_TRUE(read_ppm(ppm, &img));
  int inked = 0;
  for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) inked += img.rgb[i] < 200 || img.rgb[i + 1] < 200 || img.rgb[i + 2] < 200;
  EXPECT_GT(inked, 500);
}

TEST_F(Conversion, PdfPassesTheCheckersWithVersionAndTitle) {
  int status;
  const std::string path = convert("layers_r2018.dxf", 101, 1, nullptr, "layout_a.pdf", &status);
  ASSERT_FALSE(path.empty()) << status;
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> bytes = read_file(path);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.5");
  if (!have("qpdf") || !have("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
  int rc;
  const std::string check = run("qpdf --check '" + path + "' 2>&1", &rc);
  EXPECT_EQ(rc, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  const std::string info = run("pdfinfo '" + path + "' 2>&1", &rc);
  EXPECT_EQ(rc, 0) << info;
  EXPECT_EQ(info_field(info, "PDF version"), "1.5") << info;
  EXPECT_EQ(info_field(info, "Title"), "Exported PDF");
  EXPECT_EQ(info_field(info, "Author"), "Corvane Software, Inc.");
  EXPECT_EQ(info_field(info, "Creator"), "Corvane Software, Inc.");
  // The page takes the model layout's paper (ISO A3 landscape in the fixture).
  EXPECT_EQ(info_field(info, "Page size").substr(0, 24), "1190.55 x 841.89 pts (A3") << info;
  const std::string text = run("pdftotext '" + path + "' - 2>&1", &rc);
  EXPECT_NE(text.find("TITLE"), std::string::npos) << text;
}

TEST_F(Conversion, FailuresAreReportedNeverAsSuccess) {
  int status;
  // A layout index past the counted layouts, and one with bit 31 set.
  EXPECT_TRUE(convert("layers_r2018.dxf", 102, 2, nullptr, "none.svg", &status).empty());
  EXPECT_EQ(status, IMG_ERR_PAGE);
  EXPECT_TRUE(convert("layers_r2018.dxf", 101, 2, nullptr, "none.pdf", &status).empty());
  EXPECT_EQ(status, IMG_ERR_PAGE);
  EXPECT_TRUE(convert("layers_r2018.dxf", 102, int(0x80000001u), nullptr, "bad.svg", &status).empty());
  EXPECT_EQ(status, IMG_ERR_IO_FAULT);
  EXPECT_TRUE(convert("layers_r2018.dxf", 101, int(0x80000001u), nullptr, "bad.pdf", &status).empty());
  EXPECT_EQ(status, IMG_ERR_BAD_DATA);
}

TEST_F(Conversion, LayerListKeepsOnlyTheListedLayersInOrder) {
  // Layer table of the fixture: 0, Defpoints, RED, IDX30, TRUE, the long one.
  const int32_t red_then_zero[] = {2, 0, -1};  // 0 comes after 2: never reached
  int status;
  const std::string path = convert("layers_r2018.dxf", 102, 0, red_then_zero, "red.svg", &status);
  ASSERT_FALSE(path.empty()) << status;
  const std::vector<uint8_t> bytes = read_file(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("stroke=\"#ff0000\""), std::string::npos);
  EXPECT_EQ(text.find("stroke=\"#ff7f00\""), std::string::npos);  // colour 30
  EXPECT_EQ(text.find("stroke=\"#0000ff\""), std::string::npos);  // the long-named layer
}

// A document far past the 4 MiB an exporter buffer once held comes back whole.
TEST_F(Conversion, LargeDocumentsAreNotCut) {
  std::string dxf = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < 60000; ++i) {
    const std::string y = std::to_string(i);
    dxf += "0\nLINE\n8\n0\n10\n0\n20\n" + y + "\n11\n" + std::to_string(1000 + i % 7) + "\n21\n" + y + "\n";
  }
  dxf += "0\nENDSEC\n0\nEOF\n";
  Source src(std::vector<uint8_t>(dxf.begin(), dxf.end()));
  int size = 0, status = 1;
  void *svg = plugin.Convert_dwg(&src, 102, &size, &status, nullptr, 0);
  ASSERT_NE(svg, nullptr) << status;
  EXPECT_EQ(status, 0);
  EXPECT_GT(size, 0x400000);
  const std::string text(static_cast<const char *>(svg), size_t(size));
  EXPECT_EQ(text.compare(text.size() - 6, 6, "</svg>"), 0);
  size_t paths = 0;
  for (size_t at = text.find("<path "); at != std::string::npos; at = text.find("<path ", at + 1)) ++paths;
  EXPECT_EQ(paths, 60000u);
  IMGLOW_global_free(svg);
}

TEST(SvgHeader, GivesTheRootItsSizeAndABackground) {
  const std::string in =
      "<?xml version=\"1.0\"?>\n<svg viewBox=\"0 0 1024 768\" version=\"1.1\">\n<path d=\"M0 0\"/>\n</svg>\n";
  std::vector<char> out(in.size() + 2048, 0);
  ASSERT_EQ(svg_fix_header(in.data(), in.size(), out.data(), out.size()), 0);
  const std::string fixed(out.data());
  EXPECT_EQ(fixed,
            "<?xml version=\"1.0\"?>\n<svg viewBox=\"0 0 1024 768\"  width=\"1024pt\" height=\"768pt\" "
            "version=\"1.1\">\n<rect x=\"0\" y=\"0\" width=\"1024pt\" height=\"768pt\" style=\"fill:white\" />"
            "\n<path d=\"M0 0\"/>\n</svg>\n");
  EXPECT_EQ(svg_document_length(out.data(), out.size()), fixed.size() - 1);

  struct Case {
    const char *what;
    std::string text;
  };
  const Case refused[] = {
      {"no root", "<?xml?><g/>"},
      {"root at the very start only", "<svg viewBox=\"0 0 1 1\">"},
      {"viewBox of three numbers", "x<svg viewBox=\"0 0 1024\">"},
      {"no closing quote", "x<svg viewBox=\"0 0 1024 768"},
      {"no end of tag", "x<svg viewBox=\"0 0 1024 768\" a"},
      {"width of 40 digits", "x<svg viewBox=\"0 0 " + std::string(40, '9') + " 7\" >"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<char> dst(c.text.size() + 2048, 'k');
    EXPECT_EQ(svg_fix_header(c.text.data(), c.text.size(), dst.data(), dst.size()), -1);
    EXPECT_EQ(dst[0], 'k');
  }
  // The output block bounds the result.
  std::vector<char> small(in.size() + 10, 0);
  EXPECT_EQ(svg_fix_header(in.data(), in.size(), small.data(), small.size()), -1);
  // No end tag: the length stops at the text's end inside the block.
  const char partial[16] = "<svg>abc";
  EXPECT_EQ(svg_document_length(partial, sizeof partial), 8u);
}

}  // namespace
