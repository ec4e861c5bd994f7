// XBM, XPM and XWD: files from netpbm and ImageMagick against the pixels
// those tools read from them, hand-built files for the edge cases, and our
// files read back by the tools and by our own readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/codecs/tone/tone_tools.h"

using namespace tone_tools;

namespace {

const char *kConvert = "/usr/bin/convert";

Bytes text_bytes(const std::string &t) { return Bytes(t.begin(), t.end()); }

// Runs the body in `dir` as the current folder.
struct InFolder {
  std::string old;
  explicit InFolder(const std::string &dir) {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

}  // namespace

// ---- XBM -------------------------------------------------------------------

TEST(XbmRead, ToolFixturesMatchXbmtopbm) {
  if (!have("pbmtoxbm") || !have("xbmtopbm")) GTEST_SKIP() << "netpbm is not installed";
  std::string d = folder("xbm_tools");
  for (int w : {1, 8, 17, 37}) {
    for (const char *opt : {"", "-x10"}) {
      SCOPED_TRACE(testing::Message() << w << opt);
      std::string pbm = d + "/a.pbm", xbm = d + "/a" + std::to_string(w) + opt + ".xbm";
      write_pbm(pbm, w, 9);
      ASSERT_TRUE(run("pbmtoxbm " + std::string(opt) + " '" + pbm + "' > '" + xbm + "'"));
      EXPECT_EQ(decode_matches(xbm, "xbmtopbm '" + xbm + "'"), "");
    }
  }
  if (have(kConvert)) {
    std::string xbm = d + "/im.xbm";
    ASSERT_TRUE(run(std::string(kConvert) + " '" + d + "/a.pbm' '" + xbm + "'"));
    EXPECT_EQ(decode_matches(xbm, "xbmtopbm '" + xbm + "'"), "");
  }
}

TEST(XbmRead, ValuesHotSpotAndBrokenText) {
  // A hot-spot define after the size lines; 0x01 is the leftmost pixel black.
  Capture c;
  Bytes ok = text_bytes("#define a_width 9\n#define a_height 1\n#define a_x_hot 1\n"
                        "static unsigned char a_bits[] = {\n 0x01, 0xFe };\n");
  ASSERT_EQ(read_with(xbm_read, ok, &c), 0);
  EXPECT_EQ(c.header.width, 9);
  EXPECT_EQ(c.header.bits, 1);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0][0], 0x7F);
  EXPECT_EQ(c.rows[0][1], 0x80);  // 0xFE: the ninth pixel (bit 0) is white
  // Short values of width 17: two words a row.
  Capture s;
  Bytes x10 = text_bytes("#define b_width 17\n#define b_height 1\nstatic short b_bits[] = {\n 0x0001, 0x0001 };\n");
  ASSERT_EQ(read_with(xbm_read, x10, &s), 0);
  EXPECT_EQ(s.rows[0][0], 0x7F);
  EXPECT_EQ(s.rows[0][2], 0x7F);
  struct Case {
    const char *why, *text;
  } const bad[] = {
      {"no define", "int x;\n"},
      {"no type", "#define a_width 8\n#define a_height 1\nstatic int a[] = {\n 0x00 };\n"},
      {"values run out", "#define a_width 8\n#define a_height 2\nstatic char a[] = {\n 0x00 };\n"},
      {"three digits", "#define a_width 8\n#define a_height 1\nstatic char a[] = {\n 0x000 };\n"},
      {"long name", "#define                                                                                  a_width 8\n"},
  };
  for (const Case &k : bad) {
    Capture b;
    EXPECT_EQ(read_with(xbm_read, text_bytes(k.text), &b), IMG_ERR_BAD_DATA) << k.why;
  }
}

