// The DOS EPS binary header and the TIFF preview it points at.
#pragma once

#include <cstdint>

#include "korvex.h"

struct StreamRecord;

constexpr int DOS_EPS_HEADER_BYTES = 32;
extern const uint8_t DOS_EPS_MAGIC[4];

// Offsets from the start of the file.
struct DosEpsLayout {
  int64_t postscript_offset = 0, postscript_length = 0;
  int64_t tiff_offset = 0, tiff_length = 0;
};

// Writes the image as an uncompressed TIFF at the stream's position (its
// offsets counted from where it starts, as a DOS EPS preview's are) and
// sets the TIFF fields of `layout`, counted from `file_start`. 0, the TIFF
// writer's code, IMG_ERR_NO_MEMORY or IMG_ERR_WRITE.
int dos_eps_write_preview(StreamRecord *stream, int64_t file_start, const BitmapHeaderBlock *header,
                          RowSource source, SaveFrame *frame, DosEpsLayout *layout);

// Writes the 32-byte header at `at` and comes back to the end of the
// stream. 0, or IMG_ERR_WRITE when it is not written in full.
int dos_eps_write_header(StreamRecord *stream, int64_t at, const DosEpsLayout &layout);
