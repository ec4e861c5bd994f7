// Redaction of page text: which runs go, the boxes added, the pixels
// painted out of embedded images, and what the saved PDF still holds.
#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/pagetext_test_util.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using pagetext_test::page;
using pagetext_test::TextRun;
using pagetext_test::word_runs;
using pagetext_test::operator+;

// A hit list of one entry per rectangle group, for IMGLOW_redact_rects.
class Hits {
 public:
  explicit Hits(std::vector<std::vector<SearchRect>> groups) : groups_(std::move(groups)) {
    for (auto &g : groups_) list_.push_back({g.data(), int(g.size()), {0, 0}});
    list_.push_back({nullptr, 0, {0, 0}});
  }
  void *list() { return list_.data(); }

 private:
  std::vector<std::vector<SearchRect>> groups_;
  std::vector<SearchHit> list_;
};

struct Redacted {
  int error = 1;
  std::string text;  // empty when null
};

Redacted redact(const std::string &text, std::vector<std::vector<SearchRect>> rects,
                int colour = 0) {
  Hits hits(std::move(rects));
  Redacted r;
  int length = -1;
  char *out = IMGLOW_redact_rects(text.c_str(), hits.list(), colour, &length, &r.error);
  if (out) {
    r.text.assign(out, size_t(length));
    EXPECT_EQ(out[length], 0);
    IMGLOW_global_free(out);
  }
  return r;
}

Redacted redact_word(const std::string &text, const char *word, int colour = 0) {
  Redacted r;
  int length = -1;
  char *out = IMGLOW_redact_text(text.c_str(), word, 0, colour, 0, &length, &r.error);
  if (out) {
    r.text.assign(out, size_t(length));
    IMGLOW_global_free(out);
  }
  return r;
}

// The characters of the page's 8-bit runs, in text order.
std::string run_chars(const std::string &text) {
  std::string chars;
  for (size_t at = text.find("%%SOT\n"); at != std::string::npos; at = text.find("%%SOT\n", at + 1))
    chars += text.substr(at + 6, text.find("\n%%EOT", at) - at - 6);
  return chars;
}

TEST(PagetextRedact, WhichRunsGo) {
  // at 72 dpi a point is a pixel; each run is 10 wide on baseline 100
  struct Case {
    const char *name;
    SearchRect rect;
    bool removed;
  };
  const Case cases[] = {
      {"9 pixels left of the right edge", {45, 90, 59, 105}, true},
      {"8 pixels left of the right edge", {45, 90, 58, 105}, false},
      {"x on the left edge", {50, 90, 70, 105}, true},
      {"x left of the rectangle", {51, 90, 70, 105}, false},
      {"baseline on the bottom edge", {45, 90, 70, 100}, true},
      {"baseline below the rectangle", {45, 90, 70, 99}, false},
  };
  const std::string text = page({{50, 100, 10, 12, "q", {}}, {200, 100, 10, 12, "k", {}}});
  for (const Case &c : cases) {
    Redacted r = redact(text, {{c.rect}});
    ASSERT_EQ(r.error, 0) << c.name;
    EXPECT_EQ(run_chars(r.text), c.removed ? "k" : "qk") << c.name;
    // the run goes whole, from its "/Xpos" line to its "%%EOT" line
    EXPECT_EQ(r.text.find("/Xpos 50.000") == std::string::npos, c.removed) << c.name;
  }
}

