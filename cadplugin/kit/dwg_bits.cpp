/*
 * Decodes bit-packed drawing values from a byte buffer, highest bit of each byte first, through
 * one moving bit position. The composite readers are built from a few raw ones, so the order of
 * calls is the order of the data and one wrong read shifts all that follow. The release given at
 * construction picks between encodings in several readers. Bounds are checked before the unchecked
 * bit and byte helpers run, and bad lengths or truncated data surface as KitError.
 */
#include "cadplugin/kit/dwg_bits.h"

#include <array>
#include <cstring>

#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {

// Codes 6 and 8 ignore the stored value. With self 0x50, code 0xA and value 3 give 0x53.
uint64_t HandleRef::absolute(uint64_t self) const {
  switch (code) {
    case 0x6: return self + 1;
    case 0x8: return self - 1;
    case 0xA: return self + value;
    case 0xC: return self - value;
    default: return value;
  }
}

// A null buffer counts as empty, so the first read throws. limit_ is computed from size_, which
// must stay declared before it.
BitReader::BitReader(const uint8_t *data, size_t size, Version v)
    : data_(data), size_(data == nullptr ? 0 : size), limit_(uint64_t(size_) * 8), version_(v) {}

void BitReader::need(uint64_t bits) const {
  // Comparing with left() avoids the overflow that adding a huge count to pos_ could cause.
  if (bits > left()) throw KitError(KitResult::kTruncated, "object data");
}

void BitReader::seek(uint64_t bit) {
  if (bit > limit_) throw KitError(KitResult::kTruncated, "object position");
  pos_ = bit;
}

void BitReader::set_limit(uint64_t bits) {
  const uint64_t cap = uint64_t(size_) * 8;
  limit_ = bits < cap ? bits : cap;
  // Pulling the position back keeps pos_ at or below limit_.
  if (pos_ > limit_) pos_ = limit_;
}

void BitReader::skip(uint64_t bits) {
  need(bits);
  pos_ += bits;
}

// Callers must have called need() first; the same holds for byte_unchecked().
unsigned BitReader::bit_unchecked() {
  const unsigned b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
  ++pos_;
  return b;
}

uint8_t BitReader::byte_unchecked() {
  const size_t i = size_t(pos_ >> 3);
  const unsigned shift = unsigned(pos_ & 7);
  pos_ += 8;
  // An aligned byte must return here: the code below would touch data_[i + 1], which may lie past
  // the buffer. Unaligned, with shift 3, it joins the low five bits of one byte to the top three
  // of the next.
  if (shift == 0) return data_[i];
  return uint8_t((data_[i] << shift) | (data_[i + 1] >> (8 - shift)));
}

unsigned BitReader::B() {
  need(1);
  return bit_unchecked();
}

unsigned BitReader::BB() {
  need(2);
  // Read in its own statement because C++ leaves the operand order of | open; RS, RL and RLL do
  // the same with their low halves.
  const unsigned hi = bit_unchecked();
  return (hi << 1) | bit_unchecked();
}

// Stops after the first 0 bit, so the results are 0, 2 (10), 6 (110) and 7 (111).
unsigned BitReader::B3() {
  unsigned v = 0;
  for (int i = 0; i < 3; ++i) {
    const unsigned b = B();
    v = (v << 1) | b;
    if (b == 0) break;
  }
  return v;
}

uint8_t BitReader::RC() {
  need(8);
  return byte_unchecked();
}

uint16_t BitReader::RS() {
  need(16);
  const uint16_t lo = byte_unchecked();
  return uint16_t(lo | (uint16_t(byte_unchecked()) << 8));
}

uint32_t BitReader::RL() {
  const uint32_t lo = RS();
  return lo | (uint32_t(RS()) << 16);
}

uint64_t BitReader::RLL() {
  const uint64_t lo = RL();
  return lo | (uint64_t(RL()) << 32);
}

