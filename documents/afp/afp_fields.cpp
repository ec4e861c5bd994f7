// The structured-field layer: introducers, positions and bounded reads.
#include <algorithm>
#include <cstring>

#include "documents/afp/afp_state.h"

uint32_t afp_be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t afp_be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t afp_be32(const uint8_t *p) { return afp_be16(p) << 16 | afp_be16(p + 2); }

int64_t afp_tell(AfpReaderState *st) { return stream_seek(st->stream, 0, 1); }

int afp_seek(AfpReaderState *st, int64_t position) {
  if (position < 0) return -1;
  if (st->data_end >= 0 && position > st->data_end) {
    stream_seek(st->stream, st->data_end, 0);
    return -1;
  }
  return stream_seek(st->stream, position, 0) == position ? 0 : -1;
}

int afp_skip(AfpReaderState *st, int64_t count) {
  if (count <= 0) return 0;
  const int64_t at = afp_tell(st);
  return at < 0 ? -1 : afp_seek(st, at + count);
}

int afp_read_bytes(AfpReaderState *st, void *out, int n) {
  if (n <= 0) return 0;
  const int64_t got = stream_read_full(st->stream, out, n);
  return got > 0 ? int(got) : 0;
}

int afp_field_data(const AfpReaderState *st, int length) {
  (void)st;
  return length >= AFP_FIELD_HEADER ? length - AFP_FIELD_HEADER : 0;
}

bool afp_is_field(uint32_t value, uint32_t identifier) {
  if (afp_sf_id(value) != identifier) return false;
  return afp_sf_flag(value) == 0 || identifier == AFP_BPT || identifier == AFP_PTX;
}

// The byte before the current position, or -1.
static int byte_before(AfpReaderState *st, int back) {
  const int64_t at = afp_tell(st);
  if (at < back) return -1;
  uint8_t b = 0;
  if (afp_seek(st, at - back) < 0 || afp_read_bytes(st, &b, 1) != 1) return -1;
  afp_seek(st, at);
  return b;
}

// Passes over the 0x5A in front of a field and over line ends written
// between fields. False at the end of the data.
static bool pass_introducer(AfpReaderState *st) {
  uint8_t b = 0;
  if (afp_read_bytes(st, &b, 1) != 1) return false;
  if (b == 0x5A) return true;
  const int64_t after = afp_tell(st);
  uint8_t c = 0;
  if (b == 0x0D) {
    if (afp_read_bytes(st, &c, 1) != 1) return false;
    if (c != 0x0A) return afp_seek(st, after - 1) == 0;
    if (afp_read_bytes(st, &c, 1) != 1) return false;
    if (c != 0x5A) afp_seek(st, after + 1);
    return true;
  }
  if (b == 0x0A) {
    if (byte_before(st, 2) == 0x0D) return afp_skip(st, 1) == 0;
    if (afp_read_bytes(st, &c, 1) == 1 && c == 0x5A) return true;
    return afp_seek(st, after - 1) == 0;
  }
  return afp_seek(st, after - 1) == 0;
}

int afp_read_introducer(AfpReaderState *st, int *length, uint32_t *field) {
  *length = 0;
  *field = 0;
  if (st->introducer && !pass_introducer(st)) return 0;
  uint8_t h[AFP_FIELD_HEADER];
  int got = afp_read_bytes(st, h, AFP_FIELD_HEADER);
  if (got == AFP_FIELD_HEADER && h[2] == 0x5A) {
    // The field starts three bytes on: its introducer was taken for data.
    if (afp_seek(st, afp_tell(st) - 5) < 0) return 0;
    got = afp_read_bytes(st, h, AFP_FIELD_HEADER);
  }
  if (got != AFP_FIELD_HEADER) return got;
  *length = int(afp_be16(h));
  *field = afp_be32(h + 2);
  return got;
}

void afp_resync(AfpReaderState *st) {
  // Fields start with 0x5A in a file of introducers; in a bare file the
  // length comes two bytes before the 0xD3 of the identifier.
  const uint8_t want = st->introducer ? 0x5A : 0xD3;
  const int back = st->introducer ? 0 : 2;
  int64_t at = afp_tell(st);
  if (at < 0) return;
  const int64_t first = at + back;
  uint8_t chunk[4096];
  for (;;) {
    const int got = afp_read_bytes(st, chunk, sizeof chunk);
    if (got <= 0) return;
    for (int i = 0; i < got; ++i) {
      if (chunk[i] != want || at + i < first) continue;
      afp_seek(st, at + i - back);
      return;
    }
    at += got;
  }
}
