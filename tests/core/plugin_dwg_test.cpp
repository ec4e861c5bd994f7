#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/plugin_binding.h"
#include "decode_pixels.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

std::string binary_dir() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return env != nullptr && *env != '\0' ? env : KORV_BINARY_DIR;
}

std::string dxf(const std::string &name) { return std::string(KORV_TEST_DATA) + "/dxf/" + name; }

// A global block holding a file's bytes, as a caller hands it to a _mem call.
struct CallerBlock {
  void *block = nullptr;
  explicit CallerBlock(const std::vector<uint8_t> &bytes) {
    block = IMGLOW_global_alloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
  }
  ~CallerBlock() { IMGLOW_global_free(block); }
};

// The plug-in as the build leaves it beside the core, copied into a folder
// of the test's own: the copy is a library of its own, so every test starts
// from the load-time settings (a C++ library is not always unloaded).
class DrawingHandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    folder_ = binary_dir() + "/cad_tests/core." + std::to_string(long(getpid())) + "." + std::to_string(++n);
    const std::string library = "libzandrel" + std::to_string(KORV_WORD_BITS) + ".so";
    const std::string cmd = "rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "' && cp '" +
                            binary_dir() + "/" + library + "' '" + folder_ + "/'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    plat_library_set_folder(folder_.c_str());
  }
  void TearDown() override {
    plugin_unload(PLUGIN_DWG);
    plat_library_set_folder(nullptr);
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  const std::string &folder() const { return folder_; }

 private:
  std::string folder_;
};

TEST_F(DrawingHandOff, DecodesADrawingIntoASlot) {
  const int slot = IMG_decompress_bitmap(dxf("hline.dxf").c_str());
  ASSERT_GE(slot, 100);
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  EXPECT_EQ(w, 3300);
  EXPECT_EQ(h, 2550);
  EXPECT_EQ(bits, 24);
  const RgbImage img = slot_rgb(slot);
  // The middle line on the middle row, rows stored the right way up.
  EXPECT_EQ(img.at(1650, 1275)[0], 0);
  EXPECT_EQ(img.at(1650, 1273)[0], 255);
  EXPECT_EQ(img.at(1650, 0)[0], 255);
  IMG_delete_bitmap(slot);
}

// A binary drawing takes the same road: decoded, counted and listed.
TEST_F(DrawingHandOff, BinaryDrawingsDecodeCountAndListLayers) {
  const std::string path = std::string(KORV_TEST_DATA) + "/dwg/two_layers_r2000.dwg";
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
  ASSERT_EQ(IMGLOW_set_cad_size(400, 200), 0);
  const int slot = IMG_decompress_bitmap(path.c_str());
  ASSERT_GE(slot, 100);
  const RgbImage img = slot_rgb(slot);
  int red = 0, green = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint8_t *p = img.at(x, y);
      red += p[0] > 200 && p[1] < 60 && p[2] < 60;
      green += p[1] > 200 && p[0] < 60 && p[2] < 60;
    }
  EXPECT_GT(red, 100);    // the line on layer WALLS
  EXPECT_GT(green, 100);  // the circle in colour 3
  IMG_delete_bitmap(slot);
  CallerBlock drawing(read_file(path));
  int count = 0;
  auto *layers = static_cast<char *>(IMGLOW_get_dwg_layers(drawing.block, &count));
  ASSERT_NE(layers, nullptr) << count;
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(layers + 128, "WALLS");
  EXPECT_STREQ(layers + 128 + 64, "red");
  IMGLOW_global_free(layers);
}

TEST_F(DrawingHandOff, SettingsReachThePlugin) {
  EXPECT_EQ(IMGLOW_set_cad_size(300, 200), 0);
  EXPECT_EQ(IMGLOW_set_cad_background(0, 0, 255), 0);
  EXPECT_EQ(IMGLOW_set_cad_input(150, 8), IMG_ERR_DEPTH);
  EXPECT_EQ(IMGLOW_set_cad_size(0, 5), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(IMGLOW_set_dwg_path("/tmp"), 0);
  const int slot = IMG_decompress_bitmap(dxf("hline.dxf").c_str());
  ASSERT_GE(slot, 100);
  const RgbImage img = slot_rgb(slot);
  EXPECT_EQ(img.width, 300);
  EXPECT_EQ(img.height, 200);
  EXPECT_EQ(img.at(0, 0)[2], 255);  // blue background
  EXPECT_EQ(img.at(0, 0)[0], 0);
  IMG_delete_bitmap(slot);
}

TEST_F(DrawingHandOff, PagesChooseTheLayout) {
  ASSERT_EQ(IMGLOW_set_cad_size(200, 150), 0);
  const int model = IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 0);
  const int paper = IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 1);
  ASSERT_GE(model, 100);
  ASSERT_GE(paper, 100);
  EXPECT_NE(slot_rgb(model).rgb, slot_rgb(paper).rgb);
  IMG_delete_bitmap(model);
  IMG_delete_bitmap(paper);
  EXPECT_EQ(IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 2), IMG_ERR_PAGE);

  // The second byte picks one layer: only RED (table index 2) keeps ink.
  auto colours = [](int slot) {
    int red = 0, other = 0;
    const RgbImage img = slot_rgb(slot);
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
      const uint8_t *p = &img.rgb[i];
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++red;
      else if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) ++other;
    }
    return std::make_pair(red, other);
  };
  const int all = IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 0);
  const int one = IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 3 << 8);
  ASSERT_GE(all, 100);
  ASSERT_GE(one, 100);
  EXPECT_GT(colours(all).first, 0);
  EXPECT_GT(colours(all).second, 0);
  EXPECT_GT(colours(one).first, 0);
  EXPECT_EQ(colours(one).second, 0);
  IMG_delete_bitmap(all);
  IMG_delete_bitmap(one);
}

