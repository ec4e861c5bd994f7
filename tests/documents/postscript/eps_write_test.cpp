// EPS pages rendered by the PostScript interpreter against the slots they
// came from, and the layout of the text the writers produce.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/documents/postscript/ps_test_util.h"

namespace {

using namespace save_fixture;

bool have_gs() { return have_tool("gs") && have_tool("pngtopnm"); }

// CMYK samples as the interpreter paints them, 4 bytes a pixel.
bool render_cmyk(const std::string &eps, const std::string &dpi, std::string *raw) {
  const std::string out = eps + ".cmyk";
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r" + dpi +
                    " -sDEVICE=bitcmyk -dGrayValues=256 -sOutputFile='" + out + "' '" + eps +
                    "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  *raw = read_file(out);
  return true;
}

// The data behind the image operator, as long as its /Length says.
std::string image_data(const std::string &eps) {
  const size_t length_at = eps.find("/Length ");
  const size_t start = eps.find("image\r\n");
  if (length_at == std::string::npos || start == std::string::npos) return std::string();
  return eps.substr(start + 7, size_t(std::atol(eps.c_str() + length_at + 8)));
}

// The JPEG data of a page decoded by libjpeg's own tool.
bool decode_jpeg_data(const std::string &eps_path, Pnm *out) {
  const std::string jpg = eps_path + ".jpg";
  write_file(jpg, image_data(read_file(eps_path)));
  return read_with_tool("djpeg", jpg, out);
}

struct RenderCase {
  const char *name;
  int code, bits;
  uint32_t compression;
  bool grey;
  // JPEG data is lossy: a bound of the mean sample difference, else the
  // samples are exact.
  double tolerance;
  int result;     // 0, or the refusal
};

const RenderCase kRenderCases[] = {
    {"preview_1", 14, 1, 0, false, 0, 0},     {"preview_4", 14, 4, 0, false, 0, 0},
    {"preview_8", 14, 8, 0, false, 0, 0},     {"preview_8grey", 14, 8, 0, true, 0, 0},
    {"preview_24", 14, 24, 0, false, 0, 0},   {"preview_bgrx", 14, 32, 200, false, 0, 0},
    {"preview_cmyk", 14, 32, 0, false, 0, 0}, {"dct_1", 63, 1, 0, false, 0, 0},
    {"dct_8grey", 63, 8, 0, true, 16, 0},      {"dct_8", 63, 8, 0, false, 64, 0},
    {"dct_24", 63, 24, 0, false, 6, 0},      {"dct_bgrx", 63, 32, 200, false, 6, 0},
    {"dct_cmyk", 63, 32, 0, false, 6, 0},    {"dct_4", 63, 4, 0, false, 0, IMG_ERR_DEPTH},
    {"g4_1", 64, 1, 0, false, 0, 0},          {"g4_8grey", 64, 8, 0, true, 16, 0},
    {"g4_4", 64, 4, 0, false, 64, 0},         {"g4_24", 64, 24, 0, false, 6, 0},
    {"g4_cmyk", 64, 32, 0, false, 6, 0},     {"lzw_1", 69, 1, 0, false, 0, 0},
    {"lzw_4", 69, 4, 0, false, 0, 0},         {"lzw_8", 69, 8, 0, false, 0, 0},
    {"lzw_8grey", 69, 8, 0, true, 0, 0},      {"lzw_24", 69, 24, 0, false, 0, 0},
    {"lzw_bgrx", 69, 32, 200, false, 0, 0},   {"lzw_cmyk", 69, 32, 0, false, 0, 0},
    {"lzw_16", 69, 16, 0, false, 0, IMG_ERR_DEPTH},
};

// Every writer and depth: the interpreter paints the slot's pixels, on a
// box of the image's size in points (here 144 x 72 dpi: each axis its own).
// The patterns of palette images are noise to a JPEG coder: their pages are
// held to the JPEG data, and to the slot only loosely.
TEST(EpsWrite, InterpreterPaintsTheSlot) {
  if (!have_gs()) GTEST_SKIP() << "ghostscript or netpbm missing";
  const std::string folder = temp_folder("eps_render");
  for (const RenderCase &c : kRenderCases) {
    SCOPED_TRACE(c.name);
    const int w = 37, h = 23;
    int handle = make_slot(w, h, c.bits, c.compression, c.grey, 144, 72);
    int rc = 0;
    const std::string path = folder + "/" + c.name + ".eps";
    ps_test::save_file(handle, c.code, folder, (std::string(c.name) + ".eps").c_str(), &rc);
    ASSERT_EQ(rc, c.result);
    if (c.result != 0) {
      IMG_delete_bitmap(handle);
      continue;
    }
    if (c.bits == 32 && c.compression == 0) {
      std::string raw;
      ASSERT_TRUE(render_cmyk(path, "144x72", &raw));
      ASSERT_EQ(raw.size(), size_t(w) * h * 4) << "page size";
      const BitmapHeaderBlock *dib = slot_dib(handle);
      const uint8_t *px = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
      double sum = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 4; ++k) {
            int a = px[size_t(h - 1 - y) * dib_bytes_per_line(w, 32) + 4 * x + k];
            int b = uint8_t(raw[(size_t(y) * w + x) * 4 + k]);
            sum += std::abs(a - b);
            if (c.tolerance == 0) ASSERT_EQ(a, b) << x << "," << y;
          }
      EXPECT_LE(sum / (4.0 * w * h), c.tolerance);
    } else {
      Pnm page;
      ASSERT_TRUE(ps_test::render_eps(path, "144x72", c.bits == 1 ? "pngmono" : "png16m", &page))
          << page.errors;
      ASSERT_EQ(page.width, w);
      ASSERT_EQ(page.height, h);
      const ps_test::Difference d = ps_test::difference(handle, page);
      if (c.tolerance == 0) {
        EXPECT_EQ(d.worst, 0);
        IMG_delete_bitmap(handle);
        continue;
      }
      EXPECT_LE(d.mean, c.tolerance) << "worst " << d.worst;
      // Lossy pages paint what the JPEG data holds.
      Pnm jpeg;
      ASSERT_TRUE(decode_jpeg_data(path, &jpeg)) << jpeg.errors;
      ASSERT_EQ(jpeg.rgb.size(), page.rgb.size());
      for (size_t i = 0; i < page.rgb.size(); ++i) ASSERT_NEAR(page.rgb[i], jpeg.rgb[i], 2) << i;
    }
    IMG_delete_bitmap(handle);
  }
}

}  // namespace

