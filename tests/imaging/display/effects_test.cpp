// Transition effects on a memory context, driven by a clock that moves only
// when slept on: the pieces each effect copies and their order, the pacing,
// and stopping through the status callback.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/display/effects.h"
#include "korvex.h"
#include "platform/gdi.h"
#include "platform/platform.h"

bool operator==(const EffectPiece &a, const EffectPiece &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::ostream &operator<<(std::ostream &os, const EffectPiece &p) {
  return os << "(" << p.x << "," << p.y << "," << p.width << "," << p.height << ")";
}

namespace {

// A clock that advances only by what is slept; a tick read many times
// without a sleep in between is a busy wait.
struct FakeClock {
  uint32_t now = 123456;
  uint32_t slept = 0;
  int reads = 0, reads_since_sleep = 0;
  PlatClock clock{&FakeClock::tick, &FakeClock::sleep, this};
  FakeClock() { plat_set_clock(&clock); }
  ~FakeClock() { plat_set_clock(nullptr); }
  static uint32_t tick(void *user) {
    auto *c = static_cast<FakeClock *>(user);
    ++c->reads;
    if (++c->reads_since_sleep > 100000) c->now += 1000;  // let a spinning wait end
    return c->now;
  }
  static void sleep(void *user, unsigned ms) {
    auto *c = static_cast<FakeClock *>(user);
    c->now += ms, c->slept += ms, c->reads_since_sleep = 0;
  }
};

struct Recorder {
  std::vector<EffectPiece> pieces;
  Recorder() { effect_set_observer(&Recorder::note, this); }
  ~Recorder() { effect_set_observer(nullptr, nullptr); }
  static void note(void *user, const EffectPiece &p) { static_cast<Recorder *>(user)->pieces.push_back(p); }
};

// A source bitmap of distinct colours and a white target with a margin.
struct Stage {
  PlatBitmap *source, *canvas;
  PlatDc *dc;
  int w, h;
  Stage(int width, int height) : w(width), h(height) {
    source = plat_bitmap_create(w, h, 24);
    for (int y = 0; y < h; ++y) {
      uint8_t *row = plat_bitmap_row(source, y);
      for (int x = 0; x < w; ++x) row[3 * x] = uint8_t(x), row[3 * x + 1] = uint8_t(y), row[3 * x + 2] = 77;
    }
    canvas = plat_bitmap_create(w + 6, h + 6, 24);
    for (int y = 0; y < h + 6; ++y) std::fill_n(plat_bitmap_row(canvas, y), (w + 6) * 3, uint8_t(255));
    dc = plat_dc_create_compatible(nullptr);
    plat_select_bitmap(dc, canvas);
  }
  ~Stage() {
    plat_dc_delete(dc);
    plat_bitmap_delete(canvas);
    plat_bitmap_delete(source);
  }
  int run(int effect) {
    return IMG_display_ddb_effect(reinterpret_cast<intptr_t>(source), reinterpret_cast<intptr_t>(dc), 3, 2, effect);
  }
  // Pixels of the target that do not show the bitmap at (3, 2).
  int missing() const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const PlatRgb a = plat_bitmap_pixel(canvas, x + 3, y + 2), b = plat_bitmap_pixel(source, x, y);
        n += !(a.red == b.red && a.green == b.green && a.blue == b.blue);
      }
    return n;
  }
};

class Effects : public ::testing::Test {
 protected:
  void SetUp() override { IMGLOW_set_wipedelay(1); }
  void TearDown() override { IMGLOW_set_wipedelay(0); }
};

