// Block allocators of the core. Every block is a global block of the
// platform layer, so its size is always known.
#pragma once

#include <cstddef>
#include <cstdint>

void *mem_alloc(size_t n);
// A block whose bytes are all zero (large ones cost nothing until written).
void *mem_alloc_zeroed(size_t n);
void mem_free(void *block);  // null and foreign pointers are ignored
// Resized block (it may move), or null with the old block still valid.
void *mem_realloc(void *block, size_t n);
// New block of n bytes holding min(old size, n) bytes of the old one, which
// is released; null (old block kept) when memory runs out.
void *mem_realloc_copy(void *block, size_t n);
void *mem_alloc_image(size_t n);
// An image block whose bytes are all zero, for rows written soon after.
void *mem_alloc_image_zeroed(size_t n);
void mem_free_image(void *block);
// Size of one of our blocks, 0 for any other pointer.
size_t mem_size(const void *block);

// Copy and fill with bounds checks: 0, or -38 for a null pointer with n > 0.
int mem_copy_guarded(void *dst, const void *src, size_t n);
int mem_fill_guarded(void *dst, int value, size_t n);

// Length of a caller's block for the _mem entries: the registered size of
// one of our blocks, else the 32-bit word stored just in front of it.
// 0 and the length, or IMG_ERR_READ when neither gives a length (also when
// there is no readable word in front of a foreign block).
int mem_caller_block_length(const void *block, uint32_t *length);

// Size arithmetic from outside values: a * b + c in 64 bits, false when the
// result does not fit the allocator's largest block.
bool mem_size_product(uint64_t a, uint64_t b, uint64_t c, size_t *out);
