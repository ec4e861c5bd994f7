/*
 * Splits the bytes of a DXF file, ASCII or binary, into groups of code and value, and turns values
 * into numbers and UTF-8 text. The DxfGroups constructor tells the form from the first bytes;
 * next() then gives one group per call until the data or an EOF group ends it. Text values are
 * views into the caller's buffer, which must outlive them. Binary numbers are decoded at once and
 * marked typed, while ASCII ones stay text until as_double() or as_int() parses them. Cut-off
 * groups and bad codes raise KitError.
 */
#include "cadplugin/kit/dxf_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cadplugin/kit/kit_error.h"
#include "cadplugin/kit/tessellate.h"

namespace cadkit {

namespace {

const char kBinarySentinel[] = "AutoCAD Binary DXF\r\n\x1a";  // and a NUL: 22 bytes
constexpr size_t kSentinelSize = 22;

enum class ValueType { kString, kDouble, kInt16, kInt32, kInt64, kBool, kBinary };

// In a binary file this decides how many bytes a value takes, so one wrong range would throw every
// later group out of step. In ASCII it only decides how the value is trimmed. Codes in the gaps
// count as text.
ValueType value_type(int code) {
  if (code >= 0 && code <= 9) return ValueType::kString;
  if (code >= 10 && code <= 59) return ValueType::kDouble;
  if (code >= 60 && code <= 79) return ValueType::kInt16;
  if (code >= 90 && code <= 99) return ValueType::kInt32;
  if (code == 100 || code == 101 || code == 102 || code == 105) return ValueType::kString;
  if (code >= 110 && code <= 149) return ValueType::kDouble;
  if (code >= 160 && code <= 169) return ValueType::kInt64;
  if (code >= 170 && code <= 179) return ValueType::kInt16;
  if (code >= 210 && code <= 239) return ValueType::kDouble;
  if (code >= 270 && code <= 289) return ValueType::kInt16;
  if (code >= 290 && code <= 299) return ValueType::kBool;
  if (code >= 300 && code <= 309) return ValueType::kString;
  if (code >= 310 && code <= 319) return ValueType::kBinary;
  if (code >= 320 && code <= 369) return ValueType::kString;
  if (code >= 370 && code <= 389) return ValueType::kInt16;
  if (code >= 390 && code <= 399) return ValueType::kString;
  if (code >= 400 && code <= 409) return ValueType::kInt16;
  if (code >= 410 && code <= 419) return ValueType::kString;
  if (code >= 420 && code <= 429) return ValueType::kInt32;
  if (code >= 430 && code <= 439) return ValueType::kString;
  if (code >= 440 && code <= 459) return ValueType::kInt32;
  if (code >= 460 && code <= 469) return ValueType::kDouble;
  if (code >= 470 && code <= 481) return ValueType::kString;
  if (code == 999) return ValueType::kString;
  // Has to stand before the 1000 to 1009 range, which would take it for text.
  if (code == 1004) return ValueType::kBinary;
  if (code >= 1000 && code <= 1009) return ValueType::kString;
  if (code >= 1010 && code <= 1059) return ValueType::kDouble;
  if (code >= 1060 && code <= 1070) return ValueType::kInt16;
  if (code == 1071) return ValueType::kInt32;
  return ValueType::kString;
}

bool known_code(int code) {
  if (code < 0) return code == -1 || code == -2 || code == -3 || code == -4 || code == -5;
  return code <= 1071;
}

// A value as a C string, for the number parsers: short values on the stack.
class CText {
 public:
  explicit CText(std::string_view v) {
    // The views are not NUL-terminated, so a copy is needed. 63 characters still fit with their
    // NUL; 64 go to big_. p_ may point into the object itself, so use a CText where it was made.
    if (v.size() < sizeof small_) {
      std::memcpy(small_, v.data(), v.size());
      small_[v.size()] = '\0';
      p_ = small_;
    } else {
      big_.assign(v.data(), v.size());
      p_ = big_.c_str();
    }
  }
  const char *c_str() const { return p_; }

