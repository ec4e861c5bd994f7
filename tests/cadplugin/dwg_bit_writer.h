// A writer of the bit-coded values of binary drawings, for building object
// streams by hand in the tests: the inverse of the kit's bit reader.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cadplugin/kit/dwg_objects.h"

namespace dwgtest {

using cadkit::Vec2;
using cadkit::Vec3;
using cadkit::dwg::Version;

class BitWriter {
 public:
  explicit BitWriter(Version v = Version::kR2000) : version_(v) {}

  const std::vector<uint8_t> &bytes() const { return bytes_; }
  uint64_t bits() const { return bits_; }
  bool at_least(Version v) const { return int(version_) >= int(v); }

  void B(unsigned b) {
    if ((bits_ & 7) == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (bits_ & 7));
    ++bits_;
  }
  void BB(unsigned v) {
    B((v >> 1) & 1);
    B(v & 1);
  }
  void RC(uint8_t v) {
    for (int i = 7; i >= 0; --i) B((v >> i) & 1);
  }
  void RS(uint16_t v) {
    RC(uint8_t(v));
    RC(uint8_t(v >> 8));
  }
  void RL(uint32_t v) {
    RS(uint16_t(v));
    RS(uint16_t(v >> 16));
  }
  void RD(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    RL(uint32_t(u));
    RL(uint32_t(u >> 32));
  }
  void BS(uint16_t v) {
    if (v == 0) {
      BB(2);
    } else if (v == 256) {
      BB(3);
    } else if (v < 256) {
      BB(1);
      RC(uint8_t(v));
    } else {
      BB(0);
      RS(v);
    }
  }
  void BL(uint32_t v) {
    if (v == 0) {
      BB(2);
    } else if (v < 256) {
      BB(1);
      RC(uint8_t(v));
    } else {
      BB(0);
      RL(v);
    }
  }
  void BD(double d) {
    if (d == 0.0 && !std::signbit(d)) {
      BB(2);
    } else if (d == 1.0) {
      BB(1);
    } else {
      BB(0);
      RD(d);
    }
  }
  // A default-based double: the default itself takes two bits.
  void DD(double d, double fallback) {
    if (std::memcmp(&d, &fallback, 8) == 0) {
      BB(0);
    } else {
      BB(3);
      RD(d);
    }
  }
  void BT(double t) {
    if (at_least(Version::kR2000)) {
      if (t == 0.0) {
        B(1);
        return;
      }
      B(0);
    }
    BD(t);
  }
  void BE(const Vec3 &v) {
    if (at_least(Version::kR2000)) {
      if (v.x == 0 && v.y == 0 && v.z == 1) {
        B(1);
        return;
      }
      B(0);
    }
    BD3(v);
  }
  void RD2(const Vec2 &p) {
    RD(p.x);
    RD(p.y);
  }
  void BD2(const Vec2 &p) {
    BD(p.x);
    BD(p.y);
  }
  void BD3(const Vec3 &p) {
    BD(p.x);
    BD(p.y);
    BD(p.z);
  }
  void DD2(const Vec2 &p, const Vec2 &fallback) {
    DD(p.x, fallback.x);
    DD(p.y, fallback.y);
  }
  void DD3(const Vec3 &p, const Vec3 &fallback) {
    DD(p.x, fallback.x);
    DD(p.y, fallback.y);
    DD(p.z, fallback.z);
  }
  // Modular character, signed.
  void MC(int64_t v) {
    const bool negative = v < 0;
    uint64_t m = negative ? uint64_t(-v) : uint64_t(v);
    while (m >= 0x40) {
      RC(uint8_t(0x80 | (m & 0x7F)));
      m >>= 7;
    }
    RC(uint8_t(m | (negative ? 0x40 : 0)));
  }
  // A handle reference: its code, then the value's bytes, high first.
  void H(uint8_t code, uint64_t value) {
    uint8_t raw[8];
    int n = 0;
    for (uint64_t v = value; v != 0; v >>= 8) raw[n++] = uint8_t(v);
    RC(uint8_t(code << 4 | n));
    for (int i = n - 1; i >= 0; --i) RC(raw[i]);
  }
  // 8-bit text with its length (2007 and later write TU).
  void TV(const std::string &s) {
    if (at_least(Version::kR2007)) {
      TU(s);
      return;
    }
    BS(uint16_t(s.size()));
    for (char c : s) RC(uint8_t(c));
  }
  // UTF-16 text (ASCII in the tests) with its length.
  void TU(const std::string &s) {
    BS(uint16_t(s.size()));
    for (char c : s) RS(uint8_t(c));
  }

 private:
  Version version_;
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
};

// The three streams of one object: texts go to the data stream before 2007
// and to the string stream after.
struct ObjectWriter {
  explicit ObjectWriter(Version v) : version(v), data(v), strings(v), handles(v) {}
  Version version;
  BitWriter data, strings, handles;
  uint64_t handle = 0x40;
  uint16_t codepage = 30;

  void T(const std::string &s) {
    if (int(version) >= int(Version::kR2007)) strings.TU(s);
    else data.TV(s);
  }
  // An absolute reference (code 5, a soft pointer).
  void ref(uint64_t h, uint8_t code = 5) { handles.H(code, h); }

  // Readers over the written bytes; the writer must outlive them.
  cadkit::dwg::ObjectStreams streams() const {
    cadkit::dwg::ObjectStreams s;
    s.version = version;
    s.codepage = codepage;
    s.handle = handle;
    s.data = cadkit::dwg::BitReader(data.bytes().data(), data.bytes().size(), version);
    s.data.set_limit(data.bits());
    if (int(version) >= int(Version::kR2007)) {
      s.strings = cadkit::dwg::BitReader(strings.bytes().data(), strings.bytes().size(), version);
      s.strings.set_limit(strings.bits());
    } else {
      s.strings = s.data;
    }
    s.handles = cadkit::dwg::BitReader(handles.bytes().data(), handles.bytes().size(), version);
    s.handles.set_limit(handles.bits());
    return s;
  }
};

}  // namespace dwgtest
