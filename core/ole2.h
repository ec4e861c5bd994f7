// Compound files (structured storage): the header, the sector and
// mini-sector allocation tables, the directory and reading of streams.
// Every chain is followed with its links checked against the tables and
// each sector taken at most once.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

constexpr uint32_t COMPOUND_NO_ENTRY = 0xFFFFFFFFu;
constexpr size_t COMPOUND_ENTRY_BYTES = 128;
constexpr size_t COMPOUND_NAME_CHARS = 32;

struct CompoundEntry {
  uint32_t index;
  char name[COMPOUND_NAME_CHARS + 1];  // 8-bit characters (non-ASCII as 0x7F)
  uint8_t type;                        // 1 storage, 2 stream, 5 root
  uint32_t left, right, child;
  uint32_t start;
  uint64_t size;
};

// A stream's sectors (or mini sectors) in chain order.
struct CompoundChain {
  uint32_t *sectors = nullptr;
  uint64_t count = 0;
  bool mini = false;
  uint64_t size = 0;  // the stream's bytes, at most what the chain holds
  CompoundChain() = default;
  ~CompoundChain();
  CompoundChain(const CompoundChain &) = delete;
  CompoundChain &operator=(const CompoundChain &) = delete;
};

class CompoundFile {
 public:
  CompoundFile() = default;
  ~CompoundFile();
  CompoundFile(const CompoundFile &) = delete;
  CompoundFile &operator=(const CompoundFile &) = delete;

  // Reads the header and tables of the compound file at `base`: 0,
  // IMG_ERR_BAD_DATA when it is none (or its sectors are of another size
  // than 512 or 4096 bytes), IMG_ERR_NO_MEMORY.
  int open(StreamRecord *stream, int64_t base);
  // Directory entries the directory's chain holds.
  uint64_t entry_count() const { return directory_.count * (sector_size_ / COMPOUND_ENTRY_BYTES); }
  // The raw bytes of entry i; false past the directory or on a short read.
  bool entry_bytes(uint64_t i, uint8_t *out) const;
  bool entry(uint64_t i, CompoundEntry *out) const;
  // The first child of storage `parent` (in tree order) for which `match`
  // answers true; false when there is none.
  bool find_child(uint32_t parent, bool (*match)(const CompoundEntry &, void *), void *context,
                  CompoundEntry *out) const;
  // The chain of a stream entry: 0 or IMG_ERR_NO_MEMORY.
  int chain_of(const CompoundEntry &e, CompoundChain *out) const;
  // Reads up to n bytes at `pos` of a stream: the count read (less at the
  // end of the stream or of the data).
  int64_t read(const CompoundChain &c, uint64_t pos, uint8_t *out, int64_t n) const;

 private:
  int load_table(const uint8_t *header);
  int load_mini_table(const uint8_t *header);
  // Sectors of the chain from `first` through `table`: each at most once.
  int follow(uint32_t first, const uint32_t *table, uint64_t entries, uint64_t limit,
             CompoundChain *out) const;
  int64_t offset_of(uint32_t sector) const {
    return base_ + int64_t((uint64_t(sector) + 1) << shift_);
  }

  StreamRecord *stream_ = nullptr;
  int64_t base_ = 0;
  int shift_ = 0;
  size_t sector_size_ = 0;
  uint64_t sectors_ = 0;  // whole or partial sectors the data holds
  uint32_t *table_ = nullptr;
  uint64_t table_entries_ = 0;
  uint32_t *mini_table_ = nullptr;
  uint64_t mini_entries_ = 0;
  uint32_t cutoff_ = 4096;
  CompoundChain directory_;
  CompoundChain mini_stream_;  // the root entry's stream
};
