// Reading binary drawings (DWG) of the R13 to 2018 releases into a
// Database: the release's container gives the sections, the object map
// addresses every object, and each object that the kit draws or needs
// (layers, linetypes, text styles, block records, layouts, the active view,
// entities) is decoded. Unknown objects, proxies and solids are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cadplugin/kit/database.h"

namespace cadkit {

// True when the bytes begin like a binary drawing ("AC" and a digit).
bool dwg_looks_like(const uint8_t *data, size_t size);

// What a read met, for diagnostics: objects read, objects left out as
// damaged, and entities whose data or handles did not end where their
// sizes say (a decoder that read too little or too much).
struct DwgReadStats {
  size_t objects = 0;
  size_t damaged = 0;
  size_t misread = 0;
};

// Reads a whole binary drawing into `db`; throws KitError: kUnsupportedFile
// for releases before R13, kTruncated / kBadValue / kTooLarge for damaged
// files.
void dwg_read(const uint8_t *data, size_t size, Database &db, DwgReadStats *stats = nullptr);

}  // namespace cadkit
