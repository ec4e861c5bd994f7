#include "cadplugin/kit/dwg_objects.h"

namespace cadkit {
namespace dwg {

std::string ObjectStreams::text() {
  if (at_least(Version::kR2007)) return strings.TU();
  return data.TV(codepage);
}

uint64_t ObjectStreams::ref() { return handles.H().absolute(handle); }

}  // namespace dwg
}  // namespace cadkit
