// Single-file colour-separation EPS: a main section naming four plates,
// one EPS page a process colour, and a TIFF preview of the whole image.
#include <cstdio>
#include <vector>

#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "documents/postscript/dos_eps.h"
#include "documents/postscript/eps_source.h"
#include "documents/postscript/ps_out.h"

namespace {

// In the order of the ink bytes within a pixel: write_plate takes byte k for the plate named here
// at k.
const char *const kPlateNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};

void common_comments(PsOut &out) {
  out.line("%!PS-Adobe-2.0 EPSF-1.2");
  out.line("%%Creator: Corvane Software");
  out.line("%%Title: Document1 (Page 1)");
  out.line("%%CreationDate: 06/02/1998");
}

// Digits of the plate offsets and lengths: eight, or ten where the plates
// might pass 10^8 bytes. The comments are written twice, so their width
// must not depend on the numbers.
int plate_digits(const BitmapHeaderBlock *h) {
  // Widened before the sign changes, so that even the smallest 32-bit height has a positive
  // counterpart.
  const int64_t rows = h->height < 0 ? -int64_t(h->height) : h->height;
  // A row is two hex digits a pixel and a CR LF, hence 2 * (width + 1). For 3000 by 4000 pixels a
  // plate is put at 24012096 bytes and all four at 96052480, which still gives eight digits.
  const int64_t plate = 2 * (int64_t(h->width) + 1) * rows + 4096;
  return 4 * plate + 4096 < 100000000 ? 8 : 10;
}

// Called first with zeros to reserve the space and again with the real values. The zero padding
// makes both passes equally long, so the second covers the first exactly.
void plate_comments(PsOut &out, const int64_t offset[4], const int64_t length[4], int digits) {
  for (int k = 0; k < 4; ++k)
    out.linef("%%%%PlateFile: (%s) EPS #%0*lld %0*lld", kPlateNames[k], digits,
              static_cast<long long>(offset[k]), digits, static_cast<long long>(length[k]));
}

// One plate: ink k of every pixel as an 8-bit grey image, full ink black.
int write_plate(PsOut &out, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame, int k,
                const PointSize &size) {
  const int32_t w = h->width, rows = h->height < 0 ? -h->height : h->height;
  common_comments(out);
  out.line("%%DocumentProcSets: QuarkXpress_EPSF_3.2 1.0 0");
  out.line("%%DocumentSuppliedProcSets: QuarkXpress_EPSF_3.2 1.0 0");
  out.line("%%DocumentFonts: Helvetica");
  out.line("%%DocumentData: Binary");
  ps_bounding_box(out, size);
  out.line("%%EndComments");
  out.linef("/picstr %d string def", w);
  out.line("0 0 translate");
  out.linef("%f %f scale", size.width, size.height);
  // The negative row scale and the offset of `rows` put the first row sent at the top of the unit
  // square, which the line above has scaled to the page.
  out.linef("%d %d 8 [%d 0 0 %d 0 %d] {currentfile picstr readhexstring pop} image", w, rows, w,
            -rows, rows);
  if (!out.ok()) return IMG_ERR_WRITE;
  const int fetch = dib_bytes_per_line(w, 32);
  std::vector<uint8_t> row(size_t(fetch) + 8), plate(static_cast<size_t>(w));
  // Every plate fetches all rows again, so the source must be able to start over at row 0.
  for (int32_t r = 0; r < rows; ++r) {
    int rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    // In an 8-bit grey image 0 is black, so ink is inverted: 255 becomes 0, and 64 becomes 191.
    for (int32_t x = 0; x < w; ++x) plate[size_t(x)] = uint8_t(255 - row[4 * size_t(x) + k]);
    out.hex(plate.data(), plate.size());
    out.bytes("\r\n", 2);
    if (!out.ok()) return IMG_ERR_WRITE;
  }
  out.line("showpage");
  out.line("%%Trailer");
  return out.ok() ? 0 : IMG_ERR_WRITE;
}

}  // namespace

extern "C" KORV_WRITER(dcs_write) {
  if (!stream || !header || !source || header->width <= 0 || header->height == 0)
    return IMG_ERR_BAD_DATA;
  if (!eps_rows_are_cmyk(header)) return IMG_ERR_DEPTH;
  PsOut out(stream);
  // Plate offsets are counted from here, not from the stream's beginning, so the file may start
  // anywhere in the stream.
  const int64_t start = out.tell();
  if (start < 0) return IMG_ERR_WRITE;
  const uint8_t placeholder[DOS_EPS_HEADER_BYTES] = {};
  // Holds the place of the binary header, which can be written only once the section lengths are
  // known.
  out.bytes(placeholder, sizeof placeholder);
  const PointSize size = ps_point_size(header);
  common_comments(out);
  out.line("%%DocumentProcessColors: Cyan Magenta Yellow Black");
  out.line("%%DocumentFonts: Helvetica");
  out.line("%%DocumentData: Binary");
  out.line("%%LanguageLevel: 1");
  ps_bounding_box(out, size);
  const int64_t comments_at = out.tell();
  int64_t offset[4] = {}, length[4] = {};
  const int digits = plate_digits(header);
  plate_comments(out, offset, length, digits);
  out.line("%%EndComments");
  out.line("showpage");
  if (!out.ok()) return IMG_ERR_WRITE;
  int64_t next = 0;
  for (int k = 0; k < 4; ++k) {
    offset[k] = out.tell() - start;
    int rc = write_plate(out, header, source, frame, k, size);
    if (rc < 0) return rc;
    next = out.tell() - start;
    // The length runs from the plate's first comment to the end of its trailer, the same bytes
    // that offset[k] points at.
    length[k] = next - offset[k];
  }
  DosEpsLayout layout;
  layout.postscript_offset = DOS_EPS_HEADER_BYTES;
  layout.postscript_length = next - DOS_EPS_HEADER_BYTES;
  // Must come before the header, which is built from the layout passed here by pointer.
  int rc = dos_eps_write_preview(stream, start, header, source, frame, &layout);
  if (rc < 0) return rc;
  rc = dos_eps_write_header(stream, start, layout);
  if (rc < 0) return rc;
  // Remembered so that the stream can be left here again after the plate comments are overwritten
  // in place.
  const int64_t end = out.tell();
  if (end < 0 || stream_seek(stream, comments_at, 0) != comments_at) return IMG_ERR_WRITE;
  plate_comments(out, offset, length, digits);
  if (!out.ok() || stream_seek(stream, end, 0) != end) return IMG_ERR_WRITE;
  return 0;
}
