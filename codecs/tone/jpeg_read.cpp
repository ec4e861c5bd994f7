// The JPEG reader: finds the start of image, reads the markers, announces
// the bitmap header and hands the frame to its decoder. Also the settings
// left for the next decode and the ICC profile query.
#include <cstring>
#include <new>

#include "codecs/tone/jpeg_decode.h"
#include "codecs/tone/jpeg_decoder.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"

// One static record serves the exported setters, jpeg_read and decode, so a setting applies to the
// next decode whoever starts it, not to one stream.
JpegDecodeSettings &jpeg_settings() {
  static JpegDecodeSettings s{};
  return s;
}

extern "C" void jpeg_set_strip_rows(int rows) { jpeg_settings().strip_rows = rows; }
extern "C" void jpeg_set_tables_offset(uint32_t offset) { jpeg_settings().tables_offset = offset; }
extern "C" void jpeg_set_components_rgb(int flag) { jpeg_settings().components_rgb = flag; }
extern "C" void jpeg_set_coefficient_output(int flag) {
  jpeg_settings().coefficient_output = flag;
}

namespace {

constexpr int kSoiSearch = 5000;

// Offset of FF D8 within kSoiSearch bytes after `start`, or -1.
int64_t find_soi(StreamRecord *s, int64_t start) {
  // The extra two bytes let a marker that starts exactly kSoiSearch bytes after `start` still be
  // seen whole.
  static const int kSpan = kSoiSearch + 2;
  uint8_t *buf = static_cast<uint8_t *>(mem_alloc(kSpan));
  // -2 keeps a failed allocation apart from a missing marker; decode turns the two into different
  // errors.
  if (!buf) return -2;
  stream_seek(s, start, 0);
  int got = 0;
  // A read may deliver fewer bytes than asked, so it is repeated until the span is full or the
  // stream gives no more; the search then covers just the bytes that came.
  while (got < kSpan) {
    int r = stream_read(s, buf + got, kSpan - got);
    if (r <= 0) break;
    got += r;
  }
  int64_t found = -1;
  for (int i = 0; i + 1 < got; ++i)
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8) {
      found = start + i;
      break;
    }
  mem_free(buf);
  return found;
}

// Frame checks the decoder relies on: sizes, sampling factors, tables.
int check_frame(JpegDecoder *d) {
  JpegFrameInfo &f = d->frame;
  if (f.count != 1 && f.count != 3 && f.count != 4) return IMG_ERR_UNKNOWN;
  if (d->lossless_kind) return IMG_ERR_UNKNOWN;
  if (f.precision != 8 && f.precision != 12) return IMG_ERR_BAD_DATA;
  if (f.width <= 0 || f.height <= 0) return IMG_ERR_BAD_DATA;
  // build_header pads by these maxima, so this check has to run before it.
  f.h_max = f.v_max = 1;
  for (int c = 0; c < f.count; ++c) {
    JpegComponent &k = d->comp[c];
    if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4 || k.quant_index > 3) return IMG_ERR_BAD_DATA;
    f.h_max = k.h > f.h_max ? k.h : f.h_max;
    f.v_max = k.v > f.v_max ? k.v : f.v_max;
  }
  // Blocks per MCU within the standard's limit of ten.
  if (f.count > 1) {
    // Three components sampled 2x2, 1x1 and 1x1 make 4 + 1 + 1 = 6 blocks and pass; three at 2x2
    // make 12 and are refused. A lone component is exempt, as its scan holds one block per MCU
    // whatever its factors.
    int blocks = 0;
    for (int c = 0; c < f.count; ++c) blocks += d->comp[c].h * d->comp[c].v;
    if (blocks > 10) return IMG_ERR_BAD_DATA;
  }
  return 0;
}

}  // namespace

void jpeg_header_resolution(const JpegDecoder *d, BitmapHeaderBlock *h) {
  if (d->jfif && d->jfif_x && d->jfif_y) {
    if (d->jfif_units == 1) {
      h->x_resolution = d->jfif_x;
      h->y_resolution = d->jfif_y;
    } else if (d->jfif_units == 2) {
      // Units of 2 mean dots per centimetre, converted to dots per inch and rounded: 118 gives
      // 299.72 + 0.5, stored as 300. With other units the values are just an aspect ratio, and the
      // header keeps its zeros.
      h->x_resolution = int32_t(d->jfif_x * 2.54 + 0.5);
      h->y_resolution = int32_t(d->jfif_y * 2.54 + 0.5);
    }
  }
}

