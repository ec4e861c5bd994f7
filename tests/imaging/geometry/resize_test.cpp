// Resizing: nearest neighbour, interpolation, area averaging, bilevel to
// grey and thumbnails, with libvips' resize of smooth images as the peer.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/memory.h"
#include "core/slot.h"
#include "pixel_slots.h"

using namespace pixtest;

namespace {

bool have_vips() { return std::system("test -x /usr/bin/vips") == 0; }

// A smooth colour image: slow waves in each channel.
Pnm smooth(int w, int h) {
  Pnm p;
  p.width = w, p.height = h;
  p.rgb.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *px = &p.rgb[3 * (size_t(y) * w + x)];
      px[0] = uint8_t(128 + 100 * std::sin(x / 70.0 + y / 90.0));
      px[1] = uint8_t(128 + 100 * std::cos(y / 60.0));
      px[2] = uint8_t(60 + x * 120 / w + y * 60 / h);
    }
  return p;
}

void write_ppm(const Pnm &p, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  std::fwrite(p.rgb.data(), 1, p.rgb.size(), f);
  std::fclose(f);
}

// libvips' resize of the image by `scale` with `kernel`.
bool vips_resize(const Pnm &in, double scale, const char *kernel, Pnm *out) {
  const std::string dir = ::testing::TempDir();
  const std::string tag = "/resize_" + std::to_string(getpid());
  const std::string a = dir + tag + "_in.ppm", b = dir + tag + "_out.ppm";
  write_ppm(in, a);
  char cmd[600];
  std::snprintf(cmd, sizeof cmd, "/usr/bin/vips resize '%s' '%s' %.6f --kernel %s 2>/dev/null",
                a.c_str(), b.c_str(), scale, kernel);
  if (std::system(cmd) != 0) return false;
  // vips writes a comment line after the magic number; read_pnm takes none.
  FILE *f = std::fopen(b.c_str(), "rb");
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes += char(c);
  std::fclose(f);
  if (bytes.compare(3, 1, "#") == 0) bytes.erase(3, bytes.find('\n', 3) - 2);
  f = std::fopen(b.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return read_pnm(b, out);
}

// Largest channel difference between the slot and an image of its size,
// leaving out a border of `border` pixels where edge handling differs.
int max_difference(int handle, const Pnm &want, int border) {
  const std::vector<uint8_t> got = slot_rgb(handle);
  EXPECT_EQ(got.size(), want.rgb.size());
  if (got.size() != want.rgb.size()) return 999;
  int worst = 0;
  for (int y = border; y < want.height - border; ++y)
    for (int x = border; x < want.width - border; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = 3 * (size_t(y) * want.width + x) + c;
        worst = std::max(worst, std::abs(int(got[i]) - int(want.rgb[i])));
      }
  return worst;
}

// Stops the call whose progress counts `user` rows (the new height), so
// steps reporting other counts before it run through.
int stop_callback(intptr_t user, int count) { return count == int(user) ? -77 : 0; }

Pnm grey_row(std::initializer_list<int> values) {
  Pnm p;
  p.width = int(values.size()), p.height = 1;
  for (int v : values) p.rgb.insert(p.rgb.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  return p;
}

}  // namespace

TEST(Resize, AgreesWithVipsOnSmoothImages) {
  if (!have_vips()) GTEST_SKIP() << "vips (libvips-tools) missing";
  const Pnm img = smooth(240, 180);
  struct Case {
    const char *name;
    int (*op)(int, int, int);
    double scale;
    const char *kernel;
  } const cases[] = {
      {"nearest 2x", IMG_resize_bitmap, 2.0, "nearest"},
      {"interp 2.5x", IMG_resize_bitmap_interp, 2.5, "linear"},
      {"interp 1.5x", IMG_resize_bitmap_interp, 1.5, "linear"},
      {"area 50%", IMG_resize_bitmap_bicubic, 0.5, "linear"},
      {"area 37%", IMG_resize_bitmap_bicubic, 0.375, "linear"},
  };
  for (const Case &c : cases)
    for (int bits : {24, 32}) {
      Pnm want;
      ASSERT_TRUE(vips_resize(img, c.scale, c.kernel, &want)) << c.name;
      const int h = make_slot(img, bits);
      ASSERT_EQ(c.op(h, want.width, want.height), 0) << c.name;
      EXPECT_EQ(slot_get(h)->dib->bits, bits);
      EXPECT_LE(max_difference(h, want, 2), 2) << c.name << " " << bits;
      IMG_delete_bitmap(h);
    }
}

TEST(Resize, GreyDepthsFollowTheColourResult) {
  // 8-bit grey and 16-bit samples scale as the 24-bit image does.
  Pnm img = smooth(60, 40);
  for (size_t i = 0; i < img.rgb.size(); i += 3) img.rgb[i + 1] = img.rgb[i + 2] = img.rgb[i];
  for (auto op : {IMG_resize_bitmap, IMG_resize_bitmap_interp, IMG_resize_bitmap_bicubic})
    for (int size : {25, 97}) {
      const int ref = make_slot(img, 24);
      ASSERT_EQ(op(ref, size, size * 2 / 3), 0);
      for (int bits : {8, 16}) {
        const int h = make_slot(img, bits);
        ASSERT_EQ(op(h, size, size * 2 / 3), 0);
        // 16-bit images carry a low byte of their own, which the
        // interpolation and averaging take into account.
        const std::vector<uint8_t> got = slot_rgb(h), want = slot_rgb(ref);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_LE(std::abs(int(got[i]) - int(want[i])), bits == 16 ? 1 : 0) << bits << " " << size;
        IMG_delete_bitmap(h);
      }
      IMG_delete_bitmap(ref);
    }
}

TEST(Resize, SizesAndExamples) {
  const int h = make_slot(smooth(10, 8), 24);
  ASSERT_EQ(IMG_resize_bitmap(h, 0, -5), 0);
  ImageSlot *s = slot_get(h);
  EXPECT_EQ(s->width, 1);
  EXPECT_EQ(s->height, 1);
  EXPECT_EQ(s->crop_width, 1);
  EXPECT_EQ(s->display_height, 1);
  IMG_delete_bitmap(h);

  // A ramp over two pixels, then the last pixel repeated.
  const int r = make_slot(grey_row({0, 100}), 8);
  ASSERT_EQ(IMG_resize_bitmap_interp(r, 4, 1), 0);
  const std::vector<uint8_t> got = slot_rgb(r);
  EXPECT_EQ((std::vector<int>{got[0], got[3], got[6], got[9]}), (std::vector<int>{0, 50, 100, 100}));
  IMG_delete_bitmap(r);

  // Area averaging to a larger size is the nearest-neighbour resize.
  const int a = make_slot(smooth(30, 20), 24), b = make_slot(smooth(30, 20), 24);
  ASSERT_EQ(IMG_resize_bitmap_bicubic(a, 45, 25), 0);
  ASSERT_EQ(IMG_resize_bitmap(b, 45, 25), 0);
  EXPECT_EQ(slot_rgb(a), slot_rgb(b));
  IMG_delete_bitmap(a);
  IMG_delete_bitmap(b);
}

TEST(Resize, DepthErrors) {
  Pnm img = smooth(20, 10);
  const int four = make_slot(img, 4), one = make_slot(img, 1), colour = make_slot(img, 8);
  slot_get(colour)->dib->palette[3].red = 200;
  EXPECT_EQ(IMG_resize_bitmap_interp(four, 40, 20), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_resize_bitmap_interp(colour, 40, 20), IMG_ERR_PALETTE);
  EXPECT_EQ(IMG_resize_bitmap_bicubic(one, 10, 5), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_resize_bitmap_bicubic(colour, 10, 5), IMG_ERR_PALETTE);
  EXPECT_EQ(IMG_resize_to_gray(colour, 10, 5), IMG_ERR_DEPTH);
  for (auto op : {IMG_resize_bitmap, IMG_resize_bitmap_interp, IMG_resize_bitmap_bicubic,
                  IMG_resize_to_gray, IMG_create_thumbnail})
    EXPECT_EQ(op(-4, 10, 10), IMG_ERR_HANDLE);
  // Sizes no block can hold are refused at once, the slot kept.
  const int runs = make_slot(img, 1);
  ASSERT_EQ(IMG_dib_to_runs(runs), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int h : {one, runs, colour})
    for (auto op : {IMG_resize_bitmap, IMG_resize_bitmap_interp, IMG_resize_to_gray}) {
      const int rc = op(h, INT_MAX, INT_MAX);
      EXPECT_TRUE(rc == IMG_ERR_NO_MEMORY || rc == IMG_ERR_PALETTE || rc == IMG_ERR_DEPTH) << rc;
      EXPECT_EQ(slot_get(h)->width, 20);
    }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  IMG_delete_bitmap(runs);
  // 4-bit nearest neighbour works.
  EXPECT_EQ(IMG_resize_bitmap(four, 7, 3), 0);
  EXPECT_EQ(slot_get(four)->dib->bits, 4);
  IMG_delete_bitmap(four);
  IMG_delete_bitmap(one);
  IMG_delete_bitmap(colour);
}

// Widths of 32768 and more: the 16.16 steps do not overflow.
TEST(Resize, WideImagesKeepTheirSteps) {
  Pnm wide;
  wide.width = 40000, wide.height = 2;
  wide.rgb.resize(size_t(wide.width) * 2 * 3);
  for (size_t i = 0; i < wide.rgb.size(); ++i) wide.rgb[i] = uint8_t((i / 3) % wide.width / 200);
  const int h = make_slot(wide, 8);
  ASSERT_EQ(IMG_resize_bitmap(h, 20000, 1), 0);
  const std::vector<uint8_t> got = slot_rgb(h);
  ASSERT_EQ(got.size(), size_t(20000) * 3);
  for (int x = 0; x < 20000; x += 997) EXPECT_EQ(got[3 * size_t(x)], uint8_t(2 * x / 200)) << x;
  IMG_delete_bitmap(h);
}

TEST(Resize, BilevelRunRows) {
  Pnm page;
  page.width = 50, page.height = 30;
  page.rgb.assign(size_t(50) * 30 * 3, 255);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x)
      if ((x / 5 + y / 3) % 2) std::memset(&page.rgb[3 * (size_t(y) * 50 + x)], 0, 3);
  // Taller than the old height and width: every new row is stored and the
  // run table has an entry past the last row.
  for (bool runs : {false, true}) {
    const int packed = make_slot(page, 1), h = make_slot(page, 1);
    if (runs) ASSERT_EQ(IMG_dib_to_runs(h), 0);
    ASSERT_EQ(IMG_resize_bitmap(packed, 120, 90), 0);
    ASSERT_EQ(IMG_resize_bitmap(h, 120, 90), 0);
    ImageSlot *s = slot_get(h);
    EXPECT_EQ(s->is_runs, runs ? 1 : 0);
    if (runs) EXPECT_GE(mem_size(s->run_offsets), size_t(91) * 4);
    EXPECT_EQ(slot_rgb(h), slot_rgb(packed));
    IMG_delete_bitmap(h);
    IMG_delete_bitmap(packed);
  }
  // Shrinking both ways keeps the form.
  const int h = make_slot(page, 1);
  ASSERT_EQ(IMG_dib_to_runs(h), 0);
  ASSERT_EQ(IMG_resize_bitmap(h, 20, 12), 0);
  EXPECT_EQ(slot_get(h)->is_runs, 1);
  EXPECT_EQ(slot_rgb(h).size(), size_t(20) * 12 * 3);
  ASSERT_EQ(IMG_resize_bitmap_interp(h, 10, 6), 0);
  EXPECT_EQ(slot_get(h)->width, 10);
  IMG_delete_bitmap(h);
}

