// EPS with hexadecimal samples inside a DOS EPS file that carries an
// uncompressed TIFF preview of the image.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "documents/postscript/eps_source.h"
#include "documents/postscript/ps_out.h"
#include "documents/postscript/dos_eps.h"

namespace {

// Bytes of one row of samples as written: palette indices packed as
// stored, three bytes a pixel for colour, four for CMYK.
int64_t sample_row_bytes(const BitmapHeaderBlock *h) {
  // Partly filled bytes are rounded up: 10 pixels of 1 bit take 2 bytes, 5 pixels of 4 bits take
  // 3.
  switch (h->bits) {
    case 1: return (int64_t(h->width) + 7) / 8;
    case 4: return (int64_t(h->width) + 1) / 2;
    case 8: return h->width;
    case 24: return 3 * int64_t(h->width);
    default: return eps_rows_are_cmyk(h) ? 4 * int64_t(h->width) : 3 * int64_t(h->width);
  }
}

// The colours are looked up when the PostScript runs. pal holds three bytes an entry, and read8_24
// reads a row of indices, passes each to put_rgb and returns rgbstr with the finished row. The
// file thus carries indices only, while colorimage receives 8-bit RGB.
void write_palette_procedures(PsOut &out, const BitmapHeaderBlock *h, int64_t row_bytes) {
  out.bytes("/pal <", 6);
  const int n = 1 << h->bits;
  for (int i = 0; i < n; ++i) {
    const uint8_t rgb[3] = {h->palette[i].red, h->palette[i].green, h->palette[i].blue};
    out.hex(rgb, 3);
    if ((i + 1) % 16 == 0 || i + 1 == n) out.bytes("\r\n", 2);
    else out.bytes(" ", 1);
  }
  out.line("> def");
  out.linef("/rgbstr %lld string def", static_cast<long long>(3 * int64_t(h->width)));
  out.line("/read_raw {currentfile picstr readhexstring pop} def");
  out.line("/put_rgb {");
  // Index 5 copies the three bytes at offset 15 of pal to rgb_ndx, which then moves on by 3.
  out.line("  3 mul pal exch 3 getinterval rgbstr exch rgb_ndx exch putinterval");
  out.line("  /rgb_ndx rgb_ndx 3 add def");
  out.line("} def");
  out.line("/read8_24 {");
  out.line("  read_raw");
  out.line("  /rgb_ndx 0 def");
  if (h->bits == 8) {
    out.line("  {put_rgb} forall rgbstr");
  } else {
    // Two pixels a byte; the last byte of an odd row holds one.
    out.line("  {dup -4 bitshift put_rgb");
    // With 5 pixels rgbstr is 15 bytes long. The high half of the third byte brings rgb_ndx to 15,
    // so its low half is popped instead of being stored past the end.
    out.line("   rgb_ndx rgbstr length lt {15 and put_rgb} {pop} ifelse} forall rgbstr");
  }
  out.line("} def");
  (void)row_bytes;
}

// The PostScript part: hexadecimal rows behind the image operator.
int write_postscript(PsOut &out, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame) {
  const bool palette = h->bits == 4 || h->bits == 8;
  // A negative height counts the same number of rows; the matrix and the loop use only the
  // magnitude.
  const int32_t rows = h->height < 0 ? -h->height : h->height;
  const int64_t row_bytes = sample_row_bytes(h);
  const PointSize size = ps_point_size(h);
  out.line(palette ? "%!PS-Adobe-3.0 EPSF-3.0" : "%!PS-Adobe-2.0 EPSF-2.0");
  ps_bounding_box(out, size);
  if (eps_rows_are_cmyk(h)) out.line("%%DocumentProcessColors: Cyan Magenta Yellow Black");
  out.line("%%EndComments");
  out.linef("/picstr %lld string def", static_cast<long long>(row_bytes));
  out.line("0 0 translate");
  // The image fills the unit square, so this scale gives it its size in points.
  out.linef("%f %f scale", size.width, size.height);
  const int w = h->width;
  if (palette) {
    write_palette_procedures(out, h, row_bytes);
    // The matrix flips the rows: the top of the unit square, y = 1, maps to -rows + rows = 0, the
    // first row sent.
    out.linef("%d %d 8 [%d 0 0 %d 0 %d] {read8_24} false 3 colorimage", w, rows, w, -rows, rows);
  } else if (h->bits == 1) {
    out.linef("%d %d 1 [%d 0 0 %d 0 %d] {currentfile picstr readhexstring pop} image", w, rows, w,
              -rows, rows);
  } else {
    out.linef("%d %d 8 [%d 0 0 %d 0 %d] {currentfile picstr readhexstring pop} false %d colorimage",
              w, rows, w, -rows, rows, eps_rows_are_cmyk(h) ? 4 : 3);
  }
  if (!out.ok()) return IMG_ERR_WRITE;
  const int fetch = dib_bytes_per_line(w, h->bits);
  std::vector<uint8_t> row(size_t(fetch) + 8), samples(size_t(row_bytes) + 8);
  const bool complement = ps_one_bit_inverted(h);
  for (int32_t r = 0; r < rows; ++r) {
    int rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    // Blue, green, red becomes red, green, blue; at 32 bits the step of 4 passes over the fourth
    // byte.
    if (h->bits == 24 || (h->bits == 32 && !eps_rows_are_cmyk(h))) {
      const int step = h->bits / 8;
      for (int x = 0; x < w; ++x) {
        samples[3 * size_t(x)] = row[step * size_t(x) + 2];
        samples[3 * size_t(x) + 1] = row[step * size_t(x) + 1];
        samples[3 * size_t(x) + 2] = row[step * size_t(x)];
      }
    } else {
      // Indices, 1-bit rows and CMYK keep their stored order; only row_bytes of the fetched row
      // are written.
      std::memcpy(samples.data(), row.data(), size_t(row_bytes));
      // The image operator paints 0 bits black.
      if (complement)
        for (int64_t i = 0; i < row_bytes; ++i) samples[size_t(i)] = uint8_t(~samples[size_t(i)]);
    }
    out.hex(samples.data(), size_t(row_bytes));
    out.bytes("\r\n", 2);
    if (!out.ok()) return IMG_ERR_WRITE;
  }
  out.line("showpage");
  out.line("%%EndDoc");
  return out.ok() ? 0 : IMG_ERR_WRITE;
}

}  // namespace