TEST(XbmWrite, ReadsBackInXbmtopbmAndOurReader) {
  std::string d = folder("xbm_write");
  for (int w : {1, 13, 96, 100}) {
    SCOPED_TRACE(w);
    int handle = save_fixture::make_slot(w, 7, 1);
    expect_round_trip(handle, 20, d + "/w.xbm", have("xbmtopbm") ? "xbmtopbm '" + d + "/w.xbm'" : "");
    IMG_delete_bitmap(handle);
  }
  int handle = save_fixture::make_slot(12, 1, 1);
  Saved text = save_to_memory(handle, 20);
  ASSERT_EQ(text.error, 0);
  std::string t(text.bytes.begin(), text.bytes.end());
  EXPECT_EQ(t.substr(0, 52), "#define untitled_width 12\n#define untitled_height 1\n");
  EXPECT_NE(t.find("static char untitled_bits[] = {\n    0x"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 3), "};\n");
  IMG_delete_bitmap(handle);
  handle = save_fixture::make_slot(4, 4, 8);
  EXPECT_EQ(save_to_memory(handle, 20).error, IMG_ERR_DEPTH);
  IMG_delete_bitmap(handle);
}

// ---- XPM -------------------------------------------------------------------

TEST(XpmRead, ToolFixturesMatchXpmtoppm) {
  if (!have("ppmtoxpm") || !have("xpmtoppm")) GTEST_SKIP() << "netpbm is not installed";
  std::string d = folder("xpm_tools");
  // Colour names from our own list, in the folder the reader looks in.
  write_bytes(d + "/rgb.txt", text_bytes("255   0   0\t\tRed\n  0 255   0\t\tGreen\n  7   0 255\t\tdark blue\n"
                                         "  0   0   0\t\tblack\n255 255 255\t\twhite\n"));
  InFolder here(d);
  struct Fixture {
    const char *name;
    int colours;
  } const fixtures[] = {{"few", 5}, {"many", 200}, {"deep", 0}};
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string ppm = d + "/" + f.name + ".ppm", xpm = d + "/" + f.name + ".xpm";
    write_ppm(ppm, 23, 11, f.colours);
    ASSERT_TRUE(run("RGBDEF=rgb.txt ppmtoxpm '" + ppm + "' > '" + xpm + "' 2>/dev/null"));
    EXPECT_EQ(decode_matches(xpm, "RGBDEF=rgb.txt xpmtoppm '" + xpm + "'"), "");
    if (have(kConvert)) {
      std::string im = d + "/" + f.name + "_im.xpm";
      ASSERT_TRUE(run(std::string(kConvert) + " '" + ppm + "' '" + im + "'"));
      EXPECT_EQ(decode_matches(im, std::string(kConvert) + " '" + im + "' ppm:-"), "");
    }
  }
  // The colour names of the first fixture are ours: without the list they are black.
  std::string ppm = d + "/named.ppm", xpm = d + "/named.xpm";
  ASSERT_TRUE(run("printf 'P3 2 1 255 255 0 0 0 255 0\\n' > '" + ppm + "'"));
  ASSERT_TRUE(run("RGBDEF=rgb.txt ppmtoxpm '" + ppm + "' > '" + xpm + "' 2>/dev/null"));
  ASSERT_NE(save_fixture::read_file(xpm).find("c Red"), std::string::npos);
  EXPECT_EQ(decode_matches(xpm, "RGBDEF=rgb.txt xpmtoppm '" + xpm + "'"), "");
  ASSERT_EQ(std::remove((d + "/rgb.txt").c_str()), 0);
  int handle = IMG_decompress_bitmap(xpm.c_str());
  ASSERT_GE(handle, 100);
  EXPECT_EQ(slot_rgb(handle).rgb, Bytes(6, 0));
  IMG_delete_bitmap(handle);
}

