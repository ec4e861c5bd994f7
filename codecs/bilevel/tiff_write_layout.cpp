// TIFF page layout: header and page index, chain linking, the IFD and its
// values, and the save settings every TIFF page writer reads.
#include "codecs/bilevel/tiff_write_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "codecs/bilevel/tiff_page_info.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

enum Type : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

constexpr int kIndexAt = 8;
constexpr int kDateBytes = 40;
constexpr int kDateCount = 20;  // "YYYY:MM:DD HH:MM:SS" and its NUL
constexpr int kArtistBytes = 200;
// An IFD chain longer than this is taken as damaged.
constexpr size_t kMaxChain = 1u << 20;

struct UserTag {
  int tag;
  int value;                  // lengths below 5
  std::vector<uint8_t> data;  // lengths of 5 and more, with a closing NUL
};

// What TIFF saves read: set through the IMGLOW_ TIFF setters.
struct TiffSaveSettings {
  std::mutex lock;
  int orientation = 1;
  int strips = 0;
  int index_slots = 0;
  std::vector<UserTag> user_tags;
};

TiffSaveSettings &settings() {
  static TiffSaveSettings s;
  return s;
}

std::vector<UserTag> user_tags_now() {
  std::lock_guard<std::mutex> hold(settings().lock);
  return settings().user_tags;
}

void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool read_at(StreamRecord *s, int64_t at, void *out, int64_t n) {
  return stream_read_full_at(s, at, out, n) == n;
}

// The page's DateTime in the one form TIFF allows. The date setting is
// taken when it already has that form or is a month-day-year date;
// otherwise the time of the save is used.
void date_time_text(char out[kDateCount]) {
  const char *date = bitmap_date_text();
  int y, mo, d, h, mi, sec;
  char tail;
  if (std::sscanf(date, "%4d:%2d:%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &tail) == 6 &&
      std::strlen(date) == 19) {
    std::memcpy(out, date, 19);
    out[19] = 0;
    return;
  }
  if (std::sscanf(date, "%2d-%2d-%4d%c", &mo, &d, &y, &tail) == 3 && mo >= 1 && mo <= 12 &&
      d >= 1 && d <= 31 && y >= 0 && y <= 9999) {
    std::snprintf(out, kDateCount, "%04d:%02d:%02d 00:00:00", y, mo, d);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(out, kDateCount, "%Y:%m:%d %H:%M:%S", &tm);
}

// A palette that only restates grey levels: entry i is level i (8 bits) or
// i * 17 (4 bits). Any other palette is written as a colour map.
bool plain_grey_ramp(const BitmapHeaderBlock *h, int bits) {
  const int entries = 1 << bits;
  const int step = bits == 4 ? 17 : 1;
  for (int i = 0; i < entries; ++i) {
    const PaletteEntry &p = h->palette[i];
    const int level = i * step;
    if (p.red != level || p.green != level || p.blue != level) return false;
  }
  return true;
}

int luminance(const PaletteEntry &p) { return p.red * 30 + p.green * 59 + p.blue * 11; }

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// The values written after the entries, in their order in the file.
struct Values {
  std::vector<uint8_t> bytes;
  size_t add(const void *data, size_t n) {
    size_t at = bytes.size();
    const uint8_t *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + n);
    if (bytes.size() & 1) bytes.push_back(0);  // every value on a word boundary
    return at;
  }
};

}  // namespace

bool tiff_write_bytes(StreamRecord *s, const void *data, size_t n) {
  // Offsets and byte counts are 32-bit: no byte of the file may lie past
  // 4 GiB, or some value would wrap.
  const int64_t at = stream_seek(s, 0, 1);
  if (at < 0 || uint64_t(at) + n > uint64_t(1) << 32) return false;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (n) {
    int chunk = static_cast<int>(std::min<size_t>(n, 1u << 30));
    if (stream_write(s, p, chunk) != chunk) return false;
    p += chunk;
    n -= size_t(chunk);
  }
  return true;
}

