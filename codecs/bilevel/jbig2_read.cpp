// JBIG2 (T.88) reader: the file header (sequential or random-access
// organisation, or a headerless embedded stream), the walk over the
// segments of the chosen page, and the delivery of the page's rows.
#include <cmath>
#include <cstring>
#include <new>

#include "codecs/bilevel/jbig2_internal.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

const uint8_t kIdentifier[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
// Decoded pixels one byte of input may stand for, and the allowance every
// file has: arithmetic coding packs at most some 2^18 pixels into a byte.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int kWorkShift = 3;  // instrumented code is far slower
#else
constexpr int kWorkShift = 0;
#endif
constexpr uint64_t kPixelsPerByte = uint64_t(1) << (16 - kWorkShift);
constexpr uint64_t kPixelAllowance = uint64_t(1) << (22 - kWorkShift);
// Page pixels (filled with the default pixel, combined, delivered): a blank
// A4 page at 1200 dpi is 139 Mi pixels from a few dozen bytes.
constexpr uint64_t kPagePixelAllowance = (uint64_t(160) << 20) >> kWorkShift;
// A file larger than this is not read.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

// The file's bytes from the reader's start.
bool load(StreamRecord *stream, std::vector<uint8_t> *file) {
  const int64_t at = stream_seek(stream, 0, 1);
  if (at < 0) return false;
  const int64_t held = stream_bytes_from(stream, at);
  if (held > kMaxFileBytes) return false;
  if (held >= 0) {
    file->resize(size_t(held));
    return stream_read_full(stream, file->data(), held) == held;
  }
  constexpr int64_t kChunk = 1 << 16;
  for (;;) {
    const size_t old = file->size();
    if (int64_t(old) + kChunk > kMaxFileBytes) return false;
    file->resize(old + size_t(kChunk));
    const int64_t got = stream_read_full(stream, file->data() + old, kChunk);
    file->resize(old + size_t(got > 0 ? got : 0));
    if (got < kChunk) return true;
  }
}

// The end of a generic region of unknown length: past its end marker and
// its four-byte row count.
bool find_unknown_length(const std::vector<uint8_t> &f, Jbig2Segment *s) {
  if (s->type != 36 && s->type != 38 && s->type != 39) return false;
  if (s->data_at + 18 > f.size()) return false;
  const bool mmr = f[s->data_at + 17] & 1;
  const uint8_t a = mmr ? 0x00 : 0xFF, b = mmr ? 0x00 : 0xAC;
  for (size_t i = s->data_at + 18; i + 6 <= f.size(); ++i)
    if (f[i] == a && f[i + 1] == b) {
      const size_t length = i + 6 - s->data_at;
      if (length >= 0xFFFFFFFFu) return false;
      s->length = uint32_t(length);
      return true;
    }
  return false;
}

// The segments of the file in decoding order, with where their data lies.
int list_segments(const std::vector<uint8_t> &f, std::vector<Jbig2Segment> *out) {
  size_t at = 0;
  bool random_access = false;
  if (f.size() >= 9 && std::memcmp(f.data(), kIdentifier, 8) == 0) {
    const uint8_t flags = f[8];
    random_access = !(flags & 1);
    at = 9 + ((flags & 2) ? 0 : 4);
    if (at > f.size()) return IMG_ERR_BAD_DATA;
  }
  while (at < f.size()) {
    Jbig2Segment s;
    size_t used;
    if (!jbig2_parse_header(f.data() + at, f.size() - at, &s, &used)) break;
    at += used;
    if (!random_access) {
      s.data_at = at;
      if (s.unknown_length && !find_unknown_length(f, &s)) return IMG_ERR_BAD_DATA;
      if (s.length > f.size() - at) return IMG_ERR_BAD_DATA;
      at += s.length;
    }
    out->push_back(std::move(s));
    if (out->back().type == 51) break;
  }
  if (random_access) {
    // The data of every segment follows the headers, in the same order.
    for (Jbig2Segment &s : *out) {
      if (s.unknown_length) return IMG_ERR_BAD_DATA;
      if (s.length > f.size() - at) return IMG_ERR_BAD_DATA;
      s.data_at = at;
      at += s.length;
    }
  }
  return out->empty() ? IMG_ERR_BAD_DATA : 0;
}

// Decodes page `index` (0 the first) onto `page`.
int decode_page(const std::vector<uint8_t> &f, const std::vector<Jbig2Segment> &segments,
                uint32_t index, Jbig2Page *page) {
  uint32_t pages_seen = 0;
  bool mine = false;
  for (const Jbig2Segment &s : segments) {
    if (s.type == 48 && !mine) {
      if (pages_seen++ != index) continue;
      mine = true;
      page->association = s.page;
    } else if (s.page != 0 && (!mine || s.page != page->association)) {
      continue;
    }
    if (s.type == 49 && !mine) continue;
    const int rc = jbig2_segment(page, s, f.data() + s.data_at);
    if (rc < 0) return rc;
    if (rc > 0 && mine) break;
  }
  if (!page->have) return index ? IMG_ERR_PAGE : IMG_ERR_BAD_DATA;
  if (page->bitmap.height <= 0) return IMG_ERR_BAD_DATA;
  return jbig2_page_pixels(page);
}

int32_t dpi(uint32_t per_metre) { return int32_t(std::lround(per_metre * 0.0254)); }

// Hands the page to the sinks, 1 bits white.
int deliver(const Jbig2Page &page, LineSink line, void *user, HeaderSink header) {
  const Jbig2Bitmap &b = page.bitmap;
  auto *block = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!block) return IMG_ERR_NO_MEMORY;
  dib_header_init(block, b.width, b.height, 1);
  block->x_resolution = dpi(page.x_res);
  block->y_resolution = dpi(page.y_res);
  const int length = dib_bytes_per_line(b.width, 1);
  palette_build(block, "tiff");
  int rc = header(block, user);
  if (rc >= 0) {
    auto *row = static_cast<uint8_t *>(mem_alloc(size_t(length)));
    if (!row) rc = IMG_ERR_NO_MEMORY;
    const uint8_t tail = uint8_t(0xFF00 >> (b.width & 7 ? b.width & 7 : 8));
    const int32_t stride = b.stride;
    for (int32_t y = 0; rc >= 0 && y < b.height; ++y) {
      const uint8_t *__restrict src = b.row(y);
      uint8_t *__restrict out = row;
      for (int32_t i = 0; i < stride; ++i) out[i] = uint8_t(~src[i]);
      row[stride - 1] |= uint8_t(~tail);
      std::memset(row + stride, 0xFF, size_t(length - stride));
      const int r = line(row, user, y, length);
      if (r < 0) rc = r;
    }
    mem_free(row);
  }
  mem_free(block);
  return rc < 0 ? rc : 0;
}

int read_page(uint32_t first, LineSink line, void *user, HeaderSink header,
              StreamRecord *stream) {
  uint32_t index = 0;
  if (first & READER_PAGE_FLAG) {
    index = first & READER_PAGE_MAX;
  } else if (stream_seek(stream, first, 0) < 0) {
    return IMG_ERR_READ;
  }
  std::vector<uint8_t> file;
  if (!load(stream, &file)) return IMG_ERR_READ;
  std::vector<Jbig2Segment> segments;
  int rc = list_segments(file, &segments);
  if (rc < 0) return rc;
  Jbig2Page page;
  page.budget.left = kPixelAllowance + uint64_t(file.size()) * kPixelsPerByte;
  page.page_budget.left = kPagePixelAllowance + uint64_t(file.size()) * kPixelsPerByte;
  rc = decode_page(file, segments, index, &page);
  if (rc < 0) return rc;
  file.clear();
  file.shrink_to_fit();
  page.dictionaries.clear();
  page.patterns.clear();
  page.intermediate.clear();
  return deliver(page, line, user, header);
}

}  // namespace

extern "C" KORV_READER(jbig2_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  try {
    return read_page(first, line, user, header, stream);
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
}
