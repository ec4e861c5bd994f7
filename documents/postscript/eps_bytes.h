// Byte sources of the EPS reader: the file's bytes, and the PostScript
// decoding filters over them (hexadecimal, ASCII85, run-length, LZW).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreamRecord;

class EpsByteSource {
 public:
  virtual ~EpsByteSource() = default;
  // The next byte, or -1 at the end of the data.
  virtual int get() = 0;
  // Fills n bytes: false when the data ends first.
  bool read(uint8_t *out, int64_t n);
};

// The stream's bytes from `from` up to `end`, through a 50 000-byte buffer.
class EpsFileBytes : public EpsByteSource {
 public:
  EpsFileBytes(StreamRecord *s, int64_t from, int64_t end);
  int get() override;
  // The offset of the next byte get() gives.
  int64_t position() const { return next_ - int64_t(filled_ - at_); }

 private:
  StreamRecord *s_;
  int64_t next_, end_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
};

// Pairs of hexadecimal digits (either case); everything else between them
// is passed over. With `eod`, '>' ends the data (ASCIIHexDecode).
class EpsHexBytes : public EpsByteSource {
 public:
  EpsHexBytes(EpsByteSource &in, bool eod) : in_(in), eod_(eod) {}
  int get() override;

 private:
  int digit();
  EpsByteSource &in_;
  bool eod_, ended_ = false;
};

// ASCII85: five characters '!'..'u' for four bytes, 'z' for four zero
// bytes, "~>" (or the end of the data) ends it, a final partial group gives
// one byte less than its characters.
class EpsAscii85Bytes : public EpsByteSource {
 public:
  explicit EpsAscii85Bytes(EpsByteSource &in) : in_(in) {}
  int get() override;

 private:
  bool refill();
  EpsByteSource &in_;
  uint8_t group_[4] = {};
  int have_ = 0, at_ = 0;
  bool ended_ = false;
};

// RunLengthDecode: a length byte 0..127 copies that many plus one bytes,
// 129..255 repeats the next byte 257 - length times, 128 ends the data.
class EpsRunLengthBytes : public EpsByteSource {
 public:
  explicit EpsRunLengthBytes(EpsByteSource &in) : in_(in) {}
  int get() override;

 private:
  EpsByteSource &in_;
  int literal_ = 0, repeat_ = 0, value_ = 0;
  bool ended_ = false;
};

// LZWDecode with the early change of code width: codes of 9 to 12 bits,
// most significant bit first, 256 clears the table and 257 ends the data.
class EpsLzwBytes : public EpsByteSource {
 public:
  explicit EpsLzwBytes(EpsByteSource &in);
  int get() override;

 private:
  int code();
  bool next_string();
  EpsByteSource &in_;
  uint32_t bits_ = 0;
  int nbits_ = 0, width_ = 9, next_ = 258, previous_ = -1;
  bool ended_ = false;
  std::vector<uint16_t> prefix_;
  std::vector<uint8_t> suffix_, first_;
  std::vector<uint8_t> out_;  // the current string, last byte first
};
