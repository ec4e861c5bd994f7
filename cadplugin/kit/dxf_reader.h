// Reading DXF drawings, ASCII or binary, of the R12 to 2018 releases, into a
// Database. Unknown sections, tables, objects and entities are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cadplugin/kit/database.h"

namespace cadkit {

// One group of a DXF file: its code and value. Binary files give typed
// numbers; ASCII files give the text, converted when asked. The text is a
// view into the file's bytes, valid while they are.
struct DxfGroup {
  int code = 0;
  std::string_view text;
  double number = 0;
  int64_t integer = 0;
  bool typed = false;  // number/integer hold the value (binary files)

  double as_double() const;
  int64_t as_int() const;
};

// The groups of a whole DXF file, one at a time and up to its EOF group:
// nothing but the group being read is held. Throws KitError when the bytes
// are not DXF (at construction) or a group is damaged or cut (at next()).
class DxfGroups {
 public:
  DxfGroups(const uint8_t *data, size_t size);
  // The next group; false after the last one.
  bool next(DxfGroup &g);

 private:
  bool next_binary(DxfGroup &g);
  bool next_ascii(DxfGroup &g);
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  bool binary_ = false;
  bool wide_codes_ = false;
  bool ended_ = false;
};

// Reads a whole DXF file into a new database; throws KitError.
void dxf_read(const uint8_t *data, size_t size, Database &db);

// True when the bytes begin like a DXF file (either kind).
bool dxf_looks_like(const uint8_t *data, size_t size);

}  // namespace cadkit
