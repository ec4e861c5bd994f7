// 2007 page coding: Reed-Solomon de-interleaving and the LZ77 expander.
//
// The compressed stream is a run of literal bytes followed by matches; the
// low three bits of the last byte of each match instruction give the
// length of the literal run after it (0: another instruction follows, or
// a byte below 0x10 starting a longer literal run). Literal runs are not
// stored in order: the encoder wrote them through word-sized copies, so
// each run is put back together piece by piece below.
#include "cadplugin/kit/dwg_r2007_lz.h"

#include <cstring>

#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {
namespace {

// Output bytes per input byte beyond what any instruction can give.
constexpr size_t R2007_MAX_RATIO = 16384;

struct Input {
  const uint8_t *p;
  const uint8_t *end;
  bool at_end() const { return p >= end; }
  size_t left() const { return size_t(end - p); }
  uint32_t byte() {
    if (p >= end) throw KitError(KitResult::kTruncated, "compressed page ends inside an instruction");
    return *p++;
  }
};

// The pieces of a literal run, each taking its bytes from a place of the
// stored run: single bytes, two or three bytes reversed, four and eight in
// order, sixteen as two swapped halves of eight.
inline void c1(uint8_t *d, const uint8_t *s) { d[0] = s[0]; }
inline void c2(uint8_t *d, const uint8_t *s) {
  d[0] = s[1];
  d[1] = s[0];
}
inline void c3(uint8_t *d, const uint8_t *s) {
  d[0] = s[2];
  d[1] = s[1];
  d[2] = s[0];
}
inline void c4(uint8_t *d, const uint8_t *s) { std::memcpy(d, s, 4); }
inline void c8(uint8_t *d, const uint8_t *s) { std::memcpy(d, s, 8); }
inline void c16(uint8_t *d, const uint8_t *s) {
  c8(d, s + 8);
  c8(d + 8, s);
}

// The last 0 to 31 bytes of a literal run.
void literal_tail(uint8_t *d, const uint8_t *s, size_t n) {
  switch (n) {
    case 0: break;
    case 1: c1(d, s); break;
    case 2: c2(d, s); break;
    case 3: c3(d, s); break;
    case 4: c4(d, s); break;
    case 5: c1(d, s + 4); c4(d + 1, s); break;
    case 6: c1(d, s + 5); c4(d + 1, s + 1); c1(d + 5, s); break;
    case 7: c2(d, s + 5); c4(d + 2, s + 1); c1(d + 6, s); break;
    case 8: c8(d, s); break;
    case 9: c1(d, s + 8); c8(d + 1, s); break;
    case 10: c1(d, s + 9); c8(d + 1, s + 1); c1(d + 9, s); break;
    case 11: c2(d, s + 9); c8(d + 2, s + 1); c1(d + 10, s); break;
    case 12: c4(d, s + 8); c8(d + 4, s); break;
    case 13: c1(d, s + 12); c4(d + 1, s + 8); c8(d + 5, s); break;
    case 14: c1(d, s + 13); c4(d + 1, s + 9); c8(d + 5, s + 1); c1(d + 13, s); break;
    case 15: c2(d, s + 13); c4(d + 2, s + 9); c8(d + 6, s + 1); c1(d + 14, s); break;
    case 16: c16(d, s); break;
    case 17: c8(d, s + 9); c1(d + 8, s + 8); c8(d + 9, s); break;
    case 18: c1(d, s + 17); c16(d + 1, s + 1); c1(d + 17, s); break;
    case 19: c3(d, s + 16); c16(d + 3, s); break;
    case 20: c4(d, s + 16); c8(d + 4, s + 8); c8(d + 12, s); break;
    case 21: c1(d, s + 20); c4(d + 1, s + 16); c8(d + 5, s + 8); c8(d + 13, s); break;
    case 22: c2(d, s + 20); c4(d + 2, s + 16); c8(d + 6, s + 8); c8(d + 14, s); break;
    case 23: c3(d, s + 20); c4(d + 3, s + 16); c8(d + 7, s + 8); c8(d + 15, s); break;
    case 24: c8(d, s + 16); c16(d + 8, s); break;
    case 25: c8(d, s + 17); c1(d + 8, s + 16); c16(d + 9, s); break;
    case 26: c1(d, s + 25); c8(d + 1, s + 17); c1(d + 9, s + 16); c16(d + 10, s); break;
    case 27: c2(d, s + 25); c8(d + 2, s + 17); c1(d + 10, s + 16); c16(d + 11, s); break;
    case 28: c4(d, s + 24); c8(d + 4, s + 16); c8(d + 12, s + 8); c8(d + 20, s); break;
    case 29: c1(d, s + 28); c4(d + 1, s + 24); c8(d + 5, s + 16); c8(d + 13, s + 8); c8(d + 21, s); break;
    case 30: c2(d, s + 28); c4(d + 2, s + 24); c8(d + 6, s + 16); c8(d + 14, s + 8); c8(d + 22, s); break;
    default:  // 31
      c1(d, s + 30);
      c4(d + 1, s + 26);
      c8(d + 5, s + 18);
      c8(d + 13, s + 10);
      c8(d + 21, s + 2);
      c2(d + 29, s);
      break;
  }
}

struct Output {
  uint8_t *data;
  size_t cap;
  size_t pos = 0;
  void room(size_t n) const {
    if (n > cap - pos) throw KitError(KitResult::kBadValue, "compressed page expands past its size");
  }
};

void copy_literal(Input &in, Output &out, size_t n) {
  if (n > in.left()) throw KitError(KitResult::kTruncated, "literal run past the end of a compressed page");
  out.room(n);
  uint8_t *d = out.data + out.pos;
  const uint8_t *s = in.p;
  size_t left = n;
  while (left >= 32) {
    c16(d, s + 16);
    c16(d + 16, s);
    d += 32;
    s += 32;
    left -= 32;
  }
  literal_tail(d, s, left);
  in.p += n;
  out.pos += n;
}

void copy_match(Output &out, size_t offset, size_t n) {
  if (offset == 0 || offset > out.pos)
    throw KitError(KitResult::kBadValue, "compressed page refers before its start");
  out.room(n);
  // Byte by byte: a match may overlap the bytes it writes.
  uint8_t *d = out.data + out.pos;
  const uint8_t *s = d - offset;
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  out.pos += n;
}

// A literal run started by a byte below 0x10: 8 to 22 bytes, or more
// through one added byte and then 16-bit words while they are all ones.
size_t literal_length(Input &in, uint32_t opcode) {
  size_t n = opcode + 8;
  if (n == 0x17) {
    uint32_t add = in.byte();
    n += add;
    if (add == 0xFF) {
      do {
        add = in.byte();
        add |= in.byte() << 8;
        n += add;
        // Longer than what is left can never be copied; stop before the
        // sum can wrap.
        if (n > in.left()) throw KitError(KitResult::kTruncated, "literal run past the end of a compressed page");
      } while (add == 0xFFFF);
    }
  }
  return n;
}

// One match instruction beginning with `opcode`; leaves in `opcode` the
// last byte read, whose low bits count the literals that follow.
void match_instruction(Input &in, uint32_t &opcode, size_t &offset, size_t &length) {
  switch (opcode >> 4) {
    case 0: {
      length = (opcode & 0x0F) + 0x13;
      offset = in.byte();
      opcode = in.byte();
      length += (opcode >> 3) & 0x10;
      offset += ((opcode & 0x78) << 5) + 1;
      break;
    }
    case 1: {
      length = (opcode & 0x0F) + 3;
      offset = in.byte();
      opcode = in.byte();
      offset += ((opcode & 0xF8) << 5) + 1;
      break;
    }
    case 2: {
      offset = in.byte();
      offset |= in.byte() << 8;
      length = opcode & 7;
      if ((opcode & 8) == 0) {
        opcode = in.byte();
        length += opcode & 0xF8;
      } else {
        ++offset;
        length += in.byte() << 3;
        opcode = in.byte();
        length += ((opcode & 0xF8) << 8) + 0x100;
      }
      break;
    }
    default: {
      length = opcode >> 4;
      offset = opcode & 0x0F;
      opcode = in.byte();
      offset += ((opcode & 0xF8) << 1) + 1;
      break;
    }
  }
}

}  // namespace