TEST(XpmRead, KeysColoursAndDepth) {
  std::string d = folder("xpm_cases");
  write_bytes(d + "/rgb.txt", text_bytes("1 2 3\tsome colour\n"));
  InFolder here(d);
  // A space key, a two-character key that starts with a space, a 12-digit
  // colour, 3 digits (black), None (black) and a name of two words.
  Capture c;
  Bytes xpm = text_bytes("/* XPM */\nstatic const char *x[] = {\n\"6 1 5 2\",\n"
                         "\"  c #FFFF00000000\",\n\" a c #123\",\n\"bb c None\",\n"
                         "\"cc m #00FF00 c some colour\",\n\"dd g #0000FF\",\n"
                         "/* pixels */\n\"   abbccdd  \"\n};\n");
  ASSERT_EQ(read_with(xpm_read, xpm, &c), 0);
  ASSERT_EQ(c.header.bits, 8);
  ASSERT_EQ(c.rows.size(), 1u);
  const Bytes want_index = {0, 1, 2, 3, 4, 0};  // keys sorted: "  ", " a", "bb", "cc", "dd"
  for (int x = 0; x < 6; ++x) EXPECT_EQ(c.rows[0][x], want_index[x]) << x;
  const PaletteEntry *p = c.header.palette;
  EXPECT_EQ(p[0].red, 255);
  EXPECT_EQ(p[0].green, 0);
  EXPECT_EQ(p[1].red + p[1].green + p[1].blue, 0);
  EXPECT_EQ(p[2].red + p[2].green + p[2].blue, 0);
  EXPECT_EQ(p[3].red, 1);
  EXPECT_EQ(p[3].blue, 3);
  EXPECT_EQ(p[4].blue, 255);
  EXPECT_EQ(p[5].red, 255);  // entries past the colours repeat them
  // 300 colours come as 24 bits.
  std::string many = "/* XPM */\nstatic char *y[] = {\n\"300 1 300 2\",\n";
  std::string row = "\"";
  for (int i = 0; i < 300; ++i) {
    char key[3] = {char('A' + i / 26), char('a' + i % 26), 0};
    char line[40];
    std::snprintf(line, sizeof line, "\"%s c #%02X%02X%02X\",\n", key, i & 255, i >> 8, 7);
    many += line;
    row += key;
  }
  many += row + "\"\n};\n";
  Capture deep;
  ASSERT_EQ(read_with(xpm_read, text_bytes(many), &deep), 0);
  EXPECT_EQ(deep.header.bits, 24);
  EXPECT_EQ(deep.rows[0][3 * 299], 7);
  EXPECT_EQ(deep.rows[0][3 * 299 + 1], 1);
  EXPECT_EQ(deep.rows[0][3 * 299 + 2], 299 & 255);
  struct Case {
    const char *why, *text;
  } const bad[] = {
      {"no static", "/* XPM */\nchar *x[] = {\n\"1 1 1 1\",\n\"a c #000000\",\n\"a\"\n};\n"},
      {"key too long", "/* XPM */\nstatic char *x[] = {\n\"1 1 1 40\",\n"},
      {"unknown visual", "/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a q #000000\",\n\"a\"\n};\n"},
      {"short row", "/* XPM */\nstatic char *x[] = {\n\"3 1 1 1\",\n\"a c #000000\",\n\"aa\"\n};\n"},
      {"rows run out", "/* XPM */\nstatic char *x[] = {\n\"1 3 1 1\",\n\"a c #000000\",\n\"a\",\n\"a\"\n};\n"},
  };
  for (const Case &k : bad) {
    Capture b;
    EXPECT_EQ(read_with(xpm_read, text_bytes(k.text), &b), IMG_ERR_BAD_DATA) << k.why;
  }
  // A line longer than any the image needs is refused, not buffered.
  std::string huge = "/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a c #000000\",\n\"" +
                     std::string(100000, 'a') + "\"\n};\n";
  Capture h;
  EXPECT_EQ(read_with(xpm_read, text_bytes(huge), &h), IMG_ERR_BAD_DATA);
}

TEST(XpmWrite, ReadsBackInXpmtoppmAndOurReader) {
  std::string d = folder("xpm_write");
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    int handle = save_fixture::make_slot(37, 5, bits);
    expect_round_trip(handle, 35, d + "/w.xpm", have("xpmtoppm") ? "xpmtoppm '" + d + "/w.xpm'" : "");
    if (have(kConvert)) {
      RgbImage got;
      std::string errors;
      ASSERT_TRUE(pnm_of(std::string(kConvert) + " '" + d + "/w.xpm' ppm:-", &got, &errors)) << errors;
      EXPECT_EQ(first_difference(got, slot_rgb(handle)), "");
    }
    IMG_delete_bitmap(handle);
  }
  int handle = save_fixture::make_slot(3, 1, 1);
  Saved s = save_to_memory(handle, 35);
  std::string t(s.bytes.begin(), s.bytes.end());
  EXPECT_NE(t.find("\"3 1 2 1 -1 -1\",\n/* colors */\n\"^\tc #000000\",\n\"_\tc #FFFFFF\",\n"), std::string::npos);
  IMG_delete_bitmap(handle);
  handle = save_fixture::make_slot(3, 1, 24);
  EXPECT_EQ(save_to_memory(handle, 35).error, IMG_ERR_DEPTH);
  IMG_delete_bitmap(handle);
}

