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

// The format code of a type name (before refinement), or IMG_ERR_UNKNOWN
// for a name the table does not hold ("dgn", "cff", "").
int format_code_of_name(const char *name);

// Collapses the TIFF compression codes (7, 8, 9, 10, 16, 17, 40) to 0 and
// 12 to 1; every other code unchanged.
int format_code_canonical(int code);

// The gate bytes, indexed by canonical format code (0 .. AUTO_DETECT_SIZE-1).
uint8_t *auto_detect_table();