namespace {

void build_header(JpegDecoder *d, BitmapHeaderBlock *h) {
  JpegFrameInfo &f = d->frame;
  std::memset(h, 0, sizeof *h);
  h->size = 40;
  h->width = f.width;
  h->height = f.height;
  h->planes = 1;
  if (f.count == 1) {
    h->bits = f.precision == 12 ? 16 : 8;
    palette_build(h, "tiff");
  } else if (f.count == 3) {
    h->bits = 24;
  } else {
    h->bits = 32;
    // Four components start from mode 7, and only an Adobe marker with a listed transform changes
    // it. This also replaces a mode that decode set earlier; frames of one or three components
    // keep theirs.
    d->colour_mode = 7;
    if (d->adobe_seen && d->adobe_id0 == 'A') {
      switch (d->adobe_transform) {
        case 0: d->colour_mode = 0; break;
        case 1: d->colour_mode = 1; break;
        case 2: d->colour_mode = 2; break;
        case 4: d->colour_mode = 4; break;
        case 5: d->colour_mode = 5; break;
        case 6:
          d->colour_mode = 1;
          h->compression = IMG_COMPRESSION_BGRX;
          d->bgrx = 200;
          break;
        default: d->colour_mode = 7; break;
      }
    }
  }
  jpeg_header_resolution(d, h);
  if (jpeg_settings().coefficient_output) {
    h->bits = f.count == 3 ? 96 : 32;
    // Coefficients come in whole MCUs, so the size is rounded up to them: width 100 with h_max 2
    // gives (100 + 15) / 16 * 16 = 112.
    int wx = 8 * f.h_max, wy = 8 * f.v_max;
    h->width = (f.width + wx - 1) / wx * wx;
    h->height = (f.height + wy - 1) / wy * wy;
  }
  // Computed last, because coefficient output changes both the bit depth and the size.
  h->image_size = uint32_t(dib_bytes_per_line(h->width, h->bits)) * uint32_t(h->height);
}

int decode(JpegDecoder *d, uint32_t first, LineSink line, void *user, HeaderSink header) {
  StreamRecord *s = d->stream;
  uint8_t two[2];
  stream_seek(s, first, 0);
  // This probe separates a stream that cannot be read at `first` from one that is readable but
  // holds no start of image.
  if (stream_read(s, two, 2) != 2) return IMG_ERR_READ;
  int64_t soi = find_soi(s, first);
  if (soi == -2) return IMG_ERR_NO_MEMORY;
  if (soi < 0) return IMG_ERR_BAD_DATA;
  int r = jpeg_read_markers(d, soi + 2);
  // Tested before `r`, so a stream without a supported frame reports an unknown format even when
  // reading its markers failed as well.
  if (d->frame.count != 1 && d->frame.count != 3 && d->frame.count != 4) return IMG_ERR_UNKNOWN;
  if (r < 0) return r;
  if (d->components_rgb) d->colour_mode = 1;
  if (d->tables_offset && !d->arithmetic && !d->lossless_kind) {
    // The top bit is a flag for colour mode 1 and the rest is the offset: 0x80000200 selects the
    // mode and loads the tables from 0x200.
    if (d->tables_offset & 0x80000000u) {
      d->colour_mode = 1;
      d->tables_offset &= 0x7FFFFFFFu;
    }
    jpeg_load_tables_stream(d, d->tables_offset);
  }
  // Lossless frames must branch off here, since check_frame refuses them. Their decoder gets the
  // header sink but no prepared header.
  if (d->lossless_kind) {
    r = jpeg_decode_lossless(d, soi, line, user, header);
    jpeg_settings().strip_rows = 0;
    return r < 0 ? r : 0;
  }
  // A height of zero means that a DNL marker after the scan data gives it. The search starts
  // behind the SOS marker's 2 bytes and its segment, and must come before check_frame, which
  // rejects zero.
  if (d->frame.height == 0)
    d->frame.height = jpeg_find_dnl_height(s, d->sos_position + 2 + d->sos_length);
  r = check_frame(d);
  if (r < 0) return r;
  BitmapHeaderBlock *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!h) return IMG_ERR_NO_MEMORY;
  build_header(d, h);
  r = jpeg_decode_sequential(d, h, line, user, header);
  mem_free(h);
  jpeg_settings().strip_rows = 0;
  return r < 0 ? r : 0;
}

}  // namespace

