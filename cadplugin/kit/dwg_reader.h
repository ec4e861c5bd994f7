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

// Reads a whole binary drawing into `db`; throws KitError: kUnsupportedFile
// for releases before R13, kTruncated / kBadValue / kTooLarge for damaged
// files.
void dwg_read(const uint8_t *data, size_t size, Database &db);

}  // namespace cadkit