TEST(Resize, BilevelToGreyAndThumbnails) {
  // A 400 x 400 checkerboard of 10-pixel squares shrunk 40 times (d = 1600:
  // first reduced by interpolation) gives mid greys.
  Pnm page;
  page.width = page.height = 400;
  page.rgb.assign(size_t(400) * 400 * 3, 255);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x)
      if ((x / 10 + y / 10) % 2) std::memset(&page.rgb[3 * (size_t(y) * 400 + x)], 0, 3);
  const int h = make_slot(page, 1);
  ASSERT_EQ(IMG_dib_to_runs(h), 0);
  ASSERT_EQ(IMG_resize_to_gray(h, 10, 10), 0);
  ImageSlot *s = slot_get(h);
  EXPECT_EQ(s->dib->bits, 8);
  EXPECT_EQ(s->is_runs, 0);
  EXPECT_EQ(s->width, 10);
  const std::vector<uint8_t> got = slot_rgb(h);
  for (int i = 3 * 11; i < 3 * 89; i += 3) {
    EXPECT_GT(got[size_t(i)], 60) << i / 3;
    EXPECT_LT(got[size_t(i)], 200) << i / 3;
  }
  IMG_delete_bitmap(h);
  // Growing stays bilevel.
  const int g = make_slot(page, 1);
  ASSERT_EQ(IMG_resize_to_gray(g, 500, 300), 0);
  EXPECT_EQ(slot_get(g)->dib->bits, 1);
  IMG_delete_bitmap(g);

  const struct {
    int bits, result_bits;
  } thumbs[] = {{1, 8}, {4, 24}, {8, 24}, {24, 24}, {32, 32}};
  for (const auto &t : thumbs) {
    const int th = make_slot(smooth(64, 48), t.bits);
    ASSERT_EQ(IMG_create_thumbnail(th, 16, 12), 0) << t.bits;
    EXPECT_EQ(slot_get(th)->dib->bits, t.result_bits) << t.bits;
    EXPECT_EQ(slot_get(th)->width, 16);
    EXPECT_EQ(slot_get(th)->height, 12);
    IMG_delete_bitmap(th);
  }
}

