#include "platform/platform.h"
#include "platform_test_util.h"

#include <gtest/gtest.h>

#include <ctime>

using platform_test::EnvGuard;

namespace {

TEST(PlatformTime, TickCountFollowsSleep) {
  uint32_t before = plat_tick_count();
  plat_sleep_ms(50);
  uint32_t elapsed = plat_tick_count() - before;  // unsigned: safe across a wrap
  EXPECT_GE(elapsed, 49u);
  EXPECT_LT(elapsed, 5000u);
  plat_sleep_ms(0);
}

TEST(PlatformTime, LocalTimeMatchesTheCLibrary) {
  EnvGuard guard("TZ");
  for (const char *zone : {"UTC0", "EST5", "XYZ-9:30"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (int attempt = 0; attempt < 3; ++attempt) {
      time_t now = time(nullptr);
      struct tm expected;
      ASSERT_NE(localtime_r(&now, &expected), nullptr);
      PlatSystemTime t;
      plat_local_time(&t);
      if (t.minute != expected.tm_min) continue;  // crossed a minute; try again
      EXPECT_EQ(t.year, expected.tm_year + 1900) << zone;
      EXPECT_EQ(t.month, expected.tm_mon + 1) << zone;
      EXPECT_EQ(t.day, expected.tm_mday) << zone;
      EXPECT_EQ(t.day_of_week, expected.tm_wday) << zone;
      EXPECT_EQ(t.hour, expected.tm_hour) << zone;
      EXPECT_GE(t.year, 2020);
      EXPECT_GE(t.month, 1);
      EXPECT_LE(t.month, 12);
      EXPECT_GE(t.day, 1);
      EXPECT_LE(t.day, 31);
      EXPECT_LE(t.day_of_week, 6);
      EXPECT_LE(t.second, 59);
      EXPECT_GE(t.milliseconds, 0);
      EXPECT_LE(t.milliseconds, 999);
      break;
    }
  }
  plat_local_time(nullptr);  // ignored
}

TEST(PlatformTime, BiasIsStandardMinutesWestOfUtc) {
  EnvGuard guard("TZ");
  struct Case {
    const char *zone;
    int bias;
  };
  const Case cases[] = {
      {"UTC0", 0}, {"UTC-1", -60}, {"EST5", 300}, {"EST5EDT,M3.2.0,M11.1.0", 300},
      {"XYZ-5:30", -330}, {"ABC-9:30", -570}, {"PST8PDT", 480},
  };
  for (const Case &c : cases) {
    setenv("TZ", c.zone, 1);
    EXPECT_EQ(plat_timezone_bias_minutes(), c.bias) << c.zone;
  }
  tzset();
}

}  // namespace
