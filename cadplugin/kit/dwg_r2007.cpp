// The 2007 container: a Reed-Solomon coded file header at 0x80 names the
// page map and the section map, two system pages behind 0x480; the section
// map lists each logical section with the data pages it is cut into, and
// every page is Reed-Solomon interleaved and 2007-compressed.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cadplugin/kit/dwg_r2007_lz.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {
namespace {

constexpr size_t R2007_HEADER_AT = 0x80;       // the coded file header
constexpr size_t R2007_HEADER_STORED = 0x400;  // its stored size
constexpr size_t R2007_HEADER_DATA = 0x110;    // its expanded size
constexpr size_t R2007_PAGES_AT = 0x480;       // page offsets count from here
// All four logical sections together.
constexpr uint64_t R2007_MAX_TOTAL = uint64_t(256) << 20;
// A system page's data is repeated this many times at most (small pages
// are repeated up to about 0x400 bytes per copy; the file bounds the rest).
constexpr uint64_t R2007_MAX_FACTOR = 0x10000;
constexpr uint64_t R2007_ENCODING_PLAIN = 1;
constexpr uint64_t R2007_ENCODING_INTERLEAVED = 4;

[[noreturn]] void fail(KitResult code, const char *what) { throw KitError(code, what); }


// A value from the file that counts bytes or pages: negative or huge
// values are damage.
uint64_t bounded(uint64_t v, uint64_t cap, const char *what) {
  if (v > cap) fail(KitResult::kTooLarge, what);
  return v;
}

// The expanded file header: the fields the reader follows.
struct FileHeader {
  uint64_t pages_map_offset = 0;
  uint64_t pages_map_id = 0;
  uint64_t pages_map_comp = 0;
  uint64_t pages_map_size = 0;
  uint64_t pages_map_factor = 0;
  uint64_t sections_map_id = 0;
  uint64_t sections_map_comp = 0;
  uint64_t sections_map_size = 0;
  uint64_t sections_map_factor = 0;
};

FileHeader read_file_header(const uint8_t *data, size_t size) {
  if (size < R2007_PAGES_AT) fail(KitResult::kTruncated, "drawing shorter than its file header");
  // Three interleaved blocks of 239 data bytes; the rest of the 0x400
  // bytes is filler.
  const std::vector<uint8_t> coded = r2007_deinterleave(data + R2007_HEADER_AT, R2007_HEADER_STORED, 3, 239);
  // CRC, key and CRC of the compressed data (8 bytes each), then the
  // compressed length (negative: stored) and a second length.
  const int32_t comp = int32_t(load_le32(&coded[0x18]));
  const uint8_t *payload = coded.data() + 0x20;
  const size_t room = coded.size() - 0x20;
  std::vector<uint8_t> fields;
  if (comp < 0) {
    const uint32_t stored = 0u - uint32_t(comp);
    if (stored < R2007_HEADER_DATA || stored > room) fail(KitResult::kBadValue, "bad stored file header length");
    fields.assign(payload, payload + R2007_HEADER_DATA);
  } else {
    if (comp == 0 || size_t(comp) > room) fail(KitResult::kBadValue, "bad compressed file header length");
    fields = r2007_decompress(payload, size_t(comp), R2007_HEADER_DATA);
  }
  const uint8_t *f = fields.data();
  FileHeader h;
  h.pages_map_factor = load_le64(f + 0x18);
  h.pages_map_offset = load_le64(f + 0x38);
  h.pages_map_id = load_le64(f + 0x40);
  h.pages_map_comp = load_le64(f + 0x50);
  h.pages_map_size = load_le64(f + 0x58);
  h.sections_map_comp = load_le64(f + 0xB0);
  h.sections_map_id = load_le64(f + 0xC0);
  h.sections_map_size = load_le64(f + 0xC8);
  h.sections_map_factor = load_le64(f + 0xD8);
  return h;
}

// A system page (the page map or the section map) at `at` in the file:
// its compressed data, padded to 8 bytes and repeated `factor` times, is
// cut into interleaved blocks of 239 data bytes. Only the first copy is
// read.
std::vector<uint8_t> read_system_page(const uint8_t *data, size_t size, uint64_t at, uint64_t comp,
                                      uint64_t expanded, uint64_t factor) {
  bounded(comp, R2007_MAX_PAGE, "system page too large");
  bounded(expanded, R2007_MAX_PAGE, "system page too large");
  if (factor == 0 || factor > R2007_MAX_FACTOR) fail(KitResult::kBadValue, "bad correction factor");
  if (at > size) fail(KitResult::kTruncated, "system page past the end of the file");
  const uint64_t coded = bounded(((comp + 7) & ~uint64_t(7)) * factor, R2007_MAX_PAGE, "system page too large");
  const std::vector<uint8_t> plain =
      r2007_deinterleave(data + at, size - size_t(at), size_t((coded + 238) / 239), 239);
  if (comp < expanded) return r2007_decompress(plain.data(), size_t(comp), size_t(expanded));
  if (expanded > plain.size()) fail(KitResult::kTruncated, "system page shorter than its size");
  return std::vector<uint8_t>(plain.begin(), plain.begin() + ptrdiff_t(expanded));
}

struct PageSpot {
  uint64_t at = 0;    // in the file
  uint64_t size = 0;  // stored bytes
};

// The page map: (size, id) pairs of 64-bit words, the pages lying one
// after the other from 0x480 on.
std::map<uint64_t, PageSpot> read_page_map(const std::vector<uint8_t> &map, size_t file_size) {
  std::map<uint64_t, PageSpot> pages;
  uint64_t at = R2007_PAGES_AT;
  for (size_t i = 0; i + 16 <= map.size(); i += 16) {
    const uint64_t page_size = load_le64(&map[i]);
    const int64_t id = int64_t(load_le64(&map[i + 8]));
    if (page_size > file_size) fail(KitResult::kBadValue, "page larger than the file");
    // Pages with a negative number are free space; they still take room.
    if (id > 0) pages[uint64_t(id)] = PageSpot{at, page_size};
    at += page_size;
    if (at > uint64_t(file_size) + R2007_PAGES_AT) fail(KitResult::kBadValue, "page map runs past the file");
  }
  return pages;
}

struct DataPage {
  uint64_t offset = 0;  // in the logical section
  uint64_t id = 0;      // in the page map
  uint64_t size = 0;    // expanded
  uint64_t comp = 0;    // compressed; equal to `size` when stored
};

struct SectionEntry {
  std::string name;
  uint64_t size = 0;       // of the logical section
  uint64_t encrypted = 0;  // 0 no, 1 yes, 2 not known
  uint64_t encoding = 0;   // 1 stored as is, 4 Reed-Solomon interleaved
  uint64_t covered = 0;    // the expanded sizes of its pages added up
  std::vector<DataPage> pages;
};

std::string utf16_name(const uint8_t *p, size_t bytes) {
  std::string name;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const unsigned c = p[i] | unsigned(p[i + 1]) << 8;
    if (c == 0) break;
    name.push_back(c < 0x80 ? char(c) : '?');
  }
  return name;
}

