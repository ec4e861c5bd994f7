// Clocks: sleeping, a monotonic millisecond tick, local wall time and the
// standard time-zone bias.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/time.h>

namespace {

// Null selects the system clocks. Only the pointer is kept, so the clock must outlive its use
// here.
std::atomic<const PlatClock *> g_clock{nullptr};

}  // namespace

void plat_set_clock(const PlatClock *clock) { g_clock.store(clock); }

void plat_sleep_ms(unsigned ms) {
  // A replacement clock without a sleep function makes this return at once; the real clock is not
  // used instead.
  if (const PlatClock *clock = g_clock.load()) {
    if (clock->sleep) clock->sleep(clock->user, ms);
    return;
  }
  struct timespec request;
  request.tv_sec = static_cast<time_t>(ms / 1000);
  request.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the time left back into request, so a signal does not shorten or restart the
  // wait.
  while (nanosleep(&request, &request) < 0 && errno == EINTR) {
  }
}

// Wraps every 2^32 ms (about 49.7 days), as callers expect of a tick count.
uint32_t plat_tick_count() {
  if (const PlatClock *clock = g_clock.load())
    if (clock->tick) return clock->tick(clock->user);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Computed in 64 bits, so that only the final cast wraps.
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void plat_local_time(PlatSystemTime *out) {
  if (!out) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  struct tm local;
  if (!localtime_r(&seconds, &local)) {
    *out = PlatSystemTime{1970, 1, 4, 1, 0, 0, 0, 0};
    return;
  }
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day_of_week = local.tm_wday;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec > 59 ? 59 : local.tm_sec;  // leap second
  out->milliseconds = static_cast<int>(now.tv_nsec / 1000000L);
}

int plat_timezone_bias_minutes() {
  tzset();
  // timezone counts seconds west of UTC without daylight saving, so a zone one hour ahead gives
  // -3600 / 60 = -60.
  return static_cast<int>(timezone / 60);
}