TEST(PagetextRedact, BoxesAndPageEnd) {
  const std::string text = page(word_runs("ab", 10, 100), 144) + "%%SOF\n/Xpos 1\n%%EOF\n";
  // 0x0000FF is red; a rectangle over nothing still gets its box; the
  // rectangles are pixels at 144 dpi, the boxes points
  Redacted r = redact(text, {{{400, 400, 500, 440}}, {{0, 0, 10, 10}, {20, 30, 40, 50}}}, 0x0000FF);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(run_chars(r.text), "ab");
  const std::string tail =
      "/FillColor 255 0 0\n/FilledRectangle 200 200 50 20\n"
      "/FillColor 255 0 0\n/FilledRectangle 0 0 5 5\n"
      "/FillColor 255 0 0\n/FilledRectangle 10 15 10 10\n%%EOF\n";
  ASSERT_GE(r.text.size(), tail.size());
  EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
  EXPECT_EQ(r.text.find("%%SOF", 1), std::string::npos);  // the first page only

  // no entries: the page as it was
  Redacted none = redact(text, {});
  EXPECT_EQ(none.text, page(word_runs("ab", 10, 100), 144));
  // a text without "%%EOF" gets one
  Redacted open_end = redact(text.substr(0, text.find("%%EOF")), {});
  EXPECT_EQ(open_end.text, none.text);
}

