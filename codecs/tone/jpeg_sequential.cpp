// The sequential DCT decoder: one MCU row at a time, entropy decoding into
// coefficient blocks, inverse transform into the component planes, then
// upsampling, colour conversion and delivery of the band's rows.
#include <algorithm>
#include <cstring>

#include "codecs/tone/jpeg_decoder.h"
#include "codecs/tone/jpeg_tables.h"
#include "core/memory.h"
#include "core/slot.h"

namespace {

// Blocks from the core allocator, released together.
class Blocks {
 public:
  ~Blocks() {
    for (void *p : list_) mem_free(p);
  }
  uint8_t *get(size_t n) {
    void *p = mem_alloc(n);
    if (!p) return nullptr;
    std::memset(p, 0, n);
    list_[count_++] = p;
    return static_cast<uint8_t *>(p);
  }

 private:
  void *list_[16] = {};
  int count_ = 0;
};

int read_scan_header(JpegDecoder *d) {
  StreamRecord *s = d->stream;
  uint8_t buf[64];
  int n = d->sos_length - 2;
  if (n < 1 || n > int(sizeof buf)) return IMG_ERR_BAD_DATA;
  stream_seek(s, d->sos_position + 4, 0);
  if (stream_read(s, buf, n) != n) return IMG_ERR_BAD_DATA;
  JpegScanInfo &sc = d->scan;
  sc.count = buf[0];
  if (sc.count < 1 || sc.count > 4 || n < 1 + 2 * sc.count + 3) return IMG_ERR_BAD_DATA;
  for (int i = 0; i < sc.count; ++i) {
    sc.selector[i] = buf[1 + 2 * i];
    sc.tables[i] = buf[2 + 2 * i];
    sc.comp_index[i] = -1;
    for (int c = 0; c < d->frame.count; ++c)
      if (d->comp[c].id == sc.selector[i]) sc.comp_index[i] = c;
    if (sc.comp_index[i] < 0) return IMG_ERR_BAD_DATA;
    for (int j = 0; j < i; ++j)
      if (sc.comp_index[j] == sc.comp_index[i]) return IMG_ERR_BAD_DATA;
  }
  sc.ss = buf[1 + 2 * sc.count];
  sc.se = buf[2 + 2 * sc.count];
  sc.ah_al = buf[3 + 2 * sc.count];
  return 0;
}

// Quantisation tables used when the frame names one that no DQT loaded.
void fill_default_quant(JpegDecoder *d, int t) {
  static const uint8_t kChromaFirstRow[8] = {17, 18, 24, 46, 66, 99, 99, 99};
  const uint8_t *src = t == 0 ? kJpegStdLuminanceQuant : kJpegStdChrominanceQuant;
  for (int i = 0; i < 64; ++i) d->quant[t][i] = src[i];
  if (t != 0)
    for (int i = 0; i < 8; ++i) d->quant[t][i] = kChromaFirstRow[i];
  d->quant_loaded[t] = true;
}

struct Geometry {
  int padded_width;  // multiple of 8 * h_max
  int mcus_across;
  int band_rows;     // 8 * v_max
  int sample_bytes;  // 1, 2 (12-bit grey) or 4 (coefficients)
};

}  // namespace

// Sets up each frame component for decoding: plane, quantisation table and
// the scan's entropy tables.
static void jpeg_setup_components(JpegDecoder *d, const Geometry &g) {
  for (int c = 0; c < d->frame.count; ++c) {
    JpegComponent &k = d->comp[c];
    k.plane_stride = g.mcus_across * 8 * k.h;
    k.plane_rows = 8 * k.v;
    int t = k.quant_index & 3;
    if (!d->quant_loaded[t]) fill_default_quant(d, t);
    k.quant = d->quant[t];
    k.dc_pred = 0;
    k.dc_context = 0;
  }
  for (int i = 0; i < d->scan.count; ++i) {
    JpegComponent &k = d->comp[d->scan.comp_index[i]];
    k.dc_table = d->scan.tables[i] >> 4;
    k.ac_table = d->scan.tables[i] & 15;
    if (!d->arithmetic) {
      k.dc_table &= 3;
      k.ac_table &= 3;
    }
  }
}

namespace {

struct BandWriter {
  JpegDecoder *d;
  const BitmapHeaderBlock *h;
  const Geometry &g;
  uint8_t *row;       // bytes per line
  uint8_t *expand[4]; // full-width rows for subsampled components
  int bpl;

