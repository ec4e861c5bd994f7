// Compound-file sniffer: walks the directory of a compound file and names
// the document it holds by the names of its streams and storages.
#include <cstring>

#include "core/memory.h"
#include "core/ole2.h"
#include "core/plugin_probes.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr size_t kHeaderBytes = 512;
// Sector numbers from here up are markers (free, end of chain, table sectors).
constexpr uint32_t kFirstMarker = 0xFFFFFFFAu;
constexpr int kHeaderTableEntries = 109;
constexpr size_t kEntryBytes = COMPOUND_ENTRY_BYTES;
constexpr size_t kNameChars = COMPOUND_NAME_CHARS;

// Header fields.
constexpr size_t kSectorShiftAt = 30;
constexpr size_t kTableSectorsAt = 0x2C;
constexpr size_t kFirstDirectoryAt = 0x30;
constexpr size_t kFirstExtensionAt = 0x44;
constexpr size_t kHeaderTableAt = 0x4C;
constexpr size_t kCutoffAt = 0x38;
constexpr size_t kFirstMiniTableAt = 0x3C;
constexpr uint64_t kMiniSector = 64;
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

uint32_t *alloc_words(uint64_t count, size_t *bytes) {
  if (!mem_size_product(count, 4, 0, bytes)) return nullptr;
  auto *words = static_cast<uint32_t *>(mem_alloc(*bytes ? *bytes : 4));
  if (words) std::memset(words, 0, *bytes);
  return words;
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
const char *scan_directory(const CompoundFile &cf) {
  uint8_t entry[kEntryBytes];
  char name[kNameChars + 1];
  bool flashpix = false;
  for (uint64_t i = 0; i < cf.entry_count(); ++i) {
    if (!cf.entry_bytes(i, entry)) return nullptr;
    entry_name(entry, name);
    if (const char *type = type_of_name(name)) return type;
    flashpix = flashpix || flashpix_mark(entry, name, i == 0);
  }
  return flashpix ? "fpx" : nullptr;
}

}  // namespace

// ---- The compound file -----------------------------------------------------

CompoundChain::~CompoundChain() { mem_free(sectors); }

CompoundFile::~CompoundFile() {
  mem_free(table_);
  mem_free(mini_table_);
}

int CompoundFile::open(StreamRecord *stream, int64_t base) {
  uint8_t header[kHeaderBytes];
  if (!stream || base < 0 || read_up_to(stream, base, header, kHeaderBytes) != kHeaderBytes)
    return IMG_ERR_BAD_DATA;
  int shift = header[kSectorShiftAt] | (header[kSectorShiftAt + 1] << 8);
  if (shift != 9 && shift != 12) return IMG_ERR_BAD_DATA;
  stream_ = stream;
  base_ = base;
  shift_ = shift;
  sector_size_ = size_t(1) << shift;
  int64_t extent = stream_extent(stream) - base;
  if (extent <= static_cast<int64_t>(sector_size_)) return IMG_ERR_BAD_DATA;
  uint64_t body = static_cast<uint64_t>(extent) - sector_size_;
  sectors_ = (body + sector_size_ - 1) / sector_size_;
  uint32_t cutoff = le32(header + kCutoffAt);
  if (cutoff != 0) cutoff_ = cutoff;
  int rc = load_table(header);
  if (rc < 0) return rc;
  rc = follow(le32(header + kFirstDirectoryAt), table_, table_entries_, sectors_, &directory_);
  if (rc < 0) return rc;
  directory_.size = directory_.count * sector_size_;
  rc = load_mini_table(header);
  if (rc < 0) return rc;
  // The mini stream is the root entry's own stream.
  CompoundEntry root;
  if (entry(0, &root)) {
    rc = follow(root.start, table_, table_entries_, sectors_, &mini_stream_);
    if (rc < 0) return rc;
    mini_stream_.size = mini_stream_.count * sector_size_;
  }
  return 0;
}