namespace {

std::string text_of(const Saved &s) { return std::string(s.bytes.begin(), s.bytes.end()); }

// The size in points follows the resolution; the box is never smaller than
// the image, so no row is cut.
TEST(EpsWrite, BoxAndScaleFollowEachAxis) {
  struct Case {
    int w, h, x_dpi, y_dpi;
    const char *box, *scale;
  } cases[] = {
      {1700, 2200, 200, 200, "%%BoundingBox: 0 0 612 792\r\n", "612.000000 792.000000 scale\r\n"},
      {300, 300, 300, 150, "%%BoundingBox: 0 0 72 144\r\n", "72.000000 144.000000 scale\r\n"},
      {10, 7, 0, 0, "%%BoundingBox: 0 0 10 7\r\n", "10.000000 7.000000 scale\r\n"},
      {100, 100, 96, 96, "%%BoundingBox: 0 0 75 75\r\n", "75.000000 75.000000 scale\r\n"},
      {101, 100, 96, 96, "%%BoundingBox: 0 0 76 75\r\n", "75.750000 75.000000 scale\r\n"},
  };
  for (const Case &c : cases) {
    int handle = make_slot(c.w, c.h, 1, 0, false, c.x_dpi, c.y_dpi);
    for (int code : {63, 64, 69, 14}) {
      SCOPED_TRACE(std::to_string(code) + " " + c.box);
      std::string eps = text_of(save_to_memory(handle, code));
      EXPECT_NE(eps.find(c.box), std::string::npos);
      if (code != 14) EXPECT_NE(eps.find(c.scale), std::string::npos);
    }
    IMG_delete_bitmap(handle);
  }
}

TEST(EpsWrite, RunLengthHexAndLengthField) {
  // A black 1-bit image 128 pixels wide: every row is 16 zero bytes.
  int handle = make_slot(128, 2, 1);
  BitmapHeaderBlock *dib = slot_dib(handle);
  std::memset(dib_pixels(dib), 0, size_t(dib_bytes_per_line(128, 1)) * 2);
  std::string eps = text_of(save_to_memory(handle, 63));
  EXPECT_EQ(image_data(eps), "F100F10080");
  const size_t at = eps.find("/Length ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(eps.substr(at, eps.find("\r\n", at) - at), "/Length 10        ");
  EXPECT_NE(eps.find("/ASCIIHexDecode filter /RunLengthDecode filter\r\n"), std::string::npos);
  IMG_delete_bitmap(handle);
}

TEST(EpsWrite, PreviewPaletteProcedure) {
  int handle = make_slot(7, 3, 4);
  Saved saved = save_to_memory(handle, 14);
  ASSERT_EQ(saved.error, 0);
  std::string eps = text_of(saved);
  EXPECT_NE(eps.find("%!PS-Adobe-3.0 EPSF-3.0\r\n"), std::string::npos);
  EXPECT_NE(eps.find("/picstr 4 string def\r\n"), std::string::npos);
  const size_t pal = eps.find("/pal <");
  ASSERT_NE(pal, std::string::npos);
  // 16 entries of six digits, a line of them.
  EXPECT_EQ(eps.find("> def", pal) - pal, 6 + 16 * 7 + 1);
  // The DOS EPS header names the TIFF and the PostScript after it.
  const uint8_t *b = saved.bytes.data();
  auto le32 = [&](int at) { return uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
  EXPECT_EQ(le32(20), 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b) + 32, 2), "II");
  EXPECT_EQ(eps.compare(le32(4), 4, "%!PS"), 0);
  EXPECT_EQ(le32(4) + le32(8), saved.bytes.size());
  EXPECT_EQ(b[28], 0xFF);
  EXPECT_EQ(b[29], 0xFF);
  IMG_delete_bitmap(handle);
}

}  // namespace

namespace {

// The memory entries hand some writers the run source even for deep
// images; the pages must not depend on it.
TEST(EpsWrite, MemorySavesEqualFileSaves) {
  const std::string folder = temp_folder("eps_memory");
  for (int bits : {1, 8, 24, 32}) {
    int handle = make_slot(33, 7, bits, 0, false, 100, 100);
    for (int code : {14, 63, 64, 69, 62, 57, 76}) {
      SCOPED_TRACE(std::to_string(code) + "/" + std::to_string(bits));
      Saved memory = save_to_memory(handle, code);
      int rc = 0;
      const std::string file = ps_test::save_file(handle, code, folder, "f", &rc);
      ASSERT_EQ(memory.error, rc);
      EXPECT_TRUE(std::string(memory.bytes.begin(), memory.bytes.end()) == file);
    }
    IMG_delete_bitmap(handle);
  }
}

}  // namespace
