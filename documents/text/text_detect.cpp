// Probes of plain-text files.
#include <atomic>

#include "documents/document_probes.h"
#include "documents/text/text_chars.h"

namespace {

constexpr size_t kTextProbeBytes = 10;

// 1 when the last detection that reached txt_detect_bom saw a byte-order mark.
std::atomic<int> g_text_bom_flag{0};

bool is_text_byte(uint8_t b) {
  return (b >= 9 && b <= 13) || b == 26 || (b >= 32 && b <= 126) || (b >= 145 && b <= 155);
}

bool begins_with(const ProbeInput &in, const uint8_t *prefix, size_t n) {
  if (in.length < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (in.bytes[i] != prefix[i]) return false;
  return true;
}

}  // namespace

// Each of the first ten bytes read (fewer in a shorter file) is a text byte
// or belongs to a well-formed UTF-8 sequence that starts among them (and may
// end after them).
bool txt_detect(const ProbeInput &in) {
  if (in.bytes == nullptr || in.length == 0) return false;
  const size_t n = in.length < kTextProbeBytes ? in.length : kTextProbeBytes;
  for (size_t i = 0; i < n;) {
    if (is_text_byte(in.bytes[i])) {
      ++i;
      continue;
    }
    uint32_t code;
    const int length = utf8_sequence(in.bytes + i, in.length - i, &code);
    if (length == 0) return false;
    i += size_t(length);
  }
  return true;
}

// A UTF-8 or UTF-16 byte-order mark; records the answer in the BOM flag.
bool txt_detect_bom(const ProbeInput &in) {
  static const uint8_t kUtf8[3] = {0xEF, 0xBB, 0xBF};
  static const uint8_t kUtf16Le[2] = {0xFF, 0xFE};
  static const uint8_t kUtf16Be[2] = {0xFE, 0xFF};
  const bool found = in.bytes != nullptr &&
                     (begins_with(in, kUtf8, 3) || begins_with(in, kUtf16Le, 2) ||
                      begins_with(in, kUtf16Be, 2));
  g_text_bom_flag.store(found ? 1 : 0);
  return found;
}

int txt_bom_flag() { return g_text_bom_flag.load(); }
