// Byte-order and text helpers shared by the codecs.
#include "core/helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

uint16_t host_order16(uint16_t little_endian_value) {
  uint8_t b[2];
  std::memcpy(b, &little_endian_value, sizeof b);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t host_order32(uint32_t little_endian_value) {
  uint8_t b[4];
  std::memcpy(b, &little_endian_value, sizeof b);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void swap16_array(uint16_t *values, int n) {
  if (values == nullptr) return;
  for (int i = 0; i < n; ++i) values[i] = static_cast<uint16_t>((values[i] >> 8) | (values[i] << 8));
}

void swap32_array(uint32_t *values, int n) {
  if (values == nullptr) return;
  for (int i = 0; i < n; ++i) {
    uint32_t v = values[i];
    values[i] = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
}

void swap16_translate(uint8_t *bytes, const uint8_t table[256], int n) {
  if (bytes == nullptr || table == nullptr) return;
  int i = 0;
  for (; i + 1 < n; i += 2) {
    uint8_t first = table[bytes[i]];
    bytes[i] = table[bytes[i + 1]];
    bytes[i + 1] = first;
  }
  if (i < n) bytes[i] = table[bytes[i]];
}

// Length actually stored by a snprintf-style call that reported `wanted`.
static int clamp_written(int wanted, size_t size) {
  if (wanted < 0 || size == 0) return 0;
  if (static_cast<size_t>(wanted) >= size) return static_cast<int>(size - 1);
  return wanted;
}

int text_format(char *buffer, size_t size, const char *format, ...) {
  if (buffer == nullptr || size == 0) return 0;
  if (format == nullptr) {
    buffer[0] = 0;
    return 0;
  }
  va_list args;
  va_start(args, format);
  int wanted = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  if (wanted < 0) buffer[0] = 0;
  return clamp_written(wanted, size);
}

namespace {

// Output cursor of text_format_reals.
struct TextOut {
  char *buffer;
  size_t size;
  size_t length;

  size_t room() const { return size - length; }
  void put(const char *text, size_t n) {
    size_t fit = n < size - 1 - length ? n : size - 1 - length;
    std::memcpy(buffer + length, text, fit);
    length += fit;
    buffer[length] = 0;
  }
  void advance(int wanted) { length += clamp_written(wanted, room()); }
};

// Widths and precisions above 9999 are refused rather than padded.
constexpr int kMaxFieldDigits = 4;

bool is_float_conversion(char c) { return c != 0 && std::strchr("fFeEgGaA", c) != nullptr; }
bool is_int_conversion(char c) { return c != 0 && std::strchr("diouxXc", c) != nullptr; }

// An int64 narrowed to the type the length modifier names, widened again
// for printing with "ll".
long long narrow_signed(int64_t v, const char *mod) {
  if (std::strcmp(mod, "hh") == 0) return static_cast<signed char>(v);
  if (std::strcmp(mod, "h") == 0) return static_cast<short>(v);
  if (mod[0] == 0) return static_cast<int>(v);
  if (std::strcmp(mod, "l") == 0) return static_cast<long>(v);
  if (std::strcmp(mod, "z") == 0 || std::strcmp(mod, "t") == 0) return static_cast<intptr_t>(v);
  return static_cast<long long>(v);
}

unsigned long long narrow_unsigned(int64_t v, const char *mod) {
  if (std::strcmp(mod, "hh") == 0) return static_cast<unsigned char>(v);
  if (std::strcmp(mod, "h") == 0) return static_cast<unsigned short>(v);
  if (mod[0] == 0) return static_cast<unsigned int>(v);
  if (std::strcmp(mod, "l") == 0) return static_cast<unsigned long>(v);
  if (std::strcmp(mod, "z") == 0 || std::strcmp(mod, "t") == 0) return static_cast<uintptr_t>(v);
  return static_cast<unsigned long long>(v);
}

// Formats one integer conversion; `head` is "%", flags, width and precision.
int format_int(TextOut *out, const char *head, const char *mod, char conv, int64_t v) {
  char spec[48];
  if (conv == 'c') {
    std::snprintf(spec, sizeof spec, "%sc", head);
    return std::snprintf(out->buffer + out->length, out->room(), spec,
                         static_cast<int>(static_cast<unsigned char>(v)));
  }
  std::snprintf(spec, sizeof spec, "%sll%c", head, conv);
  if (conv == 'd' || conv == 'i')
    return std::snprintf(out->buffer + out->length, out->room(), spec, narrow_signed(v, mod));
  return std::snprintf(out->buffer + out->length, out->room(), spec, narrow_unsigned(v, mod));
}

}  // namespace

int text_format_reals(char *buffer, size_t size, const char *format, double r0, double r1,
                      double r2, double r3, int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = 0;
  if (format == nullptr) return 0;
  const double reals[4] = {r0, r1, r2, r3};
  const int64_t ints[4] = {i0, i1, i2, i3};
  int next_real = 0, next_int = 0;
  TextOut out{buffer, size, 0};
  const char *p = format;
  while (*p != 0) {
    if (*p != '%') {
      out.put(p++, 1);
      continue;
    }
    if (p[1] == '%') {
      out.put("%", 1);
      p += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const char *start = p++;
    while (*p != 0 && std::strchr("-+ #0", *p) != nullptr) ++p;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    bool too_wide = p - digits > kMaxFieldDigits;
    if (*p == '.') {
      digits = ++p;
      while (*p >= '0' && *p <= '9') ++p;
      too_wide = too_wide || p - digits > kMaxFieldDigits;
    }
    const char *head_end = p;
    while (*p != 0 && std::strchr("hlLqjzt", *p) != nullptr) ++p;
    const char *mod_end = p;
    char conv = *p;
    if (conv != 0) ++p;
    size_t head_len = static_cast<size_t>(head_end - start);
    size_t mod_len = static_cast<size_t>(mod_end - head_end);
    bool is_float = is_float_conversion(conv) && next_real < 4;
    bool is_int = is_int_conversion(conv) && next_int < 4;
    if ((!is_float && !is_int) || too_wide || head_len > 32 || mod_len > 2) {
      out.put(start, static_cast<size_t>(p - start));  // refused: printed as written
      continue;
    }
    char head[40], mod[3];
    std::memcpy(head, start, head_len);
    head[head_len] = 0;
    std::memcpy(mod, head_end, mod_len);
    mod[mod_len] = 0;
    int wanted;
    if (is_float) {
      char spec[48];
      std::snprintf(spec, sizeof spec, "%s%c", head, conv);
      wanted = std::snprintf(out.buffer + out.length, out.room(), spec, reals[next_real++]);
    } else {
      wanted = format_int(&out, head, mod, conv, ints[next_int++]);
    }
    if (wanted < 0) break;
    out.advance(wanted);
  }
  buffer[out.length] = 0;
  return static_cast<int>(out.length);
}

char hex_digit(int v) {
  if (v >= 0 && v <= 9) return static_cast<char>('0' + v);
  if (v >= 10 && v <= 15) return static_cast<char>('A' + v - 10);
  return 0;
}
