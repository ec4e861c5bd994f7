// Byte-order and text helpers shared by the codecs.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t host_order16(uint16_t little_endian_value);
uint32_t host_order32(uint32_t little_endian_value);
void swap16_array(uint16_t *values, int n);
void swap32_array(uint32_t *values, int n);
// Maps every byte through table and exchanges the two bytes of each pair.
void swap16_translate(uint8_t *bytes, const uint8_t table[256], int n);
// printf-style formatting into buffer (size bytes); the length written.
int text_format(char *buffer, size_t size, const char *format, ...);
int text_format_reals(char *buffer, size_t size, const char *format, double r0, double r1,
                      double r2, double r3, int64_t i0, int64_t i1, int64_t i2, int64_t i3);
// '0'-'9', 'A'-'F' for 0-15, 0 otherwise.
char hex_digit(int v);