int CompoundFile::follow(uint32_t first, const uint32_t *table, uint64_t entries, uint64_t limit,
                         CompoundChain *out) const {
  mem_free(out->sectors);
  out->sectors = nullptr;
  out->count = 0;
  // A chain visits each sector once and every link but the last is a
  // table entry.
  uint64_t most = limit < entries + 1 ? limit : entries + 1;
  if (most == 0 || first >= kFirstMarker || first >= limit) return 0;
  size_t list_bytes = 0, seen_bytes = 0;
  out->sectors = alloc_words(most, &list_bytes);
  uint8_t *seen = mem_size_product(limit, 1, 0, &seen_bytes)
                      ? static_cast<uint8_t *>(mem_alloc_zeroed(seen_bytes))
                      : nullptr;
  if (!out->sectors || !seen) {
    mem_free(seen);
    return IMG_ERR_NO_MEMORY;
  }
  uint32_t sector = first;
  while (sector < kFirstMarker && sector < limit && !seen[sector] && out->count < most) {
    seen[sector] = 1;
    out->sectors[out->count++] = sector;
    if (sector >= entries) break;
    sector = table[sector];
  }
  mem_free(seen);
  return 0;
}

int CompoundFile::load_table(const uint8_t *header) {
  uint64_t count = le32(header + kTableSectorsAt);
  // Every table sector is a sector of the data.
  if (count > sectors_) count = sectors_;
  if (count == 0) return 0;
  size_t bytes = 0, list_bytes = 0;
  if (!mem_size_product(count, sector_size_, 0, &bytes)) return IMG_ERR_NO_MEMORY;
  table_ = alloc_words(bytes / 4, &bytes);
  uint32_t *list = alloc_words(count, &list_bytes);
  uint8_t *scratch = static_cast<uint8_t *>(mem_alloc(sector_size_));
  int rc = table_ && list && scratch ? 0 : IMG_ERR_NO_MEMORY;
  if (rc == 0) {
    table_entries_ = bytes / 4;
    // The table's own sectors: the header's list, then the chain of
    // extension sectors (cut by the step bound when it loops).
    uint64_t found = 0;
    for (int i = 0; i < kHeaderTableEntries && found < count; ++i)
      list[found++] = le32(header + kHeaderTableAt + 4 * i);
    const size_t per_sector = sector_size_ / 4 - 1;
    uint32_t next = le32(header + kFirstExtensionAt);
    for (uint64_t steps = 0; found < count && next < kFirstMarker && next < sectors_ &&
                             steps < sectors_;
         ++steps) {
      std::memset(scratch, 0, sector_size_);
      if (read_up_to(stream_, offset_of(next), scratch, sector_size_) == 0) break;
      for (size_t i = 0; i < per_sector && found < count; ++i) list[found++] = le32(scratch + 4 * i);
      next = le32(scratch + 4 * per_sector);
    }
    const size_t words = sector_size_ / 4;
    for (uint64_t i = 0; i < found; ++i) {
      if (list[i] >= kFirstMarker || list[i] >= sectors_) continue;
      std::memset(scratch, 0, sector_size_);
      if (read_up_to(stream_, offset_of(list[i]), scratch, sector_size_) == 0) continue;
      for (size_t k = 0; k < words; ++k) table_[i * words + k] = le32(scratch + 4 * k);
    }
  }
  mem_free(list);
  mem_free(scratch);
  return rc;
}

int CompoundFile::load_mini_table(const uint8_t *header) {
  CompoundChain chain;
  int rc = follow(le32(header + kFirstMiniTableAt), table_, table_entries_, sectors_, &chain);
  if (rc < 0 || chain.count == 0) return rc;
  size_t bytes = 0;
  mini_table_ = alloc_words(chain.count * (sector_size_ / 4), &bytes);
  if (!mini_table_) return IMG_ERR_NO_MEMORY;
  mini_entries_ = bytes / 4;
  uint8_t *scratch = static_cast<uint8_t *>(mem_alloc(sector_size_));
  if (!scratch) return IMG_ERR_NO_MEMORY;
  const size_t words = sector_size_ / 4;
  for (uint64_t i = 0; i < chain.count; ++i) {
    std::memset(scratch, 0xFF, sector_size_);
    read_up_to(stream_, offset_of(chain.sectors[i]), scratch, sector_size_);
    for (size_t k = 0; k < words; ++k) mini_table_[i * words + k] = le32(scratch + 4 * k);
  }
  mem_free(scratch);
  return 0;
}

