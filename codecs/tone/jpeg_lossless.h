// The predictive lossless and JPEG-LS decoders: the frame and scan records
// they share, the sample planes they decode into, and their scan decoders.
#pragma once

#include <cstdint>

#include "codecs/tone/jpeg_decoder.h"

// Bytes of one decoded component row, padded by one sample on each side so
// that the neighbours of the first and last samples can be read.
struct JpegLlComponent {
  int id;
  int h, v;
  int point_transform;  // bits the samples were shifted down before coding
  bool decoded;         // a scan has delivered this component
  uint16_t *rows;       // `kept` rows of `stride` samples
};

// JPEG-LS preset parameters (defaults when 0).
struct JpegLsPreset {
  int maxval, t1, t2, t3, reset;
};

struct JpegLlScan {
  int count;
  int comp[4];     // frame component index of each scan component
  int table[4];    // Huffman DC table (lossless) or mapping table (JPEG-LS)
  int ss, se;      // predictor and 0 (lossless); NEAR and interleave (JPEG-LS)
  int point_transform;
  int64_t data;    // stream offset of the first entropy-coded byte
};

struct JpegLlImage {
  JpegDecoder *d;
  bool ls;
  int precision, width, height, count;
  JpegLlComponent comp[4];
  int stride;       // width + 2
  int kept;         // rows kept per component: 2 (streaming) or the height
  uint16_t *zero;   // a row of zeros (the row above the first)
  JpegLsPreset preset;
  bool allocated;   // the planes exist: the frame's size is fixed
  int reached;      // rows that some scan's data reached
  uint8_t *scan_buffer;
  // Row y of component c (index 0 is the first sample; -1 and width exist).
  uint16_t *row(int c, int y) const {
    return comp[c].rows + size_t(kept == 2 ? (y & 1) : y) * size_t(stride) + 1;
  }
};

// Called after each fully decoded image row when the scan carries every
// component: delivers row y. Returns the line sink's result.
typedef int (*JpegLlRowDone)(void *ctx, int y);

// Decodes a predictive lossless scan, up to the row in which its data ends
// (im.reached counts the rows). 0, or a negative code (a sink's result
// passed through).
int jpeg_lossless_scan(JpegLlImage &im, const JpegLlScan &scan, JpegLlRowDone done, void *ctx);
// Decodes a JPEG-LS scan with the same contract.
int jpeg_ls_scan(JpegLlImage &im, const JpegLlScan &scan, JpegLlRowDone done, void *ctx);
