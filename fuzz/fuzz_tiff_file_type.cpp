// The TIFF refinement and probe over arbitrary bytes in a memory stream:
// never a crash or a read outside the data, always a known answer, and the
// stream rewound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/bilevel/bilevel_probes.h"
#include "core/stream.h"

namespace {

bool known_code(int code) {
  static const int kCodes[] = {-7, 0, 7, 8, 9, 10, 16, 17, 40, 46, 47, 66, 70};
  for (int c : kCodes)
    if (c == code) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  // A caller's block: the 32-bit length word, then exactly the data, so that
  // the sanitizer sees any read past its end.
  std::vector<uint8_t> block(4 + size);
  uint32_t word = static_cast<uint32_t>(size);
  std::memcpy(block.data(), &word, 4);
  std::memcpy(block.data() + 4, data, size);
  StreamRecord *stream = stream_open_mem(block.data() + 4, 1);
  if (stream == nullptr) return 0;

  std::vector<uint8_t> buffer(size < PROBE_BUFFER_SIZE ? size : PROBE_BUFFER_SIZE);
  std::memcpy(buffer.data(), data, buffer.size());
  ProbeInput in{buffer.data(), buffer.size(), stream};
  const bool looks_like_tiff = tiff_detect(in);

  const int code = tiff_file_type(stream);
  if (!known_code(code)) std::abort();
  if (code != -7 && !looks_like_tiff) std::abort();
  if (stream_seek(stream, 0, 1) != 0) std::abort();
  stream_open_mem(stream, 0);
  return 0;
}
