// Old-style JPEG in TIFF (compression 6): baseline Huffman data whose tables
// come from the JPEGQTables, JPEGDCTables and JPEGACTables tags instead of
// markers. ojpeg_setup reads the page's tables once; ojpeg_decode_strip
// decodes one strip into rows. One page at a time per thread.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "codecs/tone/jpeg_decoder.h"
#include "codecs/tone/jpeg_tables.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kBandLimit = 65280;  // padded width x Vy x 8 + 200 must stay below
constexpr int kComponents = 3;

struct OjpegState {
  int width, height, samples;
  int h, v;  // sampling of the first component; the others are 1 x 1
  uint16_t quant[kComponents][64];  // natural order
  JpegHuffTable dc[kComponents], ac[kComponents];
  bool tables_ok;
  int rows_done;  // rows of the page's earlier strips
};

thread_local OjpegState g_state;

// The file offset of table i of a tag: a count of 1 holds the one offset
// itself; longer counts hold an array of offsets (the last serving the
// components past its end). False when the tag is absent or unreadable.
bool table_offset(StreamRecord *stream, const TiffPageInfo *p, uint32_t value, uint32_t count,
                  int i, uint32_t *offset) {
  if (count == 0) return false;
  if (count == 1) {
    *offset = value;
    return true;
  }
  const uint32_t k = std::min<uint32_t>(uint32_t(i), count - 1);
  uint32_t at;
  if (!tiff_read_at(stream, p, uint64_t(value) + 4ull * k, &at, 4)) return false;
  tiff_swap32_if_mm(&at, p->byte_order, 1);
  *offset = at;
  return true;
}

bool load_quant(StreamRecord *stream, const TiffPageInfo *p, uint32_t offset, uint16_t *out) {
  uint8_t zigzag[64];
  if (!tiff_read_at(stream, p, offset, zigzag, 64)) return false;
  for (int k = 0; k < 64; ++k) out[kJpegZigzagToNatural[k]] = zigzag[k];
  return true;
}

bool load_huffman(StreamRecord *stream, const TiffPageInfo *p, uint32_t offset, JpegHuffTable *t) {
  std::memset(t, 0, sizeof *t);
  uint8_t counts[16];
  if (!tiff_read_at(stream, p, offset, counts, 16)) return false;
  int total = 0;
  for (int i = 0; i < 16; ++i) {
    // At most 256 symbols are kept: the counts past them are cut.
    const int n = std::min<int>(counts[i], 256 - total);
    t->counts[i + 1] = uint8_t(n);
    total += n;
  }
  if (total && !tiff_read_at(stream, p, uint64_t(offset) + 16, t->values, size_t(total))) return false;
  return jpeg_build_huffman(t);
}

// Skips what stands before the entropy data: an SOS segment, or a whole
// JPEG header (SOI, tables, frame) up to and including its SOS. A strip
// that starts with entropy data is left where it is.
void skip_to_data(StreamRecord *stream) {
  const int64_t start = stream_seek(stream, 0, 1);
  uint8_t m[2];
  if (stream_read_full(stream, m, 2) != 2 || m[0] != 0xFF || (m[1] != 0xDA && m[1] != 0xD8)) {
    stream_seek(stream, start, 0);
    return;
  }
  for (int marker = m[1];;) {
    if (marker != 0xD8) {
      if (stream_read_full(stream, m, 2) != 2) return;
      stream_seek(stream, (m[0] << 8 | m[1]) - 2, 1);
      if (marker == 0xDA) return;
    }
    if (stream_read_full(stream, m, 2) != 2 || m[0] != 0xFF) {
      stream_seek(stream, start, 0);
      return;
    }
    marker = m[1];
  }
}

// One block's dequantised coefficients. IMG_ERR_BAD_DATA for a run that
// passes the block's last position.
int decode_block(JpegBitReader &br, int *predictor, const uint16_t *q, const JpegHuffTable &dc,
                 const JpegHuffTable &ac, int32_t *coef, int *last) {
  std::memset(coef, 0, 64 * sizeof(int32_t));
  const int s = jpeg_huff_decode(br, dc) & 15;
  if (s) *predictor += jpeg_extend(br.get(s), s);
  if (*predictor > 65535 || *predictor < -65535) *predictor = *predictor > 0 ? 65535 : -65535;
  coef[0] = jpeg_dequant(*predictor, q[0]);
  *last = 0;
  for (int k = 1; k < 64; ++k) {
    const int sym = jpeg_huff_decode(br, ac);
    if (sym == 0) break;
    const int size = sym & 15;
    k += sym >> 4;
    if (k > 63) return IMG_ERR_BAD_DATA;
    if (size == 0) continue;
    const int pos = kJpegZigzagToNatural[k];
    coef[pos] = jpeg_dequant(jpeg_extend(br.get(size), size), q[pos]);
    *last = k;
  }
  return 0;
}

}  // namespace

