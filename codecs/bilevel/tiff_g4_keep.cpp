// A single-strip Group 4 page decoded into a slot keeps its code: when
// every row came whole and regular from the code, the slot keeps the bytes
// the rows took, so that a writer storing T.6 can copy them instead of
// coding the page again.
#include <cstring>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "codecs/bilevel/tiff_read.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/slot_coded.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// Largest code kept.
constexpr uint64_t kLargestKept = 64u << 20;

// The slot the page's rows go to, when they are stored as the code gives
// them: whole rows of a run-length slot of the page's size, in order,
// without reduction, size limit or rectangle.
ImageSlot *plain_slot(const TiffPageInfo *p, const TiffRowSink *sink) {
  if (sink->line != decode_line_to_slot || !sink->user) return nullptr;
  const auto *frame = static_cast<const DecodeFrame *>(sink->user);
  ImageSlot *slot = slot_get(frame->slot);
  if (!slot || !slot->dib || !slot->is_runs || frame->reduce_to != 0) return nullptr;
  if (slot->width != int64_t(p->width) || slot->height != int64_t(p->height)) return nullptr;
  if (slot->decode_limit_width > 0 || slot->decode_rect_width > 0) return nullptr;
  return slot;
}

}  // namespace

extern "C" int tiff_decode_g4_strip(uint8_t *buffer, TiffPageInfo *p, StreamRecord *stream,
                                    TiffRowSink *sink, int64_t at) {
  // A sample selector, a tile or a deeper sample is no plain page.
  ImageSlot *slot = p->compression == 4 && (p->photometric == 0 || p->photometric == 1) &&
                            p->bits_per_sample == 1 &&
                            p->samples_per_pixel == 1 && !p->tile_selector && !p->sample_selector
                        ? plain_slot(p, sink)
                        : nullptr;
  int decoded = 0;
  int64_t end_bit = 0;
  bool irregular = true;
  // The TIFF row sink hands CCITT rows on as they are: the rows go to the
  // caller's sink itself, which may take them straight into its slot.
  const int rc = ccitt_run_g4(buffer, int(p->height), 0, p, stream, sink->line, sink->user,
                              &decoded, &end_bit, &irregular);
  if (rc < 0 || !slot || decoded != int64_t(p->height) || irregular) return rc;
  const int64_t used = (end_bit + 7) / 8;
  if (used <= 0 || uint64_t(used) > kLargestKept || uint64_t(at) + uint64_t(used) > p->file_size)
    return rc;
  auto *code = static_cast<uint8_t *>(mem_alloc(size_t(used)));
  if (!code) return rc;
  if (!tiff_read_at(stream, p, uint64_t(at), code, size_t(used))) {
    mem_free(code);
    return rc;
  }
  if (p->fill_order == 2)
    for (int64_t i = 0; i < used; ++i) code[i] = TIFF_BIT_REVERSE[code[i]];
  // Photometric 0 stores the coding's white runs as the slot's zero bits.
  slot_keep_t6(slot, code, used, p->photometric == 0);
  return rc;
}
