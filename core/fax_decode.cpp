// Raw fax entries: CCITT data without a file header decodes into a slot
// through the core's sinks, with a header built from the caller's size.
#include <cstdint>
#include <cstring>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

constexpr int kDefaultFileRows = 2048;
constexpr size_t kIoBufferBytes = IO_BLOCK_SIZE + 500;

// The slot frame and the count of rows the decoder delivered.
struct FaxFrame {
  DecodeFrame frame;
  int rows_delivered;
};

// The slot's line sink, counting rows. The count is kept apart from the
// frame's own row counter, which the run-row store uses for its order.
int fax_line_sink(const uint8_t *row, void *user, int r, int length) {
  auto *fax = static_cast<FaxFrame *>(user);
  ++fax->rows_delivered;
  return decode_line_to_slot(row, &fax->frame, r, length);
}

class OwnedBlock {
 public:
  ~OwnedBlock() { mem_free(data_); }
  uint8_t *data() const { return data_; }
  uint8_t *allocate(size_t n) {
    data_ = static_cast<uint8_t *>(mem_alloc(n));
    return data_;
  }
  // Reads the stream to its end; the byte count, or IMG_ERR_NO_MEMORY.
  int64_t read_all(StreamRecord *s) {
    size_t size = 0, capacity = 0;
    for (;;) {
      if (capacity - size < size_t(IO_BLOCK_SIZE)) {
        size_t grown = capacity ? capacity * 2 : size_t(4) * IO_BLOCK_SIZE;
        if (grown > size_t(INT32_MAX)) return size ? int64_t(size) : IMG_ERR_NO_MEMORY;
        void *bigger = mem_realloc(data_, grown);
        if (!bigger) return IMG_ERR_NO_MEMORY;
        data_ = static_cast<uint8_t *>(bigger);
        capacity = grown;
      }
      int64_t got = stream_read_full(s, data_ + size, IO_BLOCK_SIZE);
      if (got <= 0) break;
      size += size_t(got);
      if (got < IO_BLOCK_SIZE) break;
    }
    return int64_t(size);
  }

 private:
  uint8_t *data_ = nullptr;
};

struct FaxDecoder {
  CcittDecoder decoder;
  int compression;
};

FaxDecoder decoder_for(int coding, bool memory) {
  switch (coding) {
    case 2: return {CCITT_DECODER_G3_2D, TIFF_COMPRESSION_T4_2D};
    case 9: return {CCITT_DECODER_G3_2D, 9};
    case 4: return {CCITT_DECODER_G4, 4};
    case 8: return {CCITT_DECODER_G4, 2};
    case 7: return {CCITT_DECODER_G3_1D, memory ? 7 : 2};
    case 10: return {CCITT_DECODER_G3_1D, memory ? 2 : 10};
    default: return {CCITT_DECODER_G3_1D, coding};
  }
}

void fax_header(BitmapHeaderBlock *h, int width, int height) {
  dib_header_init(h, width, height, 1);
  h->palette[0] = PaletteEntry{0, 0, 0, 0};
  h->palette[1] = PaletteEntry{255, 255, 255, 0};
}

// A slot whose height was a guess is cut to the rows the data held.
void fit_height(int index, int rows) {
  ImageSlot *slot = slot_get(index);
  if (!slot || !slot->dib || rows <= 0 || rows >= slot->height) return;
  if (slot->decode_limit_height > 0 || slot->decode_rect_height > 0) return;
  slot->height = rows;
  slot->crop_height = rows;
  slot->dib->height = rows;
  slot->dib->image_size = uint32_t(int64_t(slot->bytes_per_line) * rows);
}

