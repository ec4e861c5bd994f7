// The FlashPix reader: the Image Contents property set, the resolution
// storage a page names, its subimage header and tile table.
#include <cstdio>
#include <cstring>
#include <new>

#include "codecs/tone/fpx.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "korvex.h"

namespace {

constexpr size_t kStreamHeader = 28;
constexpr size_t kSubimageFields = 36;
// Property sets are read up to 1 MiB; anything beyond that is left unread.
constexpr size_t kMaxPropertyBytes = size_t(1) << 20;
constexpr uint32_t kResolutionCount = 0x01000000u;
constexpr uint32_t kSubimageColour = 0x02000002u;
// The mask leaves out bits 16 to 23, which hold the table's index, so one comparison matches every
// table: 0x03050001 becomes 0x03000001, and the index is 5.
constexpr uint32_t kJpegTablesMask = 0x0F00FFFFu;
constexpr uint32_t kJpegTables = 0x03000001u;

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The name's first character is skipped, and so is the one between the two words. Type 2 is a
// stream, type 1 a storage.
bool is_image_contents(const CompoundEntry &e, void *) {
  return e.type == 2 && std::strncmp(e.name + 1, "Image", 5) == 0 &&
         std::strncmp(e.name + 7, "Con", 3) == 0;
}

struct ResolutionName {
  char digits[5];
};

// Compares the first eight letters and then the four digits from position 11, as in "Resolution
// 0003".
bool is_resolution(const CompoundEntry &e, void *context) {
  const ResolutionName *want = static_cast<const ResolutionName *>(context);
  return e.type == 1 && std::strncmp(e.name, "Resoluti", 8) == 0 &&
         std::strncmp(e.name + 11, want->digits, 4) == 0;
}

// The character at position 14 tells the two streams apart: a D is the data, and any other named
// stream is taken as the header.
bool is_data_stream(const CompoundEntry &e, void *) { return e.type == 2 && e.name[14] == 'D'; }
bool is_header_stream(const CompoundEntry &e, void *) {
  return e.type == 2 && e.name[14] != 'D' && e.name[0] != '\0';
}

// A whole stream read into a new block (at most `most` bytes): its size, or
// a negative code.
int64_t read_stream(const CompoundFile &file, const CompoundEntry &e, size_t most,
                    uint8_t **out) {
  *out = nullptr;
  // The caller frees `*out` on failure too, since the block stays allocated when the read itself
  // goes wrong.
  CompoundChain chain;
  if (file.chain_of(e, &chain) < 0) return IMG_ERR_NO_MEMORY;
  size_t size = chain.size < most ? size_t(chain.size) : most;
  *out = static_cast<uint8_t *>(mem_alloc(size ? size : 1));
  if (!*out) return IMG_ERR_NO_MEMORY;
  return file.read(chain, 0, *out, int64_t(size));
}

// Reads the fields that follow the 28-byte stream header and accepts only sizes the decoder can
// work with.
int subimage_of(const uint8_t *h, FpxSubimage *s) {
  const uint8_t *f = h + kStreamHeader;
  int32_t width = int32_t(le32(f + 4)), height = int32_t(le32(f + 8));
  int32_t tw = int32_t(le32(f + 16)), th = int32_t(le32(f + 20));
  int32_t channels = int32_t(le32(f + 24));
  s->tiles = le32(f + 12);
  // The fields are unsigned in the file, so values from 0x80000000 up turn negative and are
  // refused here together with zero. The divisions below rely on tile sizes above zero.
  if (width <= 0 || height <= 0 || tw <= 0 || th <= 0 || tw > FPX_MAX_TILE_EDGE ||
      th > FPX_MAX_TILE_EDGE || channels < 1 || channels > 4)
    return IMG_ERR_BAD_DATA;
  // Rounds up to whole tiles: 200 x 100 pixels in tiles of 64 need 4 across and 2 down, so at
  // least 8 entries. Extra entries are accepted, missing ones are not.
  uint64_t across = (uint64_t(width) + tw - 1) / tw, down = (uint64_t(height) + th - 1) / th;
  if (uint64_t(s->tiles) < across * down) return IMG_ERR_BAD_DATA;
  s->width = width;
  s->height = height;
  s->tile_width = tw;
  s->tile_height = th;
  s->channels = channels;
  s->bytes_per_pixel = channels > 2 ? 3 : 1;
  return 0;
}

// Finds the storages and streams of the resolution a page asks for.
int find_subimage(const CompoundFile &file, const FpxProperties &props, int page,
                  CompoundEntry *header, CompoundEntry *data) {
  // This also refuses a resolution count of zero, so the subtraction below cannot wrap. Up to
  // 10000 resolutions, the number fits the four digits of the name.
  if (uint32_t(page) >= props.resolutions || props.resolutions > 10000) return IMG_ERR_PAGE;
  ResolutionName want;
  // Pages count down from the highest number: with 6 resolutions, page 0 is "0005" and page 5 is
  // "0000".
  std::snprintf(want.digits, sizeof want.digits, "%04u",
                (props.resolutions - 1 - uint32_t(page)) % 10000u);
  CompoundEntry resolution;
  if (!file.find_child(0, is_resolution, &want, &resolution)) return IMG_ERR_PAGE;
  if (!file.find_child(resolution.index, is_header_stream, nullptr, header) ||
      !file.find_child(resolution.index, is_data_stream, nullptr, data))
    return IMG_ERR_BAD_DATA;
  return 0;
}

// The header stays the caller's to free: the sinks keep it for the rows.
int deliver_header(const FpxSubimage &s, HeaderSink sink, void *user, BitmapHeaderBlock **out) {
  BitmapHeaderBlock *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  *out = h;
  if (!h) return IMG_ERR_NO_MEMORY;
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = s.width;
  h->height = s.height;
  h->planes = 1;
  h->bits = int16_t(8 * s.bytes_per_pixel);
  // One byte per pixel needs a palette; 24-bit rows do not.
  if (h->bits == 8) palette_build(h, "tiff");
  return sink(h, user);
}

}  // namespace