extern "C" KORV_READER(jpeg_read) {
  JpegDecodeSettings &set = jpeg_settings();
  uint32_t tables = set.tables_offset;
  // The offset and the RGB flag are taken and cleared before anything can fail, so they never
  // carry over to a later image.
  set.tables_offset = 0;
  bool rgb = set.components_rgb != 0;
  set.components_rgb = 0;
  JpegDecoder *d = static_cast<JpegDecoder *>(mem_alloc(sizeof(JpegDecoder)));
  if (!d) return IMG_ERR_NO_MEMORY;
  std::memset(d, 0, sizeof *d);
  d->stream = stream;
  d->tables_offset = tables;
  d->strip_rows = set.strip_rows;
  d->components_rgb = rgb;
  // The standard's default arithmetic conditioning (L = 0, U = 1, K = 5), in force unless the
  // stream defines its own.
  for (int t = 0; t < 16; ++t) {
    d->dac_l[t] = 0;
    d->dac_u[t] = 1;
    d->dac_k[t] = 5;
  }
  // A table the stream never defines then multiplies by 1; left at zero it would wipe out every
  // coefficient.
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 64; ++i) d->quant[t][i] = 1;
  int r = decode(d, first, line, user, header);
  mem_free(d);
  return r;
}

// ---- ICC profile ----------------------------------------------------------

namespace {

bool read_n(StreamRecord *s, uint8_t *b, int n) { return stream_read(s, b, n) == n; }

// Reads a segment's marker, length and 14-byte header at `pos`: true when
// it is an ICC chunk (APP2 or APP13 named "ICC_PROFILE").
bool icc_chunk_at(StreamRecord *s, int64_t pos, int *length, int *chunks, bool *readable) {
  // The identifier is 12 bytes with its terminating zero, followed by the chunk's number and, in
  // id[13], the chunk count. `length` is set even when the segment is no match, because the caller
  // needs it to step on.
  uint8_t w[4], id[14];
  stream_seek(s, pos, 0);
  *readable = read_n(s, w, 4);
  if (!*readable) return false;
  *length = (w[2] << 8) | w[3];
  if (w[0] != 0xFF || (w[1] != 0xE2 && w[1] != 0xED)) return false;
  if (!read_n(s, id, 14)) return false;
  *chunks = id[13];
  return std::memcmp(id, "ICC_PROFILE", 12) == 0;
}

}  // namespace

// Returns the profile in a block from mem_alloc that passes to the caller, or null with a length
// of 0 when none is found.
extern "C" void *jpeg_get_icc_profile(StreamRecord *s, int page, int *length) {
  (void)page;
  *length = 0;
  uint8_t two[2];
  stream_seek(s, 0, 0);
  if (!read_n(s, two, 2) || two[0] != 0xFF || two[1] != 0xD8) return nullptr;
  int64_t pos = 2;
  for (;;) {
    int len = 0, chunks = 0;
    bool readable;
    bool hit = icc_chunk_at(s, pos, &len, &chunks, &readable);
    if (!readable) return nullptr;
    if (!hit) {
      // The length field counts itself but not the 2 marker bytes. Even a length of 0 moves on by
      // 2, so the loop cannot stall.
      pos += int64_t(len) + 2;
      continue;
    }
    // The first chunk's count fixes the number of rounds, with 0 taken as 1. A payload is at most
    // 65535 - 16 bytes, so 65536 per chunk is enough.
    int n = chunks > 0 ? chunks : 1;
    size_t capacity = size_t(n) * 65536 + 1000;
    uint8_t *block = static_cast<uint8_t *>(mem_alloc(capacity));
    if (!block) return nullptr;
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
      // Later chunks must follow one another directly; at the first other segment the profile ends
      // with what has been gathered.
      if (i > 0 && !icc_chunk_at(s, pos, &len, &chunks, &readable)) break;
      int payload = len - 16;  // length field, identifier and chunk numbers
      if (payload > 0) {
        size_t take = size_t(payload) < capacity - used ? size_t(payload) : capacity - used;
        // The payload starts after 2 marker, 2 length, 12 identifier and 2 numbering bytes, 18 in
        // all.
        stream_seek(s, pos + 18, 0);
        int got = stream_read(s, block + used, int(take));
        if (got > 0) used += size_t(got);
      }
      pos += int64_t(len) + 2;
    }
    *length = int(used);
    return block;
  }
}