// The section map: per section eight 64-bit words (data size, largest
// page, encryption, name hash, name length in bytes, unknown, encoding,
// page count), the UTF-16 name, then seven words per page (offset in the
// section, the room the page had when written, page id, expanded size,
// compressed size, checksum, CRC).
std::vector<SectionEntry> read_section_map(const std::vector<uint8_t> &map) {
  std::vector<SectionEntry> sections;
  size_t at = 0;
  while (map.size() - at >= 64) {
    const uint8_t *w = &map[at];
    SectionEntry s;
    s.size = load_le64(w);
    s.encrypted = load_le64(w + 16);
    const uint64_t name_bytes = load_le64(w + 32);
    s.encoding = load_le64(w + 48);
    const uint64_t page_count = load_le64(w + 56);
    at += 64;
    if (name_bytes > map.size() - at) fail(KitResult::kTruncated, "section name past the end of the section map");
    s.name = utf16_name(&map[at], size_t(name_bytes));
    at += size_t(name_bytes);
    if (page_count > (map.size() - at) / 56) fail(KitResult::kTruncated, "section pages past the end of the section map");
    for (uint64_t i = 0; i < page_count; ++i) {
      const uint8_t *p = &map[at];
      DataPage page;
      page.offset = load_le64(p);
      page.id = load_le64(p + 16);
      page.size = load_le64(p + 24);
      page.comp = load_le64(p + 32);
      bounded(page.size, R2007_MAX_PAGE, "data page too large");
      bounded(page.comp, R2007_MAX_PAGE, "data page too large");
      s.covered += page.size;
      s.pages.push_back(page);
      at += 56;
    }
    sections.push_back(std::move(s));
  }
  return sections;
}