// Walks the first section's list of property ids and offsets, and picks out the three kinds the
// decoder needs. Values that are absent or do not fit keep their defaults, and nothing is
// reported. The table entries are offsets into `p`, so those bytes must outlive `out`.
void fpx_read_image_contents(const uint8_t *p, size_t size, FpxProperties *out) {
  out->bytes = p;
  if (size < kStreamHeader + 20) return;
  const size_t section = le32(p + kStreamHeader + 16);
  // The section offset is compared with the size first, so that the subtraction cannot wrap. Eight
  // bytes hold the section's size and its property count.
  if (section > size || size - section < 8) return;
  const uint32_t count = le32(p + section + 4);
  // Ends at the stated count or at the last pair that fits, whichever comes first. Pairs are 8
  // bytes, so pair 2 starts 24 bytes into the section.
  for (uint32_t i = 0; i < count && section + 8 + 8 * size_t(i) + 8 <= size; ++i) {
    const uint8_t *pair = p + section + 8 + 8 * size_t(i);
    const uint32_t id = le32(pair);
    const size_t at = section + size_t(le32(pair + 4));
    // Offsets count from the section's start. The first test catches a sum that wrapped where
    // size_t has 32 bits.
    if (at < section || at > size) continue;
    const size_t left = size - at;
    if (id == kResolutionCount && left >= 8) {
      out->resolutions = le32(p + at + 4);
    } else if (id == kSubimageColour && left >= 20) {
      uint32_t word = le32(p + at + 16);
      // The upper half holds the colour space and bit 15 the complement flag: 0x00038000 gives
      // colour space 3, RGB, with complement set.
      out->colour_space = (word >> 16) & 0x7FFF;
      out->complement = (word & 0x8000) != 0;
    } else if ((id & kJpegTablesMask) == kJpegTables && left >= 8) {
      uint32_t index = (id >> 16) & 0xFF;
      uint32_t length = le32(p + at + 4);
      // A table that claims more than the bytes left is cut short, so offset plus length stays
      // inside the property bytes.
      if (length > left - 8) length = uint32_t(left - 8);
      out->table_at[index] = uint32_t(at + 8);
      out->table_length[index] = length;
    }
  }
}

