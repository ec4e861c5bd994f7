// The bit-coded values of binary drawing files: a reader over a byte buffer
// that takes the format's bit, short, long, double, modular, handle, text and
// colour forms in file order. Every read is bounded: reading past the limit
// throws KitError(kTruncated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cadplugin/kit/database.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/geometry.h"

namespace cadkit {
namespace dwg {

// A handle reference: its code (the kind of reference, or the rule that
// makes it absolute) and its value.
struct HandleRef {
  uint8_t code = 0;
  uint64_t value = 0;
  // The absolute handle, for references relative to `self` (codes 6, 8,
  // 10 and 12); other codes give the value itself.
  uint64_t absolute(uint64_t self) const;
};

class BitReader {
 public:
  BitReader() = default;
  BitReader(const uint8_t *data, size_t size, Version v);

  Version version() const { return version_; }
  bool at_least(Version v) const { return int(version_) >= int(v); }
  bool before(Version v) const { return int(version_) < int(v); }

  // Positions and limits, in bits from the first byte.
  uint64_t pos() const { return pos_; }
  void seek(uint64_t bit);          // throws past the limit
  uint64_t limit() const { return limit_; }
  void set_limit(uint64_t bits);    // never beyond the buffer
  uint64_t left() const { return limit_ > pos_ ? limit_ - pos_ : 0; }
  void skip(uint64_t bits);
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

  // Raw values.
  unsigned B();
  unsigned BB();
  unsigned B3();   // the 1-to-3-bit code of the 2007+ releases
  uint8_t RC();
  uint16_t RS();
  uint32_t RL();
  uint64_t RLL();
  double RD();
  void bytes(uint8_t *out, size_t n);

  // Bit-coded values.
  uint16_t BS();
  uint32_t BL();
  uint64_t BLL();  // 3-bit length, then that many bytes
  double BD();
  double DD(double fallback);
  double BT();     // thickness (2000+: a flag bit, 0 when set)
  Vec3 BE();       // extrusion (2000+: a flag bit, 0,0,1 when set)
  Vec2 RD2();
  Vec3 RD3();
  Vec2 BD2();
  Vec3 BD3();
  Vec2 DD2(const Vec2 &fallback);
  Vec3 DD3(const Vec3 &fallback);
  uint64_t UMC();  // modular character, unsigned
  int64_t MC();    // modular character, signed
  uint32_t MS();   // modular short
  uint16_t OT();   // object type: BS before 2010, the BB-coded form after
  HandleRef H();

  // Texts, as UTF-8. TV: a BS length then 8-bit characters of `codepage`
  // (2007+: the UTF-16 form, as the string stream holds it). TU: a BS
  // length then UTF-16 units.
  std::string TV(uint16_t codepage = 30);
  std::string TU();
  // The release's own text: TV before 2007, TU after.
  std::string T(uint16_t codepage = 30) { return at_least(Version::kR2007) ? TU() : TV(codepage); }

  // An entity's colour (ENC): an index before 2004; 2004+ flags with an
  // optional RGB word, book reference and transparency; `book` is set when a
  // book reference follows in the handle stream. (Object colours, whose
  // names are texts of the object, are read by ObjectStreams::cmc.)
  Color ENC(bool *book);

 private:
  void need(uint64_t bits) const;
  unsigned bit_unchecked();
  uint8_t byte_unchecked();

  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  uint64_t pos_ = 0;
  uint64_t limit_ = 0;
  Version version_ = Version::kR2000;
};

// 8-bit text of a drawing code page as UTF-8 (Latin-1 for pages not mapped).
std::string codepage_text(const uint8_t *p, size_t n, uint16_t codepage);

// The CRC-16 of the format's checks (polynomial 0xA001, the given seed).
uint16_t crc16(const uint8_t *p, size_t n, uint16_t seed);

}  // namespace dwg
}  // namespace cadkit