int fax_decode(StreamRecord *stream, int width, int rows, int coding, int fill_order, bool memory) {
  if (!memory && (coding == 5 || coding == 6))
    return abic_decode_to_slot(stream, width, rows, 100, 100, coding == 5 ? 1 : 4);
  if (width <= 0 || uint32_t(width) > CCITT_MAX_WIDTH || rows < 0) return IMG_ERR_BAD_DATA;
  const int64_t guess = memory ? int64_t(width) * 13 / 10 : kDefaultFileRows;
  // A width whose guessed height has no int is no fax page.
  if (rows == 0 && guess > INT32_MAX) return IMG_ERR_BAD_DATA;
  const int height = rows != 0 ? rows : int(guess);
  if (height <= 0) return IMG_ERR_BAD_DATA;

  OwnedBlock header_block, page_block;  // released on every return
  auto *header = reinterpret_cast<BitmapHeaderBlock *>(header_block.allocate(sizeof(BitmapHeaderBlock)));
  auto *page = reinterpret_cast<TiffPageInfo *>(page_block.allocate(sizeof(TiffPageInfo)));
  if (!header || !page) return IMG_ERR_NO_MEMORY;
  fax_header(header, width, height);
  std::memset(page, 0, sizeof *page);
  FaxDecoder use = decoder_for(coding, memory);
  page->height = uint32_t(height);
  page->width = uint32_t(width);
  page->compression = use.compression;
  page->photometric = 1;
  page->fill_order = fill_order;

  int index = slot_alloc();
  if (index < 0) return index;
  FaxFrame fax{};
  fax.frame.slot = index;
  fax.frame.reduce_to = decode_limits().reduce_to;
  int rc = decode_header_to_slot(header, &fax.frame);
  OwnedBlock io, coded;
  if (rc >= 0 && !io.allocate(kIoBufferBytes)) rc = IMG_ERR_NO_MEMORY;
  uint8_t *buffer = io.data();
  if (rc >= 0 && ccitt_reads_buffer(use.decoder, use.compression)) {
    // This coding is decoded from memory: the whole stream first.
    int64_t n = coded.read_all(stream);
    if (n < 0) rc = int(n);
    buffer = coded.data();
    page->strip_byte_counts = uint32_t(n > 0 ? n : 0);
  }
  int decoded = 0;
  if (rc >= 0) {
    switch (use.decoder) {
      case CCITT_DECODER_G3_2D:
        rc = ccitt_run_g3_2d(buffer, height, 0, page, stream, fax_line_sink, &fax, &decoded);
        break;
      case CCITT_DECODER_G4:
        rc = ccitt_run_g4(buffer, height, 0, page, stream, fax_line_sink, &fax, &decoded);
        break;
      default:
        rc = ccitt_run_g3_1d(buffer, height, 0, page, stream, fax_line_sink, &fax, &decoded);
    }
  }
  if (rc >= 0 && rows == 0) {
    if (decoded == 0) rc = IMG_ERR_BAD_DATA;
    else fit_height(index, decoded < fax.rows_delivered ? decoded : fax.rows_delivered);
  }
  if (rc >= 0) rc = decode_finish_slot(&fax.frame);
  decode_release_scratch();
  if (rc >= 0 && fax.frame.row_order == 0) {
    StatusBarPause quiet;
    rc = IMG_flip_bitmapy(index);
  }
  if (rc < 0) {
    slot_free(index);
    return rc;
  }
  return index;
}

}  // namespace

int IMG_decompress_fax(intptr_t handle, int width, int rows, int coding, int fill_order) {
  StreamRecord *stream = stream_open(nullptr, 2, handle);
  if (!stream) return IMG_ERR_NO_MEMORY;
  int rc = fax_decode(stream, width, rows, coding, fill_order, false);
  stream_open(stream, 0, 0);
  return rc;
}

int IMG_decompress_fax_mem(void *block, int width, int rows, int coding, int fill_order) {
  if (!block) return IMG_ERR_READ;
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  if (!stream) return IMG_ERR_READ;
  int rc = fax_decode(stream, width, rows, coding, fill_order, true);
  stream_open(stream, 0, 0);
  return rc;
}
