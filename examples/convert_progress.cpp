#include "convert_progress.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "korvex.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBarWidth = 30;
constexpr auto kQuietStart = std::chrono::milliseconds(300);

struct State {
  bool forced = false;
  std::string label;
  Clock::time_point start;
  int total = 0;      // the operation's total as last reported
  int64_t rows = 0;   // calls since the total last changed
  int shown = -1;     // percentage last drawn, -1 for none on this line
  bool drawn = false; // the line has something on it
};

State g_state;

void draw(int percent) {
  const int filled = percent * kBarWidth / 100;
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r%-20s [%s] %3d%%", g_state.label.c_str(), bar.c_str(), percent);
  std::fflush(stderr);
  g_state.shown = percent;
  g_state.drawn = true;
}

int on_status(intptr_t, int count) {
  State &s = g_state;
  if (count != s.total) {
    s.total = count;
    s.rows = 0;
  }
  ++s.rows;
  if (!s.forced && Clock::now() - s.start < kQuietStart) return 0;
  int percent = count > 0 ? int(s.rows * 100 / count) : 100;
  if (percent > 100) percent = 100;
  if (percent != s.shown) draw(percent);
  return 0;
}

}  // namespace

void progress_enable(bool forced) {
  g_state.forced = forced;
  IMG_set_statusbar(0, on_status, 1);
}

void progress_begin(const char *label) {
  g_state.label = label;
  g_state.start = Clock::now();
  g_state.total = 0;
  g_state.rows = 0;
  g_state.shown = -1;
  g_state.drawn = false;
}

void progress_end(bool done) {
  if (g_state.drawn) {
    if (done && g_state.shown != 100) draw(100);
    std::fputc('\n', stderr);
  }
  g_state.drawn = false;
  g_state.shown = -1;
}
