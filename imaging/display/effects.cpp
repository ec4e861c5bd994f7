// The ten transition effects. Every piece is a rectangle of the bitmap
// copied to the same place of the target; after piece k of an effect paced
// for N steps the effect sleeps until k / N of the delay has passed since it
// started.
#include "imaging/display/effects.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/decode_frame.h"
#include "core/settings.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr int kStrip = 8;
constexpr int kDefaultDelay = 2;  // seconds, for a delay of 0

std::atomic<int> g_delay{0};
EffectObserver g_observer = nullptr;
void *g_observer_user = nullptr;

int ceil_div(int a, int b) { return (a + b - 1) / b; }

// The indices [lo, hi) of n blocks at origin + i * size that reach into
// [0, limit).
void visible(int64_t origin, int64_t size, int64_t n, int64_t limit, int64_t *lo, int64_t *hi) {
  *lo = origin < 0 ? -origin / size : 0;
  *hi = limit - origin > 0 ? std::min<int64_t>(n, (limit - origin + size - 1) / size) : 0;
}

class Effect {
 public:
  Effect(PlatDc *source, PlatDc *target, int x, int y, int width, int height, int steps)
      : source_(source), target_(target), x_(x), y_(y), w_(width), h_(height),
        steps_(std::max(1, steps)) {
    const int d = g_delay.load();
    delay_ms_ = int64_t(d > 0 ? d : kDefaultDelay) * 1000;
    start_ = plat_tick_count();
  }

  int width() const { return w_; }
  // Waits for the end of the delay (an effect of fewer pieces than its
  // pace's steps still lasts the delay).
  void finish() {
    if (stopped_) return;
    done_ = steps_;
    wait();
  }
  int height() const { return h_; }
  bool stopped() const { return stopped_; }

  // Copies one piece, waits for its moment and asks the status callback.
  // False once the effect is to stop.
  bool step(int sx, int sy, int w, int h) {
    blit_copy(source_, target_, int64_t(x_) + sx, int64_t(y_) + sy, w, h, sx, sy);
    if (g_observer) g_observer(g_observer_user, EffectPiece{sx, sy, w, h});
    ++done_;
    wait();
    if (statusbar_is_on() && statusbar_report(h_) < 0) stopped_ = true;
    return !stopped_;
  }

  // One ring of blocks: along the top to the right, down the right side,
  // back along the bottom and up the left side to below its first block.
  // Blocks wholly off the bitmap show nothing and take no step, and are not
  // visited, so that wide rings cost what they show.
  bool ring(int x, int y, int across, int down, int bw, int bh) {
    const int64_t right = x + int64_t(across - 1) * bw, bottom = y + int64_t(down - 1) * bh;
    int64_t lo, hi;
    visible(x, bw, across, w_, &lo, &hi);
    if (y < h_ && y + bh > 0)
      for (int64_t i = lo; i < hi; ++i)
        if (!block(x + i * bw, y, bw, bh)) return false;
    const bool bottom_shows = bottom < h_ && bottom + bh > 0;
    const int64_t top_lo = lo, top_hi = hi;
    visible(y, bh, down, h_, &lo, &hi);
    if (right < w_ && right + bw > 0)
      for (int64_t j = lo; j < hi; ++j)
        if (!block(right, y + j * bh, bw, bh)) return false;
    if (bottom_shows)
      for (int64_t i = top_hi - 1; i >= top_lo; --i)
        if (!block(x + i * bw, bottom, bw, bh)) return false;
    if (x < w_ && x + bw > 0)
      for (int64_t j = hi - 1; j >= std::max<int64_t>(lo, 1); --j)
        if (!block(x, y + j * bh, bw, bh)) return false;
    return true;
  }

  bool block(int64_t x, int64_t y, int bw, int bh) {
    if (x >= w_ || y >= h_ || x + bw <= 0 || y + bh <= 0) return true;
    return step(int(x), int(y), bw, bh);
  }

