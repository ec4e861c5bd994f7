// Flip, rotate and invert against ImageMagick's results (tests/data/pixel),
// in every depth and in both storage forms of 1-bit images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "core/decode_frame.h"
#include "imaging/geometry/flip.h"
#include "imaging/geometry/rotate.h"
#include "pixel_slots.h"

using namespace pixtest;

namespace {

struct Source {
  const char *name;
  int bits;
  bool runs;
};

const Source kSources[] = {
    {"bw.pbm", 1, false}, {"bw.pbm", 1, true},     {"g16.pgm", 4, false}, {"g256.pgm", 8, false},
    {"g256.pgm", 16, false}, {"rgb.ppm", 24, false}, {"rgb.ppm", 32, false},
    {"bw70.pbm", 1, false},  {"bw70.pbm", 1, true},
};

struct Operation {
  const char *suffix;
  std::function<int(int)> apply;
};

const Operation kOperations[] = {
    {"flip", IMG_flip_bitmapy},
    {"flop", IMG_flip_bitmapx},
    {"r90", [](int h) { return IMG_rotate_bitmap(h, 9000); }},
    {"r180", [](int h) { return IMG_rotate_bitmap(h, 18000); }},
    {"r270", [](int h) { return IMG_rotate_bitmap(h, 27000); }},
    {"negate", IMG_invert_bitmap},
};

std::string expected_name(const char *source, const char *suffix) {
  std::string s(source);
  const size_t dot = s.find('.');
  return s.substr(0, dot) + "." + suffix + s.substr(dot);
}

int load(const Source &src, Pnm *img = nullptr) {
  Pnm local;
  if (!img) img = &local;
  if (!read_pnm(pixel_data(src.name), img)) return -1000;
  int h = make_slot(*img, src.bits);
  if (h >= 0 && src.runs && IMG_dib_to_runs(h) < 0) return -1001;
  return h;
}

struct Stopper {
  int calls = 0, stop_at = 0;
  static int callback(intptr_t user, int) {
    auto *s = reinterpret_cast<Stopper *>(user);
    return ++s->calls == s->stop_at ? -99 : 0;
  }
};

class Geometry : public ::testing::Test {
 protected:
  void TearDown() override { IMG_set_statusbar(0, nullptr, 0); }
};

TEST_F(Geometry, MatchesImageMagickInEveryDepthAndForm) {
  for (const Source &src : kSources) {
    for (const Operation &op : kOperations) {
      SCOPED_TRACE(std::string(src.name) + " at " + std::to_string(src.bits) +
                   (src.runs ? " runs " : " packed ") + op.suffix);
      Pnm want;
      ASSERT_TRUE(read_pnm(pixel_data(expected_name(src.name, op.suffix)), &want));
      int h = load(src);
      ASSERT_GE(h, 0);
      ASSERT_EQ(op.apply(h), 0);
      ImageSlot *s = slot_get(h);
      EXPECT_EQ(s->width, want.width);
      EXPECT_EQ(s->height, want.height);
      EXPECT_EQ(s->is_runs, src.runs ? 1 : 0);
      EXPECT_EQ(s->bytes_per_line, dib_bytes_per_line(want.width, src.bits));
      EXPECT_EQ(int64_t(s->dib->image_size), int64_t(s->bytes_per_line) * want.height);
      EXPECT_EQ(slot_rgb(h), want.rgb);
      IMG_delete_bitmap(h);
    }
  }
}

// The crop rectangle keeps framing the same pixels, and right angles swap
// the resolutions.
TEST_F(Geometry, CropFollowsThePictureAndQuarterTurnsSwapResolution) {
  for (const Source &src : {kSources[0], kSources[1], kSources[5]}) {
    for (const Operation &op : kOperations) {
      if (std::string(op.suffix) == "negate") continue;
      SCOPED_TRACE(std::string(op.suffix) + (src.runs ? " runs" : " packed"));
      int h = load(src);
      ASSERT_GE(h, 0);
      ImageSlot *s = slot_get(h);
      s->crop_x = 2, s->crop_y = 1, s->crop_width = 4, s->crop_height = 5;
      auto framed = [&] {
        std::vector<uint8_t> rgb = slot_rgb(h), inside;
        for (int y = s->crop_y; y < s->crop_y + s->crop_height; ++y)
          for (int x = s->crop_x; x < s->crop_x + s->crop_width; ++x)
            inside.push_back(rgb[3 * (size_t(y) * s->width + x)]);
        std::sort(inside.begin(), inside.end());
        return inside;
      };
      const std::vector<uint8_t> before = framed();
      ASSERT_EQ(op.apply(h), 0);
      EXPECT_EQ(framed(), before);
      const bool quarter = op.suffix[0] == 'r' && std::string(op.suffix) != "r180";
      EXPECT_EQ(s->crop_width, quarter ? 5 : 4);
      EXPECT_EQ(s->dib->x_resolution, quarter ? 100 : 200);
      IMG_delete_bitmap(h);
    }
  }
  // Exact rectangles of a quarter turn of 13 x 7.
  int h = load(kSources[5]);
  ImageSlot *s = slot_get(h);
  s->crop_x = 2, s->crop_y = 1, s->crop_width = 4, s->crop_height = 5;
  ASSERT_EQ(IMG_rotate_bitmap(h, 9000), 0);
  EXPECT_EQ(std::vector<int>({s->crop_x, s->crop_y, s->crop_width, s->crop_height}),
            std::vector<int>({1, 2, 5, 4}));
  ASSERT_EQ(IMG_rotate_bitmap(h, 27000), 0);
  EXPECT_EQ(std::vector<int>({s->crop_x, s->crop_y, s->crop_width, s->crop_height}),
            std::vector<int>({2, 1, 4, 5}));
}

TEST_F(Geometry, AnglesAreReducedAndSmallTurnsPlaceTheCorners) {
  // 3 x 2 image: pixel value 10 * y + x (top row first).
  Pnm img;
  img.width = 3, img.height = 2;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.rgb.insert(img.rgb.end(), 3, uint8_t(10 * y + x + 1));
  auto turned = [&](int angle) {
    int h = make_slot(img, 8);
    EXPECT_EQ(IMG_rotate_bitmap(h, angle), 0);
    std::vector<uint8_t> rgb = slot_rgb(h);
    ImageSlot *s = slot_get(h);
    rgb.push_back(uint8_t(s->width));
    IMG_delete_bitmap(h);
    return rgb;
  };
  const std::vector<uint8_t> cw = turned(9000), ccw = turned(27000);
  EXPECT_EQ(cw[0], 11);   // top-left is the bottom-left
  EXPECT_EQ(cw.back(), 2);
  EXPECT_EQ(ccw[0], 3);   // top-left is the top-right
  EXPECT_EQ(turned(-9000), ccw);
  EXPECT_EQ(turned(-27000), cw);
  EXPECT_EQ(turned(36000 + 9000), cw);
  EXPECT_EQ(turned(-36000 - 27000), cw);
  EXPECT_EQ(turned(72000), turned(0));

  EXPECT_EQ(IMG_rotate_bitmap(-1, 0), 0);
  EXPECT_EQ(IMG_rotate_bitmap(-1, 36000), 0);
  EXPECT_EQ(IMG_rotate_bitmap(-1, 9000), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_rotate_bitmap(12345, 4500), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_flip_bitmapx(-1), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_invert_bitmap(-1), IMG_ERR_HANDLE);
}

TEST_F(Geometry, HalfTurnReportsOncePerRow) {
  Stopper counter;
  IMG_set_statusbar(reinterpret_cast<intptr_t>(&counter), Stopper::callback, 1);
  int h = load(kSources[5]);
  ASSERT_EQ(IMG_rotate_bitmap(h, 18000), 0);
  EXPECT_EQ(counter.calls, 7);
  EXPECT_TRUE(statusbar_is_on());
}

// Any operation stopped by the status bar leaves the slot's bitmap, size,
// crop and run table as they were.
TEST_F(Geometry, StoppedOperationsLeaveTheSlotUnchanged) {
  const Operation extra[] = {{"r45", [](int h) { return IMG_rotate_bitmap(h, 4500); }},
                             {"r1.5", [](int h) { return IMG_rotate_bitmap(h, 150); }}};
  std::vector<const Operation *> ops;
  for (const Operation &op : kOperations) ops.push_back(&op);
  for (const Operation &op : extra) ops.push_back(&op);
  for (const Source &src : {kSources[0], kSources[1], kSources[2], kSources[6]}) {
    for (const Operation *op : ops) {
      SCOPED_TRACE(std::string(op->suffix) + " " + std::to_string(src.bits) +
                   (src.runs ? " runs" : ""));
      int h = load(src);
      ImageSlot *s = slot_get(h);
      s->crop_x = 1, s->crop_width = 5;
      const std::vector<uint8_t> before = slot_rgb(h);
      const BitmapHeaderBlock *dib = s->dib;
      const int32_t *table = s->run_offsets;
      Stopper stopper;
      stopper.stop_at = 3;
      IMG_set_statusbar(reinterpret_cast<intptr_t>(&stopper), Stopper::callback, 1);
      EXPECT_EQ(op->apply(h), -99);
      IMG_set_statusbar(0, nullptr, 0);
      EXPECT_EQ(s->dib, dib);
      EXPECT_EQ(s->run_offsets, table);
      EXPECT_EQ(s->width, 13);
      EXPECT_EQ(s->crop_x, 1);
      EXPECT_EQ(slot_rgb(h), before);
      IMG_delete_bitmap(h);
    }
  }
}

TEST_F(Geometry, RunRowMirrorAndInversionRecords) {
  struct Case {
    std::vector<int32_t> in, mirrored;
  } cases[] = {
      {{0, 5}, {5}},        // black on the left half moves to the right edge
      {{3}, {0, 7}},        // black to the right edge now starts at column 0
      {{}, {}},             // white stays white
      {{0}, {0}},           // black stays black
      {{0, 3, 5}, {0, 5, 7}},
      {{2, 4, 9}, {0, 1, 6, 8}},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> out(c.in.size() + 2);
    int32_t n = mirror_run_bounds(c.in.data(), int32_t(c.in.size()), 10, out.data());
    out.resize(size_t(n));
    EXPECT_EQ(out, c.mirrored);
  }
  // The record of (5) in a width of 10: the boundary, then the width four
  // times, as bits_to_runs writes it.
  int32_t record[16];
  const int32_t five = 5;
  EXPECT_EQ(pix_run_record(&five, 1, 10, record), 24);
  EXPECT_EQ(std::vector<int32_t>(record, record + 6), std::vector<int32_t>({24, 5, 10, 10, 10, 10}));

  // An all-white run page inverts to one black run per row, and back.
  Pnm white;
  white.width = 40, white.height = 3;
  white.rgb.assign(40 * 3 * 3, 255);
  int h = make_slot(white, 1);
  ASSERT_EQ(IMG_dib_to_runs(h), 0);
  ImageSlot *s = slot_get(h);
  auto row0 = [&] {
    const int32_t *r = reinterpret_cast<const int32_t *>(reinterpret_cast<uint8_t *>(s->dib) +
                                                         RUN_AREA_OFFSET + s->run_offsets[0]);
    return std::vector<int32_t>(r, r + r[0] / 4);
  };
  const std::vector<int32_t> original = row0();
  ASSERT_EQ(IMG_invert_bitmap(h), 0);
  EXPECT_EQ(row0(), std::vector<int32_t>({24, 0, 40, 40, 40, 40}));
  EXPECT_EQ(slot_rgb(h), std::vector<uint8_t>(40 * 3 * 3, 0));
  ASSERT_EQ(IMG_invert_bitmap(h), 0);
  EXPECT_EQ(row0(), original);
}

TEST_F(Geometry, AnyAngleSizes) {
  struct Case {
    int w, h, angle, dw, dh;
  } cases[] = {
      {100, 100, 4500, 41, 41}, {1000, 10, 1000, -12, 173}, {100, 100, -4500, 41, 41},
      {100, 100, 13500, 41, 41}, {200, 50, 150, 1, 5},
  };
  for (const Case &c : cases) {
    int32_t dw, dh;
    rotate_growth(c.w, c.h, c.angle, &dw, &dh);
    EXPECT_EQ(dw, c.dw) << c.w << "x" << c.h << " by " << c.angle;
    EXPECT_EQ(dh, c.dh) << c.w << "x" << c.h << " by " << c.angle;
  }
}

// 45 degrees on 100 x 100: 141 x 141 with white corners; a black square in
// the middle stays in the middle; packed and run forms agree.
TEST_F(Geometry, AnyAngleTurnsFillCornersAndAgreeAcrossForms) {
  Pnm img;
  img.width = img.height = 100;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool black = (x >= 40 && x < 60 && y >= 40 && y < 60) || x < 30;
      img.rgb.insert(img.rgb.end(), 3, black ? 0 : 255);
    }
  std::vector<uint8_t> results[3];
  const Source forms[] = {{"", 1, false}, {"", 1, true}, {"", 8, false}};
  for (int f = 0; f < 3; ++f) {
    int h = make_slot(img, forms[f].bits);
    if (forms[f].runs) {
      ASSERT_EQ(IMG_dib_to_runs(h), 0);
    }
    ImageSlot *s = slot_get(h);
    ASSERT_EQ(IMG_rotate_bitmap(h, 4500), 0);
    EXPECT_EQ(s->width, 141);
    EXPECT_EQ(s->height, 141);
    EXPECT_EQ(s->crop_width, 141);
    EXPECT_EQ(s->display_height, 141);
    results[f] = slot_rgb(h);
    auto grey = [&](int x, int y) { return results[f][3 * (size_t(y) * 141 + x)]; };
    EXPECT_EQ(grey(0, 0), 255);
    EXPECT_EQ(grey(140, 140), 255);
    EXPECT_EQ(grey(70, 70), 0);
    if (forms[f].bits == 8) {
      EXPECT_EQ(dib_pixels(s->dib)[0], 0xFF);
    }
    IMG_delete_bitmap(h);
  }
  // The run form turns its top-down raster the other way round, which may
  // move an edge by a pixel; the depths of the packed form agree exactly.
  EXPECT_EQ(results[0], results[2]);
  size_t differ = 0;
  for (size_t i = 0; i < results[0].size(); ++i) differ += results[0][i] != results[1][i];
  EXPECT_LT(differ / 3, 141u * 4) << differ / 3 << " pixels differ";
  // The left band (x < 30) turned clockwise lies above the centre.
  auto grey0 = [&](int x, int y) { return results[0][3 * (size_t(y) * 141 + x)]; };
  EXPECT_EQ(grey0(40, 30), 0);
  EXPECT_EQ(grey0(100, 110), 255);
}

}  // namespace