// The header's place is reserved first, then come the preview and the PostScript, and the header
// is filled in last. The source serves both the preview and the PostScript, so it must be able to
// start again from row 0.
extern "C" KORV_WRITER(eps_write_tiff_preview) {
  if (!stream || !header || !source || header->width <= 0 || header->height == 0)
    return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return IMG_ERR_DEPTH;
  PsOut out(stream);
  // Offsets are counted from here, so the file may begin partway into the stream.
  const int64_t start = out.tell();
  if (start < 0) return IMG_ERR_WRITE;
  // Exactly as long as the real header, which later overwrites it without touching the preview.
  uint8_t placeholder[DOS_EPS_HEADER_BYTES] = {};
  out.bytes(placeholder, sizeof placeholder);
  if (!out.ok()) return IMG_ERR_WRITE;
  DosEpsLayout layout;
  int rc = dos_eps_write_preview(stream, start, header, source, frame, &layout);
  if (rc < 0) return rc;
  // Written before the PostScript offset is taken, so this line break belongs to neither section.
  out.bytes("\r\n", 2);
  layout.postscript_offset = out.tell() - start;
  rc = write_postscript(out, header, source, frame);
  if (rc < 0) return rc;
  layout.postscript_length = out.tell() - start - layout.postscript_offset;
  // The header is written only when every part before it succeeded; after a failure the zeros stay
  // in its place.
  return dos_eps_write_header(stream, start, layout);
}
