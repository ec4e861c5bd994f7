// Fuzz target: the CLP reader through the decode road.
#include "fuzz/tone_fuzz.h"

namespace {

// The size the first bitmap entry claims is within the harness's limit.
bool small_enough(const uint8_t *data, size_t size) {
  const uint32_t count = tone_fuzz::le16(data + 2);
  for (uint32_t i = 0; i < count && 4 + 89 * size_t(i) + 10 <= size; ++i) {
    const uint8_t *e = data + 4 + 89 * size_t(i);
    if (tone_fuzz::le16(e) != 8) continue;
    const uint32_t at = tone_fuzz::le32(e + 6);
    if (at > size || size - at < 12) return true;
    int64_t w = int32_t(tone_fuzz::le32(data + at + 4)), h = int32_t(tone_fuzz::le32(data + at + 8));
    return (w < 0 ? -w : w) * (h < 0 ? -h : h) <= tone_fuzz::kMaxPixels;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || data[0] != 0x50 || data[1] != 0xC3 || !small_enough(data, size)) return 0;
  return tone_fuzz::decode(data, size, 27);
}