TEST(PagetextRedact, Failures) {
  int error = 0, length = 0;
  Hits hits({{{0, 0, 1, 1}}});
  std::string late = "%%SOF\n" + std::string(10000, ' ') + "/Xdpi 72\n%%EOF\n";
  EXPECT_EQ(IMGLOW_redact_rects(late.c_str(), hits.list(), 0, &length, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMGLOW_redact_rects(nullptr, hits.list(), 0, &length, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_BAD_DATA);
  // a search that finds nothing leaves its code
  std::string text = page(word_runs("ab", 10, 100));
  EXPECT_EQ(IMGLOW_redact_text(text.c_str(), "zz", 0, 0, 0, &length, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_SEARCH);
  EXPECT_EQ(IMGLOW_redact_text(late.c_str(), "zz", 0, 0, 0, &length, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_NO_MEMORY);
}

TEST(PagetextRedact, EveryRectangleOfAHit) {
  // "secret" runs from the end of one line into the next: both lines lose
  // their part of it, and get a box each
  const std::string text = page(word_runs("a secr", 10, 100) + word_runs("et b", 10, 120));
  Redacted r = redact_word(text, "secret");
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(run_chars(r.text), "a  b");
  size_t boxes = 0;
  for (size_t at = r.text.find("/FilledRectangle"); at != std::string::npos;
       at = r.text.find("/FilledRectangle", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 2u);
  // UTF-16 search over UTF-16 runs
  std::vector<TextRun> units;
  for (TextRun run : word_runs("xsecrety", 10, 100)) units.push_back({run.x, run.y, run.w, run.h, "", {char16_t(run.text[0])}});
  int length = 0, error = 1;
  const std::u16string word = u"SECRET";
  char *out = IMGLOW_redact_text(page(units).c_str(), word.c_str(), 0, 0, 1, &length, &error);
  ASSERT_NE(out, nullptr);
  std::string kept(out, size_t(length));
  IMGLOW_global_free(out);
  size_t runs = 0;
  for (size_t at = kept.find("%%SOTU"); at != std::string::npos; at = kept.find("%%SOTU", at + 1))
    ++runs;
  EXPECT_EQ(runs, 2u);  // x and y
}

// An image block at (x, y) in points, size w x h in pixels, drawn w x h
// points at 72 dpi (or as `drawn` says).
std::string image_block(int slot, const std::string &draw) {
  int bytes = 0, error = 0;
  void *png = IMG_save_mem(slot, 0, 0, 43, &bytes, &error);
  EXPECT_NE(png, nullptr) << error;
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  std::string s = "/Image\n/ImageWidth " + std::to_string(w) + "\n/ImageHeight " +
                  std::to_string(h) + "\n/Bitsperpixel " + std::to_string(bits) +
                  "\n/Compression IMAGE\n/Length " + std::to_string(bytes) + "\n%%SOI\n" +
                  std::string(static_cast<char *>(png), size_t(bytes)) + "\n%%EOI\n" + draw;
  IMGLOW_global_free(png);
  return s;
}

// The n-th image of a redacted page, decoded; -1 when there is none.
int image_of(const std::string &text, int n, std::string *head = nullptr) {
  size_t at = 0;
  for (int k = 0; k <= n; ++k) {
    at = text.find("/Image\n", k ? at + 1 : 0);
    if (at == std::string::npos) return -1;
  }
  size_t length_at = text.find("/Length ", at);
  size_t soi = text.find("%%SOI\n", at);
  if (head) *head = text.substr(at, soi - at);
  size_t length = size_t(std::atol(text.c_str() + length_at + 8));
  void *block = mem_alloc(length);
  std::memcpy(block, text.data() + soi + 6, length);
  int slot = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  return slot;
}

save_fixture::Rgb pixel(int slot, int x, int y) {
  IMG_runs_to_dib(slot);
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(slot);
  return save_fixture::pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x, y);
}

TEST(PagetextRedact, ImagePixelsUnderEveryRectangle) {
  // a 24-bit image of 40 x 30 pixels drawn at (10, 20), 40 x 30 points at
  // 72 dpi; two rectangles cover parts of it, a third lies beside it
  struct Case {
    int bits;
    bool grey;
    int colour;
    save_fixture::Rgb painted;
    int bits_after;
  };
  const Case cases[] = {
      {24, false, 0x0000FF, {255, 0, 0}, 24},
      {8, true, 0, {0, 0, 0}, 8},            // black is in the grey palette
      {8, false, 0x123456, {0x56, 0x34, 0x12}, 24},  // not in the palette, which is full
      {1, false, 0, {0, 0, 0}, 1},
      {1, false, 0x0000FF, {255, 0, 0}, 8},  // an unused entry takes the colour
      {4, false, 0xFFFFFF, {255, 255, 255}, 8},
  };
  for (const Case &c : cases) {
    int source = save_fixture::make_slot(40, 30, c.bits, 0, c.grey);
    std::string text = page(word_runs("ab", 100, 200), 72,
                            image_block(source, "/DrawImage 10.00 20.00 40.00 30.00\n"));
    const SearchRect a{10, 20, 20, 25}, b{40, 40, 60, 60}, beside{100, 100, 120, 120};
    Redacted r = redact(text, {{a, b}, {beside}}, c.colour);
    ASSERT_EQ(r.error, 0) << c.bits;
    std::string head;
    int slot = image_of(r.text, 0, &head);
    ASSERT_GE(slot, 0) << c.bits;
    EXPECT_NE(head.find("/Bitsperpixel " + std::to_string(c.bits_after) + "\n"), std::string::npos)
        << head;
    int w = 0, h = 0, bits = 0;
    IMG_bitmap_info(slot, &w, &h, &bits);
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 30);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const int px = x + 10, py = y + 20;
        const bool under = (px >= a.left && px < a.right && py >= a.top && py < a.bottom) ||
                           (px >= b.left && px < b.right && py >= b.top && py < b.bottom);
        save_fixture::Rgb want = under ? c.painted : pixel(source, x, y);
        wrong += !(pixel(slot, x, y) == want);
      }
    EXPECT_EQ(wrong, 0) << c.bits;
    // the placement stays, the runs beside the image stay
    EXPECT_NE(r.text.find("/DrawImage 10.00 20.00 40.00 30.00\n"), std::string::npos);
    EXPECT_EQ(run_chars(r.text), "ab");
    IMG_delete_bitmap(slot);
    IMG_delete_bitmap(source);
  }
}

// An image block of the given compression holding `data`, drawn 1:1 at
// (0, 0), its values after `sep` (the text-and-bitmap form writes "=").
std::string raw_block(int w, int h, int bits, const char *compression, const std::string &data,
                      const std::string &sep) {
  return "/Image\n/ImageWidth" + sep + std::to_string(w) + "\n/ImageHeight" + sep +
         std::to_string(h) + "\n/Bitsperpixel" + sep + std::to_string(bits) + "\n/Compression" +
         sep + compression + "\n/Length" + sep + std::to_string(data.size()) + "\n%%SOI\n" + data +
         "\n%%EOI\n/DrawImage 0 0 " + std::to_string(w) + " " + std::to_string(h) + "\n";
}

TEST(PagetextRedact, ImageDataOfEveryForm) {
  // uncompressed rows (1-bit with 0 black, 24-bit red first), raw Group 4
  // and a bare bitmap header with its rows: each is painted under the
  // rectangle and comes back as PNG
  const int w = 37, h = 21;
  const SearchRect box{5, 4, 30, 12};
  for (int bits : {1, 24}) {
    int source = save_fixture::make_slot(w, h, bits);
    std::string rows;
    for (int y = 0; y < h; ++y) {
      if (bits == 1) {
        for (int x = 0; x < w; x += 8) {
          uint8_t byte = 0;
          for (int k = 0; k < 8 && x + k < w; ++k)
            byte |= uint8_t((pixel(source, x + k, y).r ? 1 : 0) << (7 - k));
          rows += char(byte);
        }
      } else {
        for (int x = 0; x < w; ++x) {
          save_fixture::Rgb c = pixel(source, x, y);
          rows += char(c.r), rows += char(c.g), rows += char(c.b);
        }
      }
    }
    int w_ = 0, h_ = 0, b_ = 0;
    const auto *dib = reinterpret_cast<const char *>(IMG_bitmap_info(source, &w_, &h_, &b_));
    const std::string bare(dib, size_t(IMG_HEADER_BYTES + (bits == 1 ? 8 : 0) +
                                       dib_bytes_per_line(w, bits) * h));
    struct Form { const char *compression; std::string data; };
    std::vector<Form> forms = {{"NONE", rows}, {"IMAGE", bare}};
    if (bits == 1) {
      int length = 0, error = 0;
      void *g4 = IMG_save_mem(source, 0, 0, IMG_SAVE_RAW_G4_MSB, &length, &error);
      ASSERT_NE(g4, nullptr) << error;
      forms.push_back({"CCITT_G4", std::string(static_cast<char *>(g4), size_t(length))});
      IMGLOW_global_free(g4);
    }
    for (const Form &f : forms) {
      const char *sep = f.compression[0] == 'I' ? " " : "=";
      Redacted r = redact(page({}, 72, raw_block(w, h, bits, f.compression, f.data, sep)), {{box}});
      int slot = image_of(r.text, 0);
      ASSERT_GE(slot, 0) << f.compression << bits;
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool under = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
          wrong += !(pixel(slot, x, y) == (under ? save_fixture::Rgb{0, 0, 0} : pixel(source, x, y)));
        }
      EXPECT_EQ(wrong, 0) << f.compression << bits;
      EXPECT_NE(r.text.find("/Compression IMAGE\n"), std::string::npos);
      IMG_delete_bitmap(slot);
    }
    IMG_delete_bitmap(source);
  }
}

TEST(PagetextRedact, ImagesAreRewrittenAtTheirDrawnSize) {
  // 20 x 10 pixels drawn 40 x 20 points at 144 dpi: 80 x 40 pixels
  int source = save_fixture::make_slot(20, 10, 24);
  std::string block = image_block(source, "/DrawImage 0.00 0.00 40.00 20.00\n");
  IMG_delete_bitmap(source);
  std::string masked = block;
  masked.replace(masked.find("/Length"), 0, "/Mask 0\n");
  std::string text = page({}, 144, masked);
  Redacted r = redact(text, {{{0, 0, 8, 4}}});
  std::string head;
  int slot = image_of(r.text, 0, &head);
  ASSERT_GE(slot, 0);
  EXPECT_NE(head.find("/ImageWidth 80\n/ImageHeight 40\n"), std::string::npos) << head;
  EXPECT_NE(head.find("/Mask 0\n"), std::string::npos) << head;
  EXPECT_EQ(pixel(slot, 7, 3), (save_fixture::Rgb{0, 0, 0}));
  EXPECT_FALSE(pixel(slot, 8, 3) == (save_fixture::Rgb{0, 0, 0}));
  IMG_delete_bitmap(slot);
  // an image the rectangles miss stays as it was; one under a rectangle
  // that cannot be decoded would keep its pixels: the redaction fails
  std::string bad = "/Image\n/ImageWidth 2\n/ImageHeight 2\n/Bitsperpixel 1\n/Compression IMAGE\n"
                    "/Length 4\n%%SOI\n\x01\x01\x01\x01\n%%EOI\n/DrawImage 0 0 10 10\n";
  std::string two = page({}, 144, bad + block);
  Redacted missed = redact(two, {{{500, 500, 600, 600}}});
  EXPECT_EQ(missed.text.substr(0, two.size() - 6), two.substr(0, two.size() - 6));
  Redacted kept = redact(two, {{{0, 0, 5, 5}}});
  EXPECT_EQ(kept.error, IMG_ERR_BAD_DATA);
  EXPECT_TRUE(kept.text.empty());
}

TEST(PagetextRedact, ImageWorkIsBoundedByThePage) {
  // a hundred copies of a white 1024 x 1024 bilevel image of a few hundred
  // bytes, each drawn at 2048 x 2048 and painted red: only the first few
  // are resized and turned into 8-bit images; the rest, once the page's
  // allowance is spent, keep their size and get the nearest colour; when
  // the allowance does not even cover decoding them, the redaction fails
  // rather than leave their pixels
  int source = save_fixture::make_slot(1024, 1024, 1);
  IMG_erase_rect(source, 0, 0, 1024, 1024, 1, 1);
  const std::string block = image_block(source, "/DrawImage 0 0 2048 2048\n");
  IMG_delete_bitmap(source);
  std::string images;
  for (int i = 0; i < 6; ++i) images += block;
  Redacted r = redact(page({}, 72, images), {{{0, 0, 5, 5}}}, 0x0000FF);
  ASSERT_EQ(r.error, 0);
  auto count = [&](const std::string &what) {
    int n = 0;
    for (size_t at = r.text.find(what); at != std::string::npos; at = r.text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("/Image\n"), 6);
  const int grown = count("/ImageWidth 2048\n/ImageHeight 2048\n/Bitsperpixel 8\n");
  EXPECT_GE(grown, 1);
  EXPECT_LE(grown, 4);
  // every image under the box was painted, grown or not
  EXPECT_EQ(count("/ImageWidth 1024\n"), 0);
  std::string many;
  for (int i = 0; i < 100; ++i) many += block;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(redact(page({}, 72, many), {{{0, 0, 5, 5}}}, 0x0000FF).error, IMG_ERR_BAD_DATA);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST(PagetextRedact, ManyBoxesOnABilevelImage) {
  // a 2400 x 2400 bilevel page and 1500 word boxes over it: each box once
  // turned the whole image out of its run form and back (about 10 s)
  int source = save_fixture::make_slot(2400, 2400, 1);
  const std::string block = image_block(source, "/DrawImage 0 0 2400 2400\n");
  IMG_delete_bitmap(source);
  std::vector<SearchRect> boxes;
  for (int i = 0; i < 1500; ++i) boxes.push_back({(i * 37) % 2300, (i * 53) % 2350, (i * 37) % 2300 + 60, (i * 53) % 2350 + 12});
  const auto start = std::chrono::steady_clock::now();
  Redacted r = redact(page({}, 72, block), {boxes});
  // before: 35 s in an optimised build; now about 0.1 s (sanitizers: 20x)
  double limit = 3.0;
#if defined(__SANITIZE_ADDRESS__)
  limit *= 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  limit *= 20;
#endif
#endif
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), limit);
  ASSERT_EQ(r.error, 0);
  int slot = image_of(r.text, 0);
  ASSERT_GE(slot, 0);
  for (const SearchRect &b : {boxes[0], boxes[777], boxes[1499]})
    EXPECT_EQ(pixel(slot, b.left + 5, b.top + 5), (save_fixture::Rgb{0, 0, 0}));
  IMG_delete_bitmap(slot);
}

TEST(PagetextRedact, OverlappingBoxesPaintTheirUnion) {
  // 3,000 boxes of 150 x 150 over a 24-bit 300 x 200 image: painted as
  // their union, each pixel once (painting box after box took 20 s in the
  // fuzzing build); the pixels between and beside the boxes stay
  int source = save_fixture::make_slot(300, 200, 24);
  const std::string block = image_block(source, "/DrawImage 0 0 300 200\n");
  std::vector<SearchRect> boxes;
  for (int i = 0; i < 3000; ++i) {
    const int x = i % 2 ? 0 : 200, y = (i * 7) % 40;  // two columns of boxes
    boxes.push_back({x, y, x + (i % 2 ? 90 : 60), y + 150});
  }
  const auto start = std::chrono::steady_clock::now();
  Redacted r = redact(page({}, 72, block), {boxes}, 0x0000FF);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  ASSERT_EQ(r.error, 0);
  int slot = image_of(r.text, 0);
  ASSERT_GE(slot, 0);
  int wrong = 0;
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 300; x += 3) {
      // odd boxes start on odd rows 1 to 39, even ones on even rows 0 to 38
      const bool under = (x < 90 && y >= 1 && y < 189) || (x >= 200 && x < 260 && y < 188);
      const save_fixture::Rgb want = under ? save_fixture::Rgb{255, 0, 0} : pixel(source, x, y);
      wrong += !(pixel(slot, x, y) == want);
    }
  EXPECT_EQ(wrong, 0);
  IMG_delete_bitmap(slot);
  IMG_delete_bitmap(source);
}

class PagetextRedactDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = save_fixture::temp_folder("pagetext_redact");
    if (!pdf_test::have_pdf_tools() || !save_fixture::have_tool("pdfimages"))
      GTEST_SKIP() << "the PDF tools are missing";
  }
  // The strings the uncompressed file shows, joined.
  std::string shown(const std::string &pdf) {
    std::string qdf = pdf + ".qdf";
    pdf_test::ToolRun q = pdf_test::run("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
    EXPECT_EQ(q.status, 0) << q.output;
    std::string file = save_fixture::read_file(qdf), joined;
    for (size_t at = file.find(") Tj"); at != std::string::npos; at = file.find(") Tj", at + 1)) {
      size_t open = file.rfind('(', at);
      joined += file.substr(open + 1, at - open - 1);
    }
    return joined;
  }
  std::string folder_;
};

TEST_F(PagetextRedactDocuments, TextPageLosesTheWord) {
  const std::string text = pagetext_test::text_file_page(
      folder_ + "/words.txt", "open text\nthe secret plan\nmore secret\n");
  std::string before_pdf = folder_ + "/before.pdf";
  ASSERT_EQ(IMG_save_document(before_pdf.c_str(), text.c_str(), 59), 0);
  int error = 1, length = 0;
  char *redacted = IMGLOW_redact_text(text.c_str(), "Secret", 0, 0, 0, &length, &error);
  ASSERT_NE(redacted, nullptr) << error;
  std::string pdf = folder_ + "/after.pdf";
  ASSERT_EQ(IMG_save_document(pdf.c_str(), redacted, 59), 0);
  IMGLOW_global_free(redacted);
  EXPECT_EQ(pdf_test::check_pdf(pdf), 1);
  EXPECT_EQ(pdf_test::text_of(before_pdf), "opentextthesecretplanmoresecret");
  EXPECT_EQ(pdf_test::text_of(pdf), "opentexttheplanmore");
  EXPECT_NE(shown(before_pdf).find("secret"), std::string::npos);
  EXPECT_EQ(shown(pdf).find("secret"), std::string::npos);
  EXPECT_NE(shown(pdf).find("plan"), std::string::npos);
}

