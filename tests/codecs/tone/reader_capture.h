// Test helpers for calling a reader directly: the bytes as a memory
// stream, and sinks that keep the header and every row.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/stream.h"

namespace reader_capture {

// Everything a reader hands to the sinks, and what the sinks answer.
struct Capture {
  BitmapHeaderBlock header{};
  int header_calls = 0;
  std::vector<int> indices;
  std::vector<std::vector<uint8_t>> rows;
  int header_answer = 0, line_answer = 0;
};

inline int capture_header(const BitmapHeaderBlock *h, void *user) {
  auto *c = static_cast<Capture *>(user);
  c->header = *h;
  ++c->header_calls;
  return c->header_answer;
}

inline int capture_line(const uint8_t *row, void *user, int r, int length) {
  auto *c = static_cast<Capture *>(user);
  c->indices.push_back(r);
  c->rows.emplace_back(row, row + length);
  return c->line_answer;
}

// Runs `reader` with `first` over a memory stream holding `bytes` (a block
// of the library's own).
inline int read_with(ReaderEntry reader, const std::vector<uint8_t> &bytes, Capture *c,
                     uint32_t first = 0) {
  void *block = mem_alloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (first & READER_PAGE_FLAG) stream_seek(s, 0, 0);
  const int rc = reader(first, capture_line, c, capture_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  return rc;
}

// Big-endian words appended to a file being built.
inline void be16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void be32(std::vector<uint8_t> &b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}

}  // namespace reader_capture