TEST_F(Effects, PiecesInTheirOrder) {
  const int H = 0;  // full height, filled in per case
  struct Case {
    int effect, w, h;
    std::vector<EffectPiece> expected;  // the first pieces
    size_t count;
  } cases[] = {
      {1, 5, 3, {{0, 0, 5, 1}, {0, 1, 5, 1}, {0, 2, 5, 1}}, 3},
      {2, 5, 3, {{0, 2, 5, 1}, {0, 1, 5, 1}, {0, 0, 5, 1}}, 3},
      {3, 20, 4, {{12, 0, 8, H}, {4, 0, 8, H}, {0, 0, 8, H}}, 3},
      {4, 20, 4, {{0, 0, 8, H}, {8, 0, 8, H}, {16, 0, 4, H}}, 3},
      {5, 4, 10, {{0, 0, 4, 1}, {0, 3, 4, 1}, {0, 6, 4, 1}, {0, 9, 4, 1}, {0, 1, 4, 1}, {0, 4, 4, 1}, {0, 7, 4, 1},
                  {0, 2, 4, 1}, {0, 5, 4, 1}, {0, 8, 4, 1}}, 10},
      // Four pairs of doors two columns wide, then the last 4 columns.
      {8, 20, 3, {{2, 0, 1, H}, {6, 0, 1, H}, {10, 0, 1, H}, {14, 0, 1, H}, {1, 0, 1, H}, {5, 0, 1, H},
                  {9, 0, 1, H}, {13, 0, 1, H}, {3, 0, 1, H}, {7, 0, 1, H}, {11, 0, 1, H}, {15, 0, 1, H},
                  {0, 0, 1, H}, {4, 0, 1, H}, {8, 0, 1, H}, {12, 0, 1, H}, {16, 0, 4, H}}, 17},
      // Every other square, then the others.
      {6, 16, 16, {{0, 0, 2, 2}, {4, 0, 2, 2}, {8, 0, 2, 2}, {12, 0, 2, 2}, {2, 2, 2, 2}, {6, 2, 2, 2}}, 64},
      // The first ring around the centre.
      {7, 16, 16, {{6, 6, 2, 2}, {8, 6, 2, 2}, {8, 6, 2, 2}, {8, 8, 2, 2}, {8, 8, 2, 2}, {6, 8, 2, 2}, {6, 8, 2, 2},
                   {4, 4, 2, 2}}, 0},
      {9, 32, 16, {{8, 3, 8, 5}, {16, 3, 8, 5}, {16, 3, 8, 5}, {16, 8, 8, 5}, {16, 8, 8, 5}, {8, 8, 8, 5},
                   {8, 8, 8, 5}, {0, -2, 8, 5}}, 0},
      // Even rows from both ends inward, odd rows from the middle out.
      {10, 16, 16, {{0, 0, 3, 3}, {13, 0, 3, 3}, {2, 0, 3, 3}, {11, 0, 3, 3}, {4, 0, 3, 3}, {9, 0, 3, 3},
                    {6, 0, 3, 3}, {7, 0, 3, 3}, {6, 2, 3, 2}, {7, 2, 3, 2}}, 64},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.effect);
    for (EffectPiece &p : c.expected)
      if (p.height == H) p.height = c.h;
    FakeClock clock;
    Recorder recorder;
    Stage stage(c.w, c.h);
    ASSERT_EQ(stage.run(c.effect), 0);
    ASSERT_GE(recorder.pieces.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(recorder.pieces[i], c.expected[i]) << i;
    if (c.count) EXPECT_EQ(recorder.pieces.size(), c.count);
    EXPECT_EQ(stage.missing(), 0);
    EXPECT_EQ(clock.slept, 1000u);
  }
}

TEST_F(Effects, EveryEffectLastsTheDelayAndSleeps) {
  for (int effect = 1; effect <= 10; ++effect) {
    SCOPED_TRACE(effect);
    FakeClock clock;
    Recorder recorder;
    Stage stage(32, 24);
    const uint32_t start = clock.now;
    ASSERT_EQ(stage.run(effect), 0);
    EXPECT_EQ(clock.now - start, 1000u);
    // At most a read before and one after each sleep.
    EXPECT_LE(clock.reads, 2 * int(recorder.pieces.size()) + 3);
  }
  // The delay 0 stands for 2 seconds.
  IMGLOW_set_wipedelay(0);
  FakeClock clock;
  Stage stage(8, 8);
  ASSERT_EQ(stage.run(1), 0);
  EXPECT_EQ(clock.slept, 2000u);
}

TEST_F(Effects, EveryEffectShowsTheWholeBitmapAtAnySize) {
  // Narrow and short bitmaps end; sides that are no multiple of 8 or of
  // two strips are covered to their edges.
  const int sizes[][2] = {{1, 1}, {3, 5}, {2, 9}, {7, 3}, {15, 15}, {16, 16}, {20, 12}, {40, 24}, {33, 17}, {100, 7}};
  for (const auto &size : sizes)
    for (int effect = 1; effect <= 10; ++effect) {
      SCOPED_TRACE(testing::Message() << effect << " " << size[0] << "x" << size[1]);
      FakeClock clock;
      Stage stage(size[0], size[1]);
      ASSERT_EQ(stage.run(effect), 0);
      EXPECT_EQ(stage.missing(), 0);
      EXPECT_EQ(clock.slept, 1000u);
    }
  FakeClock clock;
  Recorder recorder;
  Stage stage(8, 8);
  for (int effect : {0, 11, -1}) EXPECT_EQ(stage.run(effect), 0);
  EXPECT_TRUE(recorder.pieces.empty());
  EXPECT_EQ(IMG_display_ddb_effect(0, reinterpret_cast<intptr_t>(stage.dc), 0, 0, 1), IMG_ERR_STRUCTURE);
}

int refuse(intptr_t, int) { return -1; }

TEST_F(Effects, ANegativeStatusAnswerStopsAfterOnePiece) {
  FakeClock clock;
  Recorder recorder;
  Stage stage(8, 8);
  IMG_set_statusbar(0, &refuse, 1);
  EXPECT_EQ(stage.run(1), IMG_ERR_STOPPED);
  IMG_set_statusbar(0, nullptr, 0);
  EXPECT_EQ(recorder.pieces.size(), 1u);
}

}  // namespace