extern "C" {

int tiff_set_save_orientation(int value) {
  std::lock_guard<std::mutex> hold(settings().lock);
  settings().orientation = value;
  return 0;
}

int tiff_set_save_strips(int flag) {
  std::lock_guard<std::mutex> hold(settings().lock);
  settings().strips = flag;
  return 0;
}

int tiff_set_indexing(int slots) {
  std::lock_guard<std::mutex> hold(settings().lock);
  // The index lives between the header and the first IFD: its size is
  // bounded so that the first IFD stays a small offset.
  settings().index_slots = std::max(0, std::min(slots, 1 << 20));
  return 0;
}

int tiff_set_user_tag(int tag, int length, int value, const void *data) {
  std::lock_guard<std::mutex> hold(settings().lock);
  std::vector<UserTag> &tags = settings().user_tags;
  if (tag < 0) {
    tags.clear();
    return 0;
  }
  if (tag > 0xFFFF || length < 0 || length > (1 << 24) || (length >= 5 && !data))
    return IMG_ERR_BAD_DATA;
  UserTag t{tag, value, {}};
  if (length >= 5) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    t.data.assign(p, p + length);
    // ASCII values end with a NUL.
    if (t.data.back() != 0) t.data.push_back(0);
  }
  tags.push_back(std::move(t));
  return 0;
}

}  // extern "C"

int tiff_save_index_slots() {
  std::lock_guard<std::mutex> hold(settings().lock);
  return settings().index_slots;
}
int tiff_save_orientation() {
  std::lock_guard<std::mutex> hold(settings().lock);
  return settings().orientation;
}
bool tiff_save_strips_on() {
  std::lock_guard<std::mutex> hold(settings().lock);
  return settings().strips != 0;
}

int tiff_write_header(StreamRecord *stream, bool with_index) {
  const int slots = with_index ? tiff_save_index_slots() : 0;
  const uint32_t first = slots > 0 ? uint32_t(20 + 4 * slots) : 8;
  std::vector<uint8_t> b(8, 0);
  b[0] = b[1] = 'I';
  put16(b, 2, 42);
  put32(b, 4, first);
  if (!tiff_write_bytes(stream, b.data(), 8)) return IMG_ERR_WRITE;
  if (slots > 0) {
    std::vector<uint8_t> index(size_t(first) - kIndexAt, 0);
    std::memcpy(index.data(), TIFF_INDEX_SIGNATURE, 8);
    put32(index, 8, 1);
    put32(index, 12, first);
    if (!tiff_write_bytes(stream, index.data(), index.size())) return IMG_ERR_WRITE;
  }
  if (stream_seek(stream, first, 0) != first) return IMG_ERR_WRITE;
  return int(first);
}

namespace {

// End of the last page's data in a stream whose size may exceed it: the
// furthest of the IFD, its out-of-line values and its strips.
int64_t page_data_end(StreamRecord *s, uint32_t ifd, uint16_t count) {
  int64_t end = int64_t(ifd) + 6 + 12 * int64_t(count);
  std::vector<uint8_t> entries(size_t(count) * 12);
  if (!read_at(s, int64_t(ifd) + 2, entries.data(), int64_t(entries.size()))) return -1;
  const int64_t size = stream_extent(s);
  uint32_t offsets_at = 0, counts_at = 0, strips = 0;
  bool offsets_inline = false, counts_inline = false;
  uint32_t inline_offset = 0, inline_count = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *e = &entries[size_t(i) * 12];
    const uint16_t tag = le16(e), type = le16(e + 2);
    const uint32_t n = le32(e + 4), value = le32(e + 8);
    static const int kSize[] = {0, 1, 1, 2, 4, 8, 1, 1};
    const int unit = type < 8 ? kSize[type] : 0;
    if (unit && uint64_t(n) * unit > 4) end = std::max<int64_t>(end, int64_t(value) + int64_t(n) * unit);
    if (tag == 273 || tag == 324) {
      strips = n;
      offsets_inline = n == 1;
      offsets_at = value;
      inline_offset = value;
    } else if (tag == 279 || tag == 325) {
      counts_inline = n == 1;
      counts_at = value;
      inline_count = value;
    }
  }
  if (strips == 0) return end;
  if (offsets_inline && counts_inline) return std::max<int64_t>(end, int64_t(inline_offset) + inline_count);
  // Every strip's end, read in blocks, bounded by the stream.
  if (uint64_t(strips) * 4 > uint64_t(size)) return -1;
  std::vector<uint8_t> offs(size_t(strips) * 4), cnts(size_t(strips) * 4);
  if (!read_at(s, offsets_at, offs.data(), int64_t(offs.size()))) return -1;
  if (!counts_inline && !read_at(s, counts_at, cnts.data(), int64_t(cnts.size()))) return -1;
  for (uint32_t i = 0; i < strips; ++i) {
    const uint32_t bytes = counts_inline ? inline_count : le32(&cnts[size_t(i) * 4]);
    end = std::max<int64_t>(end, int64_t(le32(&offs[size_t(i) * 4])) + bytes);
  }
  return end;
}

}  // namespace

