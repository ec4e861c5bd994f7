// A small writer of compound files for tests: a header, the allocation
// table (with extension sectors when it needs more than 109 sectors), an
// optional run of free sectors and the directory, whose entries carry only
// names (and the root's class id).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CompoundSpec {
  int shift = 9;                    // sector size 2^shift
  std::vector<std::string> names;   // names[0] is the root entry
  uint8_t root_class[16] = {};
  uint32_t free_sectors = 0;        // unused sectors before the directory
  bool cyclic = false;              // the directory's last link points to its first sector
  bool self_loop = false;           // the directory's first sector links to itself
};

namespace compound_writer {

inline void put32(std::vector<uint8_t> &f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put16(std::vector<uint8_t> &f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace compound_writer

inline std::vector<uint8_t> make_compound(const CompoundSpec &spec) {
  using namespace compound_writer;
  const uint32_t ss = 1u << spec.shift;
  const uint32_t per = ss / 4;
  const uint32_t entries_per_sector = ss / 128;
  const uint32_t dir = static_cast<uint32_t>((spec.names.size() + entries_per_sector - 1) /
                                             entries_per_sector);
  // Table sectors (F) and extension sectors (X) that cover every sector.
  uint32_t fat = 1, ext = 0;
  for (;;) {
    ext = fat > 109 ? (fat - 109 + per - 2) / (per - 1) : 0;
    uint64_t total = uint64_t(fat) + ext + spec.free_sectors + dir;
    if (uint64_t(fat) * per >= total) break;
    ++fat;
  }
  const uint32_t first_ext = fat;
  const uint32_t first_dir = fat + ext + spec.free_sectors;
  const uint32_t total = first_dir + dir;
  std::vector<uint8_t> f((size_t(total) + 1) * ss, 0);
  // Header.
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(f.data(), magic, 8);
  put16(f, 24, 0x3E);
  put16(f, 26, spec.shift == 12 ? 4 : 3);
  put16(f, 28, 0xFFFE);
  put16(f, 30, static_cast<uint16_t>(spec.shift));
  put16(f, 32, 6);
  put32(f, 0x2C, fat);
  put32(f, 0x30, first_dir);
  put32(f, 0x38, 4096);
  put32(f, 0x3C, 0xFFFFFFFEu);
  put32(f, 0x44, ext > 0 ? first_ext : 0xFFFFFFFEu);
  put32(f, 0x48, ext);
  for (uint32_t i = 0; i < 109; ++i) put32(f, 0x4C + 4 * i, i < fat ? i : 0xFFFFFFFFu);
  auto sector_at = [&](uint32_t n) { return size_t(n + 1) * ss; };
  // Extension sectors list table sectors 109 onwards.
  for (uint32_t x = 0, listed = 109; x < ext; ++x) {
    size_t at = sector_at(first_ext + x);
    for (uint32_t i = 0; i < per - 1; ++i, ++listed)
      put32(f, at + 4 * i, listed < fat ? listed : 0xFFFFFFFFu);
    put32(f, at + 4 * (per - 1), x + 1 < ext ? first_ext + x + 1 : 0xFFFFFFFEu);
  }
  // Allocation table.
  auto link = [&](uint32_t sector, uint32_t value) {
    put32(f, sector_at(sector / per) + 4 * (sector % per), value);
  };
  for (uint32_t s = 0; s < fat * per; ++s) link(s, 0xFFFFFFFFu);
  for (uint32_t s = 0; s < fat; ++s) link(s, 0xFFFFFFFDu);
  for (uint32_t s = 0; s < ext; ++s) link(first_ext + s, 0xFFFFFFFCu);
  for (uint32_t d = 0; d < dir; ++d)
    link(first_dir + d, d + 1 < dir ? first_dir + d + 1 : 0xFFFFFFFEu);
  if (spec.cyclic) link(first_dir + dir - 1, first_dir);
  if (spec.self_loop) link(first_dir, first_dir);
  // Directory entries.
  for (size_t e = 0; e < spec.names.size(); ++e) {
    size_t at = sector_at(first_dir + uint32_t(e / entries_per_sector)) + 128 * (e % entries_per_sector);
    const std::string &name = spec.names[e];
    for (size_t c = 0; c < name.size() && c < 31; ++c) f[at + 2 * c] = uint8_t(name[c]);
    put16(f, at + 0x40, static_cast<uint16_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
    f[at + 0x42] = e == 0 ? 5 : 2;
    put32(f, at + 0x44, 0xFFFFFFFFu);
    put32(f, at + 0x48, 0xFFFFFFFFu);
    put32(f, at + 0x4C, 0xFFFFFFFFu);
    if (e == 0) std::memcpy(&f[at + 0x50], spec.root_class, 16);
    put32(f, at + 0x74, 0xFFFFFFFEu);
  }
  return f;
}
