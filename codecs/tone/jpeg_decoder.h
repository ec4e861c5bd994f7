// Internal state of the JPEG decoder: marker parsing, entropy decoding and
// sample reconstruction share these types. One JpegDecoder per jpeg_read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/decode_frame.h"
#include "core/stream.h"

constexpr int kJpegHuffFastBits = 10;
// Bits looked at by the table that decodes a code and its extra bits at once.
constexpr int kJpegHuffFullBits = 11;
// An entry of that table: bits to consume (0-7), symbol (8-15), the flag
// below, the code's own length (17-20) and the extended value (21-31,
// signed).
constexpr uint32_t kJpegHuffFull = 1u << 16;
constexpr int kJpegScanBufferBytes = 30300;
constexpr int kJpegScanReadBytes = 30000;
constexpr int kJpegMaxComponents = 4;

// One Huffman table: the DHT data and the canonical decode arrays.
struct JpegHuffTable {
  bool defined;
  uint8_t counts[17];    // codes of each length 1..16
  uint8_t values[256];   // symbols in file order
  int32_t maxcode[18];   // largest code of each length, -1 when none
  int32_t valoffset[18]; // index of a code's symbol = code + valoffset
  // (length << 8) | symbol for every code of up to kJpegHuffFastBits bits,
  // indexed by the next kJpegHuffFastBits bits; 0 where no short code fits.
  uint16_t fast[1 << kJpegHuffFastBits];
  // Indexed by the next kJpegHuffFullBits bits. With kJpegHuffFull set the
  // prefix holds a whole code and its extra bits: the entry gives their
  // length and the extended value (0 for a symbol of size 0). Without it, a
  // non-zero entry gives the code's length and symbol; 0 where no code fits.
  uint32_t full[1 << kJpegHuffFullBits];
};

struct JpegComponent {
  int id;
  int h, v;            // sampling factors
  int quant_index;     // table named by the frame
  int dc_table, ac_table;
  int dc_pred;
  int dc_context;      // arithmetic: context of the last DC difference
  const uint16_t *quant;  // natural-order entries
  uint8_t *plane;      // one MCU row of samples (or coefficients)
  int plane_stride;    // samples per plane row
  int plane_rows;      // 8 * v
};

// Bytes of the scan, read from the stream in pieces through a fixed buffer.
struct JpegByteSource {
  StreamRecord *stream;
  uint8_t *buffer;
  int pos, end;
  bool at_end;
  // Next byte, or -1 when the stream has no more.
  inline int next() {
    if (pos >= end && !refill()) return -1;
    return buffer[pos++];
  }
  bool refill();
};

// The eight bytes of a little-endian load in stream order, first at the top.
inline uint64_t jpeg_load_be64(uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(x);
#else
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | ((x >> (8 * i)) & 0xFF);
  return v;
#endif
}