// The page count of a DXF comes from the plug-in, as for a DWG: the model
// space and paper layout "A" decode, the empty layout "B" is no page.
TEST_F(DrawingHandOff, DxfPagesAreCountedByThePlugin) {
  ASSERT_EQ(IMGLOW_set_cad_size(60, 40), 0);
  EXPECT_EQ(IMGLOW_get_pages(dxf("layers_r2018.dxf").c_str()), 2);
  const int paper = IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 1);
  EXPECT_GE(paper, 100);
  IMG_delete_bitmap(paper);
  EXPECT_EQ(IMG_decompress_bitmap_page(dxf("layers_r2018.dxf").c_str(), 2), IMG_ERR_PAGE);
}

// A few bytes that open like a DXF and hold no section are refused; a whole
// DXF of unpadded group codes and LF line ends is read.
TEST_F(DrawingHandOff, DxfWithoutSectionsIsRefusedAndUnpaddedCodesAreRead) {
  ASSERT_EQ(IMGLOW_set_cad_size(60, 40), 0);
  auto decode = [&](const std::string &name, const std::string &bytes) {
    const std::string path = folder() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return IMG_decompress_bitmap(path.c_str());
  };
  EXPECT_EQ(decode("word.dxf", "  0\nSEXYZ"), IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode("section.dxf", "  0\nSECTION\n"), IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode("sentence.dxf", "  0\nSEhello world this is not a drawing at all\n"), IMG_ERR_BAD_DATA);
  const int slot = decode("unpadded.dxf",
                          "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n"
                          "0\nENDSEC\n0\nEOF\n");
  ASSERT_GE(slot, 100);
  const RgbImage img = slot_rgb(slot);
  int ink = 0;
  for (size_t i = 0; i < img.rgb.size(); ++i) ink += img.rgb[i] < 128;
  EXPECT_GT(ink, 40);  // the diagonal
  IMG_delete_bitmap(slot);
}

TEST_F(DrawingHandOff, LayersAndSvgFromMemory) {
  CallerBlock drawing(read_file(dxf("layers_r2018.dxf")));
  int count = 0;
  auto *layers = static_cast<char *>(IMGLOW_get_dwg_layers(drawing.block, &count));
  ASSERT_NE(layers, nullptr) << count;
  EXPECT_GE(count, 5);
  EXPECT_STREQ(layers, "0");
  EXPECT_STREQ(layers + 64, "white");
  IMGLOW_global_free(layers);

  int size = 0, status = 1;
  auto *svg = static_cast<char *>(IMG_dwg_to_svg_mem(drawing.block, &size, &status, nullptr, 0));
  ASSERT_NE(svg, nullptr) << status;
  EXPECT_EQ(status, 0);
  const std::string text(svg, size_t(size));
  EXPECT_EQ(text.compare(text.size() - 6, 6, "</svg>"), 0);
  EXPECT_NE(text.find("width=\"1024pt\" height=\"768pt\""), std::string::npos);
  IMGLOW_global_free(svg);

  status = 1;
  EXPECT_EQ(IMG_dwg_to_svg_mem(drawing.block, &size, &status, nullptr, 5), nullptr);
  EXPECT_EQ(status, IMG_ERR_PAGE);
}

TEST_F(DrawingHandOff, VectorToSvgForDrawings) {
  const std::string out = folder() + "/model.svg";
  ASSERT_EQ(IMG_vector_to_svg(dxf("entities.dxf").c_str(), out.c_str(), 0), 0);
  const std::vector<uint8_t> svg = read_file(out);
  const std::string text(svg.begin(), svg.end());
  ASSERT_GT(text.size(), 100u);
  EXPECT_EQ(text.compare(text.size() - 6, 6, "</svg>"), 0);
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + out + "'").c_str()), 0);
  }
  // A layout that is not there leaves no file behind an answer of success.
  const std::string none = folder() + "/none.svg";
  EXPECT_EQ(IMG_vector_to_svg(dxf("layers_r2018.dxf").c_str(), none.c_str(), 2), IMG_ERR_PAGE);
  EXPECT_NE(access(none.c_str(), F_OK), 0);
  EXPECT_EQ(IMG_vector_to_svg((folder() + "/missing.dxf").c_str(), none.c_str(), 0), IMG_ERR_OPEN);

  CallerBlock drawing(read_file(dxf("layers_r2018.dxf")));
  int size = 0, status = 5;
  void *block = IMG_vector_to_svg_mem(drawing.block, &size, &status, 1);
  ASSERT_NE(block, nullptr) << status;
  EXPECT_EQ(status, 0);
  EXPECT_NE(std::string(static_cast<char *>(block), size_t(size)).find(">TITLE</text>"), std::string::npos);
  IMGLOW_global_free(block);
}

