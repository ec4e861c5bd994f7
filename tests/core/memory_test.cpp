#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "core/memory.h"
#include "tests/core/caller_block.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {


TEST(MemoryBlocks, AllocRegistersTheSizeAndFreeIgnoresForeignPointers) {
  void *block = mem_alloc(1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mem_size(block), 1000u);
  int local = 0;
  EXPECT_EQ(mem_size(&local), 0u);
  EXPECT_EQ(mem_size(nullptr), 0u);
  mem_free(nullptr);
  mem_free(&local);  // must not crash
  mem_free(block);
  EXPECT_EQ(mem_alloc(plat_global_max_size() + 1), nullptr);
}

TEST(MemoryBlocks, ReallocKeepsContentsAndKeepsTheOldBlockOnFailure) {
  uint8_t *block = static_cast<uint8_t *>(mem_alloc(16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(mem_realloc(block, plat_global_max_size() + 1), nullptr);
  EXPECT_EQ(mem_size(block), 16u);
  uint8_t *grown = static_cast<uint8_t *>(mem_realloc(block, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(mem_size(grown), 4096u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i);
  mem_free(grown);
}

TEST(MemoryBlocks, ReallocCopyCopiesTheSmallerSizeAndReleasesTheOld) {
  uint8_t *block = static_cast<uint8_t *>(mem_alloc(8));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "ABCDEFGH", 8);

  EXPECT_EQ(mem_realloc_copy(block, plat_global_max_size() + 1), nullptr);
  EXPECT_EQ(mem_size(block), 8u) << "old block must survive a failed copy";

  uint8_t *small = static_cast<uint8_t *>(mem_realloc_copy(block, 3));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(mem_size(small), 3u);
  EXPECT_EQ(std::memcmp(small, "ABC", 3), 0);

  uint8_t *large = static_cast<uint8_t *>(mem_realloc_copy(small, 100));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(mem_size(large), 100u);
  EXPECT_EQ(std::memcmp(large, "ABC", 3), 0);
  mem_free(large);
}

TEST(MemoryBlocks, ImageBlocksComeFromTheSameAllocator) {
  void *block = mem_alloc_image(77);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mem_size(block), 77u);
  EXPECT_EQ(IMGLOW_global_size(block), 77u);
  mem_free_image(block);
}

TEST(MemoryGuarded, CopyAndFillRefuseNullPointersOnlyWhenThereIsWork) {
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {};
  EXPECT_EQ(mem_copy_guarded(b, a, 4), 0);
  EXPECT_EQ(std::memcmp(a, b, 4), 0);
  EXPECT_EQ(mem_copy_guarded(nullptr, a, 4), IMG_ERR_IO_FAULT);
  EXPECT_EQ(mem_copy_guarded(b, nullptr, 4), IMG_ERR_IO_FAULT);
  EXPECT_EQ(mem_copy_guarded(nullptr, nullptr, 0), 0);
  EXPECT_EQ(mem_fill_guarded(b, 0x7F, 4), 0);
  for (uint8_t v : b) EXPECT_EQ(v, 0x7F);
  EXPECT_EQ(mem_fill_guarded(nullptr, 0, 4), IMG_ERR_IO_FAULT);
  EXPECT_EQ(mem_fill_guarded(nullptr, 0, 0), 0);
}

TEST(MemoryCallerLength, RegisteredSizeThenWordInFrontElseRefused) {
  uint32_t length = 12345;
  void *ours = mem_alloc(1000);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(mem_caller_block_length(ours, &length), 0);
  EXPECT_EQ(length, 1000u);
  mem_free(ours);

  void *empty = mem_alloc(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(mem_caller_block_length(empty, &length), IMG_ERR_READ);
  mem_free(empty);

  CallerBlock fifty(50);
  EXPECT_EQ(mem_caller_block_length(fifty.block(), &length), 0);
  EXPECT_EQ(length, 50u);

  CallerBlock unknown(0);
  length = 99;
  EXPECT_EQ(mem_caller_block_length(unknown.block(), &length), IMG_ERR_READ);
  EXPECT_NE(length, 0x70000000u);
  EXPECT_EQ(mem_caller_block_length(nullptr, &length), IMG_ERR_READ);
}

// A foreign block at the very start of a mapping has no word in front of it:
// the _mem entries refuse it instead of reading the page before it.
TEST(MemoryCallerLength, BlockAtTheStartOfAMappingIsRefusedWithoutAFault) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto *map = static_cast<uint8_t *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(munmap(map, page), 0);  // nothing is mapped in front of the block
  uint8_t *block = map + page;
  std::memcpy(block, "BM", 2);
  uint32_t length = 7;
  EXPECT_EQ(mem_caller_block_length(block, &length), IMG_ERR_READ);
  EXPECT_EQ(IMGLOW_get_filetype_mem(block), IMG_ERR_READ);
  EXPECT_EQ(IMG_decompress_bitmap_mem(block, 0), IMG_ERR_READ);
  // The word in front is used where it can be read: across a page boundary.
  munmap(block, page);
  auto *two = static_cast<uint8_t *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(two, MAP_FAILED);
  uint32_t word = 16;
  std::memcpy(two + page - 4, &word, 4);
  EXPECT_EQ(mem_caller_block_length(two + page, &length), 0);
  EXPECT_EQ(length, 16u);
  munmap(two, 2 * page);
}

TEST(MemorySizeProduct, ChecksOverflowAndTheAllocatorLimit) {
  const uint64_t max = plat_global_max_size();
  struct Case {
    uint64_t a, b, c;
    bool ok;
    uint64_t result;
  } cases[] = {
      {3, 4, 5, true, 17},
      {0, UINT64_MAX, 7, true, 7},
      {1, max, 0, true, max},
      {1, max, 1, false, 0},
      {UINT64_MAX, 2, 0, false, 0},
      {1, UINT64_MAX, 1, false, 0},
      {0x100000000ull, 0x100000000ull, 0, false, 0},
  };
  for (const Case &c : cases) {
    size_t out = 0;
    EXPECT_EQ(mem_size_product(c.a, c.b, c.c, &out), c.ok) << c.a << "*" << c.b << "+" << c.c;
    if (c.ok) {
      EXPECT_EQ(out, c.result);
    }
  }
}

TEST(GlobalExport, LockAndUnlockRecogniseOnlyOurBlocks) {
  void *block = IMGLOW_global_alloc(32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(IMGLOW_global_size(block), 32u);
  EXPECT_EQ(IMGLOW_global_lock(block), block);
  EXPECT_EQ(IMGLOW_global_unlock(block), 1);

  int local = 0;
  EXPECT_EQ(IMGLOW_global_lock(&local), nullptr);
  EXPECT_EQ(IMGLOW_global_unlock(&local), 0);
  EXPECT_EQ(IMGLOW_global_lock(nullptr), nullptr);
  EXPECT_EQ(IMGLOW_global_unlock(nullptr), 0);
  EXPECT_EQ(IMGLOW_global_size(&local), 0u);

  std::memset(block, 0x42, 32);
  void *grown = IMGLOW_global_realloc(block, 64);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(IMGLOW_global_size(grown), 64u);
  EXPECT_EQ(static_cast<uint8_t *>(grown)[31], 0x42);
  IMGLOW_global_free(grown);
  EXPECT_EQ(IMGLOW_global_lock(grown), nullptr);
  IMGLOW_global_free(&local);  // foreign: ignored

  void *fresh = IMGLOW_global_realloc(nullptr, 8);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(IMGLOW_global_size(fresh), 8u);
  IMGLOW_global_free(fresh);
}

}  // namespace
