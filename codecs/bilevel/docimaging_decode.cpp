// The page decode shared by the document-imaging readers: a 1-bit header
// as high as the rows the CCITT code holds, then those rows.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "codecs/bilevel/docimaging.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

// What the counting sink answers for the first row the code did not hold.
constexpr int kFillerRow = -0x7000;
// The largest page announced without rows, in rows and in pixels: the
// whole page is stored white, and nothing in the file bounds it otherwise.
constexpr int64_t kMaxEmptyPageRows = 0xFFFF;
constexpr int64_t kMaxEmptyPagePixels = int64_t(1) << 24;
// Room behind the read window of the stream-reading decoders.
constexpr size_t kBufferSlack = 300;

template <typename T>
class Owned {
 public:
  ~Owned() { mem_free(p_); }
  T *allocate(size_t bytes) {
    p_ = static_cast<T *>(mem_alloc(bytes));
    if (p_) std::memset(static_cast<void *>(p_), 0, bytes);
    return p_;
  }
  T *get() const { return p_; }

 private:
  T *p_ = nullptr;
};

// Passes on the rows that came from the code and stops at the first row the
// decoder fills in white: the decoders count the rows of their data before
// they deliver each one.
struct HeldRows {
  const int *decoded;
  int delivered;
  LineSink line;  // null: only count
  void *user;
};

int held_rows_sink(const uint8_t *row, void *user, int r, int length) {
  auto *held = static_cast<HeldRows *>(user);
  if (*held->decoded <= held->delivered) return kFillerRow;
  ++held->delivered;
  return held->line ? held->line(row, held->user, r, length) : 0;
}

// One run of the page's decoder over `rows` rows from the data's start; the
// rows delivered in *held.
int run_decoder(const DocimagingPage &page, uint8_t *buffer, TiffPageInfo *info, int rows,
                StreamRecord *stream, LineSink line, void *user, int *held) {
  *held = 0;
  if (stream_seek(stream, page.data_offset, 0) < 0) return IMG_ERR_READ;
  std::memset(info, 0, sizeof *info);
  info->width = uint32_t(page.width);
  info->height = uint32_t(page.height);
  info->photometric = 1;
  info->fill_order = page.fill_order;
  info->compression = page.compression;
  int decoded = 0;
  HeldRows sink{&decoded, 0, line, user};
  int rc = page.compression == 4
               ? ccitt_run_g4(buffer, rows, 0, info, stream, held_rows_sink, &sink, &decoded)
               : ccitt_run_g3_1d(buffer, rows, 0, info, stream, held_rows_sink, &sink, &decoded);
  *held = sink.delivered;
  return rc == kFillerRow ? 0 : rc;
}

bool size_ok(const DocimagingPage &page) {
  return page.width > 0 && page.width <= int64_t(CCITT_MAX_WIDTH) && page.height > 0 &&
         page.height <= INT32_MAX;
}

}  // namespace

void docimaging_header(const DocimagingPage &page, int32_t height, BitmapHeaderBlock *out) {
  const int32_t width = int32_t(std::min<int64_t>(page.width, INT32_MAX));
  dib_header_init(out, width, height, 1);
  out->x_resolution = page.x_dpi;
  out->y_resolution = page.y_dpi;
  out->palette[0] = PaletteEntry{0, 0, 0, 0};
  out->palette[1] = PaletteEntry{255, 255, 255, 0};
}

int docimaging_announce_only(const DocimagingPage &page, void *user, HeaderSink header) {
  if (!size_ok(page) || page.height > kMaxEmptyPageRows ||
      page.width * page.height > kMaxEmptyPagePixels)
    return IMG_ERR_BAD_DATA;
  Owned<BitmapHeaderBlock> h;
  if (!h.allocate(sizeof(BitmapHeaderBlock))) return IMG_ERR_NO_MEMORY;
  docimaging_header(page, int32_t(page.height), h.get());
  int rc = header(h.get(), user);
  return rc < 0 ? rc : 0;
}

int docimaging_decode(const DocimagingPage &page, LineSink line, void *user, HeaderSink header,
                      StreamRecord *stream) {
  if (page.compression != 3 && page.compression != 4) return IMG_ERR_BAD_DATA;
  if (!size_ok(page) || page.data_offset < 0) return IMG_ERR_BAD_DATA;
  Owned<BitmapHeaderBlock> h;
  Owned<uint8_t> buffer;
  Owned<TiffPageInfo> info;
  if (!h.allocate(sizeof(BitmapHeaderBlock)) || !buffer.allocate(IO_BLOCK_SIZE + kBufferSlack) ||
      !info.allocate(sizeof(TiffPageInfo)))
    return IMG_ERR_NO_MEMORY;
  // First the rows the code holds, then the page at that height.
  int held = 0;
  int rc = run_decoder(page, buffer.get(), info.get(), int(page.height), stream, nullptr, nullptr,
                       &held);
  if (rc < 0) return rc;
  if (held == 0) return stream_bytes_from(stream, page.data_offset) == 0 ? IMG_ERR_READ : IMG_ERR_BAD_DATA;
  docimaging_header(page, held, h.get());
  rc = header(h.get(), user);
  if (rc < 0) return rc;
  int again = 0;
  rc = run_decoder(page, buffer.get(), info.get(), held, stream, line, user, &again);
  return rc < 0 ? rc : 0;
}

bool doc_is_ioca_segment(const uint8_t *p) {
  return p[0] == 0x70 && p[1] == 0x00 && p[2] == 0x91 && p[3] == 0x01;
}

bool DocReader::read(int64_t at, void *out, size_t n) {
  if (at < 0 || n > kWindow) return false;
  if (base_ < 0 || at < base_ || at + int64_t(n) > base_ + int64_t(valid_)) {
    int64_t got = stream_read_full_at(stream_, at, window_, int64_t(kWindow));
    base_ = at;
    valid_ = got > 0 ? size_t(got) : 0;
    if (valid_ < n) return false;
  }
  std::memcpy(out, window_ + (at - base_), n);
  return true;
}
