// The code book of T.4: terminating codes (runs 0-63), make-up codes
// (multiples of 64 up to 1728, per colour) and the extended make-up codes
// (1792-2560, shared by both colours). The decoder tables and the encoder's
// code table are both built from these lists.
#pragma once

#include <cstdint>

struct CcittCode {
  uint16_t run;
  uint8_t length;  // bits
  uint16_t bits;   // the code, right-aligned
};

// Runs 0..63 in order.
extern const CcittCode ccitt_white_terminating[64];
extern const CcittCode ccitt_black_terminating[64];
// 64, 128, ... 1728 in order.
extern const CcittCode ccitt_white_makeup[27];
extern const CcittCode ccitt_black_makeup[27];
// 1792, 1856, ... 2560 in order.
extern const CcittCode ccitt_extended_makeup[13];

constexpr int CCITT_WHITE = 0;
constexpr int CCITT_BLACK = 1;
// The largest make-up value.
constexpr int CCITT_MAX_MAKEUP = 2560;
