// A caller's memory block that is not one of the library's own: a 32-bit
// length word in front of `size` bytes, as callers hand blocks to the
// memory-stream calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct CallerBlock {
  std::vector<uint8_t> storage;
  explicit CallerBlock(uint32_t word, size_t size = 64, uint8_t fill = 0)
      : storage(4 + size, fill) {
    std::memcpy(storage.data(), &word, 4);
  }
  uint8_t *block() { return storage.data() + 4; }
};