// ---- XWD -------------------------------------------------------------------

TEST(XwdRead, ToolFixturesMatchXwdtopnm) {
  if (!have("pnmtoxwd") || !have("xwdtopnm")) GTEST_SKIP() << "netpbm is not installed";
  std::string d = folder("xwd_tools");
  write_pbm(d + "/a.pbm", 37, 9);
  write_ppm(d + "/few.ppm", 37, 9, 6);
  write_ppm(d + "/deep.ppm", 37, 9, 0);
  ASSERT_TRUE(run("ppmtopgm '" + d + "/deep.ppm' > '" + d + "/grey.pgm'"));
  struct Fixture {
    const char *name, *source, *options;
  } const fixtures[] = {
      {"bilevel", "a.pbm", ""},          {"grey", "grey.pgm", ""},
      {"few", "few.ppm", ""},            {"deep", "deep.ppm", ""},
      {"direct", "few.ppm", "-directcolor"}, {"pseudo4", "few.ppm", "-pseudodepth 4"},
  };
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string xwd = d + "/" + f.name + ".xwd";
    ASSERT_TRUE(run(std::string("pnmtoxwd -quiet ") + f.options + " '" + d + "/" + f.source + "' > '" + xwd + "'"));
    EXPECT_EQ(decode_matches(xwd, "xwdtopnm '" + xwd + "'"), "");
  }
  // ImageMagick's dumps are direct colour without a map, which xwdtopnm
  // reads as black: they are compared with ImageMagick's own reading.
  if (have(kConvert)) {
    for (const char *src : {"few.ppm", "deep.ppm", "a.pbm", "grey.pgm"}) {
      SCOPED_TRACE(src);
      std::string xwd = d + "/im_" + src + ".xwd";
      ASSERT_TRUE(run(std::string(kConvert) + " '" + d + "/" + src + "' 'xwd:" + xwd + "'"));
      EXPECT_EQ(decode_matches(xwd, std::string(kConvert) + " 'xwd:" + xwd + "' ppm:-"), "");
    }
  }
}

namespace {

// A Z pixmap with the given pixel layout and rows.
Bytes xwd_file(uint32_t depth, uint32_t bpp, uint32_t byte_order, uint32_t vclass, uint32_t r, uint32_t g,
               uint32_t b, uint32_t width, uint32_t bpl, const Bytes &rows, uint32_t height = 1) {
  Bytes f;
  const uint32_t w[25] = {101, 7, 2, depth, width, height, 0, byte_order, 32, 1, 32, bpp, bpl, vclass, r, g, b,
                          8, 0, 0, width, height, 0, 0, 0};
  for (uint32_t v : w) be32(f, v);
  f.push_back(0);
  append(f, rows);
  return f;
}

}  // namespace

