// The container of R13, R14 and 2000 drawings: a fixed file header with a
// table of section locators (record number, address, size); the object map
// addresses objects by their place in the file.
#include <cstring>

#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {

namespace {

// Where the 4-byte locator count stands; the records follow it from 0x19.
constexpr size_t kLocatorTable = 0x15;
// One byte of record number, four of address and four of length.
constexpr size_t kLocatorSize = 9;
constexpr uint32_t kMaxLocators = 16;

}  // namespace

Version file_version(const uint8_t *data, size_t size) {
  if (data == nullptr || size < 6 || data[0] != 'A' || data[1] != 'C')
    throw KitError(KitResult::kNotADrawing);
  int number = 0;
  for (int i = 2; i < 6; ++i) {
    if (data[i] < '0' || data[i] > '9') {
      // "AC2.10" and the like: releases before R10.
      throw KitError(KitResult::kUnsupportedFile, "drawing release");
    }
    // Builds the code digit by digit: "AC1015" gives 1, 10, 101, then 1015.
    number = number * 10 + (data[i] - '0');
  }
  switch (number) {
    case 1012: return Version::kR13;
    case 1014: return Version::kR14;
    case 1015: return Version::kR2000;
    case 1018: return Version::kR2004;
    case 1021: return Version::kR2007;
    case 1024: return Version::kR2010;
    case 1027: return Version::kR2013;
    case 1032: return Version::kR2018;
    default: throw KitError(KitResult::kUnsupportedFile, "drawing release");
  }
}

Sections read_sections_r13(const uint8_t *data, size_t size, Version v) {
  if (size < kLocatorTable + 4) throw KitError(KitResult::kTruncated, "file header");
  Sections s = fixed_header_fields(data, v);
  const uint32_t count = load_le32(data + kLocatorTable);
  if (count > kMaxLocators) throw KitError(KitResult::kTooLarge, "section locators");
  // With the count already held to 16, the table ends at byte 169 at most, so the sum cannot
  // overflow.
  if (size < kLocatorTable + 4 + size_t(count) * kLocatorSize)
    throw KitError(KitResult::kTruncated, "section locators");
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *rec = data + kLocatorTable + 4 + size_t(i) * kLocatorSize;
    const uint32_t at = load_le32(rec + 1), length = load_le32(rec + 5);
    // Written as a subtraction because at + length could wrap in 32 bits. In a 1000-byte file,
    // address 900 with length 200 fails, as only 100 bytes remain. Records of other numbers must
    // pass too, though they are then ignored.
    if (at > size || length > size - at) throw KitError(KitResult::kTruncated, "section locator");
    Section *target = nullptr;
    switch (rec[0]) {
      case 0: target = &s.header; break;
      case 1: target = &s.classes; break;
      case 2: target = &s.handles; break;
      default: break;
    }
    if (target != nullptr) target->view(data + at, length);
  }
  // Records may come in any order, so a missing section can only be told after the loop.
  if (!s.header.present() || !s.classes.present() || !s.handles.present())
    throw KitError(KitResult::kBadValue, "section locators");
  // The whole file stands as the objects section, so a file address serves as an offset into it.
  s.objects.view(data, size);
  return s;
}

}  // namespace dwg
}  // namespace cadkit