bool CompoundFile::entry_bytes(uint64_t i, uint8_t *out) const {
  if (i >= entry_count()) return false;
  return read(directory_, i * kEntryBytes, out, kEntryBytes) == int64_t(kEntryBytes);
}

bool CompoundFile::entry(uint64_t i, CompoundEntry *out) const {
  uint8_t e[kEntryBytes];
  if (i >= COMPOUND_NO_ENTRY || !entry_bytes(i, e)) return false;
  out->index = uint32_t(i);
  entry_name(e, out->name);
  out->type = e[0x42];
  out->left = le32(e + 0x44);
  out->right = le32(e + 0x48);
  out->child = le32(e + 0x4C);
  out->start = le32(e + 0x74);
  out->size = le32(e + 0x78);
  if (shift_ == 12) out->size |= uint64_t(le32(e + 0x7C)) << 32;
  return true;
}

bool CompoundFile::find_child(uint32_t parent, bool (*match)(const CompoundEntry &, void *),
                              void *context, CompoundEntry *out) const {
  CompoundEntry p;
  if (!entry(parent, &p)) return false;
  const uint64_t count = entry_count();
  size_t bytes = 0;
  uint32_t *stack = alloc_words(count + 1, &bytes);
  uint8_t *seen = static_cast<uint8_t *>(mem_alloc_zeroed(size_t(count) + 1));
  bool found = false;
  if (stack && seen) {
    // The siblings form a tree through their left and right links; every
    // entry is visited at most once.
    uint64_t depth = 0;
    if (p.child < count) stack[depth++] = p.child;
    while (depth > 0 && !found) {
      uint32_t i = stack[--depth];
      if (seen[i]) continue;
      seen[i] = 1;
      CompoundEntry e;
      if (!entry(i, &e)) continue;
      if (match(e, context)) {
        *out = e;
        found = true;
      }
      if (e.right < count && !seen[e.right] && depth < count) stack[depth++] = e.right;
      if (e.left < count && !seen[e.left] && depth < count) stack[depth++] = e.left;
    }
  }
  mem_free(stack);
  mem_free(seen);
  return found;
}

int CompoundFile::chain_of(const CompoundEntry &e, CompoundChain *out) const {
  out->mini = e.size < cutoff_ && e.index != 0;
  int rc = out->mini ? follow(e.start, mini_table_, mini_entries_, mini_stream_.size / kMiniSector, out)
                     : follow(e.start, table_, table_entries_, sectors_, out);
  if (rc < 0) return rc;
  uint64_t held = out->count * (out->mini ? kMiniSector : sector_size_);
  out->size = e.size < held ? e.size : held;
  return 0;
}

int64_t CompoundFile::read(const CompoundChain &c, uint64_t pos, uint8_t *out, int64_t n) const {
  const uint64_t unit = c.mini ? kMiniSector : sector_size_;
  int64_t done = 0;
  while (done < n && pos < c.size) {
    uint64_t k = pos / unit, within = pos % unit;
    uint64_t take = unit - within;
    if (take > c.size - pos) take = c.size - pos;
    if (take > uint64_t(n - done)) take = uint64_t(n - done);
    int64_t at;
    if (c.mini) {
      // A mini sector lies in the mini stream, itself a chain of sectors.
      uint64_t inner = uint64_t(c.sectors[k]) * kMiniSector + within;
      uint64_t s = inner / sector_size_;
      if (s >= mini_stream_.count) break;
      at = offset_of(mini_stream_.sectors[s]) + int64_t(inner % sector_size_);
    } else {
      at = offset_of(c.sectors[k]) + int64_t(within);
    }
    size_t got = read_up_to(stream_, at, out + done, size_t(take));
    done += int64_t(got);
    pos += got;
    if (got < take) break;
  }
  return done;
}

int ole2_sniff_type(StreamRecord *stream, char *name, size_t size) {
  put_name(name, size, "");
  if (stream == nullptr) return 0;
  CompoundFile cf;
  int rc = cf.open(stream, 0);
  if (rc == IMG_ERR_NO_MEMORY) return rc;
  if (rc < 0) return 0;
  const char *type = scan_directory(cf);
  if (type != nullptr) put_name(name, size, type);
  return 0;
}
