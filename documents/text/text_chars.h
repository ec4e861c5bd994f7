// Characters of plain text: well-formed UTF-8 sequences and the Windows
// code page 1252 that bytes outside them are read in.
#pragma once

#include <cstddef>
#include <cstdint>

// The length (2 to 4) of the well-formed UTF-8 sequence of a multi-byte
// character at p, of which `available` bytes are present, with its code
// point in *code; 0 for anything else (a lone or overlong lead, a missing or
// wrong continuation byte, a surrogate, a value past U+10FFFF, ASCII).
int utf8_sequence(const uint8_t *p, size_t available, uint32_t *code);

// A byte of 128 or more read on its own, as code page 1252 has it; the
// typographic quotes, dashes, bullet and closing angle quote become their
// plain forms, and the five bytes the code page leaves open keep their value.
uint16_t cp1252_unit(uint8_t byte);

// Writes a code point as one or two UTF-16 units; the count written.
int utf16_units(uint32_t code, uint16_t *out);
