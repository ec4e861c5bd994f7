#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

TEST(PlatformGlobalMemory, BlocksKnowTheirSize) {
  void *block = plat_global_alloc(100);
  ASSERT_NE(block, nullptr);
  size_t size = 0;
  EXPECT_TRUE(plat_global_size(block, &size));
  EXPECT_EQ(size, 100u);
  std::memset(block, 0xAB, 100);

  // Empty blocks are still distinct, registered blocks.
  void *empty1 = plat_global_alloc(0);
  void *empty2 = plat_global_alloc(0);
  ASSERT_NE(empty1, nullptr);
  ASSERT_NE(empty2, nullptr);
  EXPECT_NE(empty1, empty2);
  size = 99;
  EXPECT_TRUE(plat_global_size(empty1, &size));
  EXPECT_EQ(size, 0u);

  plat_global_free(block);
  plat_global_free(empty1);
  plat_global_free(empty2);
  EXPECT_FALSE(plat_global_size(block, &size));
}

TEST(PlatformGlobalMemory, ForeignPointersAreUnknownAndIgnored) {
  int on_stack = 0;
  void *from_malloc = std::malloc(32);
  ASSERT_NE(from_malloc, nullptr);
  char *ours = static_cast<char *>(plat_global_alloc(64));
  ASSERT_NE(ours, nullptr);
  size_t size = 7;

  EXPECT_FALSE(plat_global_size(&on_stack, &size));
  EXPECT_FALSE(plat_global_size(from_malloc, &size));
  EXPECT_FALSE(plat_global_size(ours + 1, &size));  // inside a block is not a block
  EXPECT_FALSE(plat_global_size(nullptr, &size));
  // An address that points nowhere must not be read.
  EXPECT_FALSE(plat_global_size(reinterpret_cast<void *>(static_cast<intptr_t>(0x10)), &size));
  EXPECT_EQ(size, 7u);

  plat_global_free(nullptr);
  plat_global_free(&on_stack);
  plat_global_free(from_malloc);  // ignored: still ours to free below
  plat_global_free(ours + 1);
  EXPECT_TRUE(plat_global_size(ours, &size));
  EXPECT_EQ(size, 64u);

  std::memset(from_malloc, 1, 32);
  std::free(from_malloc);
  plat_global_free(ours);
}

TEST(PlatformGlobalMemory, ReallocKeepsDataAndOldBlockOnFailure) {
  unsigned char *block = static_cast<unsigned char *>(plat_global_alloc(16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(i * 7);

  unsigned char *grown = static_cast<unsigned char *>(plat_global_realloc(block, 1 << 20));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i * 7);
  size_t size = 0;
  EXPECT_TRUE(plat_global_size(grown, &size));
  EXPECT_EQ(size, 1u << 20);

  // Over the limit: null, and the block is untouched and still ours.
  plat_set_last_error(0);
  EXPECT_EQ(plat_global_realloc(grown, plat_global_max_size() + 1), nullptr);
  EXPECT_EQ(plat_last_error(), ENOMEM);
  EXPECT_TRUE(plat_global_size(grown, &size));
  EXPECT_EQ(size, 1u << 20);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i * 7);

  unsigned char *shrunk = static_cast<unsigned char *>(plat_global_realloc(grown, 4));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_TRUE(plat_global_size(shrunk, &size));
  EXPECT_EQ(size, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shrunk[i], i * 7);
  plat_global_free(shrunk);

  int on_stack = 0;
  EXPECT_EQ(plat_global_realloc(&on_stack, 8), nullptr);

  void *fresh = plat_global_realloc(nullptr, 8);  // null acts as allocate
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(plat_global_size(fresh, &size));
  EXPECT_EQ(size, 8u);
  plat_global_free(fresh);
}

TEST(PlatformGlobalMemory, RequestsOverTheLimitFail) {
  size_t limit = plat_global_max_size();
  EXPECT_GT(limit, static_cast<size_t>(1) << 30);
  EXPECT_LT(limit, SIZE_MAX / 2);
  for (size_t request : {limit + 1, SIZE_MAX, SIZE_MAX / 2}) {
    plat_set_last_error(0);
    EXPECT_EQ(plat_global_alloc(request), nullptr) << request;
    EXPECT_EQ(plat_last_error(), ENOMEM);
  }
}

TEST(PlatformGlobalMemory, ThreadsAllocateConcurrently) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      std::vector<unsigned char *> blocks;
      for (int i = 0; i < kRounds; ++i) {
        size_t n = static_cast<size_t>(1 + (i * 13 + t) % 200);
        auto *b = static_cast<unsigned char *>(plat_global_alloc(n));
        if (!b) { ++faults[t]; continue; }
        std::memset(b, t, n);
        if (i % 3 == 0) {
          auto *r = static_cast<unsigned char *>(plat_global_realloc(b, n * 2));
          if (!r) { ++faults[t]; continue; }
          b = r;
          n *= 2;
          std::memset(b, t, n);
        }
        size_t size = 0;
        if (!plat_global_size(b, &size) || size != n || b[n - 1] != t) ++faults[t];
        blocks.push_back(b);
        if (blocks.size() > 50) {
          plat_global_free(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (auto *b : blocks) plat_global_free(b);
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

TEST(PlatformLastError, IsPerThread) {
  plat_set_last_error(EIO);
  int seen = -1;
  std::thread([&seen] {
    seen = plat_last_error();
    plat_set_last_error(ENOSPC);
  }).join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(plat_last_error(), EIO);
  plat_set_last_error(0);
}
