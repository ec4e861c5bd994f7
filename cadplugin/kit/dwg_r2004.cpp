// The container of the 2004-family drawings (2004, 2010, 2013 and 2018 all
// share it): a file header whose second half is scrambled, a page map that
// places every page of the file, a section map that names the logical
// sections and lists their pages, and the pages themselves, each behind a
// 32-byte masked header and mostly LZ77-compressed.
#include "cadplugin/kit/dwg_r2004.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cadplugin/kit/dwg_lz77.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {

namespace {

constexpr size_t kPagesStart = 0x100;           // the first page, and the base of header addresses
constexpr size_t kScrambledAt = 0x80;           // the scrambled half of the file header
constexpr size_t kScrambledSize = 0x6C;
constexpr size_t kSystemHeaderSize = 20;        // page map and section map pages
constexpr size_t kDataHeaderSize = 32;          // pages of the logical sections
constexpr uint32_t kPageMapType = 0x41630E3B;
constexpr uint32_t kSectionMapType = 0x4163003B;
constexpr uint32_t kDataPageType = 0x4163043B;
constexpr uint32_t kDataHeaderMask = 0x4164536B;
constexpr size_t kMaxSystemPage = size_t(16) << 20;  // decompressed page map or section map
constexpr size_t kMaxSections = size_t(256) << 20;   // all the sections handed on, together
constexpr uint32_t kSecurityEncryptData = 0x1;
constexpr size_t kSectionNameSize = 64;
constexpr uint32_t kCompressed = 2;
constexpr uint32_t kStored = 1;
constexpr uint32_t kEncrypted = 1;  // 2 is seen on unencrypted sections too

const char kFileId[] = "AcFssFcAJMB";

[[noreturn]] void fail(KitResult code, const std::string &what) { throw KitError(code, what); }

// What the scrambled file header tells.
struct FileHeader {
  uint32_t page_map_id = 0;
  uint64_t page_map_address = 0;  // file offset
  uint32_t section_map_id = 0;
};

FileHeader read_file_header(const uint8_t *data, size_t size) {
  if (size < kPagesStart) fail(KitResult::kTruncated, "drawing ends inside its file header");
  uint8_t h[kScrambledSize];
  std::memcpy(h, data + kScrambledAt, kScrambledSize);
  r2004_scramble_header(h, kScrambledSize);
  if (std::memcmp(h, kFileId, sizeof kFileId) != 0) fail(KitResult::kBadValue, "file header without its identification");
  const uint32_t stored_crc = load_le32(h + 0x68);
  std::memset(h + 0x68, 0, 4);
  if (r2004_header_crc(h, kScrambledSize) != stored_crc) fail(KitResult::kBadValue, "file header checksum");
  FileHeader fh;
  fh.page_map_id = load_le32(h + 0x50);
  fh.page_map_address = load_le64(h + 0x54);
  fh.section_map_id = load_le32(h + 0x5C);
  if (fh.page_map_address > size - kPagesStart) fail(KitResult::kTruncated, "page map beyond the end of the drawing");
  fh.page_map_address += kPagesStart;
  return fh;
}

// Reads a page map or section map page at `address`: its header, its
// checksum, then its data, decompressed.
std::vector<uint8_t> read_system_page(const uint8_t *data, size_t size, size_t address, uint32_t type,
                                      const char *what) {
  const std::string name(what);
  if (address > size || size - address < kSystemHeaderSize) fail(KitResult::kTruncated, name + " beyond the end of the drawing");
  const uint8_t *h = data + address;
  if (load_le32(h) != type) fail(KitResult::kBadValue, name + " page type");
  const size_t decompressed = load_le32(h + 4), compressed = load_le32(h + 8);
  const uint32_t compression = load_le32(h + 12), checksum = load_le32(h + 16);
  if (compressed > size - address - kSystemHeaderSize) fail(KitResult::kTruncated, name + " ends beyond the drawing");
  if (decompressed > kMaxSystemPage) fail(KitResult::kTooLarge, name + " size");
  const uint8_t *src = h + kSystemHeaderSize;
  uint8_t zeroed[kSystemHeaderSize];
  std::memcpy(zeroed, h, kSystemHeaderSize);
  std::memset(zeroed + 16, 0, 4);
  if (r2004_page_checksum(r2004_page_checksum(0, zeroed, kSystemHeaderSize), src, compressed) != checksum)
    fail(KitResult::kBadValue, name + " checksum");
  // No more room than the stored bytes can fill.
  const size_t most = compression == kCompressed ? lz77_output_bound(compressed) : compressed;
  if (compression != kCompressed && compression != kStored) fail(KitResult::kBadValue, name + " compression");
  if (decompressed > most) fail(KitResult::kBadValue, name + " larger than its bytes can give");
  std::vector<uint8_t> out(decompressed);
  size_t produced = decompressed;
  if (compression == kCompressed)
    produced = lz77_decompress(src, compressed, out.data(), out.size());
  else
    std::memcpy(out.data(), src, decompressed);
  if (produced != decompressed) fail(KitResult::kBadValue, name + " shorter than stated");
  return out;
}

struct Page {
  int32_t number;
  size_t address;
  size_t size;
};

// The page map: each entry a page number and size, in file order from
// kPagesStart; a negative number marks a free gap and carries four more
// words (the links of the gap tree).
std::vector<Page> read_page_map(const uint8_t *data, size_t size, const FileHeader &fh) {
  const std::vector<uint8_t> map = read_system_page(data, size, fh.page_map_address, kPageMapType, "page map");
  std::vector<Page> pages;
  uint64_t address = kPagesStart;
  for (size_t at = 0; at < map.size();) {
    if (map.size() - at < 8) fail(KitResult::kTruncated, "page map ends inside an entry");
    const int32_t number = int32_t(load_le32(&map[at]));
    const size_t page_size = load_le32(&map[at + 4]);
    at += 8;
    if (number < 0) {
      if (map.size() - at < 16) fail(KitResult::kTruncated, "page map ends inside a gap entry");
      at += 16;
    }
    if (page_size == 0) fail(KitResult::kBadValue, "page of no size");
    // The last page may be listed longer than the file runs: only its
    // start must lie inside, and what is read of it is checked there.
    if (address >= size) fail(KitResult::kTruncated, "page beyond the end of the drawing");
    if (number > 0) pages.push_back(Page{number, size_t(address), page_size});
    address += page_size;
  }
  std::sort(pages.begin(), pages.end(), [](const Page &a, const Page &b) { return a.number < b.number; });
  for (size_t i = 1; i < pages.size(); ++i)
    if (pages[i].number == pages[i - 1].number) fail(KitResult::kBadValue, "page number given twice");
  return pages;
}

const Page &find_page(const std::vector<Page> &pages, uint32_t number) {
  const auto it = std::lower_bound(pages.begin(), pages.end(), number,
                                   [](const Page &p, uint32_t n) { return uint32_t(p.number) < n; });
  if (it == pages.end() || uint32_t(it->number) != number) fail(KitResult::kBadValue, "page not in the page map");
  return *it;
}

struct SectionPage {
  uint32_t number;
  size_t data_size;
  uint64_t start;
};

struct SectionInfo {
  std::string name;
  uint64_t size = 0;
  size_t max_size = 0;
  uint32_t compression = 0;
  uint32_t id = 0;
  uint32_t encryption = 0;
  std::vector<SectionPage> pages;
};

// The section map: a 20-byte head (the section count first), then per
// section a 96-byte description and 16 bytes for each of its pages.
std::vector<SectionInfo> read_section_map(const uint8_t *data, size_t size, const std::vector<Page> &pages,
                                          const FileHeader &fh) {
  const Page &page = find_page(pages, fh.section_map_id);
  const std::vector<uint8_t> map = read_system_page(data, size, page.address, kSectionMapType, "section map");
  if (map.size() < 20) fail(KitResult::kTruncated, "section map head");
  const size_t count = load_le32(&map[0]);
  constexpr size_t kDescription = 32 + kSectionNameSize;
  if (count > (map.size() - 20) / kDescription) fail(KitResult::kTruncated, "section map ends inside its sections");
  std::vector<SectionInfo> sections(count);
  size_t at = 20;
  for (SectionInfo &s : sections) {
    if (map.size() - at < kDescription) fail(KitResult::kTruncated, "section map ends inside a section");
    const uint8_t *d = &map[at];
    s.size = load_le64(d);
    const size_t page_count = load_le32(d + 8);
    s.max_size = load_le32(d + 12);
    s.compression = load_le32(d + 20);
    s.id = load_le32(d + 24);
    s.encryption = load_le32(d + 28);
    const char *name = reinterpret_cast<const char *>(d + 32);
    s.name.assign(name, strnlen(name, kSectionNameSize));
    at += kDescription;
    if (page_count > (map.size() - at) / 16) fail(KitResult::kTruncated, "section map ends inside a section's pages");
    s.pages.resize(page_count);
    for (SectionPage &p : s.pages) {
      p.number = load_le32(&map[at]);
      p.data_size = load_le32(&map[at + 4]);
      p.start = load_le64(&map[at + 8]);
      at += 16;
    }
  }
  return sections;
}

// Assembles one logical section from its pages. `budget` is what remains of
// the bound on all sections together; `used` marks pages already read, so
// that no page is read twice.
std::vector<uint8_t> read_section(const uint8_t *data, size_t size, const std::vector<Page> &pages,
                                  const SectionInfo &s, size_t &budget, std::vector<bool> &used) {
  const std::string &name = s.name;
  if (s.encryption == kEncrypted) fail(KitResult::kUnsupportedFile, name + " is encrypted");
  if (s.compression != kCompressed && s.compression != kStored) fail(KitResult::kBadValue, name + " compression");
  if (s.size == 0) fail(KitResult::kBadValue, name + " is empty");
  if (s.size > budget) fail(KitResult::kTooLarge, name + " size");
  if (s.max_size == 0) fail(KitResult::kBadValue, name + " pages of no size");
  if (s.max_size > budget) fail(KitResult::kTooLarge, name + " page size");
  std::vector<uint8_t> out;
  size_t filled = 0;
  for (const SectionPage &sp : s.pages) {
    const Page &page = find_page(pages, sp.number);
    const size_t index = size_t(&page - pages.data());
    if (used[index]) fail(KitResult::kBadValue, name + " reads a page twice");
    used[index] = true;
    // Pages follow one another: none may leave a hole before it.
    if (sp.start > filled) fail(KitResult::kBadValue, name + " page starts past the section's end");
    const size_t available = std::min(page.size, size - page.address);
    if (available < kDataHeaderSize) fail(KitResult::kTruncated, name + " page header");
    uint32_t h[8];
    const uint32_t mask = kDataHeaderMask ^ uint32_t(page.address);
    for (int i = 0; i < 8; ++i) h[i] = load_le32(data + page.address + 4 * i) ^ mask;
    if (h[0] != kDataPageType) fail(KitResult::kBadValue, name + " page type");
    if (h[1] != s.id) fail(KitResult::kBadValue, name + " page of another section");
    if (h[2] != sp.data_size || h[4] != uint32_t(sp.start))
      fail(KitResult::kBadValue, name + " page disagrees with the section map");
    if (sp.data_size > available - kDataHeaderSize) fail(KitResult::kTruncated, name + " page data");
    const uint8_t *src = data + page.address + kDataHeaderSize;
    const uint32_t data_checksum = r2004_page_checksum(0, src, sp.data_size);
    if (data_checksum != h[7]) fail(KitResult::kBadValue, name + " page checksum");
    const size_t start = size_t(sp.start);
    // Room for what the page can give, never more than the section's pages
    // hold: a stored page gives its bytes, a compressed one at most its
    // decompressor's bound.
    size_t room;
    if (s.compression == kCompressed) {
      room = std::min(s.max_size, lz77_output_bound(sp.data_size));
    } else {
      if (sp.data_size > s.max_size) fail(KitResult::kBadValue, name + " page larger than the section's pages");
      room = sp.data_size;
    }
    if (room > budget - start) fail(KitResult::kTooLarge, name + " size");
    out.resize(std::max(out.size(), start + room));
    size_t produced;
    if (s.compression == kCompressed) {
      produced = lz77_decompress(src, sp.data_size, out.data() + start, room);
    } else {
      produced = sp.data_size;
      std::memcpy(out.data() + start, src, produced);
    }
    filled = std::max(filled, start + produced);
  }
  if (filled < s.size) fail(KitResult::kTruncated, name + " shorter than stated");
  out.resize(size_t(s.size));
  out.shrink_to_fit();
  budget -= out.size();
  return out;
}

}  // namespace

