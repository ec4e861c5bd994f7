// LZW strips: photo-like pages coded by tiffcp decode to libtiff's pixels
// (every row depth, with and without the predictor, strips larger than the
// decoder's window); hand-made code streams keep their answers for damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// The samples libtiff decodes from `path` (through Pillow, which leaves
// LZW to libtiff), as they lie in the file's rows.
bool libtiff_samples(const std::string &path, std::vector<uint8_t> *out) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())' " + quoted(path) + " 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->insert(out->end(), buf, buf + n);
  return pclose(p) == 0;
}

// Samples of a photo-like page: smooth shading with fine noise, and flat
// bands whose rows give long strings; or flat all over (the longest strings).
struct Photo {
  int width, height, channels, bytes;  // bytes a sample: 1 or 2
  bool flat_page = false;
  std::vector<uint8_t> pnm() const {
    const char *kind = channels == 1 ? "P5" : "P6";
    std::string head;
    if (channels == 4)
      head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
      head = std::string(kind) + "\n" + std::to_string(width) + " " + std::to_string(height) +
             "\n" + (bytes == 2 ? "65535" : "255") + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) {
          noise = noise * 1103515245u + 12345u;
          const bool flat = flat_page || y % 50 >= 30;
          uint32_t v = flat ? 40u * uint32_t(c + 1)
                            : uint32_t((x * 3 + y * 2 + c * 70) % 256 + ((noise >> 16) & 15));
          if (bytes == 2) {
            v = v * 251 + (flat ? 0 : (noise >> 8) & 255);
            out.push_back(uint8_t(v >> 8));
          }
          out.push_back(uint8_t(v));
        }
    return out;
  }
};

// The slot's rows as the bitmap keeps them, top row first.
std::vector<uint8_t> slot_rows(int handle, size_t row_bytes) {
  const ImageSlot *s = slot_get(handle);
  std::vector<uint8_t> out;
  for (int y = 0; s && y < s->height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    out.insert(out.end(), row.begin(), row.begin() + long(row_bytes));
  }
  return out;
}

// Samples in the bitmap's order: blue, green, red (and alpha).
std::vector<uint8_t> bitmap_order(const Photo &ph, std::vector<uint8_t> samples) {
  if (ph.channels >= 3)
    for (size_t i = 0; i + 2 < samples.size(); i += size_t(ph.channels)) std::swap(samples[i], samples[i + 2]);
  return samples;
}

TEST(TiffLzw, ToolStripsDecodeLikeLibtiff) {
  if (!have("tiffcp") || !have("pamtotiff") || std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null"))
    GTEST_SKIP() << "libtiff-tools, netpbm or python3-pil missing";
  const std::string d = save_fixture::temp_folder("tiff_lzw_tools");
  struct Case {
    Photo photo;
    const char *tiffcp;  // coding and strip rows
  } cases[] = {
      {{997, 83, 1, 1}, "-c lzw -r 5"},
      {{997, 83, 1, 1}, "-c lzw:2 -r 16"},
      {{331, 47, 1, 2}, "-c lzw:2 -r 7"},
      {{331, 47, 1, 2}, "-c lzw -r 47"},
      {{1001, 64, 3, 1}, "-c lzw -r 3"},
      {{1001, 64, 3, 1}, "-c lzw:2 -r 64"},
      {{513, 41, 4, 1}, "-c lzw -r 9"},
      {{513, 41, 4, 1}, "-c lzw:2 -r 41"},
      // One strip of 2.5 MB, more than the decoder holds at once.
      {{1201, 700, 3, 1}, "-c lzw:2 -r 700"},
      {{2003, 1300, 1, 1}, "-c lzw -r 1300"},
      {{2003, 1300, 1, 1, true}, "-c lzw -r 1300"},
  };
  for (const Case &c : cases) {
    const Photo &ph = c.photo;
    SCOPED_TRACE(std::to_string(ph.width) + "x" + std::to_string(ph.height) + " channels " +
                 std::to_string(ph.channels) + " bytes " + std::to_string(ph.bytes) + " " + c.tiffcp);
    const std::vector<uint8_t> source = ph.pnm();
    const std::string pnm = d + "/photo.pam", plain = d + "/plain.tif", lzw = d + "/lzw.tif";
    save_fixture::write_file(pnm, std::string(source.begin(), source.end()));
    ASSERT_TRUE(std::system(("pamtotiff -none " + quoted(pnm) + " > " + quoted(plain) +
                             " 2>/dev/null && tiffcp " + c.tiffcp + " " + quoted(plain) + " " +
                             quoted(lzw)).c_str()) == 0);
    std::vector<uint8_t> samples;
    ASSERT_TRUE(libtiff_samples(lzw, &samples));
    ASSERT_EQ(samples.size(), size_t(ph.width) * ph.height * ph.channels * ph.bytes);
    const std::vector<uint8_t> want = bitmap_order(ph, samples);
    const int handle = IMG_decompress_bitmap(lzw.c_str());
    ASSERT_GE(handle, 0);
    const std::vector<uint8_t> got = slot_rows(handle, want.size() / size_t(ph.height));
    IMG_delete_bitmap(handle);
    ASSERT_EQ(got.size(), want.size());
    size_t first = 0;
    while (first < got.size() && got[first] == want[first]) ++first;
    EXPECT_EQ(first, got.size()) << "first difference at byte " << first;
  }
}

// TIFF codes, most significant bit first, in the width the decoder has
// reached (the change comes one code early); `lsb` packs them the old way.
class Codes {
 public:
  explicit Codes(bool lsb = false) : lsb_(lsb) {}
  Codes &put(int code) {
    if (lsb_) {
      acc_ |= uint64_t(code) << bits_;
    } else {
      acc_ = acc_ << width_ | uint64_t(code);
    }
    bits_ += width_;
    while (bits_ >= 8) {
      bits_ -= 8;
      bytes.push_back(lsb_ ? uint8_t(acc_) : uint8_t(acc_ >> bits_));
      if (lsb_) acc_ >>= 8;
    }
    if (code == 256) {
      width_ = 9, next_ = 258, previous_ = false;
    } else {
      if (previous_ && next_ < 4096) ++next_;
      previous_ = true;
      if (next_ + 1 >= (1 << width_) && width_ < 12) ++width_;
    }
    return *this;
  }
  std::vector<uint8_t> done() {
    if (bits_) bytes.push_back(lsb_ ? uint8_t(acc_) : uint8_t(acc_ << (8 - bits_)));
    bits_ = 0;
    return bytes;
  }
  std::vector<uint8_t> bytes;

 private:
  bool lsb_;
  uint64_t acc_ = 0;
  int bits_ = 0, width_ = 9, next_ = 258;
  bool previous_ = false;
};

// A one-strip 8-bit grey LZW page holding `strip`, the directory before it;
// `after` bytes follow the strip.
std::vector<uint8_t> grey_lzw_page(uint32_t w, uint32_t h, const std::vector<uint8_t> &strip,
                                   size_t after = 0) {
  const uint16_t entries[][2] = {{256, 0}, {257, 0}, {258, 8}, {259, 5}, {262, 1},
                                 {273, 0}, {277, 1}, {278, 0}, {279, 0}};
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  put32(b, 8);
  put16(b, 9);
  const uint32_t data = 8 + 2 + 9 * 12 + 4;
  for (const auto &e : entries) {
    uint32_t v = e[1];
    if (e[0] == 256) v = w;
    if (e[0] == 257 || e[0] == 278) v = h;
    if (e[0] == 273) v = data;
    if (e[0] == 279) v = uint32_t(strip.size());
    put16(b, e[0]);
    put16(b, e[0] == 256 || e[0] == 257 || e[0] >= 273 ? 4 : 3);
    put32(b, 1);
    put32(b, v);
  }
  put32(b, 0);
  b.insert(b.end(), strip.begin(), strip.end());
  b.resize(b.size() + after, 0);
  return b;
}

struct Decoded {
  int rc;
  std::vector<uint8_t> pixels;
};

Decoded decode(const std::vector<uint8_t> &file) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  Decoded d{IMG_decompress_bitmap_mem(block, 0), {}};
  mem_free(block);
  if (d.rc >= 0) {
    const ImageSlot *s = slot_get(d.rc);
    d.pixels = slot_rows(d.rc, size_t(s->width));
    IMG_delete_bitmap(d.rc);
    d.rc = 0;
  }
  return d;
}