TEST_F(PagetextRedactDocuments, RasterPageIsBlackUnderTheBoxes) {
  // a page at 200 dpi, 1-bit (kept as Group 4 in the PDF, exact) and 24-bit
  // (a smooth picture, kept as JPEG); the pixels of two boxes are painted
  // black in the only image the PDF holds
  const SearchRect boxes[] = {{20, 30, 120, 80}, {200, 150, 390, 290}};
  auto distance = [&](int x, int y) {  // pixels to the nearest box edge, 0 inside
    int best = 1 << 20;
    for (const SearchRect &b : boxes) {
      const int dx = std::max({b.left - x, 0, x - (b.right - 1)});
      const int dy = std::max({b.top - y, 0, y - (b.bottom - 1)});
      best = std::min(best, std::max(dx, dy));
    }
    return best;
  };
  auto inside = [&](int x, int y, int margin) {
    for (const SearchRect &b : boxes)
      if (x >= b.left + margin && x < b.right - margin && y >= b.top + margin &&
          y < b.bottom - margin)
        return true;
    return false;
  };
  for (int bits : {1, 24}) {
    int slot = save_fixture::make_slot(400, 300, bits, 0, false, 200, 200);
    if (bits == 24)
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
          save_fixture::put_sample(save_fixture::slot_dib(slot), x, y,
                                   uint32_t(64 + x / 4) | uint32_t(64 + y / 3) << 8 | 0xA00000u);
    std::string tif = folder_ + "/page" + std::to_string(bits) + ".tif";
    ASSERT_EQ(IMG_save_bitmap(slot, tif.c_str(), -1), 0);
    char *text = nullptr;
    int length = 0;
    ASSERT_EQ(IMGLOW_extract_text(tif.c_str(), &text, &length, 0), 0);
    Hits hits({{boxes[0], boxes[1]}});
    int error = 1;
    char *redacted = IMGLOW_redact_rects(text, hits.list(), 0, &length, &error);
    IMGLOW_global_free(text);
    ASSERT_NE(redacted, nullptr) << error;
    std::string pdf = folder_ + "/page" + std::to_string(bits) + ".pdf";
    ASSERT_EQ(IMG_save_document(pdf.c_str(), redacted, 59), 0);
    IMGLOW_global_free(redacted);
    EXPECT_EQ(pdf_test::check_pdf(pdf), 1);
    pdf_test::ToolRun list = pdf_test::run("pdfimages -list '" + pdf + "'");
    EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 3) << list.output;
    const std::string prefix = folder_ + "/img" + std::to_string(bits);
    ASSERT_EQ(pdf_test::run("pdfimages -png '" + pdf + "' '" + prefix + "'").status, 0);
    save_fixture::Pnm pnm;
    ASSERT_TRUE(save_fixture::read_with_tool("pngtopam", prefix + "-000.png", &pnm));
    // 400 x 300 pixels at 200 dpi are 144 x 108 points, drawn back at 400 x 300
    ASSERT_EQ(pnm.width, 400);
    ASSERT_EQ(pnm.height, 300);
    int wrong = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        const save_fixture::Rgb got = pnm.at(x, y), was = pixel(slot, x, y);
        if (bits == 1) {
          wrong += got.r != (inside(x, y, 0) ? 0 : was.r);
        } else if (inside(x, y, 8)) {
          wrong += std::max({got.r, got.g, got.b}) > 24;
        } else if (distance(x, y) > 8) {
          wrong += std::abs(got.r - was.r) + std::abs(got.g - was.g) + std::abs(got.b - was.b) > 30;
        }
      }
    EXPECT_EQ(wrong, 0) << bits;
    IMG_delete_bitmap(slot);
  }
}

}  // namespace