uint32_t r2004_page_checksum(uint32_t seed, const uint8_t *p, size_t n) {
  uint32_t sum1 = seed & 0xFFFF, sum2 = seed >> 16;
  while (n != 0) {
    const size_t chunk = std::min<size_t>(n, 0x15B0);
    n -= chunk;
    for (size_t i = 0; i < chunk; ++i) {
      sum1 += *p++;
      sum2 += sum1;
    }
    sum1 %= 0xFFF1;
    sum2 %= 0xFFF1;
  }
  return sum2 << 16 | (sum1 & 0xFFFF);
}

uint32_t r2004_header_crc(const uint8_t *p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

void r2004_scramble_header(uint8_t *p, size_t n) {
  uint32_t seed = 1;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 0x343FD + 0x269EC3;
    p[i] = uint8_t(p[i] ^ (seed >> 16));
  }
}

Sections read_sections_r2004(const uint8_t *data, size_t size, Version v) {
  if (v != Version::kR2004 && v != Version::kR2010 && v != Version::kR2013 && v != Version::kR2018)
    fail(KitResult::kUnsupportedFile, "release outside the 2004 container family");
  const FileHeader fh = read_file_header(data, size);
  Sections out = fixed_header_fields(data, v);
  if (load_le32(data + 0x18) & kSecurityEncryptData) fail(KitResult::kUnsupportedFile, "drawing data is encrypted");
  const std::vector<Page> pages = read_page_map(data, size, fh);
  const std::vector<SectionInfo> sections = read_section_map(data, size, pages, fh);
  std::vector<bool> used(pages.size(), false);
  size_t budget = kMaxSections;
  const struct {
    const char *name;
    Section Sections::*field;
  } wanted[] = {{"AcDb:Header", &Sections::header},
                {"AcDb:Classes", &Sections::classes},
                {"AcDb:Handles", &Sections::handles},
                {"AcDb:AcDbObjects", &Sections::objects}};
  for (const auto &w : wanted) {
    const auto it = std::find_if(sections.begin(), sections.end(),
                                 [&](const SectionInfo &s) { return s.name == w.name; });
    if (it == sections.end()) fail(KitResult::kBadValue, std::string("drawing without its ") + w.name + " section");
    (out.*w.field).take(read_section(data, size, pages, *it, budget, used));
  }
  return out;
}

}  // namespace dwg
}  // namespace cadkit
