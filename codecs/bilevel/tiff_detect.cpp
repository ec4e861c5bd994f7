// TIFF probe of file-type detection and the refinement of a TIFF into the
// format code of its first page's compression.
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/probe_read.h"
#include "core/stream.h"

namespace {

constexpr int kNotTiff = -7;
constexpr uint16_t kLittleEndianMark = 0x4949;  // "II"
constexpr uint16_t kBigEndianMark = 0x4D4D;     // "MM"
constexpr int kHeaderSize = 8;
constexpr int kEntrySize = 12;
constexpr int kEntriesPerRead = 32;

enum TagType { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

enum Tag : uint16_t {
  kBitsPerSample = 258,
  kCompression = 259,
  kT4Options = 292,
};

struct ByteOrder {
  bool big;
  uint16_t u16(const uint8_t *p) const {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : probe_le16(p);
  }
  uint32_t u32(const uint8_t *p) const {
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : probe_le32(p);
  }
};

struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  const uint8_t *value;  // the 4 raw bytes of the value field
};

// Exactly n bytes at absolute offset `at`, else false.
bool read_at(StreamRecord *s, int64_t at, uint8_t *buffer, int n) {
  return n >= 0 && stream_read_full_at(s, at, buffer, n) == n;
}

// The value of an entry as the TIFF reader takes it (first value, or the
// inline field for the small types); 0 when it lies outside the file.
uint32_t tag_value(StreamRecord *s, const ByteOrder &order, const IfdEntry &e) {
  uint8_t far[4] = {0, 0, 0, 0};
  const uint32_t offset = order.u32(e.value);
  switch (e.type) {
    case kByte:
      if (e.count <= 4) return e.value[0];
      return read_at(s, offset, far, 1) ? far[0] : 0;
    case kAscii:
      // Inline one-byte values stay as stored whatever the byte order.
      if (e.count <= 4) return probe_le32(e.value);
      return read_at(s, offset, far, 4) ? order.u32(far) : 0;
    case kShort:
      if (e.count <= 1) return order.u16(e.value);
      if (e.count == 2)
        return uint32_t(order.u16(e.value)) | uint32_t(order.u16(e.value + 2)) << 16;
      return read_at(s, offset, far, 2) ? order.u16(far) : 0;
    case kLong:
      if (e.count == 1) return offset;
      return read_at(s, offset, far, 4) ? order.u32(far) : 0;
    case kRational:
      return read_at(s, offset, far, 4) ? order.u32(far) : 0;
    default:
      return 0;
  }
}

// What the directory scan keeps for the file type.
struct PageCoding {
  int32_t compression = 1;
  uint32_t bits_per_sample = 1;
};

// Applies one entry in directory order; false when the scan ends here.
bool apply_entry(StreamRecord *s, const ByteOrder &order, const IfdEntry &e, PageCoding *page) {
  if (e.tag == 0 && e.count == 0) return false;
  if (e.tag != kBitsPerSample && e.tag != kCompression && e.tag != kT4Options) return true;
  const uint32_t value = tag_value(s, order, e);
  if (e.tag == kBitsPerSample) page->bits_per_sample = value & 0xFFFF;
  if (e.tag == kCompression) page->compression = static_cast<int32_t>(value);
  // Two-dimensional coding on a Group 3 page.
  if (e.tag == kT4Options && (value & 1) != 0 && page->compression == 3) page->compression = 45;
  return true;
}

// Reads the first directory's entries in order; false when the directory is
// empty or does not lie whole in the file.
bool scan_first_ifd(StreamRecord *s, const ByteOrder &order, uint32_t ifd_offset,
                    PageCoding *page) {
  uint8_t count_bytes[2];
  if (!read_at(s, ifd_offset, count_bytes, 2)) return false;
  const uint32_t count = order.u16(count_bytes);
  if (count == 0) return false;
  const int64_t first_entry = static_cast<int64_t>(ifd_offset) + 2;
  uint8_t last_byte;
  if (!read_at(s, first_entry + int64_t{count} * kEntrySize - 1, &last_byte, 1)) return false;

  uint8_t chunk[kEntriesPerRead * kEntrySize];
  int64_t next = first_entry;
  for (uint32_t remaining = count; remaining > 0;) {
    const int n = remaining < uint32_t{kEntriesPerRead} ? static_cast<int>(remaining)
                                                          : kEntriesPerRead;
    // Out-of-line values move the stream, so every chunk is read at its place.
    if (!read_at(s, next, chunk, n * kEntrySize)) return false;
    for (int i = 0; i < n; ++i) {
      const uint8_t *p = chunk + i * kEntrySize;
      const IfdEntry e{order.u16(p), order.u16(p + 2), order.u32(p + 4), p + 8};
      if (!apply_entry(s, order, e, page)) return true;
    }
    remaining -= static_cast<uint32_t>(n);
    next += int64_t{n} * kEntrySize;
  }
  return true;
}

int code_of_compression(const PageCoding &page) {
  int32_t compression = page.compression;
  // Deeper pages marked Group 4 are read as uncompressed.
  if (compression == 4 && page.bits_per_sample > 1) compression = 1;
  switch (compression) {
    case 1: return 0;
    case 2: return 7;
    case 3: return 8;
    case 4: return 10;
    case 5: return 9;
    case 6: case 7: return 40;
    case 9: case 34661: return 66;
    case 45: return 17;
    case 32008: return 47;
    case 32010: return 46;
    case 8: case 32773: case 32946: return 16;  // Deflate under both of its codes
    case 33003: case 34712: return 70;
    default: return kNotTiff;
  }
}

int first_page_code(StreamRecord *stream) {
  uint8_t header[kHeaderSize];
  if (!read_at(stream, 0, header, kHeaderSize)) return kNotTiff;
  const uint16_t mark = static_cast<uint16_t>(header[0] << 8 | header[1]);
  if (mark != kLittleEndianMark && mark != kBigEndianMark) return kNotTiff;
  const ByteOrder order{mark == kBigEndianMark};
  PageCoding page;
  if (!scan_first_ifd(stream, order, order.u32(header + 4), &page)) return kNotTiff;
  return code_of_compression(page);
}

}  // namespace

bool tiff_detect(const ProbeInput &in) {
  return probe_begins_with(in, "II") || probe_begins_with(in, "MM");
}

int tiff_file_type(StreamRecord *stream) {
  if (stream == nullptr) return kNotTiff;
  const int code = first_page_code(stream);
  stream_seek(stream, 0, 0);
  return code;
}