TEST(XwdRead, PixelLayoutsAndMasks) {
  struct Case {
    const char *why;
    Bytes file;
    uint8_t bgr[3];
  } const cases[] = {
      {"32 bpp, most significant byte first",
       xwd_file(24, 32, 1, 4, 0xFF0000, 0xFF00, 0xFF, 1, 4, {0, 10, 20, 30}), {30, 20, 10}},
      {"32 bpp, least significant byte first",
       xwd_file(24, 32, 0, 4, 0xFF0000, 0xFF00, 0xFF, 1, 4, {30, 20, 10, 0}), {30, 20, 10}},
      {"32 bpp, blue in the high byte",
       xwd_file(24, 32, 1, 4, 0xFF, 0xFF00, 0xFF0000, 1, 4, {0, 10, 20, 30}), {10, 20, 30}},
      {"16 bpp 5-6-5, least significant byte first",
       xwd_file(16, 16, 0, 4, 0xF800, 0x07E0, 0x001F, 1, 2, {0x1F, 0xF8}), {255, 0, 255}},
      {"24 bpp", xwd_file(24, 24, 1, 4, 0xFF0000, 0xFF00, 0xFF, 1, 3, {1, 2, 3}), {3, 2, 1}},
  };
  for (const Case &k : cases) {
    Capture c;
    ASSERT_EQ(read_with(xwd_read, k.file, &c), 0) << k.why;
    EXPECT_EQ(c.header.bits, 24) << k.why;
    ASSERT_EQ(c.rows.size(), 1u);
    EXPECT_EQ(Bytes(c.rows[0].begin(), c.rows[0].begin() + 3), Bytes(k.bgr, k.bgr + 3)) << k.why;
  }
  // XY planes, the first plane the most significant bit: 2 planes of 8 pixels.
  Bytes xy = xwd_file(2, 1, 1, 0, 0, 0, 0, 8, 1, {0xF0, 0xCC});
  xy[11] = 1;  // XY pixmap
  Capture planes;
  ASSERT_EQ(read_with(xwd_read, xy, &planes), 0);
  EXPECT_EQ(planes.header.bits, 4);
  EXPECT_EQ(Bytes(planes.rows[0].begin(), planes.rows[0].begin() + 4), Bytes({0x33, 0x22, 0x11, 0x00}));
  // One bit a pixel, least significant bit first and no map (0 black).
  Capture lsb;
  Bytes bits = xwd_file(1, 1, 0, 0, 0, 0, 0, 8, 1, {0x01});
  bits[39] = 0;  // bit order
  ASSERT_EQ(read_with(xwd_read, bits, &lsb), 0);
  EXPECT_EQ(lsb.header.bits, 1);
  EXPECT_EQ(lsb.rows[0][0], 0x80);
  // A file whose rows break off is refused before any row or header.
  Bytes cut = xwd_file(24, 32, 1, 4, 0xFF0000, 0xFF00, 0xFF, 1, 4, {0, 1, 2, 3, 0, 1}, 2);
  Capture c;
  EXPECT_EQ(read_with(xwd_read, cut, &c), IMG_ERR_READ);
  EXPECT_EQ(c.header_calls, 0);
  Bytes bad_version = cut;
  bad_version[7] = 6;
  EXPECT_EQ(read_with(xwd_read, bad_version, &c), IMG_ERR_BAD_DATA);
  Bytes narrow = xwd_file(24, 32, 1, 4, 0xFF0000, 0xFF00, 0xFF, 2, 4, Bytes(8, 0));  // 2 pixels, 4 bytes a row
  EXPECT_EQ(read_with(xwd_read, narrow, &c), IMG_ERR_BAD_DATA);
}

TEST(XwdWrite, TrueColourAndMapsReadBackInToolsAndOurReader) {
  std::string d = folder("xwd_write");
  for (int bits : {1, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    int handle = save_fixture::make_slot(29, 6, bits, bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    expect_round_trip(handle, 36, d + "/w.xwd", have("xwdtopnm") ? "xwdtopnm '" + d + "/w.xwd'" : "");
    if (have(kConvert)) {
      RgbImage got;
      std::string errors;
      ASSERT_TRUE(pnm_of(std::string(kConvert) + " 'xwd:" + d + "/w.xwd' ppm:-", &got, &errors)) << errors;
      EXPECT_EQ(first_difference(got, slot_rgb(handle)), "");
    }
    IMG_delete_bitmap(handle);
  }
  int handle = save_fixture::make_slot(2, 1, 24);
  Saved s = save_to_memory(handle, 36);
  ASSERT_EQ(s.error, 0);
  auto word = [&](int i) {
    const uint8_t *p = s.bytes.data() + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  EXPECT_EQ(word(3), 24u);        // depth
  EXPECT_EQ(word(11), 32u);       // bits per pixel
  EXPECT_EQ(word(12), 8u);        // bytes per line
  EXPECT_EQ(word(13), 4u);        // true colour
  EXPECT_EQ(word(14), 0xFF0000u);
  EXPECT_EQ(word(15), 0xFF00u);
  EXPECT_EQ(word(16), 0xFFu);
  IMG_delete_bitmap(handle);
  struct Refused {
    int bits;
    uint32_t compression;
    int code;
  } const refused[] = {{4, 0, IMG_ERR_UNKNOWN}, {16, 0, IMG_ERR_DEPTH}, {32, 0, IMG_ERR_DEPTH}};
  for (const Refused &r : refused) {
    handle = save_fixture::make_slot(2, 2, r.bits, r.compression);
    EXPECT_EQ(save_to_memory(handle, 36).error, r.code) << r.bits;
    IMG_delete_bitmap(handle);
  }
}