int64_t tiff_link_new_ifd(StreamRecord *stream, uint32_t first_ifd, int byte_order) {
  if (byte_order != 0x4949) return IMG_ERR_BAD_DATA;
  const int64_t size = stream_size(stream);
  uint8_t mark[12];
  bool indexed = false;
  uint32_t index_count = 0, index_slots = 0;
  uint32_t ifd = first_ifd;
  if (read_at(stream, kIndexAt, mark, 12) && std::memcmp(mark, "Vorn", 4) == 0 &&
      first_ifd >= 20 && (first_ifd - 20) % 4 == 0 && int64_t(first_ifd) <= size) {
    index_slots = (first_ifd - 20) / 4;
    index_count = le32(mark + 8);
    uint8_t slot[4];
    if (index_count >= 1 && index_count <= index_slots &&
        read_at(stream, 20 + 4 * int64_t(index_count - 1), slot, 4)) {
      indexed = true;
      ifd = le32(slot);
    }
  }
  // Walk to the IFD whose next offset is 0; a loop of any length ends the
  // walk as a damaged chain.
  std::unordered_set<uint32_t> seen;
  uint32_t last = 0;
  uint16_t last_count = 0;
  while (ifd != 0) {
    if (!seen.insert(ifd).second || seen.size() > kMaxChain) return IMG_ERR_BAD_DATA;
    uint8_t n[2];
    if (int64_t(ifd) + 2 > size || !read_at(stream, ifd, n, 2)) return IMG_ERR_BAD_DATA;
    const uint16_t count = le16(n);
    uint8_t next[4];
    if (!read_at(stream, int64_t(ifd) + 2 + 12 * int64_t(count), next, 4)) return IMG_ERR_BAD_DATA;
    last = ifd;
    last_count = count;
    ifd = le32(next);
  }
  if (last == 0) return IMG_ERR_BAD_DATA;

  int64_t position = stream_is_memory(stream) ? page_data_end(stream, last, last_count) : size;
  // A page whose values lie past the block's end is not extended.
  if (position < 0 || (stream_is_memory(stream) && position > stream_extent(stream))) return IMG_ERR_BAD_DATA;
  position += position & 1;  // IFDs start on a word boundary
  if (position > 0xFFFFFFFFll) return IMG_ERR_BAD_DATA;
  uint8_t link[4];
  for (int i = 0; i < 4; ++i) link[i] = uint8_t(uint32_t(position) >> (8 * i));
  if (stream_seek(stream, int64_t(last) + 2 + 12 * int64_t(last_count), 0) < 0 ||
      !tiff_write_bytes(stream, link, 4))
    return IMG_ERR_WRITE;
  // The index follows the chain while it has free slots; a file with more
  // pages than slots keeps a complete chain for every reader.
  if (indexed && index_count < index_slots) {
    uint8_t word[4];
    for (int i = 0; i < 4; ++i) word[i] = uint8_t((index_count + 1) >> (8 * i));
    if (stream_seek(stream, 16, 0) < 0 || !tiff_write_bytes(stream, word, 4)) return IMG_ERR_WRITE;
    if (stream_seek(stream, 20 + 4 * int64_t(index_count), 0) < 0 || !tiff_write_bytes(stream, link, 4))
      return IMG_ERR_WRITE;
  }
  if (stream_seek(stream, position, 0) != position) return IMG_ERR_WRITE;
  // A file whose end was odd gets its pad byte now.
  if (stream_size(stream) < position) {
    static const uint8_t zero = 0;
    if (stream_seek(stream, position - 1, 0) < 0 || !tiff_write_bytes(stream, &zero, 1))
      return IMG_ERR_WRITE;
  }
  return position;
}

