#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

int wait_in_other_thread(PlatMutex *m, unsigned timeout_ms, int *release_result = nullptr) {
  int result = 99;
  std::thread([&] {
    result = plat_mutex_wait(m, timeout_ms);
    if (release_result) *release_result = plat_mutex_release(m);
  }).join();
  return result;
}

TEST(PlatformMutex, OneMutexPerName) {
  PlatMutex *a = plat_mutex_open("korv.test.slots");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(plat_mutex_open("korv.test.slots"), a);
  EXPECT_NE(plat_mutex_open("korv.test.other"), a);
  PlatMutex *from_thread = nullptr;
  std::thread([&] { from_thread = plat_mutex_open("korv.test.slots"); }).join();
  EXPECT_EQ(from_thread, a);
}

TEST(PlatformMutex, WaitTimesOutWhileAnotherThreadOwnsIt) {
  PlatMutex *m = plat_mutex_open("korv.test.timeout");
  ASSERT_EQ(plat_mutex_wait(m, 1000), 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_in_other_thread(m, 60), -1);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_EQ(wait_in_other_thread(m, 0), -1);

  // A thread that does not own it cannot release it.
  int released = -1;
  std::thread([&] { released = plat_mutex_release(m); }).join();
  EXPECT_EQ(released, 0);
  EXPECT_EQ(wait_in_other_thread(m, 0), -1);  // still held

  EXPECT_NE(plat_mutex_release(m), 0);
  int other_release = 0;
  EXPECT_EQ(wait_in_other_thread(m, 1000, &other_release), 0);
  EXPECT_NE(other_release, 0);
  EXPECT_EQ(plat_mutex_release(m), 0);  // not owned by anyone now
  EXPECT_EQ(plat_mutex_wait(nullptr, 0), -1);
  EXPECT_EQ(plat_mutex_release(nullptr), 0);
}

TEST(PlatformMutex, OwnerMayWaitAgainAndReleasesPerWait) {
  PlatMutex *m = plat_mutex_open("korv.test.recursive");
  ASSERT_EQ(plat_mutex_wait(m, 0), 0);
  ASSERT_EQ(plat_mutex_wait(m, 0), 0);
  EXPECT_NE(plat_mutex_release(m), 0);
  EXPECT_EQ(wait_in_other_thread(m, 0), -1);  // one level still held
  EXPECT_NE(plat_mutex_release(m), 0);
  EXPECT_EQ(plat_mutex_release(m), 0);
  int other_release = 0;
  EXPECT_EQ(wait_in_other_thread(m, 1000, &other_release), 0);
  EXPECT_NE(other_release, 0);
}

TEST(PlatformMutex, KeepsThreadsOutOfEachOther) {
  PlatMutex *m = plat_mutex_open("korv.test.counter");
  long counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (plat_mutex_wait(m, 10000) != 0) { ++failures[t]; continue; }
        long seen = counter;
        counter = seen + 1;
        if (!plat_mutex_release(m)) ++failures[t];
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(counter, 8000);
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
