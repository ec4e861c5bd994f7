// Nearest-neighbour row scalers, pointer-table gatherers and byte remapping.
#pragma once

#include <cstdint>

// 16.16 fixed-point step, held in 64 bits so sizes of 32768 and more work.
typedef int64_t ScaleStep;
// (old_size << 16) / new_size; 0 for a new size of 0 or less.
ScaleStep scale_step(int64_t old_size, int64_t new_size);

void scale_row_1bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count, int start_bit);
void scale_row_4bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count);
void scale_row_8bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count);
void scale_row_16bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count);
void scale_row_24bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count);
void scale_row_32bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count);

void bytes_remap(uint8_t *buffer, const uint8_t table[256], int n);

void gather_row_24bit(const uint8_t *const *table, uint8_t *out, int n);
void gather_column_24bit(const uint8_t *const *table, uint8_t *out, int n, intptr_t stride,
                         int start);
void gather_row_8bit(const uint8_t *const *table, uint8_t *out, int n);
void gather_column_8bit(const uint8_t *const *table, uint8_t *out, int n, intptr_t stride,
                        int start);
