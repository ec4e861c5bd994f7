// The line sink of the core's decoders: reduces, scales or cuts each row a
// reader delivers and stores it in the slot (packed rows bottom-up, 1-bit
// rows as run rows top-down).
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/geometry/row_scale.h"

namespace {

// A per-thread row buffer that grows on demand and never shrinks during a
// decode. The sinks never write into the buffers readers hand them.
class Scratch {
 public:
  ~Scratch() { release(); }
  uint8_t *reserve(uint64_t n) {
    if (n <= size_) return data_;
    size_t bytes;
    if (!mem_size_product(n, 1, 16, &bytes)) return nullptr;
    void *grown = mem_realloc(data_, bytes);
    if (!grown) return nullptr;
    data_ = static_cast<uint8_t *>(grown);
    size_ = bytes - 16;
    return data_;
  }
  void release() {
    mem_free(data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

thread_local Scratch t_source, t_reduced, t_shaped, t_white;

const uint8_t kThresholds[8][8] = {
    {4, 128, 32, 160, 8, 136, 40, 168},   {192, 64, 224, 96, 200, 72, 232, 104},
    {48, 176, 16, 144, 56, 184, 24, 152}, {240, 112, 208, 80, 248, 120, 216, 88},
    {12, 140, 44, 172, 4, 132, 36, 164},  {204, 76, 236, 108, 196, 68, 228, 100},
    {60, 188, 28, 156, 52, 180, 20, 148}, {252, 124, 220, 92, 244, 116, 212, 84},
};

// Blue, green, red of pixel x of a row of the header's depth (24-bit rows of
// 32-bit sources have been converted before).
inline void pixel_bgr(const BitmapHeaderBlock *h, const uint8_t *row, int bits, int x,
                      uint8_t bgr[3]) {
  int index;
  switch (bits) {
    case 24:
    case 32:
      std::memcpy(bgr, row + 3 * x, 3);
      return;
    case 16: index = row[2 * x + 1]; break;  // grey: the high byte of the sample
    case 8: index = row[x]; break;
    case 4: index = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4; break;
    default: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
  }
  const PaletteEntry &p = h->palette[index];
  bgr[0] = p.blue;
  bgr[1] = p.green;
  bgr[2] = p.red;
}

void dither_row_332(const uint8_t *bgr, uint8_t *out, int width, const uint8_t *thresholds) {
  for (int x = 0; x < width; ++x, bgr += 3) {
    int t = thresholds[x & 7] >> 3;
    auto less = [t](int v) { return v < t ? 0 : v - t; };
    int b = less(bgr[0]), g = less(bgr[1]), r = less(bgr[2]);
    out[x] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
  }
}

// One 4-bit code of the 16-colour palettes: bright, blue, green, red.
inline int colour_code(const uint8_t bgr[3], int level, int t) {
  return (level > t + 40 ? 8 : 0) | (bgr[0] > t ? 4 : 0) | (bgr[1] > t ? 2 : 0) |
         (bgr[2] > t ? 1 : 0);
}

}  // namespace

const uint8_t *dither_threshold_row(int r) { return kThresholds[r & 7]; }

int reduce_row(const BitmapHeaderBlock *header, const uint8_t *row, uint8_t *out, int target,
               int r) {
  int bits = header->bits, width = header->width;
  bool ok = (target == 8 && bits >= 24) || (target == 4 && bits >= 8) || (target == 1 && bits >= 4);
  if (!ok || width <= 0) return IMG_ERR_DEPTH;
  const uint8_t *src = row;
  if (bits == 32) {
    // The caller's row holds the 4-byte pixels; convert them into `out`'s
    // companion buffer first.
    uint8_t *bgr = t_shaped.reserve(uint64_t(width) * 4 + 4);
    if (!bgr) return IMG_ERR_NO_MEMORY;
    cmyk_to_rgb_row(row, bgr, width * 4, header->compression);
    src = bgr;
  }
  const uint8_t *thresholds = kThresholds[r & 7];
  std::memset(out, 0, size_t(dib_bytes_per_line(width, target)));
  if (target == 8 && (bits == 24 || bits == 32)) {
    dither_row_332(src, out, width, thresholds);
    return 0;
  }
  for (int x = 0; x < width; ++x) {
    uint8_t bgr[3];
    pixel_bgr(header, src, bits, x, bgr);
    int t = thresholds[x & 7];
    if (target == 4) {
      int level = std::max(0, (38 * bgr[2] + 75 * bgr[1] + 14 * bgr[0]) / 128 - 40);
      int code = colour_code(bgr, level, t);
      out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | ((x & 1) ? code : code << 4));
    } else if (target == 1) {
      int luminance = (11 * bgr[0] + 59 * bgr[1] + 30 * bgr[2]) / 100;
      if (luminance > t) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
    } else {
      return IMG_ERR_DEPTH;
    }
  }
  return 0;
}

namespace {

// Cuts `width` pixels from pixel x of a row of `bits` into out, which is
// cleared to `length` bytes first. 1- and 4-bit rows start at the pixel.
void cut_row(const uint8_t *src, int bits, int x, int width, uint8_t *out, int length) {
  std::memset(out, 0, size_t(length));
  if (bits == 1) {
    for (int j = 0; j < width; ++j) {
      int p = x + j;
      if ((src[p >> 3] >> (7 - (p & 7))) & 1) out[j >> 3] |= uint8_t(0x80 >> (j & 7));
    }
    // Padding bits stay white, as bits_to_runs ignores them anyway.
    return;
  }
  if (bits == 4) {
    for (int j = 0; j < width; ++j) {
      int p = x + j;
      int v = (p & 1) ? src[p >> 1] & 15 : src[p >> 1] >> 4;
      out[j >> 1] = uint8_t(out[j >> 1] | ((j & 1) ? v : v << 4));
    }
    return;
  }
  int bytes = bits / 8;
  std::memcpy(out, src + int64_t(x) * bytes, size_t(width) * bytes);
}

void scale_row(const uint8_t *src, uint8_t *dst, int bits, ScaleStep step, int count) {
  switch (bits) {
    case 1: scale_row_1bit(src, dst, step, count, 0); break;
    case 4: scale_row_4bit(src, dst, step, count); break;
    case 8: scale_row_8bit(src, dst, step, count); break;
    case 16: scale_row_16bit(src, dst, step, count); break;
    case 24: scale_row_24bit(src, dst, step, count); break;
    default: scale_row_32bit(src, dst, step, count); break;
  }
}

int store_packed(ImageSlot *slot, const uint8_t *row, int i) {
  if (i < 0 || i >= slot->height) return 0;
  uint8_t *rows = dib_pixels(slot->dib);
  uint8_t *to = rows + int64_t(slot->height - 1 - i) * slot->bytes_per_line;
  if (to != row) std::memcpy(to, row, size_t(slot->bytes_per_line));  // else built in place
  return 0;
}

// A row the slot stores as it comes: same depth and length, no size limit,
// rectangle or run rows.
bool stores_as_is(const ImageSlot *slot, const BitmapHeaderBlock *h, int length) {
  int source_length = dib_bytes_per_line(h->width, h->bits);
  return !slot->is_runs && slot->dib->bits == h->bits && length >= source_length &&
         slot->bytes_per_line == source_length && slot->decode_limit_width <= 0 &&
         slot->decode_rect_width <= 0;
}

int store_white_run_row(ImageSlot *slot, int i) {
  uint8_t *white = t_white.reserve(uint64_t(slot->bytes_per_line));
  if (!white) return IMG_ERR_NO_MEMORY;
  std::memset(white, 0xFF, size_t(slot->bytes_per_line));
  return slot_store_row_runs(white, slot, i, slot->width);
}

// Run rows are appended in order: rows passed over are stored white, rows
// that come again are dropped.
int store_run(DecodeFrame *frame, ImageSlot *slot, const uint8_t *row, int i) {
  if (frame->row_order == 0) i = slot->height - 1 - i;
  if (i < frame->row_counter || i >= slot->height) return 0;
  while (frame->row_counter < i) {
    int rc = store_white_run_row(slot, frame->row_counter);
    if (rc < 0) return rc;
    ++frame->row_counter;
  }
  int rc = slot_store_row_runs(row, slot, i, slot->width);
  if (rc < 0) return rc;
  frame->row_counter = i + 1;
  return 0;
}

int store_row(DecodeFrame *frame, ImageSlot *slot, const uint8_t *row, int i) {
  return slot->is_runs ? store_run(frame, slot, row, i) : store_packed(slot, row, i);
}

// A RunRow from a reader as packed bits of `width` pixels. The record is
// copied with a closing width so that a malformed one cannot be overrun.
const uint8_t *run_row_to_bits(const uint8_t *row, int length, int width, uint8_t *out) {
  int64_t words = std::min<int64_t>(length / 4, run_row_max_words(width));
  auto *copy = reinterpret_cast<int32_t *>(t_shaped.reserve(uint64_t(words + 2) * 4));
  if (!copy) return nullptr;
  std::memcpy(copy, row, size_t(words) * 4);
  copy[words] = width;
  copy[words + 1] = width;
  runs_to_bits(width, copy + 1, out);
  return out;
}

bool is_run_record(const uint8_t *row, int length, int packed_length) {
  if (length == packed_length || length < 8 || (length & 3)) return false;
  int32_t first;
  std::memcpy(&first, row, 4);
  return first == length;
}

// A reader's run row that the slot takes at its own width, without
// reduction, scaling or cut: a run-length slot keeps the record (checked
// and closed), a packed 1-bit slot gets the bits painted into its row. The
// row never goes through packed bits and back. 1 when not such a row.
int store_run_record(DecodeFrame *frame, ImageSlot *slot, const uint8_t *row, int length, int r) {
  const BitmapHeaderBlock *h = frame->header;
  if (slot->dib->bits != 1 || slot->width != h->width || slot->decode_limit_width > 0 ||
      slot->decode_rect_width > 0)
    return 1;
  if (slot->is_runs) {
    if (frame->row_order == 1 && r == h->height - 1)
      frame->row_order = 0;
    else if (frame->row_order != 0)
      frame->row_order = 2;
    int i = frame->row_order == 0 ? slot->height - 1 - r : r;
    if (i < frame->row_counter || i >= slot->height) return 0;
    while (frame->row_counter < i) {
      int rc = store_white_run_row(slot, frame->row_counter);
      if (rc < 0) return rc;
      ++frame->row_counter;
    }
    int64_t words = std::min<int64_t>(length / 4, run_row_max_words(h->width));
    // The record is read where it lies: 4-byte words of the reader's buffer.
    int32_t positions_buffer[64];
    const int32_t *positions;
    std::vector<int32_t> copy;
    if (reinterpret_cast<uintptr_t>(row) % alignof(int32_t) == 0) {
      positions = reinterpret_cast<const int32_t *>(row) + 1;
    } else if (words <= 65) {
      std::memcpy(positions_buffer, row + 4, size_t(words - 1) * 4);
      positions = positions_buffer;
    } else {
      copy.resize(size_t(words));
      std::memcpy(copy.data(), row + 4, size_t(words - 1) * 4);
      positions = copy.data();
    }
    int rc = slot_store_run_record(positions, words - 1, slot, i);
    if (rc < 0) return rc;
    frame->row_counter = i + 1;
    return 0;
  }
  if (frame->row_order != 0) frame->row_order = 2;
  if (r >= slot->height) return 0;
  uint8_t *to = dib_pixels(slot->dib) + int64_t(slot->height - 1 - r) * slot->bytes_per_line;
  if (!run_row_to_bits(row, length, h->width, to)) return IMG_ERR_NO_MEMORY;
  return 0;
}

}  // namespace

int decode_line_to_slot(const uint8_t *row, void *user, int r, int length) {
  auto *frame = static_cast<DecodeFrame *>(user);
  if (!frame || !frame->header || !row) return IMG_ERR_BAD_DATA;
  ImageSlot *slot = slot_get(frame->slot);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const BitmapHeaderBlock *h = frame->header;
  int answer = statusbar_report(h->height);
  if (answer < 0) return answer;
  if (r < 0 || r >= h->height || length < 0) return 0;

  int source_bits = h->bits;
  int source_length = dib_bytes_per_line(h->width, source_bits);
  int bits = slot->dib->bits;
  if (stores_as_is(slot, h, length)) {
    // A whole row stored as it comes: nothing to pad, reduce, scale or cut.
    if (frame->row_order != 0) frame->row_order = 2;
    return store_packed(slot, row, r);
  }

  const bool runs = source_bits == 1 && is_run_record(row, length, source_length);
  if (runs) {
    int rc = store_run_record(frame, slot, row, length, r);
    if (rc <= 0) return rc;
  }

  // The row at the reader's depth, padded with zeros to its packed length.
  uint8_t *source = t_source.reserve(uint64_t(source_length) + 8);
  if (!source) return IMG_ERR_NO_MEMORY;
  if (runs) {
    if (!run_row_to_bits(row, length, h->width, source)) return IMG_ERR_NO_MEMORY;
  } else {
    int copied = std::min(length, source_length);
    std::memcpy(source, row, size_t(copied));
    std::memset(source + copied, 0, size_t(source_length - copied) + 8);
  }

  // Reduction to the slot's depth.
  const uint8_t *pixels = source;
  if (frame->reduce_to && bits != source_bits) {
    uint8_t *reduced = t_reduced.reserve(uint64_t(dib_bytes_per_line(h->width, bits)) + 8);
    if (!reduced) return IMG_ERR_NO_MEMORY;
    int rc = reduce_row(h, source, reduced, bits, r);
    if (rc < 0) return rc;
    pixels = reduced;
  }

  if (frame->row_order == 1 && r == h->height - 1 && slot->is_runs)
    frame->row_order = 0;
  else if (frame->row_order != 0)
    frame->row_order = 2;

  uint8_t *shaped = t_shaped.reserve(uint64_t(slot->bytes_per_line) + 8);
  if (!shaped) return IMG_ERR_NO_MEMORY;
  if (slot->decode_limit_width > 0 && slot->decode_limit_height > 0) {
    int t = static_cast<int>(int64_t(slot->decode_limit_height) * r / h->height);
    if (t == slot->last_row) return 0;
    slot->last_row = t;
    std::memset(shaped, 0, size_t(slot->bytes_per_line));
    scale_row(pixels, shaped, bits, scale_step(h->width, slot->decode_limit_width),
              slot->decode_limit_width);
    return store_row(frame, slot, shaped, t);
  }
  if (slot->decode_rect_width > 0 && slot->decode_rect_height > 0) {
    int y = slot->decode_rect_y;
    if (r < y || r >= y + slot->decode_rect_height) return 0;
    cut_row(pixels, bits, slot->decode_rect_x, slot->decode_rect_width, shaped,
            slot->bytes_per_line);
    return store_row(frame, slot, shaped, r - y);
  }
  if (pixels != shaped) {
    std::memcpy(shaped, pixels, size_t(slot->bytes_per_line));
  }
  return store_row(frame, slot, shaped, r);
}

uint8_t *decode_row_target(LineSink line, void *user, int r, int length) {
  if (line != decode_line_to_slot || !user) return nullptr;
  auto *frame = static_cast<DecodeFrame *>(user);
  const BitmapHeaderBlock *h = frame->header;
  ImageSlot *slot = h ? slot_get(frame->slot) : nullptr;
  // The reader writes up to `length` bytes there: exactly one stored row.
  if (!slot || !slot->dib || r < 0 || r >= h->height || r >= slot->height ||
      length != slot->bytes_per_line || !stores_as_is(slot, h, length))
    return nullptr;
  return dib_pixels(slot->dib) + int64_t(slot->height - 1 - r) * slot->bytes_per_line;
}

bool decode_takes_bit_rows(LineSink line, void *user, int64_t width) {
  if (line != decode_line_to_slot || !user) return false;
  auto *frame = static_cast<DecodeFrame *>(user);
  const BitmapHeaderBlock *h = frame->header;
  const ImageSlot *slot = h ? slot_get(frame->slot) : nullptr;
  return slot && slot->dib && slot->is_runs && slot->run_offsets && h->bits == 1 &&
         slot->dib->bits == 1 && slot->width == h->width && slot->width == width &&
         slot->height == h->height &&
         slot->decode_limit_width <= 0 && slot->decode_rect_width <= 0;
}

int decode_reserve_bit_rows(void *user, int64_t bytes) {
  auto *frame = static_cast<DecodeFrame *>(user);
  ImageSlot *slot = slot_get(frame->slot);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (frame->row_counter >= slot->height) return 0;
  return slot_reserve_run_rows(slot, frame->row_counter, bytes);
}

int decode_store_bit_rows(void *user, const uint8_t *rows, int r, int count, size_t stride,
                          bool invert) {
  auto *frame = static_cast<DecodeFrame *>(user);
  ImageSlot *slot = slot_get(frame->slot);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const int height = frame->header->height;
  for (int k = 0; k < count;) {
    int answer = statusbar_report(height);
    if (answer < 0) return answer;
    const int row = r + k;
    if (row < 0 || row >= height) {
      ++k;
      continue;
    }
    if (frame->row_order == 1 && row == height - 1)
      frame->row_order = 0;
    else if (frame->row_order != 0)
      frame->row_order = 2;
    const int i = frame->row_order == 0 ? height - 1 - row : row;
    if (i < frame->row_counter) {
      ++k;
      continue;
    }
    while (frame->row_counter < i) {
      int rc = store_white_run_row(slot, frame->row_counter);
      if (rc < 0) return rc;
      ++frame->row_counter;
    }
    // Top-down rows from here on follow each other: this one and the next
    // ones in range go in one call, each still reported first.
    int n = 1;
    if (frame->row_order == 2)
      while (k + n < count && row + n < height && (answer = statusbar_report(height)) >= 0) ++n;
    int rc = slot_append_bits_rows(slot, i, rows + size_t(k) * stride, n, stride, invert);
    if (rc < 0) return rc;
    frame->row_counter = i + n;
    if (answer < 0) return answer;
    k += n;
  }
  return 0;
}

bool decode_run_target(LineSink line, void *user, int32_t width, RunRowTarget *target) {
  if (line != decode_line_to_slot || !user || !target) return false;
  auto *frame = static_cast<DecodeFrame *>(user);
  const BitmapHeaderBlock *h = frame->header;
  ImageSlot *slot = h ? slot_get(frame->slot) : nullptr;
  // store_run_record's own conditions for a record it keeps as it is.
  if (!slot || !slot->dib || !slot->is_runs || !slot->run_offsets || h->bits != 1 ||
      h->width != width || slot->dib->bits != 1 || slot->width != width ||
      slot->decode_limit_width > 0 || slot->decode_rect_width > 0)
    return false;
  *target = RunRowTarget{frame, slot, width, -1};
  return true;
}

int32_t *decode_run_target_place(RunRowTarget *target, int r, int64_t words, int *rc) {
  DecodeFrame *frame = target->frame;
  const BitmapHeaderBlock *h = frame->header;
  ImageSlot *slot = target->slot;
  target->row = -1;
  *rc = 1;
  if (r < 0 || r >= h->height || slot_get(frame->slot) != slot || !slot->dib) return nullptr;
  // The row order and place of store_run_record; only the next row of the
  // slot, not stored yet, goes this way.
  const int order = frame->row_order == 1 && r == h->height - 1 ? 0
                    : frame->row_order != 0                    ? 2
                                                               : 0;
  const int i = order == 0 ? slot->height - 1 - r : r;
  int32_t *offsets = slot->run_offsets;
  if (i != frame->row_counter || i < 0 || i >= slot->height || offsets[i + 1] != 0 ||
      (i > 0 && offsets[i] == 0))
    return nullptr;
  *rc = statusbar_report(h->height);
  if (*rc < 0) return nullptr;
  frame->row_order = order;
  // The room slot_store_row_runs makes (and what the reader asks beyond
  // it), from the capacity known since the last growth.
  const int32_t width = target->width;
  const int64_t place = offsets[i];
  const int64_t need = std::max<int64_t>(run_row_max_words(width), words) * 4;
  *rc = runs_area_make_room(slot, place, i, need, &target->capacity);
  if (*rc < 0) return nullptr;
  target->row = i;
  target->place = place;
  *rc = 0;
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(slot->dib) + RUN_AREA_OFFSET +
                                     place);
}

void decode_run_target_commit(RunRowTarget *target, int32_t bytes) {
  if (target->row < 0) return;
  target->slot->run_offsets[target->row + 1] = static_cast<int32_t>(target->place + bytes);
  target->frame->row_counter = target->row + 1;
  target->row = -1;
}

int32_t *decode_run_target_area(const RunRowTarget *target) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(target->slot->dib) +
                                     RUN_AREA_OFFSET);
}

int decode_run_target_store(RunRowTarget *target, int r, bool lead_zero, const int32_t *elements,
                            int32_t count) {
  int rc;
  int32_t *out = decode_run_target_place(target, r, 0, &rc);
  if (!out) return rc;
  // The record runs_normalise makes of such positions: they are normal
  // already.
  int64_t words = 1;
  if (lead_zero) out[words++] = 0;
  if (count > 0) std::memcpy(out + words, elements, size_t(count) * 4);
  words += count;
  out[words++] = target->width;
  decode_run_target_commit(target, run_row_close(out, words, target->width));
  return 0;
}

int decode_finish_slot(DecodeFrame *frame) {
  ImageSlot *slot = frame ? slot_get(frame->slot) : nullptr;
  if (!slot || !slot->is_runs) return 0;
  while (frame->row_counter < slot->height) {
    int rc = store_white_run_row(slot, frame->row_counter);
    if (rc < 0) return rc;
    ++frame->row_counter;
  }
  return 0;
}

void decode_release_scratch() {
  t_source.release();
  t_reduced.release();
  t_shaped.release();
  t_white.release();
}
