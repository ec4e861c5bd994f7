// Differential fuzz target: our inflate against zlib's on the same data.
// The first byte picks the mode:
//  - bit 0 clear: the rest of the input is taken as a deflate stream as it is;
//  - bit 0 set: the rest is compressed by zlib (level and strategy from the
//    first byte), then a few of its bytes are changed as the input's tail
//    says, so that most runs reach deep into well-formed blocks.
// Bit 1 picks the zlib wrapper. Any disagreement on data both sides accept,
// or on data zlib accepts, aborts; so does a difference between the one-call
// and the piece-by-piece forms of our decoder.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/tone/inflate.h"

namespace {

constexpr size_t kMaxOut = 1 << 18;

using Bytes = std::vector<uint8_t>;

Bytes deflate_input(const uint8_t *data, size_t size, int level, int strategy, bool wrapped) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, level, Z_DEFLATED, wrapped ? 15 : -15, 8, strategy) != Z_OK) return {};
  Bytes out(deflateBound(&z, uLong(size)) + 16);
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct ZlibResult {
  bool complete = false;  // the final block ended
  bool error = false;     // zlib refused the data
  Bytes out;
};

ZlibResult zlib_inflate(const Bytes &in, bool wrapped) {
  static uint8_t buffer[kMaxOut];
  ZlibResult r;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, wrapped ? 15 : -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef *>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = buffer;
  z.avail_out = uInt(kMaxOut);
  int rc = inflate(&z, Z_FINISH);
  r.complete = rc == Z_STREAM_END;
  r.error = rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR;
  r.out.assign(buffer, buffer + z.total_out);
  inflateEnd(&z);
  return r;
}

// Input in pieces whose sizes come from a small generator.
struct Pieces {
  const Bytes *in;
  size_t at;
  uint32_t seed;
};

int piece_source(void *context, const uint8_t **data, size_t *length) {
  auto *p = static_cast<Pieces *>(context);
  if (p->at >= p->in->size()) return 0;
  p->seed = p->seed * 1103515245u + 12345u;
  size_t n = std::min<size_t>(1 + (p->seed >> 16) % 300, p->in->size() - p->at);
  *data = p->in->data() + p->at;
  *length = n;
  p->at += n;
  return 1;
}

// The piece-by-piece decoder: what it gives before it stops, and its code.
int64_t streamed(const Bytes &in, bool wrapped, uint32_t seed, Bytes *out) {
  Pieces pieces{&in, 0, seed};
  const size_t max_want = 5000;
  InflateState *s = inflate_open(piece_source, &pieces, wrapped ? INFLATE_ZLIB : INFLATE_RAW,
                                 max_want, kMaxOut);
  if (!s) std::abort();
  int64_t rc = 0;
  for (;;) {
    seed = seed * 1664525u + 1013904223u;
    size_t want = 1 + (seed >> 8) % max_want;
    int64_t avail = inflate_fill(s, want);
    if (avail < 0) {
      rc = avail;
      break;
    }
    size_t take = std::min<size_t>(size_t(avail), want);
    out->insert(out->end(), inflate_unread(s), inflate_unread(s) + take);
    inflate_consume(s, take);
    if (size_t(avail) < want) {
      // Less than asked for: the stream (or the limit) has ended.
      if (!inflate_finished(s)) rc = -1000;
      break;
    }
  }
  inflate_close(s);
  return rc;
}

bool is_prefix(const Bytes &a, const Bytes &b) {
  size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + long(n), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const uint8_t mode = data[0];
  const bool wrapped = mode & 2;
  Bytes in;
  if (mode & 1) {
    // Compress the first part, then change bytes at the places the tail names.
    size_t body = size - 1, tail = std::min<size_t>(body / 8, 8);
    body -= tail;
    int level = (mode >> 2) % 10;
    int strategy = (mode >> 6) % 4;  // default, filtered, Huffman only, RLE
    in = deflate_input(data + 1, body, level, strategy, wrapped);
    for (size_t i = 0; i + 1 < tail && !in.empty(); i += 2) {
      size_t at = (size_t(data[1 + body + i]) * 131) % in.size();
      in[at] ^= data[1 + body + i + 1];
    }
  } else {
    in.assign(data + 1, data + size);
  }

  ZlibResult z = zlib_inflate(in, wrapped);
  static uint8_t buffer[kMaxOut];
  bool complete = false;
  int64_t n = inflate_buffer(in.data(), in.size(), buffer, kMaxOut,
                             wrapped ? INFLATE_ZLIB : INFLATE_RAW, &complete);
  Bytes ours;
  if (n >= 0) ours.assign(buffer, buffer + n);

  // Whatever zlib accepts, we accept with the same bytes.
  if (z.complete && (n < 0 || !complete || ours != z.out)) std::abort();
  // Up to where either side stops, the bytes agree. (We are lenient about a
  // few things zlib refuses, such as matches that reach before the start,
  // so we may go on past where zlib stops.)
  if (n >= 0 && !is_prefix(ours, z.out)) std::abort();

  // The piece-by-piece form gives what the one-call form gives.
  Bytes pieces;
  int64_t rc = streamed(in, wrapped, uint32_t(size) * 2654435761u, &pieces);
  if (n >= 0 && complete) {
    if (rc < 0 || pieces != ours) std::abort();
  } else if (!is_prefix(pieces, ours) && n >= 0) {
    std::abort();
  }
  return 0;
}
