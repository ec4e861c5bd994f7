// Rows of a bilevel page as black-run boundaries, whether the slot holds run
// rows or packed rows; shared by the page measurements and the page crops.
#pragma once
#include <cstdint>
#include <vector>

struct ImageSlot;

class PageRows {
 public:
  // false when memory runs out.
  bool begin(const ImageSlot *slot);
  // Boundaries of top row r (each below the width, ascending; an odd count
  // ends with black to the right edge); their count.
  int32_t bounds(int32_t r, const int32_t **out);

 private:
  const ImageSlot *slot_ = nullptr;
  std::vector<int32_t> bounds_, record_;
  std::vector<uint8_t> packed_;
};
