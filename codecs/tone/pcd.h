// Photo CD: the layout of an image pack and the pieces its reader shares
// between the stored resolutions and the residual-coded ones.
#pragma once

#include <cstdint>

#include "core/decode_frame.h"

constexpr int PCD_BASE_WIDTH = 768;
constexpr int PCD_BASE_HEIGHT = 512;
constexpr int64_t PCD_BASE_AT = 0x30000;
constexpr int64_t PCD_BASE_BYTES = 0x90000;  // 768 x 512 in row pairs

// Widens n samples by 2 or 4, the last sample repeated.
void pcd_upsample_row(const uint8_t *in, uint8_t *out, int n, int factor);
// One row of PhotoYCC samples into blue, green, red.
void pcd_ycc_row(const uint8_t *luma, const uint8_t *c1, const uint8_t *c2, uint8_t *out, int w);

// Pages 3 (4Base) and 4 (16Base) of the pack at `base`: 0 when the residual
// data lies within the file, else IMG_ERR_READ.
int pcd_check_residuals(StreamRecord *stream, int64_t base, int page);
// Their rows: the base image widened, its luma corrected by the residuals.
int pcd_decode_large(StreamRecord *stream, int64_t base, int page, LineSink line, void *user);
