// LZW coding of TIFF (compression 5): codes of 9 to 12 bits, most
// significant bit first, clear code 256, end code 257, the code width
// raised one code early as TIFF readers expect; and the TIFF-LZW page writer.
#include "codecs/bilevel/tiff_lzw_encode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/bilevel/tiff_write_layout.h"
#include "codecs/bilevel/tiff_write_rows.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kLastLimit = 4080;  // at 12 bits the table restarts here
constexpr size_t kFlushBytes = 1 << 16;

// The string table as a hash of (prefix code, byte) -> code. Each slot
// holds the 20-bit key and the 12-bit code in one word; 0 is an empty slot,
// as no added code is 0.
class StringTable {
 public:
  StringTable() : slots_(kSlots, 0) {}
  void clear() { std::fill(slots_.begin(), slots_.end(), 0u); }
  // The code of prefix + byte, or -1 with *slot where it would go.
  int find(int prefix, uint8_t byte, uint32_t *slot) const {
    const uint32_t key = uint32_t(prefix) << 8 | byte;
    uint32_t h = (uint32_t(byte) << 5 ^ uint32_t(prefix)) & (kSlots - 1);
    // Odd steps visit every slot; they differ by key so that runs of
    // neighbouring prefixes do not pile up in one cluster.
    const uint32_t step = ((uint32_t(prefix) >> 3) ^ uint32_t(byte)) * 2 + 1;
    for (;;) {
      const uint32_t e = slots_[h];
      if (e == 0) break;
      if ((e >> 12) == key) return int(e & 0xFFF);
      h = (h + step) & (kSlots - 1);
    }
    *slot = h;
    return -1;
  }
  void add(uint32_t slot, int prefix, uint8_t byte, int code) {
    slots_[slot] = (uint32_t(prefix) << 8 | byte) << 12 | uint32_t(code);
  }

 private:
  static constexpr int kBits = 13;
  static constexpr uint32_t kSlots = 1u << kBits;  // twice the largest table
  std::vector<uint32_t> slots_;
};

// Codes packed most significant bit first into a buffer flushed to the
// stream in whole bytes.
class CodeWriter {
 public:
  explicit CodeWriter(StreamRecord *s) : stream_(s) { bytes_.reserve(kFlushBytes + 16); }
  bool put(int code, int width) {
    acc_ = acc_ << width | uint64_t(code);
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      bytes_.push_back(uint8_t(acc_ >> bits_));
    }
    return bytes_.size() < kFlushBytes || flush();
  }
  bool finish() {
    if (bits_ > 0) bytes_.push_back(uint8_t(acc_ << (8 - bits_)));
    bits_ = 0;
    return flush();
  }

 private:
  bool flush() {
    size_t at = 0;
    while (at < bytes_.size()) {
      int chunk = int(std::min<size_t>(bytes_.size() - at, 1u << 30));
      if (stream_write(stream_, bytes_.data() + at, chunk) != chunk) return false;
      at += size_t(chunk);
    }
    bytes_.clear();
    return true;
  }
  StreamRecord *stream_;
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// Bytes of one row that enter the code, by depth.
int64_t coded_row_bytes(int bits, int32_t width) {
  switch (bits) {
    case 1: return (int64_t(width) + 7) / 8;
    case 4: return (int64_t(width) + 1) / 2;
    case 8: return width;
    case 16: return 2 * int64_t(width);
    case 24: return 3 * int64_t(width);
    default: return 4 * int64_t(width);
  }
}

}  // namespace

int lzw_encode(const BitmapHeaderBlock *header, StreamRecord *stream, int row_offset, int32_t width,
               int rows, RowSource source, SaveFrame *frame, int first_row) {
  if (!header || !stream || !source || width <= 0 || rows < 0 || row_offset < 0)
    return IMG_ERR_BAD_DATA;
  const int fetch = dib_bytes_per_line(header->width, header->bits);
  const int64_t used = coded_row_bytes(header->bits, width);
  if (fetch <= 0 || row_offset + used > fetch) return IMG_ERR_BAD_DATA;
  std::vector<uint8_t> row(size_t(fetch) + 8);
  StringTable table;
  CodeWriter out(stream);
  int next = kFirstFree, width_bits = 9, limit = 512;

  auto fetch_row = [&](int r) -> int {
    int rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    tiff_rgb_order(row.data() + row_offset, int(used / (header->bits == 24 ? 3 : 4)),
                   header->bits == 24 || header->bits == 32 ? header->bits : 0,
                   header->compression);
    return 0;
  };

  if (!out.put(kClear, width_bits)) return IMG_ERR_WRITE;
  int current = -1;
  for (int r = 0; r < rows; ++r) {
    int rc = fetch_row(first_row + r);
    if (rc < 0) return rc;
    const uint8_t *p = row.data() + row_offset;
    int64_t i = 0;
    if (current < 0 && used > 0) current = p[i++];
    for (; i < used; ++i) {
      const uint8_t k = p[i];
      uint32_t slot = 0;
      const int child = table.find(current, k, &slot);
      if (child >= 0) {
        current = child;
        continue;
      }
      if (!out.put(current, width_bits)) return IMG_ERR_WRITE;
      table.add(slot, current, k, next++);
      if (next >= limit) {
        if (width_bits == 12) {
          if (!out.put(kClear, 12)) return IMG_ERR_WRITE;
          table.clear();
          next = kFirstFree, width_bits = 9, limit = 512;
        } else {
          ++width_bits;
          limit = width_bits == 12 ? kLastLimit : 1 << width_bits;
        }
      }
      current = k;
    }
  }
  if (current >= 0) {
    if (!out.put(current, width_bits)) return IMG_ERR_WRITE;
    if (next + 1 == limit && width_bits < 12) ++width_bits;
  }
  if (!out.put(kEnd, width_bits) || !out.finish()) return IMG_ERR_WRITE;
  return 0;
}

namespace {

constexpr int kStripBytes = 65536;

int lzw_strip(void *, StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source,
              SaveFrame *frame, int first, int rows, uint8_t *, int) {
  int rc = lzw_encode(header, stream, 0, header->width, rows, source, frame, first);
  return rc == IMG_ERR_BAD_DATA ? IMG_ERR_WRITE : rc;
}

}  // namespace

extern "C" KORV_WRITER(tiff_write_lzw) {
  if (!header || header->width <= 0 || header->height == 0) return IMG_ERR_BAD_DATA;
  switch (header->bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return IMG_ERR_DEPTH;
  }
  TiffIfdPatch patch;
  int rc = tiff_begin_page(stream, header, 5, &patch);
  if (rc < 0) return rc;
  return tiff_write_strips(stream, header, source, frame, patch, kStripBytes, lzw_strip, nullptr);
}
