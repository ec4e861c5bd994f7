// One TIFF page as the TIFF reader uses it. The CCITT decoders and the other
// document-imaging readers take the same record as their parameter block and
// fill only the fields they need (size, compression, photometric, fill order,
// resolution, predictor, strip byte counts).
#pragma once
#include <cstdint>

struct StreamRecord;

// An IFD entry: 12 bytes in the file, the same layout in memory.
struct TiffIfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // the value itself when it fits in 4 bytes, else its offset
};
static_assert(sizeof(TiffIfdEntry) == 12, "IFD entries are 12 bytes");

// Compression values the readers use besides the TIFF ones.
constexpr int TIFF_COMPRESSION_T4_2D = 45;  // T.4 two-dimensional coding

// "Vornlib" and a NUL at header offset 8 marks a TIFF page index.
constexpr char TIFF_INDEX_SIGNATURE[8] = {'V', 'o', 'r', 'n', 'l', 'i', 'b', '\0'};

struct TiffPageInfo {
  uint32_t height;                 // ImageLength or TileLength
  uint32_t width;                  // ImageWidth or TileWidth
  uint32_t rows_per_strip;         // RowsPerStrip (0xFFFFFFFE)
  uint32_t first_strip_offset;     // StripOffsets/TileOffsets as read
  uint32_t strip_byte_counts;      // raw value-or-offset of StripByteCounts;
                                   // length of a buffered coded image
  int32_t strip_byte_counts_type;  // type of the StripByteCounts entry (4)
  int32_t samples_per_pixel;       // (1)
  uint32_t bits_per_sample;        // (1)
  int32_t compression;             // (1); 45 for T.4 2-D
  int32_t photometric;             // (0)
  uint32_t colour_map_offset;      // raw offset of ColorMap, 0 = none
  uint32_t x_resolution;           // dots per inch, 0 = unknown
  uint32_t y_resolution;
  int32_t fill_order;              // (1); 2 = bits reversed in every byte
  int32_t planar_configuration;    // (1)
  int32_t predictor;               // (1); 99 = byte-aligned Group 3 EOLs
  int32_t grey_response_curve_offset;
  int32_t grey_response_unit;
  int32_t jpeg_stream_offset;      // JPEGInterchangeFormat
  uint32_t jpeg_q_tables_offset;
  uint32_t jpeg_dc_tables_offset;
  uint32_t jpeg_ac_tables_offset;
  int32_t ycbcr_subsampling;       // as tiff_read_tag_value returns it
  int32_t row_size;                // bytes per delivered bitmap row
  int32_t tile_selector;           // 0 = strips, else requested tile + 1
  int32_t orientation;
  int32_t extra_samples;           // 1 when ExtraSamples is present
  StreamRecord *planar_stream;     // gathers the planes of a planar page
  TiffIfdEntry strip_offsets_entry;  // copy of StripOffsets or TileOffsets
  uint32_t *strip_offsets;         // all strip/tile offsets, loaded on need
  uint32_t strip_offsets_count;    // entries in strip_offsets
  uint32_t base_offset;            // stream position of the TIFF header
  uint8_t inversion_table[256];    // byte i holds 255 - i
  int32_t byte_order;              // 0x4949 or 0x4D4D
  uint32_t colour_map_count;       // count of the ColorMap entry
  int32_t sample_selector;         // also the row offset of JPEG strips
  uint32_t jpeg_tables_offset;     // bit 31 set when components are RGB
  // Added by the reader for its own bounds and layouts.
  uint64_t file_size;              // bytes the stream holds after the base
  TiffIfdEntry strip_counts_entry;   // copy of StripByteCounts/TileByteCounts
  uint32_t *strip_counts;          // their values, loaded on need
  uint32_t strip_counts_count;     // entries in strip_counts
  int32_t sample_format;           // SampleFormat (1 unsigned, 3 float)
  int32_t jpeg_row_offset;         // rows of earlier JPEG strips
  int32_t ycbcr_h, ycbcr_v;        // YCbCr subsampling factors (1, 2 or 4)
  int32_t tiled;                   // 1 when the page carries tile offsets
  int32_t resolution_unit;         // ResolutionUnit (2 inch, 3 centimetre)
  int32_t sink_stopped;            // set when the caller's sink stopped the read
  int32_t sink_result;             // that sink's result
  uint32_t jpeg_table_counts[3];   // counts of JPEGQTables, JPEGDCTables, JPEGACTables
};