int64_t tiff_write_ifd(StreamRecord *stream, const BitmapHeaderBlock *header, int32_t width,
                       int32_t height, int compression, int64_t ifd_position, TiffIfdPatch *patch,
                       const TiffExtraTags &extra) {
  if (!header || ifd_position < 0 || ifd_position > 0xFFFFFF00ll) return IMG_ERR_BAD_DATA;
  const bool ccitt = compression == 2 || compression == 3 || compression == 4 ||
                     compression == TIFF_COMPRESSION_G4_MSB;
  const bool jpeg = compression == 6 || compression == 7;
  int bits = header->bits;
  if (ccitt) bits = 1;
  if (jpeg && bits == 1) bits = 8;
  const bool palette = (bits == 4 || bits == 8) && compression != 32010 && !plain_grey_ramp(header, bits);
  const bool rgbx = bits == 32 && header->compression != 0;

  int photometric = 1;
  if (bits == 24) photometric = compression == 7 ? 6 : 2;
  else if (bits == 32) photometric = rgbx ? 2 : 5;
  else if (palette) photometric = 3;
  else if (ccitt)
    // The coders take 1 bits for white: an image whose 0 is the lighter
    // colour reads right as min-is-black.
    photometric = header->bits == 1 && luminance(header->palette[0]) > luminance(header->palette[1]) ? 1 : 0;
  else if (bits == 1 && luminance(header->palette[0]) > luminance(header->palette[1]))
    photometric = 0;  // a bilevel image whose 0 is the lighter colour
  if (extra.photometric >= 0) photometric = extra.photometric;
  const int samples = bits == 24 ? 3 : bits == 32 ? 4 : 1;
  const uint32_t row_bytes = uint32_t((int64_t(header->bits) * width + 7) / 8);

  // The out-of-line values, laid out after the entries.
  std::vector<UserTag> users = user_tags_now();
  Values values;
  std::vector<size_t> user_at(users.size());
  for (size_t i = 0; i < users.size(); ++i)
    if (!users[i].data.empty()) user_at[i] = values.add(users[i].data.data(), users[i].data.size());
  uint32_t xr[2] = {640, 9}, yr[2] = {480, 7};
  if (header->x_resolution > 0 && header->y_resolution > 0) {
    xr[0] = uint32_t(header->x_resolution), xr[1] = 1;
    yr[0] = uint32_t(header->y_resolution), yr[1] = 1;
  } else if (header->x_resolution == 0 && header->y_resolution == 0 && compression == 3) {
    xr[0] = yr[0] = 200, xr[1] = yr[1] = 1;
  }
  uint8_t rational[8];
  for (int i = 0; i < 4; ++i) rational[i] = uint8_t(xr[0] >> (8 * i)), rational[4 + i] = uint8_t(xr[1] >> (8 * i));
  const size_t x_at = values.add(rational, 8);
  for (int i = 0; i < 4; ++i) rational[i] = uint8_t(yr[0] >> (8 * i)), rational[4 + i] = uint8_t(yr[1] >> (8 * i));
  const size_t y_at = values.add(rational, 8);
  size_t map_at = 0, bits_at = 0;
  if (palette) {
    const int entries = 1 << bits;
    std::vector<uint8_t> map(size_t(entries) * 6);
    for (int i = 0; i < entries; ++i) {
      const PaletteEntry &p = header->palette[i];
      put16(map, size_t(i) * 2, p.red * 256u);
      put16(map, size_t(entries + i) * 2, p.green * 256u);
      put16(map, size_t(2 * entries + i) * 2, p.blue * 256u);
    }
    map_at = values.add(map.data(), map.size());
  } else if (samples > 1) {
    std::vector<uint8_t> eights(size_t(samples) * 2);
    for (int i = 0; i < samples; ++i) put16(eights, size_t(i) * 2, 8);
    bits_at = values.add(eights.data(), eights.size());
  }
  char date[kDateBytes] = {};
  date_time_text(date);
  const size_t date_at = values.add(date, kDateBytes);
  char artist[kArtistBytes] = {};
  std::strncpy(artist, bitmap_name_text(), kArtistBytes - 1);
  const size_t artist_at = values.add(artist, kArtistBytes);

  // The entries, in ascending tag order; a user tag never replaces one the
  // page's own structure needs.
  std::vector<Entry> entries = {
      {254, kLong, 1, 0},
      {256, kLong, 1, uint32_t(width)},
      {257, kLong, 1, uint32_t(height)},
      {258, kShort, uint32_t(samples), samples > 1 ? 0u : uint32_t(bits)},
      {259, kShort, 1, uint32_t(compression == TIFF_COMPRESSION_G4_MSB ? 4 : compression)},
      {262, kShort, 1, uint32_t(photometric)},
      // JBIG data is a plain BIE under FillOrder 2: common readers take
      // FillOrder 1 JBIG strips as bit-reversed.
      {266, kShort, 1, uint32_t(compression == 3 || compression == 4 || compression == 34661 ? 2 : 1)},
      {273, kLong, 1, 0},
      {274, kShort, 1, uint32_t(tiff_save_orientation())},
      {277, kShort, 1, uint32_t(samples)},
      {278, kLong, 1, uint32_t(height)},
      {279, kLong, 1, uint32_t(uint64_t(height) * row_bytes)},
      {282, kRational, 1, 0},
      {283, kRational, 1, 0},
      {284, kShort, 1, 1},
      {296, kShort, 1, 2},
      {306, kAscii, kDateCount, 0},
      {315, kAscii, uint32_t(std::strlen(artist) + 1), 0},
  };
  if (compression == 3) entries.push_back({292, kLong, 1, 4});
  if (compression == 6) entries.push_back({513, kLong, 1, 0});
  if (palette) entries.push_back({320, kShort, 3u << bits, 0});
  if (rgbx) entries.push_back({338, kShort, 1, 0});  // the fourth byte: unspecified data
  for (int i = 0; i < extra.count; ++i)
    entries.push_back({extra.tags[i].tag, extra.tags[i].type, extra.tags[i].count, extra.tags[i].value});
  for (size_t i = 0; i < users.size(); ++i) {
    const uint16_t tag = uint16_t(users[i].tag);
    bool taken = false;
    for (size_t k = 0; k < entries.size(); ++k) taken |= entries[k].tag == tag;
    if (taken) continue;
    if (users[i].data.empty())
      entries.push_back({tag, kLong, 1, uint32_t(users[i].value)});
    else
      entries.push_back({tag, kAscii, uint32_t(users[i].data.size()), uint32_t(user_at[i]) | 0x80000000u});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry &a, const Entry &b) { return a.tag < b.tag; });

  const size_t n = entries.size();
  const int64_t values_at = ifd_position + 6 + 12 * int64_t(n);
  const int64_t data_at = values_at + int64_t(values.bytes.size());
  if (data_at > 0xFFFFFFFFll) return IMG_ERR_BAD_DATA;
  std::vector<uint8_t> ifd(6 + 12 * n, 0);
  put16(ifd, 0, uint32_t(n));
  TiffIfdPatch where{};
  for (size_t i = 0; i < n; ++i) {
    Entry e = entries[i];
    const size_t at = 2 + 12 * i;
    const int64_t value_pos = ifd_position + int64_t(at) + 8;
    switch (e.tag) {
      case 258: if (samples > 1) e.value = uint32_t(values_at + int64_t(bits_at)); break;
      case 273: e.value = uint32_t(data_at);
        where.strip_offsets_count = value_pos - 4, where.strip_offsets_value = value_pos; break;
      case 278: where.rows_per_strip_value = value_pos; break;
      case 279: where.strip_byte_counts_count = value_pos - 4, where.strip_byte_counts_value = value_pos; break;
      case 282: e.value = uint32_t(values_at + int64_t(x_at)); break;
      case 283: e.value = uint32_t(values_at + int64_t(y_at)); break;
      case 306: e.value = uint32_t(values_at + int64_t(date_at)); break;
      case 315:
        // The text's own length: a reader must not meet NULs inside the
        // value. Short texts sit in the entry itself.
        if (e.count <= 4) std::memcpy(&e.value, artist, 4);
        else e.value = uint32_t(values_at + int64_t(artist_at));
        break;
      case 320: e.value = uint32_t(values_at + int64_t(map_at)); break;
      case 513: e.value = uint32_t(data_at); break;
      case 514: where.jpeg_length_value = value_pos; break;
      default:
        if (e.type == kAscii && (e.value & 0x80000000u))
          e.value = uint32_t(values_at + int64_t(e.value & 0x7FFFFFFFu));
        break;
    }
    put16(ifd, at, e.tag);
    put16(ifd, at + 2, e.type);
    put32(ifd, at + 4, e.count);
    if (e.type == kShort && e.count == 1)
      put16(ifd, at + 8, e.value);
    else
      put32(ifd, at + 8, e.value);
  }
  put32(ifd, 2 + 12 * n, 0);
  where.data_start = data_at;
  if (stream_seek(stream, ifd_position, 0) != ifd_position) return IMG_ERR_WRITE;
  if (!tiff_write_bytes(stream, ifd.data(), ifd.size())) return IMG_ERR_WRITE;
  if (!tiff_write_bytes(stream, values.bytes.data(), values.bytes.size())) return IMG_ERR_WRITE;
  if (patch) *patch = where;
  return where.strip_byte_counts_value;
}