// Bit reader over entropy-coded data. A marker ends the data: from there on
// zero bits are fed and the marker is kept for the restart logic.
struct JpegBitReader {
  JpegByteSource *src;
  uint64_t window;  // unread bits at the top
  int bits;         // unread bits in the window
  int marker;       // marker byte met in the data, 0 while none
  // Tops the window up to more than 56 bits. Eight bytes at a time when no
  // 0xFF is among them (no stuffing or marker to look at), else byte by byte.
  inline void fill() {
    if (!marker && bits <= 56 && src->end - src->pos >= 8) {
      uint64_t x;
      std::memcpy(&x, src->buffer + src->pos, 8);
      uint64_t inv = ~x;
      if (!((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull)) {
        int n = (64 - bits) >> 3;
        uint64_t v = jpeg_load_be64(x);
        if (n < 8) v &= ~uint64_t(0) << (64 - 8 * n);
        window |= v >> bits;
        bits += 8 * n;
        src->pos += n;
        return;
      }
    }
    fill_bytes();
  }
  void fill_bytes();
  inline void ensure(int n) {
    if (bits < n) fill();
  }
  inline uint32_t peek(int n) const { return uint32_t(window >> (64 - n)); }
  inline void skip(int n) {
    window <<= n;
    bits -= n;
  }
  // n (1..16) bits as an unsigned value.
  inline int get(int n) {
    ensure(n);
    int v = int(peek(n));
    skip(n);
    return v;
  }
  void reset() {
    window = 0;
    bits = 0;
    marker = 0;
    pad = 0;
  }
  int pad;  // zero bits fed after the marker, counted in `bits`
  // True once every bit before the marker has been taken.
  bool exhausted() const { return marker && bits <= pad; }
  // True once the scan's data is over for good: every bit taken and the
  // marker is not a restart marker after which more data follows (there is
  // none without `restarts`).
  bool ended(bool restarts) const {
    return exhausted() && (!restarts || marker < 0xD0 || marker > 0xD7);
  }
};

// Blocks an arithmetic decoder still decodes once its marker has been met:
// the zero bytes fed from there stand for the trailing zeros an encoder may
// leave out, which can carry a long flat stretch. Past them the data counts
// as ended, so a few bytes cannot stand for an unbounded frame. The first
// limit holds for each scan, the second for all scans of a frame together.
constexpr int kJpegArithTailBlocks = 1 << 18;
constexpr int kJpegArithFrameTailBlocks = 1 << 20;
// Blocks of a frame that its data leaves without anything (a restart marker
// met before the interval's last MCU, a failed arithmetic decoder waiting
// for one) after which the data counts as ended: valid data has none.
constexpr int kJpegIdleBlocks = 1 << 18;

// Arithmetic decoder registers and statistics.
struct JpegArithState {
  uint32_t c, a;
  int ct;
  int marker;
  int tail;        // blocks begun since the marker was met
  int frame_tail;  // the same over every scan of the frame
  JpegByteSource *src;
  uint8_t dc_stats[16][64];
  uint8_t ac_stats[16][256];
  uint8_t fixed_bin;
};

struct JpegFrameInfo {
  int precision;
  int width, height;
  int count;
  int h_max, v_max;
  int sof;  // marker byte of the frame (0xC0 ...), 0 when none was read
};

struct JpegScanInfo {
  int count;
  int selector[4];
  int tables[4];
  int ss, se, ah_al;
  int comp_index[4];  // frame component of each scan component
};

struct JpegDecodeSettings {
  int coefficient_output;
  int strip_rows;
  uint32_t tables_offset;
  int components_rgb;
};
JpegDecodeSettings &jpeg_settings();

struct JpegDecoder {
  StreamRecord *stream;
  JpegHuffTable dc[4], ac[4];
  JpegComponent comp[kJpegMaxComponents];
  JpegFrameInfo frame;
  JpegScanInfo scan;
  uint16_t quant[4][64];  // natural order
  bool quant_loaded[4];
  int restart_interval;
  int strip_rows;
  uint32_t tables_offset;
  bool arithmetic, progressive;
  int lossless_kind;  // 0 DCT, 1 JPEG-LS, 2 lossless
  int colour_mode;    // ColourTransformMode
  int bgrx;           // 200 when the output is B,G,R,x
  bool adobe_seen;
  int adobe_id0;
  int adobe_transform;
  bool jfif;
  int jfif_units, jfif_x, jfif_y;
  int dac_l[16], dac_u[16], dac_k[16];
  int64_t sos_position;  // offset of the SOS marker, -1 when none
  int sos_length;
  int last_length;
  bool components_rgb;  // three components are taken as they are
};

// Markers: fills the decoder up to the first SOS. 0, or a negative code.
int jpeg_read_markers(JpegDecoder *d, int64_t start);
// Loads DQT and DHT segments of a tables-only stream at `offset`.
void jpeg_load_tables_stream(JpegDecoder *d, uint32_t offset);
// Height announced by a DNL marker after `from`, or 0 when none is found.
int jpeg_find_dnl_height(StreamRecord *s, int64_t from);

// Huffman tables. False for an over-subscribed code set.
bool jpeg_build_huffman(JpegHuffTable *t);
// Codes longer than the fast table's bits.
int jpeg_huff_decode_long(JpegBitReader &br, const JpegHuffTable &t);
// The next symbol of table t.
inline int jpeg_huff_decode(JpegBitReader &br, const JpegHuffTable &t) {
  br.ensure(16);
  const uint16_t e = t.fast[br.peek(kJpegHuffFastBits)];
  if (e) {
    br.skip(e >> 8);
    return e & 0xFF;
  }
  return jpeg_huff_decode_long(br, t);
}
// A coefficient times its quantiser, held to a range that valid data never
// leaves so that the transforms cannot overflow on corrupt data.
inline int32_t jpeg_dequant(int v, int q) {
  int64_t x = int64_t(v) * q;
  return int32_t(x > (1 << 20) ? (1 << 20) : x < -(1 << 20) ? -(1 << 20) : x);
}
// The same for |v| below 2^11, where the product fits 32 bits.
inline int32_t jpeg_dequant_small(int v, int q) {
  int32_t x = v * q;
  return x > (1 << 20) ? (1 << 20) : x < -(1 << 20) ? -(1 << 20) : x;
}
inline int jpeg_extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }
// Clears a block of coefficients whose last zigzag index written is `last`
// (only the DC when it is 0).
inline void jpeg_clear_block(int32_t *coef, int last) {
  if (last == 0) {
    coef[0] = 0;
    return;
  }
#if defined(__SSE2__)
  // Written out: as a loop the compiler turns it into a string store, which
  // is slow to start for 256 bytes.
  const __m128i z = _mm_setzero_si128();
  __m128i *p = reinterpret_cast<__m128i *>(coef);
  _mm_storeu_si128(p + 0, z), _mm_storeu_si128(p + 1, z), _mm_storeu_si128(p + 2, z);
  _mm_storeu_si128(p + 3, z), _mm_storeu_si128(p + 4, z), _mm_storeu_si128(p + 5, z);
  _mm_storeu_si128(p + 6, z), _mm_storeu_si128(p + 7, z), _mm_storeu_si128(p + 8, z);
  _mm_storeu_si128(p + 9, z), _mm_storeu_si128(p + 10, z), _mm_storeu_si128(p + 11, z);
  _mm_storeu_si128(p + 12, z), _mm_storeu_si128(p + 13, z), _mm_storeu_si128(p + 14, z);
  _mm_storeu_si128(p + 15, z);
#else
  std::memset(coef, 0, 64 * sizeof *coef);
#endif
}
// Decodes one block's dequantised coefficients (natural order) into coef,
// which the caller has cleared. Returns the last zigzag index written.
int jpeg_huff_block(JpegBitReader &br, JpegComponent &c, const JpegHuffTable &dc,
                    const JpegHuffTable &ac, int32_t *coef);
