// Block allocators of the core, over the platform's global memory.
#include "core/memory.h"

#include <cstring>

#include "korvex.h"
#include "platform/platform.h"

void *mem_alloc(size_t n) { return plat_global_alloc(n); }

void *mem_alloc_zeroed(size_t n) { return plat_global_alloc_zeroed(n, false); }

void mem_free(void *block) {
  if (block != nullptr) plat_global_free(block);
}

void *mem_realloc(void *block, size_t n) {
  if (block == nullptr) return mem_alloc(n);
  return plat_global_realloc(block, n);
}

void *mem_realloc_copy(void *block, size_t n) {
  void *fresh = mem_alloc(n);
  if (fresh == nullptr) return nullptr;
  size_t old_size = mem_size(block);
  size_t keep = old_size < n ? old_size : n;
  if (keep > 0) std::memcpy(fresh, block, keep);
  mem_free(block);
  return fresh;
}

void *mem_alloc_image(size_t n) { return mem_alloc(n); }

void *mem_alloc_image_zeroed(size_t n) { return plat_global_alloc_zeroed(n, true); }

void mem_free_image(void *block) { mem_free(block); }

size_t mem_size(const void *block) {
  size_t size = 0;
  if (block == nullptr || !plat_global_size(block, &size)) return 0;
  return size;
}

int mem_copy_guarded(void *dst, const void *src, size_t n) {
  if (n == 0) return 0;
  if (dst == nullptr || src == nullptr) return IMG_ERR_IO_FAULT;
  std::memmove(dst, src, n);
  return 0;
}

int mem_fill_guarded(void *dst, int value, size_t n) {
  if (n == 0) return 0;
  if (dst == nullptr) return IMG_ERR_IO_FAULT;
  std::memset(dst, value, n);
  return 0;
}

int mem_caller_block_length(const void *block, uint32_t *length) {
  if (block == nullptr) return IMG_ERR_READ;
  size_t size = 0;
  uint32_t found = 0;
  if (plat_global_size(block, &size)) {
    if (size == 0) return IMG_ERR_READ;
    found = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  } else {
    // A caller's block carries its length in the word in front of it. That
    // word is read only where memory is there to read: a block at the start
    // of a mapping (a page-aligned mmap) has nothing in front of it.
    const uint8_t *word = static_cast<const uint8_t *>(block) - sizeof found;
    if (!plat_memory_readable(word, sizeof found)) return IMG_ERR_READ;
    std::memcpy(&found, word, sizeof found);
    if (found == 0) return IMG_ERR_READ;
  }
  if (length != nullptr) *length = found;
  return 0;
}

bool mem_size_product(uint64_t a, uint64_t b, uint64_t c, size_t *out) {
  uint64_t product = 0, total = 0;
  if (__builtin_mul_overflow(a, b, &product)) return false;
  if (__builtin_add_overflow(product, c, &total)) return false;
  if (total > static_cast<uint64_t>(plat_global_max_size())) return false;
  if (out != nullptr) *out = static_cast<size_t>(total);
  return true;
}
