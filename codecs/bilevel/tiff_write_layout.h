// The layout every TIFF page the library writes shares: the file header and
// optional page index, the link of a new page at the end of the IFD chain,
// and the page's IFD with its values, after which the page writers append
// their strips and patch the strip fields.
#pragma once
#include <cstddef>
#include <cstdint>

#include "korvex.h"

struct StreamRecord;

// Group 4 written with FillOrder 1 (IFD compression 4).
constexpr int TIFF_COMPRESSION_G4_MSB = 4000;

// Writes "II", 42 and the first IFD offset, then the page index when
// indexing is on. The first IFD's position (8, or 20 + 4N), the stream left
// there; IMG_ERR_WRITE for a short write.
int tiff_write_header(StreamRecord *stream, bool with_index = true);

// Links a new IFD at the end of the little-endian chain whose first IFD is
// at `first_ifd`. The new IFD's position, the stream left there;
// IMG_ERR_BAD_DATA for a chain that cannot be read or loops;
// IMG_ERR_NO_MEMORY.
int64_t tiff_link_new_ifd(StreamRecord *stream, uint32_t first_ifd, int byte_order);

// File positions of the IFD fields the writers patch after the data.
struct TiffIfdPatch {
  int64_t strip_offsets_count, strip_offsets_value;
  int64_t rows_per_strip_value;
  int64_t strip_byte_counts_count, strip_byte_counts_value;
  int64_t data_start;  // where the first strip goes: the end of the IFD's values
  int64_t jpeg_length_value;  // JPEGInterchangeFormatLength, when written
};

// An entry a page writer adds to the fixed set: its values fit the entry
// (SHORT pairs packed first value low).
struct TiffExtraTag {
  uint16_t tag, type;
  uint32_t count, value;
};
struct TiffExtraTags {
  const TiffExtraTag *tags;
  int count;
  int photometric = -1;  // replaces the one the image implies when >= 0
};

// Writes the page's IFD and its values at `ifd_position`, leaving the stream
// at the first strip. The StripByteCounts value's position (for patching),
// IMG_ERR_WRITE for a short write, IMG_ERR_NO_MEMORY.
int64_t tiff_write_ifd(StreamRecord *stream, const BitmapHeaderBlock *header, int32_t width,
                       int32_t height, int compression, int64_t ifd_position,
                       TiffIfdPatch *patch = nullptr, const TiffExtraTags &extra = {nullptr, 0});

// The common opening of every TIFF page writer: appends to a little-endian
// TIFF (its chain linked), starts a new file on an empty stream, and refuses
// (IMG_ERR_BAD_DATA, nothing written) a stream holding anything else. Then
// writes the IFD. A new file gets the page index when indexing is on and
// `with_index`. 0 with *patch filled, or the failure.
int tiff_begin_page(StreamRecord *stream, const BitmapHeaderBlock *header, int compression,
                    TiffIfdPatch *patch, bool with_index = true,
                    const TiffExtraTags &extra = {nullptr, 0});

// Writes a little-endian 32-bit value at a file position and comes back to
// the end of the stream. 0 or IMG_ERR_WRITE.
int tiff_patch_u32(StreamRecord *stream, int64_t position, uint32_t value);

// Writes all n bytes, in pieces the stream takes; false on a short write.
bool tiff_write_bytes(StreamRecord *stream, const void *data, size_t n);

// Page-index slot count, orientation and strips switch in force.
int tiff_save_index_slots();
int tiff_save_orientation();
bool tiff_save_strips_on();

// Writes the strip layout for `strips` strips of `rows_per_strip` rows at
// the end of the stream (the byte-count array, then the offset array) and
// patches the IFD to point at it. The stream is left where the first strip
// goes. 0 or IMG_ERR_WRITE.
int tiff_begin_strips(StreamRecord *stream, const TiffIfdPatch &patch, uint32_t strips,
                      uint32_t rows_per_strip, int64_t *arrays_at);
// Fills strip `i`'s offset and byte count into the arrays written by
// tiff_begin_strips.
int tiff_record_strip(StreamRecord *stream, int64_t arrays_at, uint32_t strips, uint32_t i,
                      int64_t offset, int64_t bytes);