extern "C" KORV_READER(fpx_read) {
  if (!stream) return IMG_ERR_READ;
  const bool paged = (first & READER_PAGE_FLAG) != 0;
  // With the page flag set, `first` carries the page in its low 16 bits and the file starts at 0.
  // Without it, `first` is the file's byte offset and page 0 is read.
  const int page = paged ? int(first & 0xFFFF) : 0;
  CompoundFile file;
  int rc = file.open(stream, paged ? 0 : int64_t(first));
  if (rc < 0) return rc == IMG_ERR_NO_MEMORY ? rc : IMG_ERR_BAD_DATA;
  CompoundEntry contents;
  if (!file.find_child(0, is_image_contents, nullptr, &contents)) return IMG_ERR_BAD_DATA;
  uint8_t *property_bytes = nullptr;
  int64_t property_size = read_stream(file, contents, kMaxPropertyBytes, &property_bytes);
  FpxProperties *props = static_cast<FpxProperties *>(mem_alloc(sizeof(FpxProperties)));
  // Both results are tested together so that one exit frees both blocks. Past this point the size
  // is not negative and can be cast.
  if (property_size < 0 || !props) {
    mem_free(property_bytes);
    mem_free(props);
    return IMG_ERR_NO_MEMORY;
  }
  // The block comes raw from mem_alloc, so the constructor has to run to set the defaults, such as
  // 6 resolutions and empty tables.
  new (props) FpxProperties();
  fpx_read_image_contents(property_bytes, size_t(property_size), props);
  CompoundEntry head, data;
  rc = find_subimage(file, *props, page, &head, &data);
  CompoundChain header_chain, data_chain;
  if (rc == 0 && (file.chain_of(head, &header_chain) < 0 || file.chain_of(data, &data_chain) < 0))
    rc = IMG_ERR_NO_MEMORY;
  uint8_t fields[kStreamHeader + kSubimageFields];
  // Zeroed so that the table size below is 0 when an earlier step has failed.
  FpxSubimage image{};
  if (rc == 0 && file.read(header_chain, 0, fields, sizeof fields) != int64_t(sizeof fields))
    rc = IMG_ERR_BAD_DATA;
  if (rc == 0) rc = subimage_of(fields, &image);
  // The tile table follows the fields and must be there whole.
  const uint64_t table_bytes = uint64_t(image.tiles) * FPX_TILE_ENTRY_BYTES;
  // Tested before the header goes to the sink, so a short table fails without any output. With 8
  // tiles the stream needs 64 + 128 = 192 bytes.
  if (rc == 0 && header_chain.size < sizeof fields + table_bytes) rc = IMG_ERR_BAD_DATA;
  BitmapHeaderBlock *bitmap = nullptr;
  if (rc == 0) rc = deliver_header(image, header, user, &bitmap);
  uint8_t *table = nullptr;
  // The sink may return a positive value, so from here on only a negative code counts as failure.
  if (rc >= 0) {
    table = static_cast<uint8_t *>(mem_alloc(size_t(table_bytes) + 1));
    if (!table) rc = IMG_ERR_NO_MEMORY;
    else if (file.read(header_chain, sizeof fields, table, int64_t(table_bytes)) != int64_t(table_bytes))
      rc = IMG_ERR_READ;
  }
  if (rc >= 0) rc = fpx_decode_tiles(file, data_chain, table, image, *props, line, user);
  // Freed only after decoding: the properties point into the property bytes, and the header must
  // last while rows are delivered.
  mem_free(table);
  mem_free(bitmap);
  mem_free(props);
  mem_free(property_bytes);
  return rc < 0 ? rc : 0;
}
