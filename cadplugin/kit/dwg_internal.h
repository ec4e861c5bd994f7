// Pieces the binary drawing reader shares between its files: the framing of
// the header and classes sections, the string stream of 2007+ records, and
// the classes that name object types from 500 up.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cadplugin/kit/database.h"
#include "cadplugin/kit/dwg_bits.h"
#include "cadplugin/kit/dwg_sections.h"

namespace cadkit {
namespace dwg {

struct ClassDef {
  int number = 0;
  std::string dxf_name;
  bool entity = false;
};

// The bit data of a framed section (a start sentinel, its size words, the
// data, a checksum and an end sentinel), limited to the size it gives.
BitReader framed_data(const Section &section, const Sections &file);

// From 2007 on a record keeps its texts in a stream at the end of its data,
// found from the record's data size in bits (counted from `base`): a flag
// bit at the end says whether there is one, and one or two size words before
// it say how long it is. Sets `strings` to the stream (or an empty reader)
// and returns the bit where the record's data ends.
uint64_t locate_strings(const BitReader &record, uint64_t base, uint64_t bitsize, BitReader *strings);

std::map<int, ClassDef> read_classes(const Sections &file);

// The header variables the kit uses ($TILEMODE, $LTSCALE, $DIMSCALE,
// $DIMASZ, the extents and limits); values that cannot be read are left at
// their defaults.
void read_header_vars(const Sections &file, Database &db);

// The text form of a handle: upper-case hexadecimal, as DXF files write it.
std::string handle_text(uint64_t handle);

}  // namespace dwg
}  // namespace cadkit