namespace {

// The turn by nearest neighbour written out pixel by pixel: 16.16 source
// positions walking each output row, stored rows bottom-up. Returns the
// packed rows of the (w + dw) x (h + dh) result over a 0xFF background.
std::vector<uint8_t> reference_turn(const uint8_t *src, int32_t w, int32_t h, int bits,
                                    int angle) {
  int32_t dw, dh;
  rotate_growth(w, h, angle, &dw, &dh);
  const int32_t nw = w + dw, nh = h + dh;
  const int64_t sb = dib_bytes_per_line(w, bits), db = dib_bytes_per_line(nw, bits);
  std::vector<uint8_t> out(size_t(db * nh), 0xFF);
  const double th = angle * 3.14159265358979323846 / 18000.0, c = std::cos(th), s = std::sin(th);
  const int32_t bw = dw >> 1, bh = dh >> 1;
  const double hw = std::trunc(w * 0.5), hh = std::trunc(h * 0.5);
  const int64_t sr_step = int64_t(std::trunc(s * 65536 + 0.5)),
                sc_step = int64_t(std::trunc(c * 65536 + 0.5));
  for (int64_t i = -bh; i < h + bh; ++i) {
    if (i + bh >= nh) continue;
    uint8_t *o = out.data() + (i + bh) * db;
    const double a = double(i) - hh;
    int64_t R = int64_t(std::trunc((a * c + hh - (hw + bw) * s) * 65536));
    int64_t C = int64_t(std::trunc((hw - (hw + bw) * c - a * s) * 65536));
    for (int64_t col = -bw; col < w + bw; ++col, R += sr_step, C += sc_step) {
      const int64_t sr = R >> 16, sc = C >> 16, dx = col + bw;
      if (sr < 0 || sr >= h || sc < 0 || sc >= w || dx >= nw) continue;
      const uint8_t *row = src + sr * sb;
      if (bits == 1) {
        if (!((row[sc >> 3] >> (7 - (sc & 7))) & 1)) o[dx >> 3] &= uint8_t(~(0x80 >> (dx & 7)));
      } else if (bits == 4) {
        const int v = (sc & 1) ? row[sc >> 1] & 15 : row[sc >> 1] >> 4;
        o[dx >> 1] = uint8_t((dx & 1) ? (o[dx >> 1] & 0xF0) | v : (o[dx >> 1] & 0x0F) | (v << 4));
      } else {
        std::memcpy(o + dx * (bits / 8), row + sc * (bits / 8), size_t(bits / 8));
      }
    }
  }
  return out;
}

TEST_F(Geometry, AnyAngleTurnsMatchThePixelWalk) {
  const int32_t w = 97, h = 61;
  std::mt19937 rng(97);
  for (int bits : {1, 4, 8, 24, 32}) {
    const int64_t sb = dib_bytes_per_line(w, bits);
    std::vector<uint8_t> pixels(size_t(sb * h));
    for (auto &b : pixels) b = uint8_t(rng());
    // 15: the column step rounds to a whole pixel, so the column never slips.
    for (int angle : {15, -15, 150, -150, 1000, 2500, 4500, 6000, 12000, 17950, 20000, 35900}) {
      SCOPED_TRACE(std::to_string(bits) + " bits by " + std::to_string(angle));
      Pnm blank;
      blank.width = w, blank.height = h;
      blank.rgb.assign(size_t(w) * h * 3, 0);
      int handle = make_slot(blank, bits);
      ImageSlot *slot = slot_get(handle);
      std::memcpy(dib_pixels(slot->dib), pixels.data(), pixels.size());
      ASSERT_EQ(IMG_rotate_bitmap(handle, angle), 0);
      const std::vector<uint8_t> want = reference_turn(pixels.data(), w, h, bits, angle);
      const int32_t nw = slot->width, nh = slot->height;
      ASSERT_EQ(int64_t(want.size()), int64_t(slot->bytes_per_line) * nh);
      // Padding bits after the last pixel are not part of the picture.
      const int64_t whole = int64_t(nw) * bits / 8, rest = int64_t(nw) * bits % 8;
      for (int32_t r = 0; r < nh; ++r) {
        const uint8_t *got = dib_pixels(slot->dib) + int64_t(r) * slot->bytes_per_line;
        const uint8_t *exp = want.data() + int64_t(r) * slot->bytes_per_line;
        ASSERT_EQ(std::memcmp(got, exp, size_t(whole)), 0) << "row " << r;
        if (rest) {
          ASSERT_EQ(got[whole] >> (8 - rest), exp[whole] >> (8 - rest)) << "row " << r;
        }
      }
      IMG_delete_bitmap(handle);
    }
  }
}

}  // namespace

