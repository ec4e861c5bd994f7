// The layout image editors write: a DisplayImage procedure call followed by
// lines of parameters (translation, scale, label size, columns and rows,
// class, compression) and hexadecimal samples. Direct-class samples are
// red, green, blue; pseudo-class ones grey rows of 1 or 8 bits, or indices
// into a colour map. Compressed samples carry a repeat count after each
// colour or index.
//
// The level 2 form adds a colour-space line (0 RGB, 1 CMYK) after the class
// and reads binary samples through the one filter its procedures name
// (run-length, LZW or JPEG); a pseudo-class image gives its colour count
// (0 for grey, then the bits) and its colour map in hexadecimal digits.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/decode_frame.h"
#include "core/slot.h"
#include "core/memory.h"
#include "documents/postscript/eps_bytes.h"
#include "documents/postscript/eps_read.h"

namespace {

// Whitespace-separated tokens of the parameter lines.
bool token(EpsByteSource &in, std::string *out) {
  out->clear();
  int c;
  while ((c = in.get()) >= 0 && c <= ' ') {
  }
  while (c > ' ' && out->size() < 32) {
    out->push_back(char(c));
    c = in.get();
  }
  return !out->empty();
}

bool number(EpsByteSource &in, int64_t *v) {
  std::string t;
  if (!token(in, &t)) return false;
  char *end = nullptr;
  const long long n = std::strtoll(t.c_str(), &end, 10);
  if (end == t.c_str()) return false;
  *v = n;
  return true;
}

// Pixels of `bytes` bytes each, taken whole or as (pixel, count) runs.
class Pixels {
 public:
  Pixels(EpsByteSource &in, int bytes, bool runs) : in_(in), bytes_(bytes), runs_(runs) {}
  bool next(uint8_t *px) {
    if (left_ == 0) {
      if (!in_.read(value_, bytes_)) return false;
      left_ = 1;
      if (runs_) {
        const int count = in_.get();
        if (count < 0) return false;
        left_ = count + 1;
      }
    }
    --left_;
    std::memcpy(px, value_, size_t(bytes_));
    return true;
  }

 private:
  EpsByteSource &in_;
  int bytes_;
  bool runs_;
  uint8_t value_[3] = {};
  int left_ = 0;
};

void init_header(BitmapHeaderBlock *h, int64_t cols, int64_t rows, int bits) {
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = int32_t(cols);
  h->height = int32_t(rows);
  h->planes = 1;
  h->bits = int16_t(bits);
  h->x_resolution = h->y_resolution = 72;
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(h->width, bits)) * h->height);
}

// Rows of `row_bytes` from `in`, turned into slot rows by `shape`.
template <typename Shape>
int deliver_rows(EpsByteSource &in, const BitmapHeaderBlock &h, int64_t row_bytes, Shape shape,
                 LineSink line, void *user) {
  const int length = dib_bytes_per_line(h.width, h.bits);
  std::vector<uint8_t> raw(size_t(row_bytes) + 8), row(size_t(length) + 8, 0);
  for (int32_t r = 0; r < h.height; ++r) {
    if (!in.read(raw.data(), row_bytes)) return IMG_ERR_READ;
    shape(raw.data(), row.data());
    int rc = line(row.data(), user, r, length);
    if (rc < 0) return rc;
  }
  return 0;
}

int read_filtered(StreamRecord *s, const EpsImageScan &scan, EpsFileBytes &file, int64_t end,
                  int64_t cols, int64_t rows, int64_t kind, LineSink line, void *user,
                  HeaderSink header) {
  int64_t space = 0, compression = 0, colours = 0, bits = 8;
  if (!number(file, &space) || !number(file, &compression)) return IMG_ERR_READ;
  if (kind == 1 && !number(file, &colours)) return IMG_ERR_READ;
  if (kind == 1 && colours == 0 && !number(file, &bits)) return IMG_ERR_READ;
  if (kind == 1 ? (colours < 0 || colours > 256 || (bits != 1 && bits != 8)) : (space != 0 && space != 1))
    return IMG_ERR_BAD_DATA;
  // Grey images that the procedures send through a fax decoder as well.
  if (kind == 1 && colours == 0 && compression == 0 && scan.ccitt) return IMG_ERR_UNKNOWN;
  if (scan.flate) return IMG_ERR_UNKNOWN;
  const int components = kind == 1 ? 1 : (space == 1 ? 4 : 3);
  BitmapHeaderBlock h;
  init_header(&h, cols, rows, kind == 1 ? int(bits) : 8 * components);
  if (h.bits <= 8) palette_build(&h, "tiff");
  if (colours > 0) {
    EpsHexBytes hex(file, false);
    for (int64_t i = 0; i < colours; ++i) {
      uint8_t rgb[3];
      if (!hex.read(rgb, 3)) return IMG_ERR_READ;
      h.palette[i] = PaletteEntry{rgb[2], rgb[1], rgb[0], 0};
    }
    // The rest of the colour map's line.
    for (int c = file.get(); c >= 0 && c != '\n'; c = file.get()) {
    }
  }
  if (scan.dct) {
    if (kind == 1 && colours > 0) return IMG_ERR_UNKNOWN;
    EpsImageScan jpeg{};
    jpeg.dct = true;
    jpeg.data = file.position();
    jpeg.components = components;
    jpeg.decode_seen = true;
    jpeg.inverted = components == 4;
    return eps_read_jpeg(s, jpeg, end, line, user, header);
  }
  const int64_t row_bytes = (cols * h.bits + 7) / 8;
  const int64_t ratio = scan.lzw ? 4096 : 64;
  if (row_bytes * rows > (end - file.position() + 1) * ratio + 64) return IMG_ERR_READ;
  int rc = header(&h, user);
  if (rc < 0) return rc;
  EpsRunLengthBytes run_length(file);
  EpsLzwBytes *lzw = scan.lzw ? new EpsLzwBytes(file) : nullptr;
  EpsByteSource &in = lzw ? static_cast<EpsByteSource &>(*lzw) : run_length;
  if (components == 1) {
    rc = deliver_rows(in, h, row_bytes, [&](const uint8_t *raw, uint8_t *row) {
      std::memcpy(row, raw, size_t(row_bytes));
    }, line, user);
  } else {
    rc = deliver_rows(in, h, row_bytes, [&](const uint8_t *raw, uint8_t *row) {
      for (int64_t x = 0; x < cols; ++x) {
        const uint8_t *p = raw + x * components;
        uint8_t *d = row + x * components;
        if (components == 4) {
          // The decode array [1 0 ...] stores the inks complemented.
          for (int k = 0; k < 4; ++k) d[k] = uint8_t(255 - p[k]);
        } else {
          d[0] = p[2];
          d[1] = p[1];
          d[2] = p[0];
        }
      }
    }, line, user);
  }
  delete lzw;
  return rc;
}

}  // namespace

