// Pieces shared by the JPEG scan decoders: the scan header, the output
// stage that turns coefficient blocks into delivered rows, the multi-scan
// decoder and the arithmetic coefficient models.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/tone/jpeg_decoder.h"

// Blocks from the core allocator, zero-filled by it (pages nobody writes
// stay untouched) unless asked otherwise, released together.
class JpegBlocks {
 public:
  JpegBlocks() = default;
  JpegBlocks(const JpegBlocks &) = delete;
  JpegBlocks &operator=(const JpegBlocks &) = delete;
  ~JpegBlocks();
  uint8_t *get(size_t n, bool zeroed = true);

 private:
  void *list_[32] = {};
  int count_ = 0;
};

// Reads the scan header of the SOS segment at d->sos_position into d->scan.
// 0, or IMG_ERR_BAD_DATA for a header that names no frame component.
int jpeg_read_scan_header(JpegDecoder *d);
// Entropy tables of the scan's components from its table bytes.
void jpeg_bind_scan_tables(JpegDecoder *d);

// One MCU row of component planes, and the conversion of those planes into
// the rows handed to the line sink.
struct JpegOutput {
  JpegDecoder *d = nullptr;
  const BitmapHeaderBlock *h = nullptr;
  int mcus_across = 0, mcus_down = 0;
  int padded_width = 0;  // multiple of 8 * h_max
  int band_rows = 0;     // 8 * v_max
  int sample_bytes = 1;  // 1, 2 (12-bit grey) or 4 (coefficients)
  bool coefficients = false;
  int bpl = 0;
  uint8_t *row = nullptr;
  uint8_t *expand[kJpegMaxComponents] = {};
  JpegBlocks mem;

  // Geometry, component planes and quantisation tables: 0 or -1.
  int init(JpegDecoder *dec, const BitmapHeaderBlock *header);
  // Dequantised natural-order coefficients of the block in column bx (in
  // blocks, across the plane) and block row by of the band.
  void put_block(JpegComponent &k, int bx, int by, const int32_t *coef, int last);
  // The same, except that an 8-bit block with AC coefficients may wait to be
  // transformed together with the next such block: true when it waits, and
  // `coef` must then be left as it is until flush_pending or the next call
  // (which clears it).
  bool put_block_paired(JpegComponent &k, int bx, int by, int32_t *coef, int last);
  // Transforms a waiting block.
  void flush_pending();
  bool pairs = false;
  int32_t *pending = nullptr;
  uint8_t *pending_out = nullptr;
  int pending_stride = 0;
  // Converts and delivers the band that starts at image row j: 0, or the
  // line sink's negative result.
  int deliver(int j, LineSink line, void *user);

 private:
  const uint8_t *component_row(int c, int k);
  // Output row k of the band into `out` (the header's bytes per line; only
  // the pixel bytes are written, except in coefficient output).
  void convert(int k, uint8_t *out);
};

// Multi-scan decoding (progressive frames and sequential frames whose
// scans are not interleaved), from the SOS at d->sos_position.
// The header sink is called, and the image's buffers made, once the first
// scan's data is there; rows below those the data reached are not delivered.
int jpeg_decode_multiscan(JpegDecoder *d, const BitmapHeaderBlock *h, LineSink line,
                          void *user, HeaderSink header);
// The marker segments between two scans, from `pos`: true when an SOS was
// reached (d->sos_position and d->sos_length then name it), false at EOI,
// a frame marker or the end of the data.
bool jpeg_next_scan(JpegDecoder *d, int64_t pos);
// Offset of the marker that follows a scan's entropy data, given the
// marker the entropy decoder met (0 when none): -1 when the data ends first.
int64_t jpeg_scan_end(JpegByteSource &src, int marker_met);

// Arithmetic coefficient models. Values come back unquantised. Corrupt
// data (a magnitude or a run out of range) leaves the decoder failed: the
// rest of the restart interval decodes nothing.
inline bool jpeg_arith_failed(const JpegArithState &st) { return st.ct < 0; }
// Whether the next block has data to come from: not after a failure, nor
// once the tail after the marker is spent. Counts the block into that tail.
inline bool jpeg_arith_tail_spent(const JpegArithState &st) {
  return st.tail >= kJpegArithTailBlocks || st.frame_tail >= kJpegArithFrameTailBlocks;
}
inline bool jpeg_arith_block_begins(JpegArithState &st) {
  if (jpeg_arith_failed(st)) return false;
  if (!st.marker) return true;
  if (jpeg_arith_tail_spent(st)) return false;
  ++st.tail;
  ++st.frame_tail;
  return true;
}
// True when the scan's data is over for good: no restart marker can bring
// the decoder back.
inline bool jpeg_arith_ended(const JpegArithState &st, int restart_interval) {
  bool rst = restart_interval && st.marker >= 0xD0 && st.marker <= 0xD7;
  if (st.marker && !rst) return jpeg_arith_failed(st) || jpeg_arith_tail_spent(st);
  return jpeg_arith_failed(st) && !restart_interval;
}
// DC difference of one block, with the component's DC context.
int jpeg_arith_dc_diff(JpegArithState &st, const JpegDecoder *d, JpegComponent &c);
// AC values of zigzag positions ss..se into zz (zigzag order): the last
// position written, or ss - 1 when the band is empty.
int jpeg_arith_ac_first(JpegArithState &st, const JpegDecoder *d, const JpegComponent &c,
                        int ss, int se, int32_t *zz);
// One bit at even odds (DC refinement).
int jpeg_arith_bit(JpegArithState &st);
// Refinement of zigzag positions ss..se of a stored block by 1 << al.
void jpeg_arith_ac_refine(JpegArithState &st, const JpegComponent &c, int ss, int se, int al,
                          int16_t *zz);
// After a restart interval: skips to the next marker; when it is an RST the
// statistics and registers start afresh and true is returned.
bool jpeg_arith_restart(JpegArithState &st);

// The bit reader's window and count in registers for one block: the
// coefficient stores cannot be taken to change them. The reader itself is
// brought up to date around every call that uses it.
struct LocalBits {
  JpegBitReader &br;
  uint64_t window;
  int bits;
  explicit LocalBits(JpegBitReader &r) : br(r), window(r.window), bits(r.bits) {}
  void save() {
    br.window = window;
    br.bits = bits;
  }
  void load() {
    window = br.window;
    bits = br.bits;
  }
  inline void ensure(int n) {
    if (bits >= n) return;
    save();
    br.fill();
    load();
  }
  inline uint32_t peek(int n) const { return uint32_t(window >> (64 - n)); }
  inline void skip(int n) {
    window <<= n;
    bits -= n;
  }
  // A symbol of table t (codes longer than the fast table's through the
  // reader itself), and n bits.
  inline int decode(const JpegHuffTable &t) {
    ensure(16);
    const uint16_t e = t.fast[peek(kJpegHuffFastBits)];
    if (e) {
      skip(e >> 8);
      return e & 0xFF;
    }
    save();
    int sym = jpeg_huff_decode_long(br, t);
    load();
    return sym;
  }
  inline int get(int n) {
    ensure(n);
    int v = int(peek(n));
    skip(n);
    return v;
  }
};