  const uint8_t *component_row(int c, int k) {
    const JpegComponent &comp = d->comp[c];
    int rk = k * comp.v / d->frame.v_max;
    const uint8_t *src = comp.plane + size_t(rk) * comp.plane_stride;
    if (comp.h == d->frame.h_max) return src;
    uint8_t *dst = expand[c];
    int w = g.padded_width;
    for (int x = 0; x < w; ++x) dst[x] = src[x * comp.h / d->frame.h_max];
    return dst;
  }

  void convert(int k) {
    int w = h->width;
    int n = d->frame.count;
    if (jpeg_settings().coefficient_output) {
      const JpegComponent &c0 = d->comp[0];
      std::memset(row, 0, bpl);
      if (k < c0.plane_rows)
        std::memcpy(row, c0.plane + size_t(k) * c0.plane_stride * 4,
                    std::min<size_t>(bpl, size_t(c0.plane_stride) * 4));
      return;
    }
    if (n == 1) {
      const JpegComponent &c0 = d->comp[0];
      if (g.sample_bytes == 2) {
        const int16_t *src = reinterpret_cast<const int16_t *>(c0.plane) + size_t(k) * c0.plane_stride;
        for (int x = 0; x < w; ++x) {
          int v = (src[x] + 2047) << 4;
          row[2 * x] = uint8_t(v);
          row[2 * x + 1] = uint8_t(v >> 8);
        }
      } else {
        std::memcpy(row, c0.plane + size_t(k) * c0.plane_stride, w);
      }
      return;
    }
    if (n == 3) {
      const JpegComponent *c = d->comp;
      bool chroma_1x1 = c[1].h == 1 && c[1].v == 1 && c[2].h == 1 && c[2].v == 1 &&
                        c[0].h == d->frame.h_max && c[0].v == d->frame.v_max;
      if (d->colour_mode == 0 && chroma_1x1 && (c[0].h == 1 || c[0].h == 2 || c[0].h == 4)) {
        const uint8_t *y = c[0].plane + size_t(k) * c[0].plane_stride;
        int ck = k / c[0].v;
        const uint8_t *cb = c[1].plane + size_t(ck) * c[1].plane_stride;
        const uint8_t *cr = c[2].plane + size_t(ck) * c[2].plane_stride;
        if (c[0].h == 1) jpeg_ycc_to_bgr_h1(y, cb, cr, row, w);
        else if (c[0].h == 2) jpeg_ycc_to_bgr_h2(y, cb, cr, row, w);
        else jpeg_ycc_to_bgr_h4(y, cb, cr, row, w);
        return;
      }
      const uint8_t *p0 = component_row(0, k), *p1 = component_row(1, k),
                    *p2 = component_row(2, k);
      if (d->colour_mode == 0) jpeg_ycc_to_bgr_h1(p0, p1, p2, row, w);
      else jpeg_rgb_to_bgr(p0, p1, p2, row, w);
      return;
    }
    jpeg_four_to_pixels(d->colour_mode, component_row(0, k), component_row(1, k),
                        component_row(2, k), component_row(3, k), row, w);
  }
};

}  // namespace