int tiff_begin_page(StreamRecord *stream, const BitmapHeaderBlock *header, int compression,
                    TiffIfdPatch *patch, bool with_index, const TiffExtraTags &extra) {
  if (!stream || !header || header->width <= 0 || header->height == 0) return IMG_ERR_BAD_DATA;
  const int32_t height = header->height < 0 ? -header->height : header->height;
  const int64_t here = stream_seek(stream, 0, 1);
  uint8_t head[8];
  const int64_t got = stream_size(stream) > 0 ? stream_read_full_at(stream, 0, head, 8) : 0;
  int64_t ifd;
  if (got == 8 && head[0] == 'I' && head[1] == 'I' && le16(head + 2) == 42) {
    ifd = tiff_link_new_ifd(stream, le32(head + 4), 0x4949);
    if (ifd < 0) return ifd == IMG_ERR_WRITE ? IMG_ERR_WRITE : IMG_ERR_BAD_DATA;
  } else if (got == 0) {
    if (here > 0 && stream_seek(stream, here, 0) != here) return IMG_ERR_WRITE;
    ifd = tiff_write_header(stream, with_index);
    if (ifd < 0) return IMG_ERR_WRITE;
  } else {
    // Another format or a big-endian TIFF: never written over.
    return IMG_ERR_BAD_DATA;
  }
  int64_t rc = tiff_write_ifd(stream, header, header->width, height, compression, ifd, patch, extra);
  return rc < 0 ? int(rc) : 0;
}