int eps_read_display(StreamRecord *s, const EpsImageScan &scan, int64_t end, LineSink line,
                     void *user, HeaderSink header) {
  const int64_t at = scan.data;
  EpsFileBytes file(s, at, end);
  std::string skip;
  for (int i = 0; i < 5; ++i)
    if (!token(file, &skip)) return IMG_ERR_READ;
  int64_t cols = 0, rows = 0, kind = 0, compression = 0;
  if (!number(file, &cols) || !number(file, &rows) || !number(file, &kind)) return IMG_ERR_READ;
  if (cols <= 0 || rows <= 0 || cols > (1 << 24) || rows > (1 << 24)) return IMG_ERR_BAD_DATA;
  if (scan.display_filtered)
    return read_filtered(s, scan, file, end, cols, rows, kind, line, user, header);
  if (!number(file, &compression)) return IMG_ERR_READ;
  int64_t grey = 0, depth = 8, colours = 0;
  if (kind == 1) {
    if (!number(file, &grey)) return IMG_ERR_READ;
    if (grey == 1 ? !number(file, &depth) : !number(file, &colours)) return IMG_ERR_READ;
    if (grey == 1 ? (depth != 1 && depth != 8) : (colours < 1 || colours > 256))
      return IMG_ERR_BAD_DATA;
  }
  const int bits = kind == 1 ? (grey == 1 ? int(depth) : 8) : 24;
  BitmapHeaderBlock h;
  init_header(&h, cols, rows, bits);
  const int64_t image = int64_t(dib_bytes_per_line(h.width, bits)) * rows;
  // Two digits a byte; a run of up to 256 pixels in four or two bytes.
  const int64_t coded = end - at;
  const int64_t per_byte = compression != 0 && grey != 1 ? 128 : 1;
  if (image > 0x7FFFFFFF || image > (coded / 2 + 1) * per_byte * (bits == 1 ? 8 : 1) + 64)
    return IMG_ERR_READ;
  EpsHexBytes hex(file, false);
  if (bits <= 8) palette_build(&h, "tiff");
  for (int64_t i = 0; i < colours; ++i) {
    uint8_t rgb[3];
    if (!hex.read(rgb, 3)) return IMG_ERR_READ;
    h.palette[i] = PaletteEntry{rgb[2], rgb[1], rgb[0], 0};
  }
  int rc = header(&h, user);
  if (rc < 0) return rc;
  const int length = dib_bytes_per_line(h.width, bits);
  std::vector<uint8_t> row(size_t(length), 0);
  Pixels pixels(hex, bits == 24 ? 3 : 1, compression != 0);
  for (int32_t r = 0; r < h.height; ++r) {
    if (grey == 1) {
      if (!hex.read(row.data(), bits == 1 ? (cols + 7) / 8 : cols)) return IMG_ERR_READ;
    } else {
      for (int64_t x = 0; x < cols; ++x) {
        uint8_t px[3];
        if (!pixels.next(px)) return IMG_ERR_READ;
        if (bits == 24) {
          row[size_t(3 * x)] = px[2];
          row[size_t(3 * x + 1)] = px[1];
          row[size_t(3 * x + 2)] = px[0];
        } else {
          row[size_t(x)] = px[0];
        }
      }
    }
    rc = line(row.data(), user, r, length);
    if (rc < 0) return rc;
  }
  return 0;
}