// The restart check after a restart interval: true when an RST marker was
// found (the bit reader then stands after it).
bool jpeg_huff_restart(JpegBitReader &br);
void jpeg_huff_byte_align(JpegBitReader &br);

void jpeg_arith_start(JpegArithState &st, JpegByteSource *src);
void jpeg_arith_reset_stats(JpegArithState &st);
int jpeg_arith_block(JpegArithState &st, JpegDecoder *d, JpegComponent &c, int32_t *coef);

// Inverse transforms of dequantised natural-order coefficients.
void jpeg_idct_8(const int32_t *coef, int last, uint8_t *out, int stride);
// The portable transform, which the vectorised one matches exactly.
void jpeg_idct_8_scalar(const int32_t *coef, int last, uint8_t *out, int stride);
void jpeg_idct_12(const int32_t *coef, int last, int16_t *out, int stride);
// Two blocks with AC coefficients at once: the same results as jpeg_idct_8
// on each. jpeg_idct_8_pairs: true where that is faster than one by one.
bool jpeg_idct_8_pairs();
void jpeg_idct_8_pair(const int32_t *a, uint8_t *out_a, int stride_a, const int32_t *b,
                      uint8_t *out_b, int stride_b);

// Output rows of one band: `rows` pointers per component. Pixels go out in
// the byte order of the colour mode.
struct JpegRowPlanes {
  const uint8_t *p[4];
};
void jpeg_ycc_to_bgr_h1(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                        int width);
void jpeg_ycc_to_bgr_h2(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                        int width);
void jpeg_ycc_to_bgr_h4(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out,
                        int width);
void jpeg_rgb_to_bgr(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *out,
                     int width);
void jpeg_four_to_pixels(int mode, const uint8_t *c0, const uint8_t *c1, const uint8_t *c2,
                         const uint8_t *c3, uint8_t *out, int width);

// Sequential decoding of the frame: calls the header sink once the first
// scan's data is there, and stops after the band in which the data ends.
int jpeg_decode_sequential(JpegDecoder *d, const BitmapHeaderBlock *h, LineSink line,
                           void *user, HeaderSink header);
// Predictive lossless and JPEG-LS frames: reads their segments and scans
// from the SOI at `soi`, builds and announces the header, delivers the rows.
int jpeg_decode_lossless(JpegDecoder *d, int64_t soi, LineSink line, void *user,
                         HeaderSink header);
// The header's resolution from the JFIF densities (dots per inch).
void jpeg_header_resolution(const JpegDecoder *d, BitmapHeaderBlock *h);