double BitReader::RD() {
  const uint64_t bits = RLL();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void BitReader::bytes(uint8_t *out, size_t n) {
  need(uint64_t(n) * 8);
  for (size_t i = 0; i < n; ++i) out[i] = byte_unchecked();
}

// The two-bit prefix selects a full short, an unsigned byte, or the constants 0 and 256, which
// take no further bits.
uint16_t BitReader::BS() {
  switch (BB()) {
    case 0: return RS();
    case 1: return RC();
    case 2: return 0;
    default: return 256;
  }
}

uint32_t BitReader::BL() {
  switch (BB()) {
    case 0: return RL();
    case 1: return RC();
    default: return 0;
  }
}

// The length is at most 7, so the shift never passes 48.
uint64_t BitReader::BLL() {
  unsigned n = B();
  n = (n << 1) | B();
  n = (n << 1) | B();
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(RC()) << (8 * i);
  return v;
}

double BitReader::BD() {
  switch (BB()) {
    case 0: return RD();
    case 1: return 1.0;
    default: return 0.0;
  }
}

// Codes 1 and 2 patch the low bytes of the fallback's memory image, which relies on a
// little-endian host. Bytes 6 and 7, holding sign and exponent, stay the fallback's.
double BitReader::DD(double fallback) {
  const unsigned code = BB();
  if (code == 0) return fallback;
  if (code == 3) return RD();
  uint8_t b[8];
  std::memcpy(b, &fallback, 8);
  // Bytes 4 and 5 come before bytes 0 to 3 in the data.
  if (code == 2) {
    b[4] = RC();
    b[5] = RC();
  }
  for (int i = 0; i < 4; ++i) b[i] = RC();
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

double BitReader::BT() {
  // The short circuit matters: older releases have no flag bit, so none may be consumed.
  if (at_least(Version::kR2000) && B()) return 0.0;
  return BD();
}

Vec3 BitReader::BE() {
  if (at_least(Version::kR2000) && B()) return {0, 0, 1};
  return BD3();
}

Vec2 BitReader::RD2() {
  Vec2 p;
  p.x = RD();
  p.y = RD();
  return p;
}

Vec3 BitReader::RD3() {
  Vec3 p;
  p.x = RD();
  p.y = RD();
  p.z = RD();
  return p;
}

Vec2 BitReader::BD2() {
  Vec2 p;
  p.x = BD();
  p.y = BD();
  return p;
}

Vec3 BitReader::BD3() {
  Vec3 p;
  p.x = BD();
  p.y = BD();
  p.z = BD();
  return p;
}

Vec2 BitReader::DD2(const Vec2 &fallback) {
  Vec2 p;
  p.x = DD(fallback.x);
  p.y = DD(fallback.y);
  return p;
}

Vec3 BitReader::DD3(const Vec3 &fallback) {
  Vec3 p;
  p.x = DD(fallback.x);
  p.y = DD(fallback.y);
  p.z = DD(fallback.z);
  return p;
}

// Seven bits per byte, lowest group first, with the high bit meaning more follow: 0x85 0x01 gives
// 5 + 128 = 133.
uint64_t BitReader::UMC() {
  uint64_t v = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const uint8_t c = RC();
    v |= uint64_t(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return v;
  }
  throw KitError(KitResult::kBadValue, "modular number");
}

int64_t BitReader::MC() {
  uint64_t v = 0;
  for (unsigned shift = 0; shift < 63; shift += 7) {
    const uint8_t c = RC();
    if ((c & 0x80) == 0) {
      // The last byte carries six value bits and the sign in 0x40, so 0x85 0x41 gives -133. Nine
      // bytes at most hold 62 bits, so the negation cannot overflow.
      v |= uint64_t(c & 0x3F) << shift;
      const int64_t magnitude = int64_t(v);
      return (c & 0x40) ? -magnitude : magnitude;
    }
    v |= uint64_t(c & 0x7F) << shift;
  }
  throw KitError(KitResult::kBadValue, "modular number");
}

// Fifteen bits per word, lowest first: 0x8001 0x0002 gives 1 + 65536 = 65537.
uint32_t BitReader::MS() {
  uint32_t v = 0;
  for (unsigned shift = 0; shift < 32; shift += 15) {
    const uint16_t w = RS();
    v |= uint32_t(w & 0x7FFF) << shift;
    if ((w & 0x8000) == 0) return v;
  }
  throw KitError(KitResult::kBadValue, "modular size");
}

uint16_t BitReader::OT() {
  if (before(Version::kR2010)) return BS();
  switch (BB()) {
    case 0: return RC();
    // The byte is an offset from 0x1F0: 0x05 gives type 0x1F5.
    case 1: return uint16_t(RC() + 0x1F0);
    default: return RS();
  }
}

// The first byte holds the code and the byte count, then the value follows highest byte first:
// 0x52 0x01 0x2C is code 5, value 300.
HandleRef BitReader::H() {
  const uint8_t first = RC();
  HandleRef h;
  h.code = uint8_t(first >> 4);
  const unsigned count = first & 0x0F;
  // More than eight bytes would push the leading ones out of the 64-bit value.
  if (count > 8) throw KitError(KitResult::kBadValue, "handle");
  for (unsigned i = 0; i < count; ++i) h.value = (h.value << 8) | RC();
  return h;
}

std::string BitReader::TV(uint16_t codepage) {
  if (at_least(Version::kR2007)) return TU();
  const uint16_t n = BS();
  // Checks the whole text at once, before allocating, which is what lets the loop read unchecked.
  need(uint64_t(n) * 8);
  std::string raw(n, '\0');
  for (uint16_t i = 0; i < n; ++i) raw[i] = char(byte_unchecked());
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  return codepage_text(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(), codepage);
}

std::string BitReader::TU() {
  const uint16_t n = BS();
  need(uint64_t(n) * 16);
  std::string out;
  out.reserve(n);
  uint32_t pending_high = 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint32_t u = RS();
    if (u == 0) {
      // Texts end at their first null unit; the rest is padding.
      skip(uint64_t(n - i - 1) * 16);
      break;
    }
    if (u >= 0xD800 && u < 0xDC00) {
      // Held until the low half arrives: 0xD83D then 0xDE00 gives U+1F600. A high half followed by
      // an ordinary unit is dropped.
      pending_high = u;
      continue;
    }
    if (u >= 0xDC00 && u < 0xE000 && pending_high != 0) {
      append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (u - 0xDC00));
      pending_high = 0;
      continue;
    }
    pending_high = 0;
    append_utf8(out, u);
  }
  return out;
}

