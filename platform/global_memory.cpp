// Global memory: malloc-based blocks recorded in a registry of live blocks, so
// a pointer can be recognised as ours without reading the memory behind it.
// Also holds the thread's last error, which every failing call here sets.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>
#include <mutex>
#include <unordered_map>

namespace {

thread_local int t_last_error = 0;

struct Registry {
  std::mutex lock;
  std::unordered_map<const void *, size_t> blocks;
};

// Never destroyed, so blocks freed during static destruction are still safe.
Registry &registry() {
  static Registry *r = new Registry;
  return *r;
}

bool find_block(const void *block, size_t *size) {
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.blocks.find(block);
  if (it == r.blocks.end()) return false;
  if (size) *size = it->second;
  return true;
}

}  // namespace

int plat_last_error() { return t_last_error; }

void plat_set_last_error(int error) { t_last_error = error; }

size_t plat_global_max_size() {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<size_t>(uint64_t(1) << 40);
#else
  return 0x7FFF0000u;
#endif
}

namespace {

constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kLargeBlock = size_t(8) << 20;

void *record_block(void *block, size_t size) {
  if (!block) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  Registry &r = registry();
  try {
    std::lock_guard<std::mutex> guard(r.lock);
    r.blocks[block] = size;
  } catch (...) {
    std::free(block);
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  return block;
}

}  // namespace

void *plat_global_alloc(size_t size) {
  if (size > plat_global_max_size()) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  // One byte at least, so a size-0 block is still a unique pointer.
  return record_block(std::malloc(size ? size : 1), size);
}

void *plat_global_alloc_zeroed(size_t size, bool written_through) {
  if (size > plat_global_max_size()) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  void *block = std::calloc(size ? size : 1, 1);
  if (block && written_through && size >= kLargeBlock) {
    // A large block that is written all through soon after (an image):
    // large pages make that one fault per 2 MiB instead of one per 4 KiB.
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
  }
  return record_block(block, size);
}

void plat_global_free(void *block) {
  if (!block) return;
  Registry &r = registry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.blocks.find(block);
    if (it == r.blocks.end()) {
      plat_set_last_error(EINVAL);
      return;
    }
    r.blocks.erase(it);
  }
  std::free(block);
}

void *plat_global_realloc(void *block, size_t size) {
  if (!block) return plat_global_alloc(size);
  if (size > plat_global_max_size()) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  Registry &r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The lock is held across realloc so no other thread can free the block
  // while it moves. Room for one more entry is reserved first so the insert
  // cannot fail after realloc has released the old block.
  try {
    r.blocks.reserve(r.blocks.size() + 1);
  } catch (...) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  auto it = r.blocks.find(block);
  if (it == r.blocks.end()) {
    plat_set_last_error(EINVAL);
    return nullptr;
  }
  void *moved = std::realloc(block, size ? size : 1);
  if (!moved) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
  r.blocks.erase(it);
  r.blocks.emplace(moved, size);
  return moved;
}

bool plat_global_size(const void *block, size_t *size) {
  if (!block) return false;
  return find_block(block, size);
}