namespace {

// Word-at-a-time run conversions give the records and rows of the core's
// byte-wise ones, at widths around the 64-pixel words.
TEST(RunConversions, MatchTheCoreRecordsAndRows) {
  std::mt19937 rng(2480);
  for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 127, 128, 200, 2480}) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      std::vector<uint8_t> row(size_t(dib_bytes_per_line(width, 1)) + 8, 0);
      for (auto &b : row)
        b = pattern == 0 ? 0xFF : pattern == 1 ? 0x00 : pattern == 2 ? uint8_t(rng()) : uint8_t(rng() | rng());
      SCOPED_TRACE("width " + std::to_string(width) + " pattern " + std::to_string(pattern));
      std::vector<int32_t> ours(size_t(run_row_max_words(width)) + 2), core(ours.size());
      const int32_t bytes = pix_packed_to_runs(row.data(), width, ours.data());
      ASSERT_EQ(bytes, bits_to_runs(row.data(), core.data(), width));
      ASSERT_EQ(std::vector<int32_t>(ours.begin(), ours.begin() + bytes / 4),
                std::vector<int32_t>(core.begin(), core.begin() + bytes / 4));
      // And back: the positions paint the row's pixels again.
      std::vector<uint8_t> painted(row.size(), 0), want(row.size(), 0);
      const int32_t count = bytes / 4 - 5 - (bytes == dib_bytes_per_line(width, 1) + 4 ? 1 : 0);
      pix_runs_to_packed(ours.data() + 1, count, width, painted.data());
      runs_to_bits(width, core.data() + 1, want.data());
      for (int32_t x = 0; x < width; ++x) {
        ASSERT_EQ((painted[x / 8] >> (7 - x % 8)) & 1, (want[x / 8] >> (7 - x % 8)) & 1) << x;
      }
    }
  }
}

