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

struct Capture {
  BitmapHeaderBlock header{};
  int header_calls = 0;
  std::vector<int> indices;
  std::vector<std::vector<uint8_t>> rows;
};

inline int keep_header(const BitmapHeaderBlock *h, void *user) {
  auto *c = static_cast<Capture *>(user);
  c->header = *h;
  ++c->header_calls;
  return 1;
}

inline int keep_line(const uint8_t *row, void *user, int r, int length) {
  auto *c = static_cast<Capture *>(user);
  c->indices.push_back(r);
  c->rows.emplace_back(row, row + length);
  return 0;
}

// Runs `reader` over a memory stream holding `bytes`.
inline int read_bytes(ReaderEntry reader, const std::vector<uint8_t> &bytes, Capture *c,
                      uint32_t first = 0) {
  void *block = mem_alloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (first & READER_PAGE_FLAG) stream_seek(s, 0, 0);
  int rc = reader(first, keep_line, c, keep_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  return rc;
}

}  // namespace reader_capture