int jpeg_decode_sequential(JpegDecoder *d, const BitmapHeaderBlock *h, LineSink line,
                           void *user) {
  int r = read_scan_header(d);
  if (r < 0) return r;
  if (d->scan.count != d->frame.count) return IMG_ERR_UNKNOWN;  // multi-scan data
  JpegFrameInfo &f = d->frame;
  bool coefficients = jpeg_settings().coefficient_output != 0;
  Geometry g;
  g.mcus_across = (f.width + 8 * f.h_max - 1) / (8 * f.h_max);
  g.padded_width = g.mcus_across * 8 * f.h_max;
  g.band_rows = 8 * f.v_max;
  g.sample_bytes = coefficients ? 4 : (f.precision == 12 && f.count == 1) ? 2 : 1;
  jpeg_setup_components(d, g);

  Blocks mem;
  for (int c = 0; c < f.count; ++c) {
    JpegComponent &k = d->comp[c];
    size_t bytes;
    if (!mem_size_product(uint64_t(k.plane_stride) * k.plane_rows, g.sample_bytes, 64, &bytes) ||
        !(k.plane = mem.get(bytes)))
      return IMG_ERR_NO_MEMORY;
  }
  int bpl = dib_bytes_per_line(h->width, h->bits);
  BandWriter out{d, h, g, nullptr, {}, bpl};
  if (!(out.row = mem.get(size_t(bpl) + 64))) return IMG_ERR_NO_MEMORY;
  for (int c = 0; c < f.count; ++c)
    if (!(out.expand[c] = mem.get(size_t(g.padded_width) + 64))) return IMG_ERR_NO_MEMORY;
  uint8_t *scan_buffer = mem.get(kJpegScanBufferBytes);
  if (!scan_buffer) return IMG_ERR_NO_MEMORY;

  JpegByteSource src{d->stream, scan_buffer, 0, 0, false};
  stream_seek(d->stream, d->sos_position + 2 + d->sos_length, 0);
  if (!src.refill()) return IMG_ERR_READ;
  JpegBitReader br{&src, 0, 0, 0};
  JpegArithState *as = nullptr;
  if (d->arithmetic) {
    as = reinterpret_cast<JpegArithState *>(mem.get(sizeof(JpegArithState)));
    if (!as) return IMG_ERR_NO_MEMORY;
    jpeg_arith_start(*as, &src);
  }

  alignas(16) int32_t coef[64];
  int16_t block12[64];
  int out_height = h->height;
  int restart_count = 0;
  for (int j = 0; j < out_height; j += g.band_rows) {
    if (d->strip_rows > 0 && j > 0 && j % d->strip_rows == 0 && !as) {
      for (int c = 0; c < std::min(3, f.count); ++c) d->comp[c].dc_pred = 0;
      jpeg_huff_byte_align(br);
      if (br.marker >= 0xD0 && br.marker <= 0xD7) br.reset();
    }
    for (int mx = 0; mx < g.mcus_across; ++mx) {
      for (int i = 0; i < d->scan.count; ++i) {
        JpegComponent &k = d->comp[d->scan.comp_index[i]];
        for (int by = 0; by < k.v; ++by) {
          for (int bx = 0; bx < k.h; ++bx) {
            std::memset(coef, 0, sizeof coef);
            int last = as ? jpeg_arith_block(*as, d, k, coef)
                          : jpeg_huff_block(br, k, d->dc[k.dc_table], d->ac[k.ac_table], coef);
            size_t at = size_t(by) * 8 * k.plane_stride + size_t(mx * k.h + bx) * 8;
            if (coefficients) {
              int32_t *dst = reinterpret_cast<int32_t *>(k.plane) + at;
              for (int y = 0; y < 8; ++y)
                std::memcpy(dst + size_t(y) * k.plane_stride, coef + 8 * y, 32);
            } else if (f.precision == 12) {
              if (g.sample_bytes == 2) {
                jpeg_idct_12(coef, last, reinterpret_cast<int16_t *>(k.plane) + at, k.plane_stride);
              } else {
                jpeg_idct_12(coef, last, block12, 8);
                for (int y = 0; y < 8; ++y)
                  for (int x = 0; x < 8; ++x)
                    k.plane[at + size_t(y) * k.plane_stride + x] =
                        uint8_t((block12[8 * y + x] + 2048) >> 4);
              }
            } else {
              jpeg_idct_8(coef, last, k.plane + at, k.plane_stride);
            }
          }
        }
      }
      if (d->restart_interval && ++restart_count == d->restart_interval) {
        restart_count = 0;
        if (as) {
          // Skip the rest of the interval's bytes up to its marker.
          while (!as->marker) {
            int c = src.next();
            if (c < 0) {
              as->marker = 0xD9;
            } else if (c == 0xFF) {
              int n = src.next();
              while (n == 0xFF) n = src.next();
              if (n != 0) as->marker = n < 0 ? 0xD9 : n;
            }
          }
          if (as->marker >= 0xD0 && as->marker <= 0xD7) {
            jpeg_arith_reset_stats(*as);
            for (int c = 0; c < f.count; ++c) d->comp[c].dc_pred = d->comp[c].dc_context = 0;
            jpeg_arith_start(*as, &src);
          }
        } else if (jpeg_huff_restart(br)) {
          for (int c = 0; c < f.count; ++c) d->comp[c].dc_pred = 0;
        }
      }
    }
    for (int k = 0; k < g.band_rows && j + k < out_height; ++k) {
      out.convert(k);
      int rr = line(out.row, user, j + k, bpl);
      if (rr < 0) return rr;
    }
  }
  return 0;
}