// Quarter and half turns of larger images, both forms of 1-bit pages and
// every depth: pixel (x, y) of the result, top row first, against its
// source pixel; sizes cross the 8 x 8 blocks and 64-pixel tiles.
TEST_F(Geometry, TurnsAndMirrorsPlaceEveryPixelOfLargerImages) {
  std::mt19937 rng(70);
  struct Depth {
    int bits;
    bool runs;
  } depths[] = {{1, false}, {1, true}, {4, false}, {8, false}, {16, false}, {24, false}, {32, false}};
  for (auto size : {std::pair<int, int>{70, 37}, {9, 130}, {129, 65}, {1, 1}}) {
    const int w = size.first, h = size.second;
    Pnm img;
    img.width = w, img.height = h;
    for (int i = 0; i < w * h; ++i) {
      const uint8_t v = uint8_t(rng());
      img.rgb.insert(img.rgb.end(), {v, uint8_t(v * 7), uint8_t(v ^ 0x5A)});
    }
    for (const Depth &d : depths) {
      int h0 = make_slot(img, d.bits);
      if (d.runs) {
        ASSERT_EQ(IMG_dib_to_runs(h0), 0);
      }
      const std::vector<uint8_t> before = slot_rgb(h0);
      IMG_delete_bitmap(h0);
      auto at = [&](int x, int y) { return &before[3 * (size_t(y) * w + x)]; };
      struct Case {
        const char *name;
        std::function<int(int)> apply;
        bool swap;
        std::function<std::pair<int, int>(int, int)> from;  // source (x, y) of result (x, y)
      } cases[] = {
          {"r90", [](int s) { return IMG_rotate_bitmap(s, 9000); }, true,
           [&](int x, int y) { return std::pair<int, int>{y, h - 1 - x}; }},
          {"r270", [](int s) { return IMG_rotate_bitmap(s, 27000); }, true,
           [&](int x, int y) { return std::pair<int, int>{w - 1 - y, x}; }},
          {"r180", [](int s) { return IMG_rotate_bitmap(s, 18000); }, false,
           [&](int x, int y) { return std::pair<int, int>{w - 1 - x, h - 1 - y}; }},
          {"flop", IMG_flip_bitmapx, false,
           [&](int x, int y) { return std::pair<int, int>{w - 1 - x, y}; }},
      };
      for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " +
                     std::to_string(d.bits) + (d.runs ? " runs " : " packed ") + c.name);
        int s = make_slot(img, d.bits);
        if (d.runs) {
          ASSERT_EQ(IMG_dib_to_runs(s), 0);
        }
        ASSERT_EQ(c.apply(s), 0);
        const int nw = c.swap ? h : w, nh = c.swap ? w : h;
        ASSERT_EQ(slot_get(s)->width, nw);
        const std::vector<uint8_t> after = slot_rgb(s);
        for (int y = 0; y < nh; ++y) {
          for (int x = 0; x < nw; ++x) {
            const auto src = c.from(x, y);
            ASSERT_EQ(0, std::memcmp(&after[3 * (size_t(y) * nw + x)], at(src.first, src.second), 3))
                << "pixel " << x << "," << y;
          }
        }
        IMG_delete_bitmap(s);
      }
    }
  }
}

}  // namespace

