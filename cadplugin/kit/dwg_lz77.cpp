// The page decompressor of the 2004-family drawing containers.
//
// Instructions (the first byte is the opcode):
//   0x00-0x0F  a literal run (only first, or after a back-reference whose
//              two low bits gave no literals): 0x01-0x0F copy opcode+3
//              bytes; 0x00 starts a long length (see long_count) + 0x0F + 3.
//   0x10-0x1F  a far back-reference: length opcode&7 + 2 (0: a long count
//              + 9), distance 0x4000 + (opcode&8)<<11 + the 14-bit offset of
//              the next two bytes; 0x11 alone ends the stream.
//   0x20-0x3F  a back-reference: length opcode-0x1E (0x20: a long count
//              + 0x21), distance 1 + the 14-bit offset of the next two bytes.
//   0x40-0xFF  a near back-reference: length (opcode>>4)-1, distance 1 +
//              (next byte<<2 | opcode>>2&3).
// The two-byte offset is (b0>>2 | b1<<6); the two low bits of b0 (of the
// opcode for 0x40-0xFF) count literal bytes that follow the reference.
#include "cadplugin/kit/dwg_lz77.h"

#include <cstdint>
#include <cstring>

#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {

namespace {

class PageInput {
 public:
  PageInput(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}

  uint8_t byte() {
    if (p_ == end_) throw KitError(KitResult::kTruncated, "compressed page ends before its end code");
    return *p_++;
  }

  // A length that runs on through zero bytes: each zero adds 0xFF, the first
  // non-zero byte closes it. Bounded by the input, as every zero is a byte.
  size_t long_count() {
    size_t count = 0;
    uint8_t b;
    while ((b = byte()) == 0) count += 0xFF;
    return count + b;
  }

  // The 14-bit offset of a two-byte field; its two low bits are the literal
  // count that follows the reference.
  size_t two_byte_offset(size_t &literals) {
    const uint8_t b0 = byte();
    const uint8_t b1 = byte();
    literals = b0 & 3;
    return size_t(b0 >> 2) | size_t(b1) << 6;
  }

  const uint8_t *take(size_t n) {
    if (size_t(end_ - p_) < n) throw KitError(KitResult::kTruncated, "compressed page ends inside a literal run");
    const uint8_t *at = p_;
    p_ += n;
    return at;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

class PageOutput {
 public:
  PageOutput(uint8_t *out, size_t capacity) : out_(out), capacity_(capacity) {}

  void literals(const uint8_t *src, size_t n) {
    room(n);
    std::memcpy(out_ + size_, src, n);
    size_ += n;
  }

  // Byte by byte: the source may overlap the bytes being written.
  void back_reference(size_t distance, size_t length) {
    if (distance == 0 || distance > size_)
      throw KitError(KitResult::kBadValue, "compressed page refers before its first byte");
    room(length);
    const uint8_t *from = out_ + size_ - distance;
    uint8_t *to = out_ + size_;
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
    size_ += length;
  }

  size_t size() const { return size_; }

 private:
  void room(size_t n) const {
    if (n > capacity_ - size_) throw KitError(KitResult::kTooLarge, "compressed page larger than its section's pages");
  }

  uint8_t *out_;
  size_t capacity_;
  size_t size_ = 0;
};

// The length of a literal run from its opcode (0x00-0x0F).
size_t literal_length(PageInput &in, uint8_t opcode) {
  if (opcode != 0) return size_t(opcode) + 3;
  return in.long_count() + 0x0F + 3;
}

}  // namespace

size_t lz77_output_bound(size_t src_size) {
  // The most a byte can add is 0xFF (a zero in a long count), plus the
  // largest fixed part of one instruction; saturated where size_t ends.
  constexpr size_t kMost = SIZE_MAX;
  if (src_size > (kMost - 0x40) / 0xFF) return kMost;
  return src_size * 0xFF + 0x40;
}

size_t lz77_decompress(const uint8_t *src, size_t src_size, uint8_t *out, size_t out_capacity) {
  PageInput in(src, src_size);
  PageOutput output(out, out_capacity);
  uint8_t opcode = in.byte();
  if (opcode < 0x10) {
    const size_t n = literal_length(in, opcode);
    output.literals(in.take(n), n);
    opcode = in.byte();
  }
  for (;;) {
    if (opcode == 0x11) return output.size();
    size_t length, distance, literals;
    if (opcode >= 0x40) {
      length = size_t(opcode >> 4) - 1;
      distance = (size_t(in.byte()) << 2 | size_t(opcode >> 2 & 3)) + 1;
      literals = opcode & 3;
    } else if (opcode >= 0x20) {
      length = opcode == 0x20 ? in.long_count() + 0x21 : size_t(opcode) - 0x1E;
      distance = in.two_byte_offset(literals) + 1;
    } else if (opcode >= 0x10) {
      length = (opcode & 7) == 0 ? in.long_count() + 9 : size_t(opcode & 7) + 2;
      distance = in.two_byte_offset(literals) + (size_t(opcode & 8) << 11) + 0x4000;
    } else {
      throw KitError(KitResult::kBadValue, "literal run where a back-reference must stand");
    }
    output.back_reference(distance, length);
    if (literals == 0) {
      opcode = in.byte();
      if (opcode >= 0x10) continue;
      literals = literal_length(in, opcode);
    }
    output.literals(in.take(literals), literals);
    opcode = in.byte();
  }
}

}  // namespace dwg
}  // namespace cadkit