TEST_F(DrawingHandOff, WrongTypeOrMissingPlugin) {
  // A PNG signature: not a drawing, the plug-in is not asked.
  CallerBlock png(std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
  int count = 0, size = 0, status = 0;
  plat_library_set_folder("/nonexistent-folder");
  EXPECT_EQ(IMGLOW_get_dwg_layers(png.block, &count), nullptr);
  EXPECT_EQ(count, IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_dwg_to_svg_mem(png.block, &size, &status, nullptr, 0), nullptr);
  EXPECT_EQ(status, IMG_ERR_UNKNOWN);

  CallerBlock drawing(read_file(dxf("hline.dxf")));
  EXPECT_EQ(IMGLOW_get_dwg_layers(drawing.block, &count), nullptr);
  EXPECT_EQ(count, IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMG_dwg_to_svg_mem(drawing.block, &size, &status, nullptr, 0), nullptr);
  EXPECT_EQ(status, IMG_ERR_DWG);
  EXPECT_EQ(IMGLOW_set_cad_size(300, 200), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMGLOW_set_cad_background(1, 2, 3), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMG_decompress_bitmap(dxf("hline.dxf").c_str()), IMG_ERR_DWG);

  // Nothing was kept: once the plug-in is there, the load-time size holds.
  plat_library_set_folder(folder().c_str());
  const int slot = IMG_decompress_bitmap(dxf("hline.dxf").c_str());
  ASSERT_GE(slot, 100);
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  EXPECT_EQ(w, 3300);
  IMG_delete_bitmap(slot);
}

// ---- External references of a DWG file -------------------------------------

void put_text(std::vector<uint8_t> &b, const std::string &s) {
  put32(b, uint32_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// A DWG-like block: the version, then the feature names and file entries of
// its dependency list.
std::vector<uint8_t> xref_block(const std::vector<std::string> &features,
                                const std::vector<std::string> &files) {
  std::vector<uint8_t> b = {'A', 'C', '1', '0', '1', '8', 0, 0, 0, 0, 0, 0};
  put32(b, uint32_t(features.size()));
  for (const std::string &f : features) put_text(b, f);
  put32(b, uint32_t(files.size()));
  for (const std::string &f : files) {
    put_text(b, f);
    put_text(b, "found/" + f);
    b.insert(b.end(), 26, 0);
    put_text(b, "");
    put_text(b, "x");
    b.insert(b.end(), 26, 0);
  }
  return b;
}

TEST(DwgXrefs, ReadsTheReferenceWithinBounds) {
  const std::vector<uint8_t> bytes = xref_block({"Acad:Text", "Acad:XRef"}, {"first.dwg", "second.dwg"});
  CallerBlock good(bytes);
  int status = 0;
  char *name = IMGLOW_get_dwg_xrefs(good.block, &status, int(bytes.size()));
  ASSERT_NE(name, nullptr) << status;
  EXPECT_STREQ(name, "second.dwg");
  IMGLOW_global_free(name);

  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int length;  // -1: the whole block
    int status;
  };
  const std::vector<uint8_t> no_feature = xref_block({"Other:Text"}, {"a.dwg"});
  const Case cases[] = {
      // The last entry is 95 bytes: cut inside its file name.
      {"cut inside the name", bytes, int(bytes.size()) - 95 + 8, IMG_ERR_OPEN},
      {"cut before the feature", bytes, 14, IMG_ERR_OPEN},
      {"no feature name", no_feature, -1, IMG_ERR_OPEN},
      {"no reference feature", xref_block({"Acad:Text"}, {"a.dwg"}), -1, IMG_ERR_OPEN},
      {"length beyond the block", bytes, 1 << 30, 0},
      {"not a DWG file", std::vector<uint8_t>{'{', '\\', 'r', 't', 'f', '1', 'A', 'c', 'a', 'd', ':'}, -1, IMG_ERR_UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CallerBlock block(c.bytes);
    int st = 0;
    char *out = IMGLOW_get_dwg_xrefs(block.block, &st, c.length < 0 ? int(c.bytes.size()) : c.length);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(out != nullptr, c.status == 0);
    IMGLOW_global_free(out);
  }
}

}  // namespace
