// The sections of a binary drawing (DWG) file, as every release's container
// gives them to the object reader: the header variables, the classes, the
// object map and the objects, each as the bytes of the logical section after
// any decryption and decompression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cadkit {
namespace dwg {

// Releases by their "ACnnnn" number.
enum class Version : int {
  kR13 = 1012,
  kR14 = 1014,
  kR2000 = 1015,
  kR2004 = 1018,
  kR2007 = 1021,
  kR2010 = 1024,
  kR2013 = 1027,
  kR2018 = 1032,
};

// The release of a file from its first six bytes. Throws KitError:
// kUnsupportedFile for "AC1009" and earlier releases or an unknown number,
// kNotADrawing when the bytes do not begin "AC" and four digits.
Version file_version(const uint8_t *data, size_t size);

// One logical section: a view of the bytes, either into the file itself or
// into `owned` when the container had to rebuild it.
struct Section {
  std::vector<uint8_t> owned;
  const uint8_t *data = nullptr;
  size_t size = 0;
  bool present() const { return data != nullptr; }
  void take(std::vector<uint8_t> bytes) {
    owned = std::move(bytes);
    data = owned.data();
    size = owned.size();
  }
  void view(const uint8_t *p, size_t n) {
    owned.clear();
    data = p;
    size = n;
  }
};

struct Sections {
  Version version = Version::kR2000;
  uint8_t maintenance = 0;   // the maintenance release byte (offset 11)
  uint16_t codepage = 30;    // code page of 8-bit texts (30: Windows Latin 1)
  // The header variables, beginning with their start sentinel.
  Section header;
  // The classes, beginning with their start sentinel.
  Section classes;
  // The object map: its runs of big-endian sizes, pairs and checksums.
  Section handles;
  // The objects. Object map offsets count from the first byte: for R13 to
  // 2000 this is the whole file, for later releases the objects section.
  Section objects;
};

// Little-endian words of a file's fixed structures.
inline uint32_t load_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t load_le64(const uint8_t *p) { return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32; }

// Sections with the fields every release keeps at the same place of its
// fixed header: the maintenance byte (11) and the code page (0x13). The
// caller has checked that the first 0x15 bytes are there.
inline Sections fixed_header_fields(const uint8_t *data, Version v) {
  Sections s;
  s.version = v;
  s.maintenance = data[11];
  s.codepage = uint16_t(data[0x13] | data[0x14] << 8);
  return s;
}

// Containers of each family. Every offset, size and count read from the
// file is checked; damaged files throw KitError (kTruncated, kBadValue or
// kTooLarge), never read outside `data`.
Sections read_sections_r13(const uint8_t *data, size_t size, Version v);    // R13, R14, 2000
Sections read_sections_r2004(const uint8_t *data, size_t size, Version v);  // 2004, 2010, 2013, 2018
Sections read_sections_r2007(const uint8_t *data, size_t size);             // 2007

}  // namespace dwg
}  // namespace cadkit
