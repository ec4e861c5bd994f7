// The EPS and PostScript reader: the one raster image a file carries,
// found by scanning the text for its parameters, or the TIFF preview of a
// DOS EPS file when the text holds no image the reader can take.
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/tiff_read.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "documents/postscript/eps_bytes.h"
#include "documents/postscript/eps_read.h"
#include "documents/postscript/eps_scan.h"

namespace {

// The most bytes one byte of coded data can stand for, by the filter that
// decodes it last: what bounds an image before its slot is made.
int64_t expansion(const EpsImageScan &scan) {
  if (scan.lzw) return 4096;
  if (scan.run_length) return 64;
  if (scan.ascii85 && !scan.ascii_hex) return 4;
  return 1;
}

// Rows as PostScript gives them, turned into rows of the slot.
class RowShaper {
 public:
  RowShaper(const EpsImageScan &scan, const BitmapHeaderBlock &h) : scan_(scan) {
    planar_ = planar(scan);
    in_bytes_ = row_bytes(scan);
    out_bytes_ = dib_bytes_per_line(h.width, h.bits);
    in_.resize(size_t(in_bytes_) + 8);
    out_.resize(size_t(out_bytes_) + 8);
  }
  // Rows of as many planes as components when /picstr1 holds one plane.
  static bool planar(const EpsImageScan &scan) {
    return scan.components >= 3 && scan.bits == 8 && scan.picstr1 == scan.cols;
  }
  // Bytes of one row as PostScript gives it.
  static int64_t row_bytes(const EpsImageScan &scan) {
    return planar(scan) ? scan.cols * scan.components
                        : (scan.cols * scan.bits * scan.components + 7) / 8;
  }
  int64_t in_bytes() const { return in_bytes_; }
  uint8_t *input() { return in_.data(); }
  // The slot row made from the input row.
  const uint8_t *shape() {
    const int64_t w = scan_.cols;
    uint8_t *o = out_.data();
    std::memset(o, 0, size_t(out_bytes_));
    if (scan_.inverted)
      for (int64_t i = 0; i < in_bytes_; ++i) in_[size_t(i)] = uint8_t(~in_[size_t(i)]);
    if (scan_.components == 1) {
      std::memcpy(o, in_.data(), size_t(in_bytes_));
      return o;
    }
    const int n = int(scan_.components);
    for (int64_t x = 0; x < w; ++x) {
      uint8_t px[4];
      for (int k = 0; k < n; ++k)
        px[k] = planar_ ? in_[size_t(k * w + x)] : in_[size_t(x * n + k)];
      uint8_t *d = o + x * (n == 4 ? 4 : 3);
      if (n == 4) {
        std::memcpy(d, px, 4);
      } else if (scan_.cie) {
        const uint8_t lab[3] = {px[0], uint8_t(px[1] ^ 0x80), uint8_t(px[2] ^ 0x80)};
        lab_to_rgb(lab, d);
      } else {
        d[0] = px[2];
        d[1] = px[1];
        d[2] = px[0];
      }
    }
    return o;
  }

