// The drawing kit's entry points for the plug-in: reading a drawing from
// memory, naming layouts, choosing visible layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cadplugin/kit/database.h"
#include "cadplugin/kit/devices.h"
#include "cadplugin/kit/display.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {

// Reads a drawing held in memory (DXF, ASCII or binary) into `db`; throws
// KitError when the bytes are no drawing the kit reads.
void read_drawing(const uint8_t *data, size_t size, Database &db);

// The name of the layout for a page index: 0 the model space, n the n-th
// paper layout in sorted name order that holds an entity, the same layouts
// that count_pages counts. Empty text when there is none; a negative index
// throws KitError.
std::string layout_by_index(const Database &db, int index);

// Pages of a drawing: the model space and every paper layout that holds an
// entity.
int count_pages(const Database &db);

// Leaves visible only the layers whose indexes (live layers in table order)
// the list names in ascending order up to a -1; every other layer is
// frozen. A null list changes nothing.
void filter_layers(Database &db, const int32_t *list);

}  // namespace cadkit