namespace {

// Run pages turn their top-down rows the other way round: the result equals
// the packed turn, by the opposite angle, of the page stored upside down.
TEST_F(Geometry, RunPagesTurnLikeTheirPackedRows) {
  std::mt19937 rng(61);
  Pnm img;
  img.width = 97, img.height = 61;
  for (int i = 0; i < 97 * 61; ++i) img.rgb.insert(img.rgb.end(), 3, rng() % 3 ? 255 : 0);
  for (int angle : {15, 150, -150, 1000, 2500, 35900, 4500}) {
    SCOPED_TRACE(angle);
    int runs = make_slot(img, 1), packed = make_slot(img, 1);
    ASSERT_EQ(IMG_dib_to_runs(runs), 0);
    ASSERT_EQ(IMG_flip_bitmapy(packed), 0);
    ASSERT_EQ(IMG_rotate_bitmap(runs, angle), 0);
    ASSERT_EQ(IMG_rotate_bitmap(packed, -angle), 0);
    ASSERT_EQ(IMG_flip_bitmapy(packed), 0);
    EXPECT_EQ(slot_get(runs)->is_runs, 1);
    EXPECT_EQ(slot_get(runs)->width, slot_get(packed)->width);
    EXPECT_EQ(slot_get(runs)->height, slot_get(packed)->height);
    EXPECT_EQ(slot_rgb(runs), slot_rgb(packed));
    IMG_delete_bitmap(runs);
    IMG_delete_bitmap(packed);
  }
}

}  // namespace
