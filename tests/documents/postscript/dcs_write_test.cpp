// Colour-separation EPS: the plate comments, the plates' layout, and each
// plate painted by the PostScript interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/documents/postscript/ps_test_util.h"

namespace {

using namespace save_fixture;

struct Plate {
  long offset = 0, length = 0;
};

// The %%PlateFile comments: offset and length of each plate.
bool plates_of(const std::string &file, Plate out[4]) {
  const char *names[4] = {"(Cyan)", "(Magenta)", "(Yellow)", "(Black)"};
  for (int k = 0; k < 4; ++k) {
    const size_t at = file.find(std::string("%%PlateFile: ") + names[k] + " EPS #");
    if (at == std::string::npos) return false;
    const char *p = file.c_str() + file.find('#', at) + 1;
    char *end = nullptr;
    out[k].offset = std::strtol(p, &end, 10);
    out[k].length = std::strtol(end, nullptr, 10);
  }
  return true;
}

TEST(DcsWrite, PlatesFollowTheirComments) {
  int handle = make_slot(10, 10, 32);
  Saved saved = save_to_memory(handle, 62);
  ASSERT_EQ(saved.error, 0);
  const std::string file(saved.bytes.begin(), saved.bytes.end());
  Plate plates[4];
  ASSERT_TRUE(plates_of(file, plates));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(file.compare(size_t(plates[k].offset), 23, "%!PS-Adobe-2.0 EPSF-1.2"), 0);
    EXPECT_EQ(plates[k].length, plates[0].length);
    if (k < 3) EXPECT_EQ(plates[k].offset + plates[k].length, plates[k + 1].offset);
    // Ten rows of 20 digits after the image operator.
    const std::string plate = file.substr(size_t(plates[k].offset), size_t(plates[k].length));
    size_t at = plate.find("readhexstring pop} image\r\n");
    ASSERT_NE(at, std::string::npos);
    at += 26;
    for (int r = 0; r < 10; ++r, at += 22) EXPECT_EQ(plate.compare(at + 20, 2, "\r\n"), 0) << r;
    EXPECT_EQ(plate.compare(at, 10, "showpage\r\n"), 0);
  }
  // The header: PostScript from 32 to the end of the black plate, then the TIFF.
  const uint8_t *b = saved.bytes.data();
  auto le32 = [&](int at) { return long(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  EXPECT_EQ(le32(4), 32);
  EXPECT_EQ(le32(4) + le32(8), plates[3].offset + plates[3].length);
  EXPECT_EQ(le32(20), plates[3].offset + plates[3].length);
  EXPECT_EQ(file.compare(size_t(le32(20)), 2, "II"), 0);
  EXPECT_EQ(le32(20) + le32(24), long(file.size()));
  // Every "end" closes a "begin".
  EXPECT_EQ(file.find("\r\nend\r\n"), std::string::npos);
  IMG_delete_bitmap(handle);
}

TEST(DcsWrite, RefusesAllButCmyk) {
  for (auto [bits, compression] : {std::pair{24, 0u}, std::pair{32, 200u}, std::pair{8, 0u}, std::pair{1, 0u}}) {
    int handle = make_slot(4, 4, bits, compression);
    EXPECT_EQ(save_to_memory(handle, 62).error, IMG_ERR_DEPTH) << bits;
    IMG_delete_bitmap(handle);
  }
}

// Each plate, cut out by its comment, is an EPS page that paints its ink
// dark: grey 255 - ink.
TEST(DcsWrite, InterpreterPaintsEachPlate) {
  if (!have_tool("gs") || !have_tool("pngtopnm")) GTEST_SKIP() << "ghostscript or netpbm missing";
  const std::string folder = temp_folder("dcs_render");
  const int w = 19, h = 11;
  int handle = make_slot(w, h, 32, 0, false, 72, 72);
  Saved saved = save_to_memory(handle, 62);
  ASSERT_EQ(saved.error, 0);
  const std::string file(saved.bytes.begin(), saved.bytes.end());
  Plate plates[4];
  ASSERT_TRUE(plates_of(file, plates));
  // The whole file is valid PostScript too.
  write_file(folder + "/all.eps", file);
  Pnm all;
  EXPECT_TRUE(ps_test::render_eps(folder + "/all.eps", "72", "pnggray", &all)) << all.errors;
  const BitmapHeaderBlock *dib = slot_dib(handle);
  const uint8_t *px = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const std::string path = folder + "/plate" + std::to_string(k) + ".eps";
    write_file(path, file.substr(size_t(plates[k].offset), size_t(plates[k].length)));
    Pnm page;
    ASSERT_TRUE(ps_test::render_eps(path, "72", "pnggray", &page)) << page.errors;
    ASSERT_EQ(page.width, w);
    ASSERT_EQ(page.height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(page.at(x, y).r, 255 - px[size_t(h - 1 - y) * dib_bytes_per_line(w, 32) + 4 * x + k])
            << x << "," << y;
  }
  IMG_delete_bitmap(handle);
}

}  // namespace
