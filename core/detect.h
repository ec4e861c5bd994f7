// File-type detection by content, and the format-code table.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

// Size of the gate table: one byte per canonical format code.
constexpr int AUTO_DETECT_SIZE = 107;

// Names the format of the data at the stream's current position: writes the
// short type name ("tif", "jpg", "docx" ...; no leading dot) into `name`, or
// an empty string when no probe accepts. 0, or IMG_ERR_READ when not a byte
// can be read. The stream is left at offset 0.
int detect_file_type(StreamRecord *stream, char *name, size_t size);

// detect_file_type that also hands back the probe buffer it judged
// (PROBE_BUFFER_SIZE bytes at `probe`) and the number of bytes read into it,
// for the refinements that look at the same bytes.
int detect_file_type_probe(StreamRecord *stream, char *name, size_t size, uint8_t *probe,
                           size_t *length);

// The FormatCode reported for a detected type name: TIFF refined by its first
// page's compression, BMP by its compression field, GIF (memory only) by its
// interlace flag; "cff" is IMG_ERR_COMPOUND from a file and IMG_ERR_UNKNOWN
// from memory; names without a code IMG_ERR_UNKNOWN. `in` is the probe
// buffer detection judged, over the stream (rewound to the data's start).
struct ProbeInput;
int filetype_code_of(const char *name, const ProbeInput &in, bool from_memory);

// The format code of a type name (before refinement), or IMG_ERR_UNKNOWN
// for a name the table does not hold ("dgn", "cff", "").
int format_code_of_name(const char *name);

// Collapses the TIFF compression codes (7, 8, 9, 10, 16, 17, 40) to 0 and
// 12 to 1; every other code unchanged.
int format_code_canonical(int code);

// The gate bytes, indexed by canonical format code (0 .. AUTO_DETECT_SIZE-1).
uint8_t *auto_detect_table();
// True when the probe of `code` (folded first) may run.
bool auto_detect_enabled(int code);