extern "C" int ojpeg_setup(TiffPageInfo *p, StreamRecord *stream, uint32_t base) {
  (void)base;  // the page's reads are relative to its own base
  OjpegState &st = g_state;
  std::memset(&st, 0, sizeof st);
  st.width = int(std::min<uint32_t>(p->width, 0x7FFFFFF0u));
  st.height = int(std::min<uint32_t>(p->height, 0x7FFFFFF0u));
  st.samples = p->samples_per_pixel >= 3 ? 3 : 1;
  const uint32_t sub = uint32_t(p->ycbcr_subsampling);
  auto factor = [](uint32_t f) { return f == 1 || f == 2 || f == 4 ? int(f) : 1; };
  st.h = st.samples == 3 && sub ? factor(sub & 0xFFFF) : 1;
  st.v = st.samples == 3 && sub ? factor(sub >> 16) : 1;
  bool ok = true;
  for (int i = 0; i < kComponents; ++i) {
    uint32_t at;
    const bool need = i < st.samples;
    if (table_offset(stream, p, p->jpeg_q_tables_offset, p->jpeg_table_counts[0], i, &at))
      ok &= load_quant(stream, p, at, st.quant[i]) || !need;
    else
      ok &= !need;
    if (table_offset(stream, p, p->jpeg_dc_tables_offset, p->jpeg_table_counts[1], i, &at))
      ok &= load_huffman(stream, p, at, &st.dc[i]) || !need;
    else
      ok &= !need;
    if (table_offset(stream, p, p->jpeg_ac_tables_offset, p->jpeg_table_counts[2], i, &at))
      ok &= load_huffman(stream, p, at, &st.ac[i]) || !need;
    else
      ok &= !need;
  }
  st.tables_ok = ok;
  return 0;
}

extern "C" int ojpeg_decode_strip(LineSink line, void *user, StreamRecord *stream, int rows) {
  OjpegState &st = g_state;
  if (!line || !stream || rows <= 0 || st.width <= 0) return IMG_ERR_BAD_DATA;
  if (!st.tables_ok) return IMG_ERR_BAD_DATA;
  const int mcu_w = 8 * st.h, mcu_h = 8 * st.v;
  const int64_t padded = (int64_t(st.width) + mcu_w - 1) / mcu_w * mcu_w;
  if (padded * mcu_h + 200 >= kBandLimit) return IMG_ERR_NO_MEMORY;
  const int chroma_stride = int(padded / st.h);
  const int out_bytes = dib_bytes_per_line(st.width, st.samples == 3 ? 24 : 8);

  const size_t plane0 = size_t(padded) * size_t(mcu_h), chroma = size_t(chroma_stride) * 8;
  const size_t total = plane0 + 2 * chroma + size_t(out_bytes) + kJpegScanBufferBytes + 64;
  auto *block = static_cast<uint8_t *>(mem_alloc(total));
  if (!block) return IMG_ERR_NO_MEMORY;
  std::memset(block, 0, total);
  uint8_t *planes[3] = {block, block + plane0, block + plane0 + chroma};
  uint8_t *out = block + plane0 + 2 * chroma;
  uint8_t *scan = out + out_bytes;

  skip_to_data(stream);
  JpegByteSource src{stream, scan, 0, 0, false};
  if (!src.refill()) {
    mem_free(block);
    return IMG_ERR_READ;
  }
  JpegBitReader br{&src, 0, 0, 0};
  int predictor[kComponents] = {0, 0, 0};
  alignas(16) int32_t coef[64];
  int rc = 0, done = 0;
  const int mcus = int(padded / mcu_w);
  // Bands while the strip's data lasts: like every JPEG stream, a cut strip
  // gives the rows it holds, and no band is decoded from padding alone.
  while (rc >= 0 && done < rows && !br.exhausted()) {
    for (int mx = 0; rc >= 0 && mx < mcus; ++mx) {
      for (int c = 0; rc >= 0 && c < st.samples; ++c) {
        const int bh = c == 0 ? st.h : 1, bv = c == 0 ? st.v : 1;
        const int stride = c == 0 ? int(padded) : chroma_stride;
        for (int by = 0; rc >= 0 && by < bv; ++by)
          for (int bx = 0; rc >= 0 && bx < bh; ++bx) {
            int last = 0;
            rc = decode_block(br, &predictor[c], st.quant[c], st.dc[c], st.ac[c], coef, &last);
            if (rc < 0) break;
            uint8_t *dst = planes[c] + size_t(by) * 8 * size_t(stride) + size_t(mx) * 8 * size_t(bh) + size_t(bx) * 8;
            jpeg_idct_8(coef, last, dst, stride);
          }
      }
    }
    // The band's rows, as many as the strip still owes.
    for (int r = 0; rc >= 0 && r < mcu_h && done < rows; ++r, ++done) {
      const uint8_t *y = planes[0] + size_t(r) * size_t(padded);
      if (st.samples == 3) {
        const size_t k = size_t(r / st.v) * size_t(chroma_stride);
        const uint8_t *cb = planes[1] + k, *cr = planes[2] + k;
        if (st.h == 1) jpeg_ycc_to_bgr_h1(y, cb, cr, out, st.width);
        else if (st.h == 2) jpeg_ycc_to_bgr_h2(y, cb, cr, out, st.width);
        else jpeg_ycc_to_bgr_h4(y, cb, cr, out, st.width);
      } else {
        std::memcpy(out, y, size_t(st.width));
      }
      // Rows are numbered in the page, so that the strips follow one another.
      const int r2 = line(out, user, st.rows_done + done, out_bytes);
      if (r2 < 0) rc = r2;
    }
  }
  mem_free(block);
  st.rows_done += rows;
  return rc < 0 ? rc : 0;
}