  // Sleeps to the deadline of the step just done. Steps beyond the pace's
  // count end with the delay itself, so that no effect outlasts it.
  void wait() {
    const int64_t k = std::min<int64_t>(done_, steps_);
    const int64_t deadline = delay_ms_ * k / steps_;
    for (;;) {
      const int64_t elapsed = int64_t(uint32_t(plat_tick_count() - start_));
      if (elapsed >= deadline) return;
      plat_sleep_ms(unsigned(deadline - elapsed));
    }
  }

  PlatDc *source_, *target_;
  int x_, y_, w_, h_;
  int64_t steps_;
  int64_t delay_ms_ = 0;
  uint32_t start_ = 0;
  int64_t done_ = 0;
  bool stopped_ = false;
};

// Steps that set the pace of an effect.
int64_t pace_of(int effect, int w, int h) {
  const int64_t blocks = int64_t(8 + (w % 8 != 0)) * (8 + (h % 8 != 0));
  switch (effect) {
    case 1: case 2: case 5: return h;
    case 3: case 4: return (int64_t(w) + 7) / 8;
    case 6: case 7: case 10: return blocks;
    case 8: return w;
    case 9: return std::max<int64_t>(1, int64_t(w / 8) * (h / 8));
    default: return 1;
  }
}

void rows_down(Effect &e) {
  for (int r = 0; r < e.height(); ++r)
    if (!e.step(0, r, e.width(), 1)) return;
}

void rows_up(Effect &e) {
  for (int r = e.height() - 1; r >= 0; --r)
    if (!e.step(0, r, e.width(), 1)) return;
}

void strips_right_to_left(Effect &e) {
  for (int x = e.width() - kStrip; x >= 0; x -= kStrip)
    if (!e.step(x, 0, kStrip, e.height())) return;
  e.step(0, 0, kStrip, e.height());
}

void strips_left_to_right(Effect &e) {
  int x = 0;
  for (; x < e.width() - kStrip; x += kStrip)
    if (!e.step(x, 0, kStrip, e.height())) return;
  e.step(x, 0, e.width() - x, e.height());
}

// Four rows a quarter of the height apart at a time.
void blinds(Effect &e) {
  const int h = e.height(), a = ceil_div(h, 4);
  for (int i = 0; i < a; ++i) {
    for (int q = 0; q < 4; ++q) {
      const int row = i + q * a;
      if (row < h) e.step(0, row, e.width(), 1);
    }
    if (e.stopped()) return;
  }
}

// Every other square of a board 8 blocks high, in two passes.
void checkerboard(Effect &e) {
  const int w = e.width(), h = e.height();
  const int bw = ceil_div(w, 8), bh = ceil_div(h, 8);
  const int column = std::max(1, w / 4);  // narrow bitmaps still move on
  const bool ragged = h % 8 != 0;
  const int limit = ragged ? 7 * bh : h;
  for (int pass = 0; pass < 2; ++pass) {
    int phase = pass ? bw : 0, y = 0;
    auto row_of_pieces = [&](int height) {
      for (int x = phase; x - phase < w; x += column)
        if (!e.step(x, y, bw, height)) return false;
      phase = phase ? 0 : bw;
      return true;
    };
    for (; y < limit; y += bh)
      if (!row_of_pieces(bh)) return;
    if (ragged && !row_of_pieces(bh + 6)) return;
  }
}

// Rings of blocks growing from the centre until the box holds the whole
// bitmap (also when its sides are not multiples of 8 blocks).
void growing_box(Effect &e) {
  const int w = e.width(), h = e.height();
  const int bw = std::max(1, w / 8), bh = ceil_div(h, 8);
  int64_t x = w / 2 - bw, y = h / 2 - (h % 8 == 0 ? 1 : 0) - bh + 1, n = 2;
  for (;;) {
    if (!e.ring(int(x), int(y), int(n), int(n), bw, bh)) return;
    if (x <= 0 && y <= 0 && x + n * bw >= w && y + n * bh >= h) return;
    x -= bw, y -= bh, n += 2;
  }
}