 private:
  char small_[64];
  std::string big_;
  const char *p_;
};

std::string_view trim(const char *begin, const char *end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return std::string_view(begin, size_t(end - begin));
}

uint64_t load_le(const uint8_t *p, int n) {
  uint64_t v = 0;
  // Starts at the highest byte, so 34 12 gives 0x1234 whatever the byte order of the machine.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

DxfGroups::DxfGroups(const uint8_t *data, size_t size) : data_(data), size_(size) {
  if (data == nullptr || size == 0) throw KitError(KitResult::kNotADrawing);
  if (size >= kSentinelSize && std::memcmp(data, kBinarySentinel, kSentinelSize) == 0) {
    if (size < kSentinelSize + 2) throw KitError(KitResult::kTruncated, "binary header");
    // Releases before R13 write one-byte group codes (255 escapes a 16-bit
    // one); later ones always two bytes. The first group is code 0 "SECTION".
    binary_ = true;
    // With two-byte codes the first group starts 00 00. With one-byte codes a single 00 is
    // followed by the 'S' of SECTION.
    wide_codes_ = data[kSentinelSize] == 0 && data[kSentinelSize + 1] == 0;
    at_ = kSentinelSize;
    return;
  }
  if (!dxf_looks_like(data, size)) throw KitError(KitResult::kNotADrawing);
  // Skips a UTF-8 byte order mark.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) at_ = 3;
}

bool DxfGroups::next(DxfGroup &g) {
  // Once EOF has been handed out, the bytes after it are not read.
  if (ended_ || at_ >= size_) return false;
  g = DxfGroup();
  if (!(binary_ ? next_binary(g) : next_ascii(g))) return false;
  if (g.code == 0 && g.text == "EOF") ended_ = true;
  return true;
}

bool DxfGroups::next_binary(DxfGroup &g) {
  auto take = [&](size_t n) {
    // Compares with what is left instead of adding to at_, so a large n cannot overflow. at_ never
    // passes size_.
    if (n > size_ - at_) throw KitError(KitResult::kTruncated, "binary group");
    const uint8_t *p = data_ + at_;
    at_ += n;
    return p;
  };
  if (wide_codes_) {
    // The cast restores the sign: FF FF is code -1, not 65535.
    g.code = static_cast<int16_t>(load_le(take(2), 2));
  } else {
    const uint8_t c = *take(1);
    g.code = c == 255 ? static_cast<int16_t>(load_le(take(2), 2)) : c;
  }
  if (!known_code(g.code)) throw KitError(KitResult::kBadValue, "group code");
  g.typed = true;
  switch (value_type(g.code)) {
    case ValueType::kString: {
      const void *end = std::memchr(data_ + at_, 0, size_ - at_);
      if (end == nullptr) throw KitError(KitResult::kTruncated, "binary text");
      const size_t n = size_t(static_cast<const uint8_t *>(end) - (data_ + at_));
      g.text = std::string_view(reinterpret_cast<const char *>(data_ + at_), n);
      at_ += n + 1;
      // Untyped, so as_int() and as_double() parse the text if a caller wants a number from it.
      g.typed = false;
      break;
    }
    case ValueType::kDouble: {
      const uint64_t bits = load_le(take(8), 8);
      std::memcpy(&g.number, &bits, sizeof g.number);
      if (!std::isfinite(g.number)) throw KitError(KitResult::kBadValue, "number");
      // Converting a double beyond the int64 range is undefined. The limit lies just under 2^63,
      // about 9.22e18, and larger values get 0.
      g.integer = std::fabs(g.number) < 9.0e18 ? static_cast<int64_t>(g.number) : 0;
      break;
    }
    case ValueType::kInt16:
      // One-byte releases keep 16-bit integers too.
      g.integer = static_cast<int16_t>(load_le(take(2), 2));
      g.number = double(g.integer);
      break;
    case ValueType::kInt32:
      g.integer = static_cast<int32_t>(load_le(take(4), 4));
      g.number = double(g.integer);
      break;
    case ValueType::kInt64:
      g.integer = static_cast<int64_t>(load_le(take(8), 8));
      g.number = double(g.integer);
      break;
    case ValueType::kBool:
      g.integer = *take(1);
      g.number = double(g.integer);
      break;
    case ValueType::kBinary:
      // A length byte comes first, then that many bytes. They are stepped over and not kept.
      take(*take(1));
      break;
  }
  return true;
}

bool DxfGroups::next_ascii(DxfGroup &g) {
  const char *const end = reinterpret_cast<const char *>(data_ + size_);
  auto next_line = [&](const char **b, const char **e) -> bool {
    const char *p = reinterpret_cast<const char *>(data_ + at_);
    if (p >= end) return false;
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    *b = p;
    *e = nl ? nl : end;
    at_ = nl ? size_t(nl + 1 - reinterpret_cast<const char *>(data_)) : size_;
    return true;
  };
  const char *b, *e;
  if (!next_line(&b, &e)) return false;
  const std::string_view code_text = trim(b, e);
  // A blank last line is a normal end of file; a blank line elsewhere is a bad group code.
  if (code_text.empty() && at_ >= size_) return false;  // trailing blank line
  const CText code_c(code_text);
  char *stop = nullptr;
  const long code = std::strtol(code_c.c_str(), &stop, 10);
  if (code_text.empty() || *stop != '\0' || !known_code(static_cast<int>(code)))
    throw KitError(KitResult::kBadValue, "group code");
  if (!next_line(&b, &e)) throw KitError(KitResult::kTruncated, "group value");
  g.code = static_cast<int>(code);
  // Text keeps its blanks, which may belong to the content, and loses only the line end. Other
  // values are trimmed on both sides.
  if (value_type(g.code) == ValueType::kString) {
    while (e > b && e[-1] == '\r') --e;
    g.text = std::string_view(b, size_t(e - b));
  } else {
    g.text = trim(b, e);
  }
  return true;
}

namespace {

// ---- Text conversion ------------------------------------------------------

bool valid_utf8(std::string_view s) {
  // The lead byte tells how many continuation bytes follow: C3 asks for one, so C3 A9 passes and a
  // lone C3 fails.
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if ((c >> 5) == 6) n = 1;
    else if ((c >> 4) == 14) n = 2;
    else if ((c >> 3) == 30) n = 3;
    else return false;
    if (n > s.size() - i - 1) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Text of a file as UTF-8: files before R2007 hold code-page bytes, taken
// as Latin-1 here; "\U+XXXX" escapes become their characters.
std::string dxf_text(std::string_view raw, bool utf8_file) {
  std::string s;
  // Bytes that are not valid UTF-8 fall back to Latin-1 even in a newer file, so the result is
  // UTF-8 either way.
  if (utf8_file && valid_utf8(raw)) {
    s.assign(raw.data(), raw.size());
  } else {
    // Each byte is its own code point: E9 becomes C3 A9.
    for (unsigned char c : raw) append_utf8(s, c);
  }
  if (s.find("\\U+") == std::string::npos && s.find("\\u+") == std::string::npos) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 7 && (s[i + 1] == 'U' || s[i + 1] == 'u') &&
        s[i + 2] == '+') {
      int v = 0;
      bool ok = true;
      for (size_t k = 3; k < 7; ++k) {
        const int h = hex_value(s[i + k]);
        if (h < 0) ok = false;
        v = v * 16 + (h < 0 ? 0 : h);
      }
      if (ok) {
        append_utf8(out, static_cast<uint32_t>(v));
        // Six here and one from the loop step over the seven characters of "\U+00E9". An escape
        // with a bad digit is copied unchanged.
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

double DxfGroup::as_double() const {
  if (typed) return number;
  const CText c(text);
  char *stop = nullptr;
  double v = std::strtod(c.c_str(), &stop);
  // Only text with no number at its start is an error; characters after the number are ignored.
  if (stop == c.c_str()) throw KitError(KitResult::kBadValue, "number");
  if (!std::isfinite(v)) throw KitError(KitResult::kBadValue, "number");
  return v;
}

int64_t DxfGroup::as_int() const {
  if (typed) return integer;
  const CText c(text);
  char *stop = nullptr;
  // "12.7" already gives 12 here. The fallback below serves text such as ".5", which has no
  // leading integer and comes out as 0.
  long long v = std::strtoll(c.c_str(), &stop, 10);
  if (stop == c.c_str()) {
    // Some writers put a real where an integer belongs.
    double d = as_double();
    if (!(std::fabs(d) < 9.0e18)) throw KitError(KitResult::kBadValue, "integer");
    return static_cast<int64_t>(d);
  }
  return v;
}

// Recognises the binary opening, or ASCII whose first character after a byte order mark and blanks
// is '0', the code that starts a section.
bool dxf_looks_like(const uint8_t *data, size_t size) {
  if (size >= kSentinelSize && std::memcmp(data, kBinarySentinel, kSentinelSize) == 0) return true;
  size_t i = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
  while (i < size && (data[i] == ' ' || data[i] == '\t')) ++i;
  return i < size && data[i] == '0';
}

}  // namespace cadkit
