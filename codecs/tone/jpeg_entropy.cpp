// Entropy decoding of JPEG scans: the byte source, the Huffman bit reader
// and the sequential block decoder, and the search for a scan's end.
#include <cstring>

#include "codecs/tone/jpeg_scan.h"
#include "codecs/tone/jpeg_tables.h"

// ---- Byte source ------------------------------------------------------------

bool JpegByteSource::refill() {
  if (at_end) return false;
  int got = stream_read(stream, buffer, kJpegScanReadBytes);
  if (got <= 0) {
    at_end = true;
    pos = end = 0;
    return false;
  }
  pos = 0;
  end = got;
  return true;
}

// ---- Huffman bit reader -----------------------------------------------------

void JpegBitReader::fill_bytes() {
  if (pad > bits) pad = bits;
  while (bits <= 56) {
    if (marker) {
      bits += 8;  // zeros after the end of the data
      pad += 8;
      continue;
    }
    int c = src->next();
    if (c < 0) {
      marker = 0xD9;  // the data ran out: behave as at EOI
      continue;
    }
    if (c == 0xFF) {
      int n = src->next();
      while (n == 0xFF) n = src->next();
      if (n != 0) {
        marker = n < 0 ? 0xD9 : n;
        continue;
      }
    }
    window |= uint64_t(c) << (56 - bits);
    bits += 8;
  }
}

namespace {

// The code-and-value table of a table whose canonical codes are built. A
// symbol's size is its low four bits, its run (AC) the high four.
void build_full_table(JpegHuffTable *t) {
  constexpr int B = kJpegHuffFullBits;
  std::memset(t->full, 0, sizeof t->full);
  int code = 0, index = 0;
  for (int len = 1; len <= B; ++len) {
    for (int i = 0; i < t->counts[len]; ++i, ++code, ++index) {
      int sym = t->values[index];
      int size = sym & 15;
      int shift = B - len;
      for (int f = 0; f < (1 << shift); ++f) {
        uint32_t e;
        if (len + size <= B) {
          int extra = size ? (f >> (shift - size)) & ((1 << size) - 1) : 0;
          int v = size ? jpeg_extend(extra, size) : 0;
          e = uint32_t(v) << 21 | uint32_t(len) << 17 | kJpegHuffFull | uint32_t(sym) << 8 |
              uint32_t(len + size);
        } else {
          e = uint32_t(sym) << 8 | uint32_t(len);
        }
        t->full[(code << shift) | f] = e;
      }
    }
    code <<= 1;
  }
}

}  // namespace

bool jpeg_build_huffman(JpegHuffTable *t) {
  std::memset(t->fast, 0, sizeof t->fast);
  int code = 0, index = 0;
  for (int len = 1; len <= 16; ++len) {
    int n = t->counts[len];
    if (n == 0) {
      t->maxcode[len] = -1;
      t->valoffset[len] = 0;
    } else {
      t->valoffset[len] = index - code;
      for (int i = 0; i < n; ++i, ++code, ++index) {
        if (code >= (1 << len)) return false;  // more codes than the length holds
        if (len <= kJpegHuffFastBits) {
          int shift = kJpegHuffFastBits - len;
          uint16_t entry = uint16_t((len << 8) | t->values[index]);
          for (int f = 0; f < (1 << shift); ++f) t->fast[(code << shift) | f] = entry;
        }
      }
      t->maxcode[len] = code - 1;
    }
    code <<= 1;
  }
  t->maxcode[17] = 0x7FFFFFFF;
  build_full_table(t);
  t->defined = true;
  return true;
}

int jpeg_huff_decode_long(JpegBitReader &br, const JpegHuffTable &t) {
  uint32_t bits16 = br.peek(16);
  for (int len = kJpegHuffFastBits + 1; len <= 16; ++len) {
    int code = int(bits16 >> (16 - len));
    if (code <= t.maxcode[len]) {
      br.skip(len);
      return t.values[(code + t.valoffset[len]) & 0xFF];
    }
  }
  // No code of up to 16 bits matches: corrupt data. Drop the 16 bits.
  br.skip(16);
  return 0;
}


int jpeg_huff_block(JpegBitReader &reader, JpegComponent &c, const JpegHuffTable &dc,
                    const JpegHuffTable &ac, int32_t *coef) {
  constexpr int B = kJpegHuffFullBits;
  LocalBits br(reader);
  const uint16_t *q = c.quant;
  br.ensure(32);
  int diff;
  uint32_t e = dc.full[br.peek(B)];
  if (e & kJpegHuffFull) {
    br.skip(int(e & 0xFF));
    diff = int32_t(e) >> 21;
  } else {
    int s = br.decode(dc) & 15;
    diff = s ? jpeg_extend(br.get(s), s) : 0;
  }
  int pred = c.dc_pred + diff;
  // Predictors stay in the range valid data can reach.
  if (pred > 65535 || pred < -65535) pred = pred > 0 ? 65535 : -65535;
  c.dc_pred = pred;
  coef[0] = jpeg_dequant(pred, q[0]);
  int last = 0;
  for (int k = 1; k < 64;) {
    br.ensure(B);
    e = ac.full[br.peek(B)];
    if (e & kJpegHuffFull) {
      // The whole code and its value from one look.
      int v = int32_t(e) >> 21;
      if (v == 0) {  // size 0: end of block, or a run of 16 zeros
        br.skip(int(e & 0xFF));
        if ((e >> 12 & 15) != 15) break;
        k += 16;
        continue;
      }
      k += int(e >> 12 & 15);
      if (k > 63) {  // a run past the block's end: its value bits stay unread
        br.skip(int(e >> 17 & 15));
        break;
      }
      br.skip(int(e & 0xFF));
      int pos = kJpegZigzagToNatural[k];
      coef[pos] = jpeg_dequant_small(v, q[pos]);
      last = k;
      ++k;
      continue;
    }
    br.ensure(32);
    int sym;
    if (e) {
      br.skip(int(e & 0xFF));
      sym = int(e >> 8 & 0xFF);
    } else {
      sym = br.decode(ac);
    }
    int run = sym >> 4, size = sym & 15;
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) break;
    int v = jpeg_extend(br.get(size), size);
    int pos = kJpegZigzagToNatural[k];
    coef[pos] = jpeg_dequant(v, q[pos]);
    last = k;
    ++k;
  }
  br.save();
  return last;
}

void jpeg_huff_byte_align(JpegBitReader &br) {
  int drop = br.bits & 7;
  br.skip(drop);
}

bool jpeg_huff_restart(JpegBitReader &br) {
  br.fill();
  if (br.marker >= 0xD0 && br.marker <= 0xD7) {
    // Whatever is left before the marker is padding.
    br.reset();
    return true;
  }
  return false;
}

// ---- End of a scan ------------------------------------------------------------

int64_t jpeg_scan_end(JpegByteSource &src, int marker_met) {
  if (src.at_end) return -1;
  if (!marker_met) {
    // Skip what is left of the data (stray restart markers included).
    for (;;) {
      int c = src.next();
      if (c < 0) return -1;
      if (c != 0xFF) continue;
      int n = src.next();
      while (n == 0xFF) n = src.next();
      if (n < 0) return -1;
      if (n != 0 && (n < 0xD0 || n > 0xD7)) break;
    }
  }
  // The marker's two bytes are the last ones taken from the buffer.
  int64_t after_buffer = stream_seek(src.stream, 0, 1);
  return after_buffer - (src.end - src.pos) - 2;
}
