// Compound-file sniffer: walks the directory of a compound file and names
// the document it holds by the names of its streams and storages.
#include <cstring>

#include "core/memory.h"
#include "core/plugin_probes.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr size_t kHeaderBytes = 512;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
// Sector numbers from here up are markers (free, end of chain, table sectors).
constexpr uint32_t kFirstMarker = 0xFFFFFFFAu;
constexpr int kHeaderTableEntries = 109;
constexpr size_t kEntryBytes = 128;
constexpr size_t kNameChars = 32;

// Header fields.
constexpr size_t kSectorShiftAt = 30;
constexpr size_t kTableSectorsAt = 0x2C;
constexpr size_t kFirstDirectoryAt = 0x30;
constexpr size_t kFirstExtensionAt = 0x44;
constexpr size_t kHeaderTableAt = 0x4C;
// Directory-entry fields.
constexpr size_t kNameLengthAt = 0x40;
constexpr size_t kClassIdAt = 0x50;

// Bytes 2-15 of the class ids of the FlashPix objects as stored
// (xx xx 61 56 - C154 - 11CE - 8553 - 00AA00A1F95B).
constexpr uint8_t kFlashPixClassTail[14] = {0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11, 0x85,
                                            0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};

uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads up to n bytes at `at`; the count read (0 on any failure).
size_t read_up_to(StreamRecord *s, int64_t at, uint8_t *out, size_t n) {
  return static_cast<size_t>(stream_read_full_at(s, at, out, static_cast<int64_t>(n)));
}

struct CompoundFile {
  StreamRecord *stream = nullptr;
  int shift = 0;
  size_t sector_size = 0;
  uint64_t sectors = 0;     // whole or partial sectors the data holds
  uint32_t *table = nullptr;  // the sector-allocation table
  uint64_t table_entries = 0;

  ~CompoundFile() { mem_free(table); }

  bool in_file(uint32_t sector) const { return sector < kFirstMarker && sector < sectors; }
  int64_t offset_of(uint32_t sector) const {
    return static_cast<int64_t>((static_cast<uint64_t>(sector) + 1) << shift);
  }
  // Reads one sector (what the data holds of it); false when none of it.
  bool read_sector(uint32_t sector, uint8_t *out) const {
    if (!in_file(sector)) return false;
    std::memset(out, 0, sector_size);
    return read_up_to(stream, offset_of(sector), out, sector_size) > 0;
  }
};

// Sector size and data size from the header; false for a sector size
// other than 512 or 4096, or data too short for one sector.
bool open_compound(StreamRecord *s, const uint8_t *header, CompoundFile *cf) {
  int shift = header[kSectorShiftAt] | (header[kSectorShiftAt + 1] << 8);
  if (shift != 9 && shift != 12) return false;
  cf->stream = s;
  cf->shift = shift;
  cf->sector_size = size_t(1) << shift;
  int64_t extent = stream_extent(s);
  if (extent <= static_cast<int64_t>(cf->sector_size)) return false;
  uint64_t body = static_cast<uint64_t>(extent) - cf->sector_size;
  cf->sectors = (body + cf->sector_size - 1) / cf->sector_size;
  return true;
}

// Sector numbers of the table's own sectors: the header's list, then the
// chain of extension sectors. A chain that loops is cut by the step bound.
// Returns the count found (at most `count`).
uint64_t list_table_sectors(const CompoundFile &cf, const uint8_t *header, uint32_t *list,
                            uint64_t count, uint8_t *scratch) {
  uint64_t found = 0;
  for (int i = 0; i < kHeaderTableEntries && found < count; ++i)
    list[found++] = le32(header + kHeaderTableAt + 4 * i);
  const size_t per_sector = cf.sector_size / 4 - 1;
  uint32_t next = le32(header + kFirstExtensionAt);
  for (uint64_t steps = 0; found < count && cf.in_file(next) && steps < cf.sectors; ++steps) {
    if (!cf.read_sector(next, scratch)) break;
    for (size_t i = 0; i < per_sector && found < count; ++i) list[found++] = le32(scratch + 4 * i);
    next = le32(scratch + 4 * per_sector);
  }
  return found;
}

// Loads the sector-allocation table (cleared first; unreadable sectors stay
// zero). False only when memory runs out.
bool load_table(CompoundFile *cf, const uint8_t *header) {
  uint64_t count = le32(header + kTableSectorsAt);
  // Every table sector is a sector of the data.
  if (count > cf->sectors) count = cf->sectors;
  size_t bytes = 0, list_bytes = 0;
  if (count == 0) return true;
  if (!mem_size_product(count, cf->sector_size, 0, &bytes) ||
      !mem_size_product(count, 4, 0, &list_bytes))
    return false;
  cf->table = static_cast<uint32_t *>(mem_alloc(bytes));
  uint32_t *list = static_cast<uint32_t *>(mem_alloc(list_bytes));
  uint8_t *scratch = static_cast<uint8_t *>(mem_alloc(cf->sector_size));
  bool ok = cf->table != nullptr && list != nullptr && scratch != nullptr;
  if (ok) {
    std::memset(cf->table, 0, bytes);
    cf->table_entries = bytes / 4;
    uint64_t listed = list_table_sectors(*cf, header, list, count, scratch);
    const size_t per_sector = cf->sector_size / 4;
    for (uint64_t i = 0; i < listed; ++i) {
      if (!cf->read_sector(list[i], scratch)) continue;
      uint32_t *words = cf->table + i * per_sector;
      for (size_t k = 0; k < per_sector; ++k) words[k] = le32(scratch + 4 * k);
    }
  }
  mem_free(list);
  mem_free(scratch);
  return ok;
}

