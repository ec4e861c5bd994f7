/*
 * Reads one object's texts, handle references and colours from the streams its release keeps them
 * in; each call moves a stream on, so calls must follow the stored order.
 */
#include "cadplugin/kit/dwg_objects.h"

#include <algorithm>
#include <cstdlib>

namespace cadkit {
namespace dwg {

std::string ObjectStreams::text() {
  if (at_least(Version::kR2007)) return strings.TU();
  return data.TV(codepage);
}

uint64_t ObjectStreams::ref() { return handles.H().absolute(handle); }

Color ObjectStreams::cmc(int *index) {
  const int16_t stored = int16_t(data.BS());
  if (index != nullptr) *index = stored;
  // The sign is dropped and the index capped at 256, so -7 gives colour 7.
  Color c = Color::by_index(std::min(std::abs(int(stored)), 256));
  if (before(Version::kR2004)) return c;
  const uint32_t word = data.BL();
  const uint8_t flags = data.RC();
  std::string colour_name, book_name;
  if (flags & 1) colour_name = text();
  if (flags & 2) book_name = text();
  // Any other top byte leaves the colour taken from the index.
  if ((word >> 24) == kTrueColor) c = Color::true_color(word & 0xFFFFFF);
  else if ((word >> 24) == kByIndex) c = Color::by_index(int(word & 0xFF));
  if (!book_name.empty() && !colour_name.empty()) c.book_name = book_name + "$" + colour_name;
  return c;
}

}  // namespace dwg
}  // namespace cadkit
