// Reading DXF drawings, ASCII or binary, of the R12 to 2018 releases, into a
// Database. Unknown sections, tables, objects and entities are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cadplugin/kit/database.h"

namespace cadkit {

// One group of a DXF file: its code and value. Binary files give typed
// numbers; ASCII files give the text, converted when asked.
struct DxfGroup {
  int code = 0;
  std::string text;
  double number = 0;
  int64_t integer = 0;
  bool typed = false;  // number/integer hold the value (binary files)

  double as_double() const;
  int64_t as_int() const;
};

// Splits a whole DXF file into its groups; throws KitError when the bytes
// are not DXF or end inside a group.
std::vector<DxfGroup> dxf_tokenize(const uint8_t *data, size_t size);

// Reads a whole DXF file into a new database; throws KitError.
void dxf_read(const uint8_t *data, size_t size, Database &db);

// True when the bytes begin like a DXF file (either kind).
bool dxf_looks_like(const uint8_t *data, size_t size);

}  // namespace cadkit
