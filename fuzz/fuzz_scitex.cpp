// Fuzz target: the Scitex CT reader through the decode road.
#include <cstdlib>
#include <string>

#include "fuzz/tone_fuzz.h"

namespace {

int64_t count_at(const uint8_t *data) {
  return std::strtoll(std::string(reinterpret_cast<const char *>(data) + 1, 11).c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1080 || data[80] != 'C' || data[81] != 'T' || data[82] != 0) return 0;
  const int64_t height = count_at(data + 1056), width = count_at(data + 1068);
  if (height > tone_fuzz::kMaxPixels || width > tone_fuzz::kMaxPixels ||
      height * width > tone_fuzz::kMaxPixels)
    return 0;
  return tone_fuzz::decode(data, size, 60);
}