TEST(Resize, StoppedResizeLeavesTheSlot) {
  const Pnm img = smooth(40, 30);
  struct Case {
    int bits;
    bool runs;
    int (*op)(int, int, int);
    int w, h;
  } const cases[] = {{24, false, IMG_resize_bitmap, 50, 50},
                     {24, false, IMG_resize_bitmap_interp, 80, 60},
                     {16, false, IMG_resize_bitmap_interp, 80, 60},
                     {24, false, IMG_resize_bitmap_bicubic, 20, 15},
                     {1, true, IMG_resize_bitmap, 80, 60},
                     {1, true, IMG_resize_bitmap, 20, 15},
                     {1, false, IMG_resize_bitmap_interp, 20, 15},
                     {8, false, IMG_create_thumbnail, 20, 15},
                     {4, false, IMG_create_thumbnail, 20, 15}};
  for (const Case &c : cases) {
    const int h = make_slot(img, c.bits);
    if (c.runs) ASSERT_EQ(IMG_dib_to_runs(h), 0);
    const std::vector<uint8_t> before = slot_rgb(h);
    IMG_set_statusbar(c.h, stop_callback, 1);
    EXPECT_EQ(c.op(h, c.w, c.h), -77) << c.bits << " " << c.w;
    IMG_set_statusbar(0, nullptr, 0);
    EXPECT_EQ(slot_get(h)->width, 40);
    EXPECT_EQ(slot_get(h)->dib->bits, c.bits);
    EXPECT_EQ(slot_get(h)->crop_width, 40);
    EXPECT_EQ(slot_rgb(h), before);
    IMG_delete_bitmap(h);
  }
}