namespace {

// The top byte chooses the kind of colour; an unknown one falls back to the caller's index.
Color color_of_word(uint32_t word, int index) {
  switch (word >> 24) {
    case kTrueColor: return Color::true_color(word & 0xFFFFFF);
    case kByLayer: return Color::by_index(256);
    case kByBlock: return Color::by_index(0);
    case kByIndex: return Color::by_index(int(word & 0xFF));
    default: return Color::by_index(index);
  }
}

}  // namespace

Color BitReader::ENC(bool *book) {
  *book = false;
  const uint16_t word = BS();
  if (before(Version::kR2004)) return Color::by_index(word);
  // Nine bits, so that 256 (by layer) still fits beside the flags.
  const int index = word & 0x1FF;
  Color c = Color::by_index(index);
  if (word & 0x8000) c = color_of_word(BL(), index);
  if (word & 0x4000) *book = true;
  // The value is dropped but must be read, after the RGB word, to leave the position at the next
  // field.
  if (word & 0x2000) (void)BL();  // transparency
  return c;
}

namespace {

// Windows code page 1252 for 0x80 to 0x9F; the rest is Latin-1.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string codepage_text(const uint8_t *p, size_t n, uint16_t codepage) {
  std::string out;
  out.reserve(n);
  const bool windows_latin = codepage == 30 || codepage == 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    // Byte 0x80 becomes U+20AC here; on other pages it stays U+0080.
    if (c >= 0x80 && c < 0xA0 && windows_latin) append_utf8(out, kCp1252High[c - 0x80]);
    else append_utf8(out, c);
  }
  return out;
}

// Passing one block's result as the next block's seed continues the sum; with n zero the seed
// comes back unchanged.
uint16_t crc16(const uint8_t *p, size_t n, uint16_t seed) {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = uint16_t(i);
      // Eight shift steps, low bit first, precompute the effect of one byte; entry 1 comes out as
      // 0xC0C1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
      t[i] = c;
    }
    return t;
  }();
  uint16_t crc = seed;
  for (size_t i = 0; i < n; ++i) crc = uint16_t((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

}  // namespace dwg
}  // namespace cadkit