 private:
  const EpsImageScan &scan_;
  bool planar_ = false;
  int64_t in_bytes_ = 0;
  int out_bytes_ = 0;
  std::vector<uint8_t> in_, out_;
};

// The decoding chain of the samples: the file's bytes, then the text
// filter (hexadecimal or ASCII85), then run-length or LZW.
struct Chain {
  std::unique_ptr<EpsByteSource> file, text, filter;
  EpsByteSource *last = nullptr;
};

void build_chain(StreamRecord *s, const EpsImageScan &scan, int64_t end, Chain *c) {
  c->file.reset(new EpsFileBytes(s, scan.data, end));
  c->last = c->file.get();
  if (scan.ascii_hex || (scan.hex && !scan.ascii85))
    c->text.reset(new EpsHexBytes(*c->last, scan.ascii_hex));
  else if (scan.ascii85)
    c->text.reset(new EpsAscii85Bytes(*c->last));
  if (c->text) c->last = c->text.get();
  if (scan.lzw) c->filter.reset(new EpsLzwBytes(*c->last));
  else if (scan.run_length) c->filter.reset(new EpsRunLengthBytes(*c->last));
  if (c->filter) c->last = c->filter.get();
}

int read_samples(StreamRecord *s, const EpsImageScan &scan, int64_t end, LineSink line, void *user,
                 HeaderSink header_sink) {
  if (scan.components != 1 && scan.components != 3 && scan.components != 4) return IMG_ERR_BAD_DATA;
  // Lab samples are three a pixel.
  if (scan.cie && scan.components != 3) return IMG_ERR_BAD_DATA;
  const int64_t bits = scan.cie ? 24 : scan.bits * (scan.components == 4 ? 4 : scan.components);
  if (scan.components == 1 ? (scan.bits != 1 && scan.bits != 4 && scan.bits != 8) : scan.bits != 8)
    return scan.bits == 16 ? IMG_ERR_DEPTH : IMG_ERR_BAD_DATA;
  if (scan.cols > INT32_MAX / 32 || scan.rows > INT32_MAX) return IMG_ERR_BAD_DATA;
  BitmapHeaderBlock h{};
  h.size = IMG_HEADER_BYTES;
  h.width = int32_t(scan.cols);
  h.height = int32_t(scan.rows);
  h.planes = 1;
  h.bits = int16_t(bits);
  h.x_resolution = h.y_resolution = 72;
  const int64_t image = int64_t(dib_bytes_per_line(h.width, h.bits)) * h.height;
  if (image > 0x7FFFFFFF) return IMG_ERR_BAD_DATA;
  h.image_size = uint32_t(image);
  if (h.bits <= 8) palette_build(&h, "tiff");
  // PostScript's grey levels of 4-bit samples are sample / 15.
  if (h.bits == 4)
    for (int i = 0; i < 16; ++i) h.palette[i] = PaletteEntry{uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i), 0};
  // A file cannot hold more rows than its data can give.
  const int64_t coded = end - scan.data;
  const int64_t text_ratio = (scan.hex || scan.ascii_hex) ? 2 : 1;
  if (RowShaper::row_bytes(scan) * scan.rows > (coded / text_ratio + 1) * expansion(scan) + 64)
    return IMG_ERR_READ;
  RowShaper shaper(scan, h);
  int rc = header_sink(&h, user);
  if (rc < 0) return rc;
  Chain chain;
  build_chain(s, scan, end, &chain);
  for (int32_t r = 0; r < h.height; ++r) {
    if (!chain.last->read(shaper.input(), shaper.in_bytes())) return IMG_ERR_READ;
    rc = line(shaper.shape(), user, r, dib_bytes_per_line(h.width, h.bits));
    if (rc < 0) return rc;
  }
  return 0;
}

// Group 4 data (/CCITTFaxDecode with K -1) behind the operator, as long as
// %%BeginBinary says or to the end of the text.
int read_ccitt(StreamRecord *s, const EpsImageScan &scan, int64_t end, LineSink line, void *user,
               HeaderSink header_sink) {
  if (scan.components != 1 || scan.bits != 1) return IMG_ERR_BAD_DATA;
  int64_t coded = end - scan.data;
  if (scan.binary_count > 0 && scan.binary_count < coded) coded = scan.binary_count;
  // A row costs at least one bit of code.
  if (coded <= 0 || scan.cols > int64_t(CCITT_MAX_WIDTH) || scan.rows > 8 * coded + 8)
    return IMG_ERR_READ;
  std::vector<uint8_t> code(size_t(coded) + 300, 0);
  if (stream_read_full_at(s, scan.data, code.data(), coded) != coded) return IMG_ERR_READ;
  BitmapHeaderBlock h{};
  h.size = IMG_HEADER_BYTES;
  h.width = int32_t(scan.cols);
  h.height = int32_t(scan.rows);
  h.planes = 1;
  h.bits = 1;
  h.x_resolution = h.y_resolution = 72;
  h.image_size = uint32_t(int64_t(dib_bytes_per_line(h.width, 1)) * h.height);
  palette_build(&h, "tiff");
  int rc = header_sink(&h, user);
  if (rc < 0) return rc;
  TiffPageInfo page{};
  page.width = uint32_t(scan.cols);
  page.height = uint32_t(scan.rows);
  page.strip_byte_counts = uint32_t(coded);
  page.compression = TIFF_COMPRESSION_T4_2D;  // the code is in the buffer
  page.photometric = 1;
  page.fill_order = 1;
  return ccitt_decode_g4(code.data(), h.height, 0, &page, s, line, user);
}

// JPEG rows reach the caller complemented where the data's inks are.
struct Complement {
  LineSink line;
  HeaderSink header;
  void *user;
  std::vector<uint8_t> row;
};

int complement_header(const BitmapHeaderBlock *h, void *user) {
  auto *c = static_cast<Complement *>(user);
  return c->header(h, c->user);
}

int complement_row(const uint8_t *row, void *user, int index, int length) {
  auto *c = static_cast<Complement *>(user);
  if (length < 0) return IMG_ERR_BAD_DATA;
  c->row.resize(size_t(length));
  for (int i = 0; i < length; ++i) c->row[size_t(i)] = uint8_t(~row[i]);
  return c->line(c->row.data(), c->user, index, length);
}