// Four pairs of doors opening from their hinges, one column at a time.
void doors(Effect &e) {
  const int w = e.width(), h = e.height(), s = w / 8;
  for (int i = 0; i < s; ++i) {
    for (int k = 1; k <= 7; k += 2) e.step(k * s + i, 0, 1, h);
    if (e.stopped()) return;
    for (int k = 1; k <= 7; k += 2) e.step(k * s - 1 - i, 0, 1, h);
    if (e.stopped()) return;
  }
  if (8 * s < w) e.step(8 * s, 0, w - 8 * s, h);
}

// Rings of strips 8 pixels wide around the centre, each a strip wider on
// both sides and a block higher above and below, until a ring holds the
// whole bitmap; a side that already reaches its edges stops growing (the
// height then grows downward only). A bitmap narrower than two strips has
// no ring and is shown in one piece.
void rings_of_strips(Effect &e) {
  const int w = e.width(), h = e.height();
  int64_t x = w / 2 - kStrip;
  if (x < 0) {
    e.step(0, 0, w, h);
    return;
  }
  const int bh = (h / 2) / ((w / 2) / kStrip) + 1;
  int64_t y = h / 2 - bh, across = 2, down = 2;
  for (;;) {
    if (!e.ring(int(x), int(y), int(across), int(down), kStrip, bh)) return;
    const bool wide = x <= 0 && x + across * kStrip >= w;
    const bool high = y <= 0 && y + down * bh >= h;
    if (wide && high) return;
    if (!wide) x -= kStrip, across += 2;
    if (y > 0) y -= bh, down += 2;
    else if (!high) down += 1;
  }
}

// Rows of blocks: even rows from both ends inward, odd rows from the middle
// outward, two pieces at a time.
void blocks(Effect &e) {
  const int w = e.width(), h = e.height();
  const int c = ceil_div(w, 8), bh = ceil_div(h, 8);
  for (int r = 0; r < 8; ++r) {
    const int y = r * bh, ph = r == 0 ? bh + 1 : bh;
    for (int k = 0; k < 4; ++k) {
      const int a = r % 2 == 0 ? k * c : w / 2 - c - k * c;
      const int b = r % 2 == 0 ? w - c - 1 - k * c : w - w / 2 - 1 + k * c;
      e.step(a, y, c + 1, ph);
      e.step(b, y, c + 1, ph);
      if (e.stopped()) return;
    }
  }
}

}  // namespace

extern "C" int set_wipe_delay(int seconds) {
  g_delay.store(seconds);
  return 0;
}

void effect_set_observer(EffectObserver observer, void *user) {
  g_observer = observer;
  g_observer_user = user;
}

int effect_run(PlatDc *source, PlatDc *target, int x, int y, int width, int height, int effect) {
  if (effect < 1 || effect > 10 || width <= 0 || height <= 0) return 0;
  Effect e(source, target, x, y, width, height, int(std::min<int64_t>(pace_of(effect, width, height), INT32_MAX)));
  switch (effect) {
    case 1: rows_down(e); break;
    case 2: rows_up(e); break;
    case 3: strips_right_to_left(e); break;
    case 4: strips_left_to_right(e); break;
    case 5: blinds(e); break;
    case 6: checkerboard(e); break;
    case 7: growing_box(e); break;
    case 8: doors(e); break;
    case 9: rings_of_strips(e); break;
    default: blocks(e); break;
  }
  e.finish();
  return e.stopped() ? IMG_ERR_STOPPED : 0;
}

extern "C" {

KORV_API int IMG_display_ddb_effect(intptr_t bitmap, intptr_t dc, int x, int y, int effect) {
  return with_selected_bitmap(bitmap, dc, [&](PlatDc *memory, PlatDc *target, const PlatBitmapInfo &info) {
    return effect_run(memory, target, x, y, info.width, info.height, effect);
  });
}

}  // extern "C"