// One logical section put together from its pages.
std::vector<uint8_t> read_section(const uint8_t *data, size_t size, const SectionEntry &s,
                                  const std::map<uint64_t, PageSpot> &pages, uint64_t &total) {
  if (s.encrypted == 1) fail(KitResult::kUnsupportedFile, "encrypted drawing section");
  if (s.encoding != R2007_ENCODING_PLAIN && s.encoding != R2007_ENCODING_INTERLEAVED)
    fail(KitResult::kUnsupportedFile, "unknown section encoding");
  if (s.size > R2007_MAX_TOTAL - total) fail(KitResult::kTooLarge, "drawing sections too large");
  // A section holds no more than its pages give.
  if (s.size > s.covered) fail(KitResult::kBadValue, "section larger than its pages");
  total += s.size;
  std::vector<uint8_t> out(size_t(s.size));
  for (const DataPage &page : s.pages) {
    if (page.offset > s.size) fail(KitResult::kBadValue, "data page outside its section");
    const auto spot = pages.find(page.id);
    if (spot == pages.end()) fail(KitResult::kBadValue, "section names a page that is not in the page map");
    if (spot->second.at > size) fail(KitResult::kTruncated, "data page past the end of the file");
    const uint8_t *stored = data + spot->second.at;
    const size_t stored_size = size_t(std::min<uint64_t>(spot->second.size, size - spot->second.at));
    std::vector<uint8_t> plain;
    if (s.encoding == R2007_ENCODING_INTERLEAVED) {
      const uint64_t coded = (page.comp + 7) & ~uint64_t(7);
      plain = r2007_deinterleave(stored, stored_size, size_t((coded + 250) / 251), 251);
    } else {
      plain.assign(stored, stored + stored_size);
    }
    if (page.comp > plain.size()) fail(KitResult::kTruncated, "data page shorter than its compressed size");
    std::vector<uint8_t> expanded;
    if (page.comp < page.size) {
      expanded = r2007_decompress(plain.data(), size_t(page.comp), size_t(page.size));
    } else {
      plain.resize(size_t(page.size));
      expanded = std::move(plain);
    }
    // The last page may be cut short by the section's size.
    const size_t n = size_t(std::min<uint64_t>(expanded.size(), s.size - page.offset));
    if (n > 0) std::memcpy(out.data() + page.offset, expanded.data(), n);  // empty pages copy nothing
  }
  return out;
}

}  // namespace

Sections read_sections_r2007(const uint8_t *data, size_t size) try {
  if (size < 6 || std::memcmp(data, "AC1021", 6) != 0) fail(KitResult::kNotADrawing, "not a 2007 drawing");
  if (size < R2007_PAGES_AT) fail(KitResult::kTruncated, "drawing shorter than its file header");
  Sections out = fixed_header_fields(data, Version::kR2007);

  const FileHeader h = read_file_header(data, size);
  const uint64_t map_at = bounded(h.pages_map_offset, size, "page map past the end of the file") + R2007_PAGES_AT;
  const std::map<uint64_t, PageSpot> pages = read_page_map(
      read_system_page(data, size, map_at, h.pages_map_comp, h.pages_map_size, h.pages_map_factor), size);
  const auto section_map = pages.find(h.sections_map_id);
  if (section_map == pages.end()) fail(KitResult::kBadValue, "section map is not in the page map");
  const std::vector<SectionEntry> sections = read_section_map(read_system_page(
      data, size, section_map->second.at, h.sections_map_comp, h.sections_map_size, h.sections_map_factor));

  struct Wanted {
    const char *name;
    Section *section;
  } wanted[] = {
      {"AcDb:Header", &out.header},
      {"AcDb:Classes", &out.classes},
      {"AcDb:Handles", &out.handles},
      {"AcDb:AcDbObjects", &out.objects},
  };
  uint64_t total = 0;
  for (const Wanted &w : wanted) {
    const SectionEntry *entry = nullptr;
    for (const SectionEntry &s : sections)
      if (s.name == w.name) {
        entry = &s;
        break;
      }
    if (entry == nullptr) throw KitError(KitResult::kBadValue, std::string("drawing has no ") + w.name + " section");
    w.section->take(read_section(data, size, *entry, pages, total));
  }
  return out;
} catch (const std::bad_alloc &) {
  throw KitError(KitResult::kOutOfMemory, "no memory for the drawing sections");
}

}  // namespace dwg
}  // namespace cadkit
