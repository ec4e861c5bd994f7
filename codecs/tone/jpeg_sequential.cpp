// The sequential DCT decoder: one MCU row at a time, entropy decoding into
// coefficient blocks, inverse transform into the component planes, then
// upsampling, colour conversion and delivery of the band's rows. The output
// stage also serves the multi-scan decoder.
#include <algorithm>
#include <cstring>

#include "codecs/tone/jpeg_scan.h"
#include "codecs/tone/jpeg_tables.h"
#include "core/memory.h"
#include "core/slot.h"

JpegBlocks::~JpegBlocks() {
  for (int i = 0; i < count_; ++i) mem_free(list_[i]);
}

uint8_t *JpegBlocks::get(size_t n, bool zeroed) {
  if (count_ == int(sizeof list_ / sizeof list_[0])) return nullptr;
  void *p = zeroed ? mem_alloc_zeroed(n) : mem_alloc(n);
  if (!p) return nullptr;
  list_[count_++] = p;
  return static_cast<uint8_t *>(p);
}

int jpeg_read_scan_header(JpegDecoder *d) {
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

void jpeg_bind_scan_tables(JpegDecoder *d) {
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

// Quantisation tables used when the frame names one that no DQT loaded.
void fill_default_quant(JpegDecoder *d, int t) {
  static const uint8_t kChromaFirstRow[8] = {17, 18, 24, 46, 66, 99, 99, 99};
  const uint8_t *src = t == 0 ? kJpegStdLuminanceQuant : kJpegStdChrominanceQuant;
  for (int i = 0; i < 64; ++i) d->quant[t][i] = src[i];
  if (t != 0)
    for (int i = 0; i < 8; ++i) d->quant[t][i] = kChromaFirstRow[i];
  d->quant_loaded[t] = true;
}

}  // namespace

// Binds each frame component to its plane geometry and quantisation table
// and clears its predictors.
static void jpeg_setup_components(JpegDecoder *d, const JpegOutput &out) {
  for (int c = 0; c < d->frame.count; ++c) {
    JpegComponent &k = d->comp[c];
    k.plane_stride = out.mcus_across * 8 * k.h;
    k.plane_rows = 8 * k.v;
    int t = k.quant_index & 3;
    if (!d->quant_loaded[t]) fill_default_quant(d, t);
    k.quant = d->quant[t];
    k.dc_pred = 0;
    k.dc_context = 0;
  }
}

int JpegOutput::init(JpegDecoder *dec, const BitmapHeaderBlock *header) {
  d = dec;
  h = header;
  JpegFrameInfo &f = d->frame;
  coefficients = jpeg_settings().coefficient_output != 0;
  mcus_across = (f.width + 8 * f.h_max - 1) / (8 * f.h_max);
  mcus_down = (f.height + 8 * f.v_max - 1) / (8 * f.v_max);
  padded_width = mcus_across * 8 * f.h_max;
  band_rows = 8 * f.v_max;
  sample_bytes = coefficients ? 4 : (f.precision == 12 && f.count == 1) ? 2 : 1;
  pairs = !coefficients && f.precision != 12 && jpeg_idct_8_pairs();
  jpeg_setup_components(d, *this);
  for (int c = 0; c < f.count; ++c) {
    JpegComponent &k = d->comp[c];
    size_t bytes;
    if (!mem_size_product(uint64_t(k.plane_stride) * k.plane_rows, sample_bytes, 64, &bytes) ||
        !(k.plane = mem.get(bytes)))
      return IMG_ERR_NO_MEMORY;
  }
  bpl = dib_bytes_per_line(h->width, h->bits);
  if (!(row = mem.get(size_t(bpl) + 64))) return IMG_ERR_NO_MEMORY;
  for (int c = 0; c < f.count; ++c)
    if (!(expand[c] = mem.get(size_t(padded_width) + 64))) return IMG_ERR_NO_MEMORY;
  return 0;
}

void JpegOutput::put_block(JpegComponent &k, int bx, int by, const int32_t *coef, int last) {
  size_t at = size_t(by) * 8 * k.plane_stride + size_t(bx) * 8;
  if (coefficients) {
    int32_t *dst = reinterpret_cast<int32_t *>(k.plane) + at;
    for (int y = 0; y < 8; ++y) std::memcpy(dst + size_t(y) * k.plane_stride, coef + 8 * y, 32);
  } else if (d->frame.precision == 12) {
    if (sample_bytes == 2) {
      jpeg_idct_12(coef, last, reinterpret_cast<int16_t *>(k.plane) + at, k.plane_stride);
    } else {
      int16_t block12[64];
      jpeg_idct_12(coef, last, block12, 8);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          k.plane[at + size_t(y) * k.plane_stride + x] = uint8_t((block12[8 * y + x] + 2048) >> 4);
    }
  } else {
    jpeg_idct_8(coef, last, k.plane + at, k.plane_stride);
  }
}

bool JpegOutput::put_block_paired(JpegComponent &k, int bx, int by, int32_t *coef, int last) {
  if (!pairs || last == 0) {
    put_block(k, bx, by, coef, last);
    return false;
  }
  uint8_t *to = k.plane + size_t(by) * 8 * k.plane_stride + size_t(bx) * 8;
  if (!pending) {
    pending = coef;
    pending_out = to;
    pending_stride = k.plane_stride;
    return true;
  }
  jpeg_idct_8_pair(pending, pending_out, pending_stride, coef, to, k.plane_stride);
  jpeg_clear_block(pending, 1);
  pending = nullptr;
  return false;
}

void JpegOutput::flush_pending() {
  if (!pending) return;
  jpeg_idct_8(pending, 1, pending_out, pending_stride);
  jpeg_clear_block(pending, 1);
  pending = nullptr;
}

const uint8_t *JpegOutput::component_row(int c, int k) {
  const JpegComponent &comp = d->comp[c];
  int rk = k * comp.v / d->frame.v_max;
  const uint8_t *src = comp.plane + size_t(rk) * comp.plane_stride;
  if (comp.h == d->frame.h_max) return src;
  uint8_t *dst = expand[c];
  for (int x = 0; x < padded_width; ++x) dst[x] = src[x * comp.h / d->frame.h_max];
  return dst;
}

void JpegOutput::convert(int k, uint8_t *out) {
  int w = h->width;
  int n = d->frame.count;
  if (coefficients) {
    const JpegComponent &c0 = d->comp[0];
    std::memset(out, 0, bpl);
    if (k < c0.plane_rows)
      std::memcpy(out, c0.plane + size_t(k) * c0.plane_stride * 4,
                  std::min<size_t>(bpl, size_t(c0.plane_stride) * 4));
    return;
  }
  if (n == 1) {
    const JpegComponent &c0 = d->comp[0];
    if (sample_bytes == 2) {
      const int16_t *src = reinterpret_cast<const int16_t *>(c0.plane) + size_t(k) * c0.plane_stride;
      for (int x = 0; x < w; ++x) {
        int v = (src[x] + 2047) << 4;
        out[2 * x] = uint8_t(v);
        out[2 * x + 1] = uint8_t(v >> 8);
      }
    } else {
      std::memcpy(out, c0.plane + size_t(k) * c0.plane_stride, w);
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
      if (c[0].h == 1) jpeg_ycc_to_bgr_h1(y, cb, cr, out, w);
      else if (c[0].h == 2) jpeg_ycc_to_bgr_h2(y, cb, cr, out, w);
      else jpeg_ycc_to_bgr_h4(y, cb, cr, out, w);
      return;
    }
    const uint8_t *p0 = component_row(0, k), *p1 = component_row(1, k), *p2 = component_row(2, k);
    if (d->colour_mode == 0) jpeg_ycc_to_bgr_h1(p0, p1, p2, out, w);
    else jpeg_rgb_to_bgr(p0, p1, p2, out, w);
    return;
  }
  jpeg_four_to_pixels(d->colour_mode, component_row(0, k), component_row(1, k),
                      component_row(2, k), component_row(3, k), out, w);
}

int JpegOutput::deliver(int j, LineSink line, void *user) {
  for (int k = 0; k < band_rows && j + k < h->height; ++k) {
    // Straight into the slot's row where the sink allows it.
    uint8_t *to = decode_row_target(line, user, j + k, bpl);
    convert(k, to ? to : row);
    int r = line(to ? to : row, user, j + k, bpl);
    if (r < 0) return r;
  }
  return 0;
}

// True when the decoder has no data for the next block.
static bool jpeg_block_without_data(JpegArithState *as, JpegBitReader &br) {
  return as ? !jpeg_arith_block_begins(*as) : br.exhausted();
}

int jpeg_decode_sequential(JpegDecoder *d, const BitmapHeaderBlock *h, LineSink line,
                           void *user, HeaderSink header) {
  int r = jpeg_read_scan_header(d);
  if (r < 0) return r;
  if (d->progressive || d->scan.count != d->frame.count)
    return jpeg_decode_multiscan(d, h, line, user, header);
  JpegFrameInfo &f = d->frame;
  JpegOutput out;
  uint8_t *scan_buffer = out.mem.get(kJpegScanBufferBytes);
  if (!scan_buffer) return IMG_ERR_NO_MEMORY;
  JpegByteSource src{d->stream, scan_buffer, 0, 0, false};
  stream_seek(d->stream, d->sos_position + 2 + d->sos_length, 0);
  if (!src.refill()) return IMG_ERR_READ;
  // The image is announced and its buffers made once data is there.
  if ((r = header(h, user)) < 0 || (r = out.init(d, h)) < 0) return r;
  jpeg_bind_scan_tables(d);
  JpegBitReader br{&src, 0, 0, 0, 0};
  JpegArithState *as = nullptr;
  if (d->arithmetic) {
    as = reinterpret_cast<JpegArithState *>(out.mem.get(sizeof(JpegArithState)));
    if (!as) return IMG_ERR_NO_MEMORY;
    jpeg_arith_start(*as, &src);
  }

  // Two coefficient buffers: a block may wait in one for a partner to be
  // transformed with.
  alignas(32) int32_t coefs[2][64] = {};
  int current = 0;
  int restart_count = 0;
  int idle = 0;  // blocks the data left without anything
  // An arithmetic interval's trailing zeros end with the interval: without
  // the restart marker an encoder writes after each one no data follows, and
  // the rest of the band decodes as zeros before the decoder stops.
  bool over = false;
  for (int j = 0; j < h->height; j += out.band_rows) {
    if (d->strip_rows > 0 && j > 0 && j % d->strip_rows == 0 && !as) {
      for (int c = 0; c < std::min(3, f.count); ++c) d->comp[c].dc_pred = 0;
      jpeg_huff_byte_align(br);
      if (br.marker >= 0xD0 && br.marker <= 0xD7) br.reset();
    }
    for (int mx = 0; mx < out.mcus_across; ++mx) {
      for (int i = 0; i < d->scan.count; ++i) {
        JpegComponent &k = d->comp[d->scan.comp_index[i]];
        for (int by = 0; by < k.v; ++by) {
          for (int bx = 0; bx < k.h; ++bx) {
            int32_t *coef = coefs[current];
            int last = 0;
            // Once the data has run out (or failed), blocks decode as zeros.
            if (over || jpeg_block_without_data(as, br))
              ++idle;
            else
              last = as ? jpeg_arith_block(*as, d, k, coef)
                        : jpeg_huff_block(br, k, d->dc[k.dc_table], d->ac[k.ac_table], coef);
            if (out.put_block_paired(k, mx * k.h + bx, by, coef, last))
              current ^= 1;
            else
              jpeg_clear_block(coef, last);
          }
        }
      }
      if (d->restart_interval && ++restart_count == d->restart_interval) {
        restart_count = 0;
        if (as ? jpeg_arith_restart(*as) : jpeg_huff_restart(br))
          for (int c = 0; c < f.count; ++c) d->comp[c].dc_pred = d->comp[c].dc_context = 0;
        else if (as)
          over = true;
      }
    }
    out.flush_pending();
    if ((r = out.deliver(j, line, user)) < 0) return r;
    // Data over for good: the rows below are not delivered. (A TIFF strip
    // ends at its restart marker and goes on after it.)
    if (as ? jpeg_arith_ended(*as, d->restart_interval)
           : br.ended(d->restart_interval != 0 || d->strip_rows > 0))
      break;
    if (over || idle > kJpegIdleBlocks) break;
  }
  return 0;
}
