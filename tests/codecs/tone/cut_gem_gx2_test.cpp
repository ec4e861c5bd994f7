// CUT, GEM and GX2: files from pbmtogem against the pixels gemtopnm reads,
// and hand-built files for the codes of all three formats.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include "tests/codecs/tone/tone_tools.h"

using namespace tone_tools;

namespace {

void le16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

Bytes cut_file(int width, int height, const std::vector<Bytes> &rows) {
  Bytes f;
  le16(f, uint32_t(width));
  le16(f, uint32_t(height));
  le16(f, 0);
  for (const Bytes &r : rows) {
    le16(f, uint32_t(r.size()));
    append(f, r);
  }
  return f;
}

Bytes gem_file(int planes, int width, int height, const Bytes &codes, int words = 8, int ninth = 0) {
  Bytes f;
  const uint32_t w[8] = {1, uint32_t(words), uint32_t(planes), 2, 85, 85, uint32_t(width), uint32_t(height)};
  for (uint32_t v : w) be16(f, v);
  if (words == 9) be16(f, uint32_t(ninth));
  append(f, codes);
  return f;
}

Bytes gx2_file(int bits, int width, int height, uint8_t flags, const Bytes &palette, const Bytes &body) {
  Bytes f = {'G', 'X', '2', 0};
  le16(f, 16);
  f.push_back(uint8_t(bits));
  le16(f, uint32_t(width));
  le16(f, uint32_t(height));
  le16(f, 100);
  le16(f, 200);
  f.push_back(0);
  f.push_back(flags);
  append(f, palette);
  append(f, body);
  return f;
}

// Literal runs of the GX2 byte stream for the given bytes.
Bytes gx2_literal(const Bytes &bytes) {
  Bytes out;
  for (size_t at = 0; at < bytes.size(); at += 127) {
    size_t n = std::min<size_t>(127, bytes.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
  }
  return out;
}

int temp_files() {
  const char *dir = getenv("TMPDIR");
  DIR *d = opendir(dir ? dir : "/tmp");
  int n = 0;
  while (dirent *e = d ? readdir(d) : nullptr)
    if (std::strncmp(e->d_name, "img", 3) == 0) ++n;
  if (d) closedir(d);
  return n;
}

}  // namespace

TEST(CutRead, RowCodesAndLimits) {
  Capture c;
  ASSERT_EQ(read_with(cut_read, cut_file(5, 2, {{0x83, 0x7F, 0x02, 0x10, 0x20, 0x00}, {0x85, 9}}), &c), 0);
  EXPECT_EQ(c.header.bits, 8);
  EXPECT_EQ(c.header.palette[200].red, 200);  // grey ramp
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(Bytes(c.rows[0].begin(), c.rows[0].begin() + 5), Bytes({0x7F, 0x7F, 0x7F, 0x10, 0x20}));
  EXPECT_EQ(Bytes(c.rows[1].begin(), c.rows[1].begin() + 5), Bytes(5, 9));
  // A run past the row is cut at the row's end; past twice the row it is damage.
  Capture cut;
  ASSERT_EQ(read_with(cut_read, cut_file(5, 1, {{0x87, 1}}), &cut), 0);
  EXPECT_EQ(cut.rows[0].size(), 8u);
  EXPECT_EQ(read_with(cut_read, cut_file(5, 1, {{0x91, 1}}), &cut), IMG_ERR_BAD_DATA);
  // A row whose codes are longer than a read window is taken whole (codes
  // of 0 copy nothing).
  Bytes long_row(60000, 0x00);
  long_row.insert(long_row.end(), {0x81, 7});
  Capture big;
  ASSERT_EQ(read_with(cut_read, cut_file(4000, 2, {long_row, {0x81, 5}}), &big), 0);
  EXPECT_EQ(big.rows[0][0], 7);
  EXPECT_EQ(big.rows[1][0], 5);
  // Rows that break off are refused.
  Capture part;
  EXPECT_EQ(read_with(cut_read, cut_file(5, 3, {{0x85, 1}}), &part), IMG_ERR_READ);
  EXPECT_EQ(part.header_calls, 0);
  Bytes half = cut_file(5, 2, {{0x85, 1}, {0x85, 2}});
  half.pop_back();
  EXPECT_EQ(read_with(cut_read, half, &part), IMG_ERR_READ);
  // Detection: a first row count with a zero byte, or a width of 5000, is not CUT.
  auto type_of = [](const Bytes &b) {
    void *block = IMGLOW_global_alloc(b.size());
    std::memcpy(block, b.data(), b.size());
    int code = IMGLOW_get_filetype_mem(block);
    IMGLOW_global_free(block);
    return code;
  };
  EXPECT_EQ(type_of(cut_file(64, 64, {Bytes(0x40, 0x01)})) == 31, false);
  EXPECT_EQ(type_of(cut_file(5000, 2, {Bytes(0x0101, 0x01)})) == 31, false);
}

TEST(GemRead, ToolFixturesMatchGemtopnm) {
  if (!have("pbmtogem") || !have("gemtopnm")) GTEST_SKIP() << "netpbm is not installed";
  std::string d = folder("gem_tools");
  for (int w : {1, 16, 37, 203}) {
    SCOPED_TRACE(w);
    std::string pbm = d + "/a.pbm", img = d + "/a.img";
    write_pbm(pbm, w, 21);
    // Rows that repeat, so that the file holds vertical replication.
    ASSERT_TRUE(run("pnmcat -tb '" + pbm + "' '" + pbm + "' | pamflip -r90 | pamflip -r270 > '" + d + "/b.pbm'"));
    ASSERT_TRUE(run("pbmtogem '" + d + "/b.pbm' > '" + img + "' 2>/dev/null"));
    EXPECT_EQ(decode_matches(img, "gemtopnm '" + img + "'"), "");
  }
  std::string white = d + "/white.img";
  ASSERT_TRUE(run("pbmmake -white 40 30 | pbmtogem > '" + white + "' 2>/dev/null"));
  EXPECT_EQ(decode_matches(white, "gemtopnm '" + white + "'"), "");
}

TEST(GemRead, RunsReplicationAndPlanes) {
  // 16 pixels: a solid run 0x82 (two 0xFF bytes, black) then, for the next
  // line delivered three times, a bit string and a pattern line.
  Bytes codes = {0x82, 0x00, 0x00, 0xFF, 0x03, 0x80, 0x01, 0x0F, 0x01, 0x00, 0x01, 0xAA, 0x55};
  Capture c;
  ASSERT_EQ(read_with(gem_read, gem_file(1, 16, 5, codes), &c), 0);
  ASSERT_EQ(c.rows.size(), 5u);
  EXPECT_EQ(c.header.palette[0].red, 0);
  EXPECT_EQ(c.header.palette[1].red, 255);
  EXPECT_EQ(Bytes(c.rows[0].begin(), c.rows[0].begin() + 2), Bytes({0x00, 0x00}));
  for (int y = 1; y < 4; ++y) EXPECT_EQ(Bytes(c.rows[y].begin(), c.rows[y].begin() + 2), Bytes({0xF0, 0xFF})) << y;
  EXPECT_EQ(Bytes(c.rows[4].begin(), c.rows[4].begin() + 2), Bytes({0x55, 0xAA}));
  // Four planes: 4-bit pixels, the complement of the plane bits, with the
  // 16-colour palette unless the ninth word asks for grey.
  Bytes four = {0x80, 1, 0x80, 0x80, 1, 0x00, 0x80, 1, 0x00, 0x80, 1, 0x00};
  Capture p;
  ASSERT_EQ(read_with(gem_read, gem_file(4, 2, 1, four), &p), 0);
  EXPECT_EQ(p.header.bits, 4);
  EXPECT_EQ(p.rows[0][0], 0xEF);  // pixel 0 has plane 0 set: 15 - 1
  BitmapHeaderBlock pcx{};
  pcx.bits = 4;
  palette_build(&pcx, "pcx");
  EXPECT_EQ(p.header.palette[9].red, pcx.palette[9].red);
  EXPECT_EQ(p.header.palette[9].blue, pcx.palette[9].blue);
  Capture grey;
  ASSERT_EQ(read_with(gem_read, gem_file(4, 2, 1, four, 9, 0x0080), &grey), 0);
  EXPECT_EQ(grey.header.palette[15].red, 255);
  EXPECT_EQ(grey.header.palette[8].red, grey.header.palette[8].blue);
  // Cut codes and too many planes are refused.
  Capture bad;
  EXPECT_EQ(read_with(gem_read, gem_file(1, 16, 3, {0x82, 0x82}), &bad), IMG_ERR_READ);
  EXPECT_EQ(read_with(gem_read, gem_file(1, 16, 3000, {0x82}), &bad), IMG_ERR_READ);  // before its header
  EXPECT_EQ(bad.header_calls, 0);  // refused before a slot is made
  EXPECT_EQ(read_with(gem_read, gem_file(9, 16, 1, {0x82}), &bad), IMG_ERR_BAD_DATA);
}

TEST(Gx2Read, LinesMasksPlanesAndTheTemporaryFile) {
  // 8 bits, one plane, 3 x 3: the first line raw, then masks.
  Bytes body = gx2_literal({1, 2, 3, 0x40, 9, 0x00});
  Capture c;
  ASSERT_EQ(read_with(gx2_read, gx2_file(8, 3, 3, 0, {}, body), &c), 0);
  EXPECT_EQ(c.header.x_resolution, 100);
  EXPECT_EQ(c.header.y_resolution, 200);
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_EQ(Bytes(c.rows[1].begin(), c.rows[1].begin() + 3), Bytes({1, 9, 3}));
  EXPECT_EQ(Bytes(c.rows[2].begin(), c.rows[2].begin() + 3), Bytes({1, 9, 3}));
  // Flags 0x82: a 48-byte palette and four planes of 2 lines each; a run
  // code repeats a mask byte.
  Bytes palette;
  for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(i), 7});
  Bytes planes = gx2_literal({0xC0, 0x00, 0x80, 0x40});  // plane 0 line 0, line 1 (mask 0x00), plane 1 line 0 ...
  Bytes rest = {0x82, 0x00, 0x02, 0x80, 0x80};            // plane 1 line 1 and plane 2 line 0 unchanged, plane 2 line 1: 0x80
  Bytes tail = gx2_literal({0x00, 0x00});                 // plane 3 lines 0 and 1 unchanged
  append(planes, rest);
  append(planes, tail);
  int before = temp_files();
  Capture p;
  ASSERT_EQ(read_with(gx2_read, gx2_file(4, 2, 2, 0x82, palette, planes), &p), 0);
  EXPECT_EQ(temp_files(), before);
  EXPECT_EQ(p.header.bits, 4);
  EXPECT_EQ(p.header.palette[5].red, 80);
  EXPECT_EQ(p.header.palette[5].blue, 7);
  ASSERT_EQ(p.rows.size(), 2u);
  // Planes by line: C0 C0, 40 40, 40 80 (coded against plane 1's last), 80 80.
  EXPECT_EQ(p.rows[0][0], 0x97);
  EXPECT_EQ(p.rows[1][0], 0xD3);
  // Without a temporary folder the planes cannot be gathered.
  const char *old_tmp = getenv("TMPDIR");
  std::string kept = old_tmp ? old_tmp : "";
  setenv("TMPDIR", "/nonexistent/korvex", 1);
  Capture none;
  EXPECT_EQ(read_with(gx2_read, gx2_file(4, 2, 2, 0x82, palette, planes), &none), IMG_ERR_CREATE);
  if (old_tmp) setenv("TMPDIR", kept.c_str(), 1);
  else unsetenv("TMPDIR");
  // A cut body is refused and leaves no temporary file.
  Bytes cut = gx2_file(4, 2, 2, 0x82, palette, gx2_literal({0xC0}));
  EXPECT_EQ(read_with(gx2_read, cut, &p), IMG_ERR_READ);
  EXPECT_EQ(temp_files(), before);
  EXPECT_EQ(read_with(gx2_read, Bytes({'G', 'X', '2', 0, 16}), &p), IMG_ERR_BAD_DATA);
  EXPECT_EQ(read_with(gx2_read, gx2_file(4, 2, 2, 0x02, {1, 2, 3}, {}), &p), IMG_ERR_READ);
  // A header for more lines than the body can code is refused first.
  Capture big;
  EXPECT_EQ(read_with(gx2_read, gx2_file(8, 4000, 4000, 0, {}, gx2_literal(Bytes(4000, 1))), &big), IMG_ERR_READ);
  EXPECT_EQ(big.header_calls, 0);
}
