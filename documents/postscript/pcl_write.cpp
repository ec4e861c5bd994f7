// PCL 5 raster pages: uncompressed 1-, 8- and 24-bit rows, and 1-bit rows in
// compression mode 2. A page is added to a stream that already holds PCL.
#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/tone/raster_io.h"
#include "core/probe.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "documents/document_probes.h"
#include "documents/postscript/eps_source.h"
#include "documents/postscript/ps_out.h"
#include "platform/file_replace.h"

namespace {

int snap_resolution(int r) {
  static const int kSteps[] = {75, 100, 150, 200, 300};
  for (int step : kSteps)
    if (r <= step) return step;
  return 600;
}

// Where the page goes: the end of a stream that holds PCL, else offset 0.
// *fresh is true in the second case.
int64_t page_position(StreamRecord *s, bool *fresh) {
  uint8_t head[8] = {};
  const int64_t got = stream_size(s) > 0 ? stream_read_full_at(s, 0, head, sizeof head) : 0;
  ProbeInput in{};
  in.bytes = head;
  in.length = size_t(got);
  *fresh = got <= 0 || !pcl_detect(in);
  return *fresh ? stream_seek(s, 0, 0) : stream_seek(s, 0, 2);
}

// A stream that held something else ends where the page ends.
void cut_after_page(StreamRecord *s) {
  const int64_t end = stream_seek(s, 0, 1);
  if (end < 0) return;
  if (stream_is_memory(s)) s->high_water = end;
  else if (s->kind == STREAM_FILE) plat_file_truncate(s->file_handle, end);
}

void page_opening(PsOut &out, const BitmapHeaderBlock *h, int32_t rows, bool palette_config) {
  const int r = snap_resolution(h->x_resolution);
  out.bytes("\033&u", 3);
  char text[128];
  int n = std::snprintf(text, sizeof text, "%dD\033&l0E\033&a0L\033*t%dR", r, r);
  out.bytes(text, size_t(n));
  n = std::snprintf(text, sizeof text, "\033*p%lldx%lldY",
                    static_cast<long long>((8LL * r - h->width) / 2),
                    static_cast<long long>((11LL * r - rows) / 2));
  out.bytes(text, size_t(n));
  n = std::snprintf(text, sizeof text, "\033*r%dT\033*r%dS", rows, h->width);
  out.bytes(text, size_t(n));
  if (h->bits == 24) {
    static const uint8_t kDirect[] = {0, 3, 0, 8, 8, 8};
    out.bytes("\033*v6W", 5);
    out.bytes(kDirect, sizeof kDirect);
  } else if (palette_config) {
    static const uint8_t kIndexed[] = {0, 1, 8, 8, 8, 8};
    out.bytes("\033*v6W", 5);
    out.bytes(kIndexed, sizeof kIndexed);
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry &e = h->palette[i];
      n = std::snprintf(text, sizeof text, "\033*v%dA\033*v%dB\033*v%dC\033*v%dI", e.red, e.green,
                        e.blue, i);
      out.bytes(text, size_t(n));
    }
  }
  out.bytes("\033*r1A", 5);
}

// One raster row: the transfer command and its bytes.
void raster_row(PsOut &out, bool mode2, const uint8_t *data, int64_t n) {
  char text[32];
  int len = std::snprintf(text, sizeof text, "%s\033*b%lldW", mode2 ? "\033*b2M" : "",
                          static_cast<long long>(n));
  out.bytes(text, size_t(len));
  out.bytes(data, size_t(n));
}

// Row bytes as the printer takes them: red first, 1 bits printed black.
void printer_order(const BitmapHeaderBlock *h, uint8_t *row, int64_t n) {
  if (h->bits == 24) {
    for (int64_t i = 0; i + 2 < n; i += 3) std::swap(row[i], row[i + 2]);
  } else if (h->bits == 1 && !ps_one_bit_inverted(h)) {
    for (int64_t i = 0; i < n; ++i) row[i] = uint8_t(~row[i]);
  }
}

int write_page(StreamRecord *stream, const BitmapHeaderBlock *h, RowSource source,
               SaveFrame *frame, bool mode2) {
  if (!stream || !h || !source || h->width <= 0 || h->height == 0) return IMG_ERR_BAD_DATA;
  const int32_t rows = h->height < 0 ? -h->height : h->height;
  const int64_t n = (int64_t(h->bits) * h->width + 7) / 8;
  const int fetch = dib_bytes_per_line(h->width, h->bits);
  std::vector<uint8_t> row(size_t(fetch) + 8), coded(mode2 ? size_t(n) * 2 + 8 : 0);
  bool fresh = false;
  if (page_position(stream, &fresh) < 0) return IMG_ERR_WRITE;
  PsOut out(stream);
  page_opening(out, h, rows, h->bits == 8);
  if (!mode2) out.bytes("\033*b0M", 5);
  if (!out.ok()) return IMG_ERR_WRITE;
  source = eps_packed_source(source);
  for (int32_t r = 0; r < rows; ++r) {
    int rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    printer_order(h, row.data(), n);
    if (mode2) raster_row(out, true, coded.data(), raster_io::packbits_encode(row.data(), n, coded.data()));
    else raster_row(out, false, row.data(), n);
    if (!out.ok()) return IMG_ERR_WRITE;
  }
  out.bytes("\033*rC\f", 5);
  if (!out.ok()) return IMG_ERR_WRITE;
  if (fresh) cut_after_page(stream);
  return 0;
}

}  // namespace

extern "C" KORV_WRITER(pcl_write) {
  if (header && header->bits != 1 && header->bits != 8 && header->bits != 24) return IMG_ERR_DEPTH;
  return write_page(stream, header, source, frame, false);
}

extern "C" KORV_WRITER(pcl_write_mono) {
  if (header && header->bits == 24) return pcl_write(stream, header, source, frame);
  if (header && header->bits != 1) return IMG_ERR_DEPTH;
  return write_page(stream, header, source, frame, true);
}