TEST(TiffLzw, HandMadeCodesKeepTheirAnswers) {
  // 16 x 4 bytes: literals, then the code being defined twice (7 7 7 7 7 7).
  std::vector<uint8_t> want(64);
  for (int i = 0; i < 58; ++i) want[size_t(i)] = uint8_t(i * 3);
  for (int i = 58; i < 64; ++i) want[size_t(i)] = 7;
  auto literals = [&](Codes &c, int n) -> Codes & {
    for (int i = 0; i < n; ++i) c.put(want[size_t(i)]);
    return c;
  };
  Codes whole;
  literals(whole.put(256), 58).put(7).put(258 + 58).put(258 + 59).put(257);
  const Decoded ok = decode(grey_lzw_page(16, 4, whole.done()));
  ASSERT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.pixels, want);

  Codes beyond, defined_first, early_end, cut;
  literals(beyond.put(256), 3).put(262);
  defined_first.put(256).put(258);
  literals(early_end.put(256), 10).put(257);
  literals(cut.put(256), 40);
  Codes old_order(true);
  literals(old_order.put(256), 64).put(257);
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    int rc;
  } cases[] = {
      {"a code beyond the next free one", grey_lzw_page(16, 4, beyond.done()), IMG_ERR_BAD_DATA},
      {"a defined code right after ClearCode", grey_lzw_page(16, 4, defined_first.done()),
       IMG_ERR_BAD_DATA},
      {"EndOfInformation before the rows", grey_lzw_page(16, 4, early_end.done()), IMG_ERR_BAD_DATA},
      {"codes cut at the end of the file", grey_lzw_page(16, 4, cut.bytes), IMG_ERR_READ},
      {"codes cut before the end of the file", grey_lzw_page(16, 4, cut.bytes, 40),
       IMG_ERR_BAD_DATA},
      {"the old bit order", grey_lzw_page(16, 4, old_order.done()), IMG_ERR_BAD_DATA},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.file).rc, c.rc) << c.name;
}

TEST(TiffLzw, FullTableIgnoresCodesUntilClearCode) {
  // 3838 literals fill the table; two codes after that give nothing, and
  // the literals after the next ClearCode go on where the first ones ended.
  const int width = 64, height = 61;
  std::vector<uint8_t> want(size_t(width) * height);
  for (size_t i = 0; i < want.size(); ++i) want[i] = uint8_t(i * 7 + i / 300);
  Codes codes;
  codes.put(256);
  for (size_t i = 0; i < 3839; ++i) codes.put(want[i]);
  codes.put(4095).put(300).put(256);
  for (size_t i = 3839; i < want.size(); ++i) codes.put(want[i]);
  codes.put(257);
  const Decoded d = decode(grey_lzw_page(width, height, codes.done()));
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.pixels, want);
}

}  // namespace
