// Wide names to UTF-8 and back, without the C library's locale. wchar_t holds
// UTF-32 where it is 32 bits wide (Linux) and UTF-16 where it is 16 bits.
#include "platform/platform.h"

#include <cerrno>
#include <cwchar>

namespace {

constexpr bool kWide16 = WCHAR_MAX <= 0xFFFF;

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void append_utf8(uint32_t c, std::string *out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_wide(uint32_t c, std::wstring *out) {
  if (kWide16 && c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

// Reads one code point from the wide string at *p; false when invalid.
bool next_wide(const wchar_t *&p, uint32_t *code) {
  uint32_t c = static_cast<uint32_t>(*p++);
  if (kWide16) {
    c &= 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t low = static_cast<uint32_t>(*p) & 0xFFFF;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++p;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if (is_surrogate(c)) {
      return false;
    }
  } else if (is_surrogate(c) || c > 0x10FFFF) {
    return false;
  }
  *code = c;
  return true;
}

// Reads one code point of UTF-8 at *p; false for a bad lead or continuation
// byte, an overlong form, a surrogate or a value past 0x10FFFF.
bool next_utf8(const unsigned char *&p, uint32_t *code) {
  unsigned lead = *p++;
  if (lead < 0x80) {
    *code = lead;
    return true;
  }
  int extra;
  uint32_t c;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; c = lead & 0x1F; minimum = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; c = lead & 0x0F; minimum = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; c = lead & 0x07; minimum = 0x10000; }
  else return false;
  for (int i = 0; i < extra; ++i) {
    unsigned byte = *p;  // the terminating zero fails the test below
    if ((byte & 0xC0) != 0x80) return false;
    ++p;
    c = (c << 6) | (byte & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || is_surrogate(c)) return false;
  *code = c;
  return true;
}

bool invalid() {
  plat_set_last_error(EILSEQ);
  return false;
}

}  // namespace

bool plat_wide_to_utf8(const wchar_t *wide, std::string *out) {
  if (!wide || !out) {
    plat_set_last_error(EINVAL);
    return false;
  }
  std::string result;
  try {
    for (const wchar_t *p = wide; *p;) {
      uint32_t c;
      if (!next_wide(p, &c)) return invalid();
      append_utf8(c, &result);
    }
  } catch (...) {
    plat_set_last_error(ENOMEM);
    return false;
  }
  out->swap(result);
  return true;
}

bool plat_utf8_to_wide(const char *text, std::wstring *out) {
  if (!text || !out) {
    plat_set_last_error(EINVAL);
    return false;
  }
  std::wstring result;
  try {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
      uint32_t c;
      if (!next_utf8(p, &c)) return invalid();
      append_wide(c, &result);
    }
  } catch (...) {
    plat_set_last_error(ENOMEM);
    return false;
  }
  out->swap(result);
  return true;
}
