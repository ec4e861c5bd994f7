// CALS Type 1 raster: 16 header records of 128 bytes of text, then the page
// in Group 4 code from byte 2048.
#pragma once

#include <cstdint>

constexpr int CALS_RECORD_BYTES = 128;
constexpr int CALS_RECORDS = 16;
constexpr int64_t CALS_PAGE_OFFSET = CALS_RECORD_BYTES * CALS_RECORDS;

// A header value as a decimal number: blanks are skipped, every other
// character up to the NUL adds a digit (character - '0'). -1 when the value
// passes 2^31 - 1.
int64_t cals_parse_number(const char *text);