int tiff_patch_u32(StreamRecord *stream, int64_t position, uint32_t value) {
  uint8_t word[4];
  for (int i = 0; i < 4; ++i) word[i] = uint8_t(value >> (8 * i));
  const int64_t end = stream_seek(stream, 0, 1);
  if (stream_seek(stream, position, 0) != position || !tiff_write_bytes(stream, word, 4)) return IMG_ERR_WRITE;
  if (stream_seek(stream, end, 0) != end) return IMG_ERR_WRITE;
  return 0;
}

int tiff_begin_strips(StreamRecord *stream, const TiffIfdPatch &patch, uint32_t strips,
                      uint32_t rows_per_strip, int64_t *arrays_at) {
  const int64_t at = stream_seek(stream, 0, 1);
  if (at < 0 || at + 8 * int64_t(strips) > 0xFFFFFFFFll) return IMG_ERR_WRITE;
  std::vector<uint8_t> arrays(size_t(strips) * 8, 0);
  if (!tiff_write_bytes(stream, arrays.data(), arrays.size())) return IMG_ERR_WRITE;
  int rc = 0;
  if (rc == 0) rc = tiff_patch_u32(stream, patch.strip_byte_counts_count, strips);
  if (rc == 0) rc = tiff_patch_u32(stream, patch.strip_byte_counts_value, uint32_t(at));
  if (rc == 0) rc = tiff_patch_u32(stream, patch.rows_per_strip_value, rows_per_strip);
  if (rc == 0) rc = tiff_patch_u32(stream, patch.strip_offsets_count, strips);
  if (rc == 0) rc = tiff_patch_u32(stream, patch.strip_offsets_value, uint32_t(at + 4 * int64_t(strips)));
  *arrays_at = at;
  return rc;
}

int tiff_record_strip(StreamRecord *stream, int64_t arrays_at, uint32_t strips, uint32_t i,
                      int64_t offset, int64_t bytes) {
  if (offset > 0xFFFFFFFFll || bytes > 0xFFFFFFFFll) return IMG_ERR_WRITE;
  int rc = tiff_patch_u32(stream, arrays_at + 4 * int64_t(i), uint32_t(bytes));
  if (rc == 0) rc = tiff_patch_u32(stream, arrays_at + 4 * int64_t(strips) + 4 * int64_t(i), uint32_t(offset));
  return rc;
}
