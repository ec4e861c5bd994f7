// GIF reader: the first image of a file, and the animation delay query.
#include <cstring>

#include "codecs/tone/gif.h"
#include "codecs/tone/gif_lzw.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

constexpr int kScreenBytes = 13;
constexpr int kDescriptorBytes = 9;  // after the image separator
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kGraphicControl = 0xF9;

int read_some(StreamRecord *s, uint8_t *out, int n) {
  int got = 0;
  while (got < n) {
    int r = stream_read(s, out + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

bool read_byte(StreamRecord *s, uint8_t *b) { return read_some(s, b, 1) == 1; }

int table_entries(uint8_t packed) { return 2 << (packed & 7); }

// Skips data sub-blocks up to and including the zero-size terminator.
// False when a size byte cannot be read.
bool skip_sub_blocks(StreamRecord *s) {
  for (;;) {
    uint8_t size;
    if (!read_byte(s, &size)) return false;
    if (size == 0) return true;
    if (stream_seek(s, size, 1) < 0) return false;
  }
}

// What the last graphic control extension said.
struct GraphicControl {
  bool seen = false;
  uint8_t packed = 0;
  int16_t delay = 0;
  uint8_t transparent = 0;
};

// The body of a graphic control extension after its label, terminator
// included. False when the stream ends first.
bool read_graphic_control(StreamRecord *s, GraphicControl *gc) {
  uint8_t size;
  uint8_t data[255];
  if (!read_byte(s, &size) || read_some(s, data, size) != size) return false;
  if (size >= 1) gc->packed = data[0];
  if (size >= 3) gc->delay = int16_t(uint16_t(data[1] | data[2] << 8));
  if (size >= 4) gc->transparent = data[3];
  gc->seen = true;
  return skip_sub_blocks(s);
}

// Walks the extensions that start with `b` and leaves the stream just past
// the first image separator. 0 or IMG_ERR_BAD_DATA.
int find_image(StreamRecord *s, uint8_t b, GraphicControl *gc) {
  while (b == kExtension) {
    uint8_t label;
    if (!read_byte(s, &label)) return IMG_ERR_BAD_DATA;
    bool ok = label == kGraphicControl ? read_graphic_control(s, gc) : skip_sub_blocks(s);
    if (!ok || !read_byte(s, &b)) return IMG_ERR_BAD_DATA;
  }
  while (b != kImage)
    if (!read_byte(s, &b)) return IMG_ERR_BAD_DATA;
  return 0;
}

// Most pixels a byte of LZW data can stand for: a code of w bits names a
// string shorter than 2^w pixels, at best 4096 pixels for 12 bits.
constexpr int64_t kPixelsPerByteTimes3 = 8192;

// False when the bytes left in the stream cannot hold the image's pixels at
// the best ratio LZW reaches (a stream of unknown size is not judged).
bool data_can_fill(StreamRecord *s, int width, int height) {
  const int64_t bytes = stream_bytes_from(s, stream_seek(s, 0, 1));
  return bytes < 0 || int64_t(width) * height * 3 <= bytes * kPixelsPerByteTimes3;
}

int decode_image(StreamRecord *stream, const BitmapHeaderBlock *header, uint8_t packed,
                 int min_code_size, LineSink line, HeaderSink header_sink, void *user) {
  uint8_t *code_buffer =
      static_cast<uint8_t *>(mem_alloc(size_t(GIF_CODE_BUFFER_BYTES) + 16));
  if (!code_buffer) return IMG_ERR_NO_MEMORY;
  GifDecodeJob job;
  job.min_code_size = min_code_size;
  job.table_size_field = packed & 7;
  job.width = header->width;
  job.height = header->height;
  job.bits = header->bits;
  job.interlaced = (packed & 0x40) != 0;
  job.line = line;
  job.user = user;
  job.header = header_sink;
  job.header_block = header;
  int rc = gif_lzw_decode(stream, code_buffer, job);
  mem_free(code_buffer);
  return rc;
}

}  // namespace

bool gif_read_color_table(StreamRecord *stream, uint8_t table[GIF_TABLE_BYTES], int entries) {
  if (entries < 0 || entries > 256) return false;
  return read_some(stream, table, 3 * entries) == 3 * entries;
}

int gif_depth_of_table_field(int n) {
  int entries = 2 << (n & 7);
  return entries >= 4 && entries <= 16 ? 4 : 8;
}

void gif_make_header(BitmapHeaderBlock *header, int width, int height, int bits,
                     uint32_t colours_used, const uint8_t table[GIF_TABLE_BYTES]) {
  dib_header_init(header, width, height, bits);
  header->colours_used = colours_used;
  for (int i = 0; i < (1 << bits); ++i) {
    PaletteEntry &e = header->palette[i];
    e.red = table[3 * i];
    e.green = table[3 * i + 1];
    e.blue = table[3 * i + 2];
    e.zero = 0;
  }
}

extern "C" KORV_READER(gif_read) {
  if (first & READER_PAGE_FLAG) return IMG_ERR_PAGE;
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  if (stream_seek(stream, first, 0) < 0) return IMG_ERR_READ;
  uint8_t screen[kScreenBytes];
  if (read_some(stream, screen, kScreenBytes) != kScreenBytes) return IMG_ERR_READ;
  uint8_t table[GIF_TABLE_BYTES] = {};
  if ((screen[10] & 0x80) && !gif_read_color_table(stream, table, table_entries(screen[10])))
    return IMG_ERR_READ;

  uint8_t b;
  if (!read_byte(stream, &b)) return IMG_ERR_BAD_DATA;
  GraphicControl gc;
  int rc = find_image(stream, b, &gc);
  if (rc < 0) return rc;
  uint8_t d[kDescriptorBytes];
  if (read_some(stream, d, kDescriptorBytes) != kDescriptorBytes) return IMG_ERR_READ;
  const int width = d[4] | d[5] << 8;
  const int height = d[6] | d[7] << 8;
  const uint8_t packed = d[8];

  uint32_t colours_used = 0;
  if (gc.seen && (gc.packed & 1)) colours_used = gc.transparent | IMG_TRANSPARENT_FLAG;
  if (packed & 0x80) {
    std::memset(table, 0, sizeof table);
    if (!gif_read_color_table(stream, table, table_entries(packed))) return IMG_ERR_READ;
  }
  uint8_t min_code_size;
  if (!read_byte(stream, &min_code_size)) return IMG_ERR_READ;
  if (!data_can_fill(stream, width, height)) return IMG_ERR_READ;

  auto *block = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!block) return IMG_ERR_NO_MEMORY;
  gif_make_header(block, width, height, gif_depth_of_table_field(packed & 7), colours_used, table);
  // The header goes out with the first row the data holds.
  rc = decode_image(stream, block, packed, min_code_size, line, header, user);
  mem_free(block);
  return rc < 0 ? rc : 0;
}

extern "C" int gif_get_anim_delay(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  uint8_t screen[kScreenBytes];
  if (read_some(stream, screen, kScreenBytes) != kScreenBytes) return IMG_ERR_READ;
  if (std::memcmp(screen, "GIF", 3) != 0) return IMG_ERR_UNKNOWN;
  if ((screen[10] & 0x80) && stream_seek(stream, 3 * table_entries(screen[10]), 1) < 0)
    return IMG_ERR_NO_ANIM_DELAY;
  GraphicControl gc;
  uint8_t b, label;
  while (read_byte(stream, &b) && b == kExtension && read_byte(stream, &label)) {
    bool ok = label == kGraphicControl ? read_graphic_control(stream, &gc) : skip_sub_blocks(stream);
    if (!ok) break;
  }
  return gc.seen ? gc.delay : IMG_ERR_NO_ANIM_DELAY;
}