// JPEG data: binary behind the operator, or hexadecimal or ASCII85 text
// decoded into memory first.
}  // namespace

int eps_read_jpeg(StreamRecord *s, const EpsImageScan &scan, int64_t end, LineSink line, void *user,
                  HeaderSink header) {
  if (scan.components > 4) return IMG_ERR_BAD_DATA;
  // Four-component data holds complemented inks unless /Decode says the
  // samples are inverted; fewer components are complemented only then.
  const bool four = scan.components == 4;
  Complement c{line, header, user, {}};
  const bool complement = scan.inverted != four && scan.decode_seen;
  LineSink sink = complement ? complement_row : line;
  void *sink_user = complement ? &c : user;
  if (complement) header = complement_header;
  if (!scan.hex && !scan.ascii85 && !scan.ascii_hex)
    return jpeg_read(uint32_t(scan.data), sink, sink_user, header, s);
  Chain chain;
  EpsImageScan text = scan;
  text.lzw = text.run_length = false;
  build_chain(s, text, end, &chain);
  StreamRecord *mem = stream_open_growable(64 * 1024, 256 * 1024);
  if (!mem) return IMG_ERR_NO_MEMORY;
  uint8_t piece[4096];
  int rc = 0;
  for (;;) {
    int n = 0;
    for (int ch; n < int(sizeof piece) && (ch = chain.last->get()) >= 0;) piece[n++] = uint8_t(ch);
    if (n == 0) break;
    if (stream_write(mem, piece, n) != n) {
      rc = IMG_ERR_NO_MEMORY;
      break;
    }
  }
  if (rc == 0) {
    mem->capacity = mem->high_water;
    mem->growth_step = 0;
    stream_seek(mem, 0, 0);
    rc = mem->high_water > 0 ? jpeg_read(0, sink, sink_user, header, mem) : IMG_ERR_READ;
  }
  mem_free(mem->block);
  stream_open(mem, 0, 0);
  return rc;
}

namespace {

// Passes the sinks' calls on and notes whether the header went out.
struct Relay {
  LineSink line;
  HeaderSink header;
  void *user;
  bool announced;
};

int relay_header(const BitmapHeaderBlock *h, void *user) {
  auto *r = static_cast<Relay *>(user);
  r->announced = true;
  return r->header(h, r->user);
}

int relay_line(const uint8_t *row, void *user, int index, int length) {
  auto *r = static_cast<Relay *>(user);
  return r->line(row, r->user, index, length);
}

}  // namespace

int eps_read_image(StreamRecord *s, const EpsSections &at, LineSink line, void *user,
                   HeaderSink header) {
  EpsImageScan scan;
  int rc = eps_scan_image(s, at.postscript, at.postscript_end, &scan);
  if (rc < 0) return rc == IMG_ERR_READ ? IMG_ERR_STRUCTURE : rc;
  if (scan.display) return eps_read_display(s, scan, at.postscript_end, line, user, header);
  if (scan.components > 4) return IMG_ERR_BAD_DATA;
  if (scan.flate) return IMG_ERR_UNKNOWN;
  if (scan.dct) return eps_read_jpeg(s, scan, at.postscript_end, line, user, header);
  if (scan.ccitt) return read_ccitt(s, scan, at.postscript_end, line, user, header);
  return read_samples(s, scan, at.postscript_end, line, user, header);
}

extern "C" KORV_READER(eps_read) {
  const int64_t offset = (first & READER_PAGE_FLAG) ? stream_seek(stream, 0, 1) : int64_t(first);
  if ((first & READER_PAGE_FLAG) && (first & ~READER_PAGE_FLAG) != 0) return IMG_ERR_PAGE;
  EpsSections at;
  int rc = eps_locate(stream, offset, &at);
  if (rc < 0) return rc;
  uint8_t magic[4] = {};
  const bool text = stream_read_full_at(stream, at.postscript, magic, 4) == 4 &&
                    std::memcmp(magic, "%!PS", 4) == 0;
  if (text) {
    Relay relay{line, header, user, false};
    rc = eps_read_image(stream, at, relay_line, &relay, relay_header);
    if (rc >= 0 || rc == IMG_ERR_STOPPED) return 0;
    // Once the image is announced, its own failure is the answer; a text
    // without an image it can take falls back on the preview.
    if (relay.announced || !at.dos) return rc;
  }
  if (!at.dos) return IMG_ERR_STRUCTURE;
  if (at.tiff == 0) return IMG_ERR_STRUCTURE;
  rc = tiff_read(uint32_t(offset + at.tiff), line, user, header, stream);
  if (rc == IMG_ERR_UNKNOWN) return IMG_ERR_BAD_DATA;
  return rc;
}