// The directory's sectors in chain order, each at most once. Ends at the
// end-of-chain mark, a 0 link, the table's end or a sector seen before.
// Returns the count, or -1 when memory runs out; *chain is ours to free.
int64_t directory_chain(const CompoundFile &cf, uint32_t first, uint32_t **chain) {
  *chain = nullptr;
  // A chain visits each sector once and every link but the last is a
  // table entry.
  uint64_t limit = cf.sectors < cf.table_entries + 1 ? cf.sectors : cf.table_entries + 1;
  if (limit == 0) return 0;
  size_t list_bytes = 0, seen_bytes = 0;
  if (!mem_size_product(limit, 4, 0, &list_bytes) ||
      !mem_size_product(cf.sectors, 1, 0, &seen_bytes))
    return -1;
  uint32_t *list = static_cast<uint32_t *>(mem_alloc(list_bytes));
  uint8_t *seen = static_cast<uint8_t *>(mem_alloc(seen_bytes));
  if (list == nullptr || seen == nullptr) {
    mem_free(list);
    mem_free(seen);
    return -1;
  }
  std::memset(seen, 0, seen_bytes);
  int64_t n = 0;
  uint32_t sector = first;
  while (cf.in_file(sector) && !seen[sector]) {
    seen[sector] = 1;
    list[n++] = sector;
    if (sector >= cf.table_entries) break;
    uint32_t next = cf.table[sector];
    if (next == kEndOfChain || next == 0) break;
    sector = next;
  }
  mem_free(seen);
  *chain = list;
  return n;
}

// An entry's name as 8-bit characters (non-ASCII as 0x7F), NUL-padded.
void entry_name(const uint8_t *entry, char *out) {
  std::memset(out, 0, kNameChars + 1);
  size_t length = entry[kNameLengthAt] | (entry[kNameLengthAt + 1] << 8);
  size_t chars = length / 2;
  if (chars > kNameChars) chars = kNameChars;
  for (size_t i = 0; i < chars; ++i) {
    unsigned c = entry[2 * i] | (entry[2 * i + 1] << 8);
    if (c == 0) break;
    out[i] = c < 0x80 ? static_cast<char>(c) : '\x7F';
  }
}

bool starts(const char *name, const char *text) {
  return std::strncmp(name, text, std::strlen(text)) == 0;
}

bool has_at(const char *name, size_t at, const char *text) {
  return std::strncmp(name + at, text, std::strlen(text)) == 0;
}

// The document type a stream or storage name reveals, or null.
const char *type_of_name(const char *name) {
  if (starts(name, "Workbook") || starts(name, "WorkBook") || starts(name, "WORKBOOK") ||
      starts(name, "Book"))
    return "xls";
  if (starts(name, "WordDocument") || (name[0] != 0 && has_at(name, 1, "Table"))) return "doc";
  if (name[0] != 0 && name[1] != 0 && has_at(name, 2, "nameid")) return "msg";
  if (starts(name, "EncryptedPac")) return "cff";
  if (starts(name, "Resolution")) return "fpx";
  if (name[0] == 'D' && name[1] != 0 && has_at(name, 2, "gn")) return "dgn";
  if (starts(name, "PowerPoint")) return "ppt";
  return nullptr;
}

// Marks that only a FlashPix image carries: the FlashPix class id on the
// root storage, or one of its own stream and storage names.
bool flashpix_mark(const uint8_t *entry, const char *name, bool root) {
  if (root && std::memcmp(entry + kClassIdAt + 2, kFlashPixClassTail, 14) == 0) return true;
  return starts(name, "\x05Image Contents") || starts(name, "Data Object Store");
}

void put_name(char *name, size_t size, const char *type) {
  if (name == nullptr || size == 0) return;
  size_t n = std::strlen(type);
  if (n >= size) n = size - 1;
  std::memcpy(name, type, n);
  name[n] = '\0';
}

// Reads the directory entries in chain order and names the document.
const char *scan_directory(const CompoundFile &cf, const uint32_t *chain, int64_t sectors) {
  const size_t per_sector = cf.sector_size / kEntryBytes;
  uint8_t entry[kEntryBytes];
  char name[kNameChars + 1];
  bool flashpix = false;
  for (int64_t i = 0; i < sectors; ++i) {
    for (size_t k = 0; k < per_sector; ++k) {
      int64_t at = cf.offset_of(chain[i]) + static_cast<int64_t>(k * kEntryBytes);
      if (read_up_to(cf.stream, at, entry, kEntryBytes) != kEntryBytes) return nullptr;
      entry_name(entry, name);
      if (const char *type = type_of_name(name)) return type;
      flashpix = flashpix || flashpix_mark(entry, name, i == 0 && k == 0);
    }
  }
  return flashpix ? "fpx" : nullptr;
}

}  // namespace

int ole2_sniff_type(StreamRecord *stream, char *name, size_t size) {
  put_name(name, size, "");
  if (stream == nullptr) return 0;
  uint8_t header[kHeaderBytes];
  if (read_up_to(stream, 0, header, kHeaderBytes) != kHeaderBytes) return 0;
  CompoundFile cf;
  if (!open_compound(stream, header, &cf)) return 0;
  if (!load_table(&cf, header)) return IMG_ERR_NO_MEMORY;
  uint32_t *chain = nullptr;
  int64_t n = directory_chain(cf, le32(header + kFirstDirectoryAt), &chain);
  if (n < 0) return IMG_ERR_NO_MEMORY;
  const char *type = scan_directory(cf, chain, n);
  mem_free(chain);
  if (type != nullptr) put_name(name, size, type);
  return 0;
}
