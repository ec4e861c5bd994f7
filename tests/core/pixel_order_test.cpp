#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/pixel_order.h"

namespace {

// Pixel counts around the 5-pixel steps and the 16-byte loads, copied and in
// place, inside guard bytes that must stay as they were.
TEST(PixelOrder, RedAndBlueExchangeForEveryLength) {
  constexpr size_t kGuard = 32;
  for (size_t pixels : {0, 1, 4, 5, 6, 9, 10, 11, 16, 21, 100, 1001}) {
    SCOPED_TRACE(pixels);
    std::vector<uint8_t> src(3 * pixels), want(3 * pixels);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < pixels; ++i) {
      want[3 * i] = src[3 * i + 2];
      want[3 * i + 1] = src[3 * i + 1];
      want[3 * i + 2] = src[3 * i];
    }
    std::vector<uint8_t> copied(3 * pixels + 2 * kGuard, 0xEE);
    swap_rb24(src.data(), copied.data() + kGuard, pixels);
    std::vector<uint8_t> in_place(3 * pixels + 2 * kGuard, 0xEE);
    std::copy(src.begin(), src.end(), in_place.begin() + kGuard);
    swap_rb24(in_place.data() + kGuard, in_place.data() + kGuard, pixels);
    for (const std::vector<uint8_t> *out : {&copied, &in_place}) {
      EXPECT_EQ(std::vector<uint8_t>(out->begin() + kGuard, out->end() - kGuard), want);
      for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ((*out)[i], 0xEE);
        EXPECT_EQ((*out)[out->size() - 1 - i], 0xEE);
      }
    }
  }
}

}  // namespace
