// File queries that answer without decoding: the format routines they hand
// a stream to, and the tiling rules over those routines.
#pragma once

#include <cstdint>

#include "korvex.h"

struct StreamRecord;

// The routines of the format readers, bound weakly: a type whose routine is
// not part of the build is answered as a type the query does not serve.
#pragma GCC visibility push(hidden)
extern "C" {

// Rotation in degrees, or a negative code.
int tiff_orientation(StreamRecord *stream);
int tiff_orientation_page(StreamRecord *stream, int page);
int pcd_get_orientation(StreamRecord *stream);
int cals_orientation(StreamRecord *stream);
int ncr_orientation(StreamRecord *stream);
int modca_orientation(StreamRecord *stream);
int modca_orientation_page(StreamRecord *stream, int page);

// Tag queries: 0 with *value set, a positive count of bytes (or 1) copied
// into buffer, or a negative code.
int tiff_get_tag(StreamRecord *stream, int tag, int *value, uint8_t *buffer, unsigned size,
                 int page);
// Writes a NUL after the bytes it copies: the buffer holds length + 1 bytes.
int dicom_get_tag(StreamRecord *stream, int tag, int *value, uint8_t *buffer, int length);
// buffer holds the comment name on entry and its text on return.
int eps_get_dsc_comment(StreamRecord *stream, int tag, int *value, char *buffer, int size);
int psd_get_resource(StreamRecord *stream, int id, int *value, uint8_t *buffer, int length);
int afp_get_field(StreamRecord *stream, int field, int *value, uint8_t *buffer, int size,
                  int page);

// Image size of a JEDMICS file; 0 or a negative code.
int jedmics_tile_info(StreamRecord *stream, int *width, int *height);

// Embedded ICC profiles: a new block with its length in *length, or null.
void *tiff_get_icc_profile(StreamRecord *stream, int page, int *length);
// (jpeg_get_icc_profile is bound through the JPEG decoder's own header.)

}  // extern "C"
#pragma GCC visibility pop

typedef int (*TiffTagFn)(StreamRecord *stream, int tag, int *value, uint8_t *buffer,
                         unsigned size, int page);
typedef int (*JedmicsTileFn)(StreamRecord *stream, int *width, int *height);

// Where the TIFF of a CALS type 2 file begins.
constexpr int64_t CALS_EMBEDDED_TIFF_OFFSET = 1431;
// Tile edge of JEDMICS files.
constexpr int JEDMICS_TILE_EDGE = 512;

// IMGLOW_get_tile_info over a detected stream ("jed", "tif" or "cal"): 1 for
// JEDMICS, 0 for a tiled page, IMG_ERR_PAGE / IMG_ERR_NOT_TILED for a page
// without tile tags, IMG_ERR_UNKNOWN for other types or a missing routine.
int tile_info_of_stream(StreamRecord *stream, const char *type, TileInfo *info, int page,
                        TiffTagFn tag, JedmicsTileFn jedmics);
// IMGLOW_is_tiled_image over a detected stream: 1 or 0.
int tiled_state_of_stream(StreamRecord *stream, const char *type, TiffTagFn tag);