size_t r2007_decompress(const uint8_t *src, size_t size, uint8_t *out_data, size_t out_size) {
  if (size == 0) return 0;
  Input in{src, src + size};
  Output out{out_data, out_size};
  uint32_t opcode = in.byte();
  size_t length = 0;
  size_t offset = 0;
  if ((opcode & 0xF0) == 0x20) {
    in.byte();
    in.byte();
    length = in.byte() & 7;
  }
  // Every turn of either loop takes at least one input byte.
  for (;;) {
    if (length == 0) length = literal_length(in, opcode);
    copy_literal(in, out, length);
    if (in.at_end()) break;
    opcode = in.byte();
    match_instruction(in, opcode, offset, length);
    bool done = false;
    for (;;) {
      copy_match(out, offset, length);
      length = opcode & 7;
      if (length != 0) break;
      if (in.at_end()) {
        done = true;
        break;
      }
      opcode = in.byte();
      if ((opcode >> 4) == 0) break;
      if ((opcode >> 4) == 0x0F) opcode &= 0x0F;
      match_instruction(in, opcode, offset, length);
    }
    if (done) break;
  }
  return out.pos;
}

std::vector<uint8_t> r2007_decompress(const uint8_t *src, size_t size, size_t out_size) {
  if (out_size > R2007_MAX_PAGE) throw KitError(KitResult::kTooLarge, "compressed page too large");
  // No instruction of five bytes gives more than 65791 bytes.
  if (out_size / R2007_MAX_RATIO > size) throw KitError(KitResult::kBadValue, "compressed page expands too far");
  std::vector<uint8_t> out(out_size);
  const size_t n = r2007_decompress(src, size, out.data(), out.size());
  if (n != out_size) throw KitError(KitResult::kBadValue, "compressed page shorter than its size");
  return out;
}

std::vector<uint8_t> r2007_deinterleave(const uint8_t *src, size_t size, size_t blocks, size_t data_bytes) {
  if (data_bytes == 0 || data_bytes > 255) throw KitError(KitResult::kBadValue, "bad Reed-Solomon block");
  if (blocks > R2007_MAX_PAGE / 255) throw KitError(KitResult::kTooLarge, "Reed-Solomon page too large");
  if (blocks * 255 > size) throw KitError(KitResult::kTruncated, "Reed-Solomon page past the end of the file");
  std::vector<uint8_t> out(blocks * data_bytes);
  uint8_t *d = out.data();
  for (size_t i = 0; i < blocks; ++i)
    for (size_t j = 0; j < data_bytes; ++j) *d++ = src[j * blocks + i];
  return out;
}

}  // namespace dwg
}  // namespace cadkit
