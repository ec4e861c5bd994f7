// Fuzz target: the document-imaging readers (BTR, CIF, CIM, COD, IMT, KFX,
// LSD, MAG, NCR), which share one page decoder and header walk. The first
// byte chooses the format (low nibble) and the page (high nibble); the rest
// is the file, given the format's content mark so that detection sends it
// to that reader. Each input is decoded into a slot through the decode road,
// read directly through checking sinks, and counted.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/image_info.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

struct Format {
  ReaderEntry reader;
  int code;  // format code detection answers for the format
  int (*count)(StreamRecord *);
  size_t mark_at;
  std::vector<uint8_t> mark;
};

const Format &format_of(int n) {
  static const Format formats[] = {
      {btr_read, 29, nullptr, 0, {0xBB}},
      {cif_read, 81, cif_page_count, 2123, {0x70, 0x00, 0x91, 0x01}},
      {cim_read, 80, cim_page_count, 0, {}},
      {cod_read, 72, cod_page_count, 0, {'R', 'S', 'D'}},
      {imt_read, 42, nullptr, 0, {0x27, 0x43, 0x31, 0x00}},
      {kfx_read, 23, nullptr, 0, {0x2E, 0x4B, 0x46}},
      {lsd_read, 19, nullptr, 0, {0xDC, 0xDC}},
      {mag_read, 61, mag_page_count, 0, {0x57, 0x54, 0x49}},
      {ncr_read, 65, nullptr, 0, {'N', 'N'}},
  };
  return formats[n % 9];
}

// Sinks that check the reader's contract: one header of a size the decode
// road accepts before any row, rows inside it, each at most once.
struct Check {
  int headers = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> seen;
  static int header(const BitmapHeaderBlock *h, void *user) {
    auto *c = static_cast<Check *>(user);
    if (++c->headers != 1 || h->bits != 1 || h->width <= 0 || h->height <= 0) __builtin_trap();
    c->width = h->width;
    c->height = h->height;
    c->seen.assign(size_t(h->height), 0);
    return 0;
  }
  static int line(const uint8_t *row, void *user, int r, int length) {
    auto *c = static_cast<Check *>(user);
    if (c->headers != 1 || r < 0 || r >= c->height || c->seen[size_t(r)]++ || !row || length <= 0)
      __builtin_trap();
    return 0;
  }
};

void read_directly(const Format &f, void *block, uint32_t first) {
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (!s) return;
  Check check;
  f.reader(first, Check::line, &check, Check::header, s);
  if (f.count) {
    stream_seek(s, 0, 0);
    if (f.count(s) < 0) __builtin_trap();
  }
  if (f.reader == ncr_read) {
    stream_seek(s, 0, 0);
    ncr_orientation(s);
  }
  stream_open(s, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  const Format &f = format_of(data[0] & 15);
  const int page = (data[0] >> 4) == 15 ? 0xFFFF : (data[0] >> 4) % 4;
  std::vector<uint8_t> file(data + 1, data + size);
  const bool marked = !f.mark.empty() && file.size() >= f.mark_at + f.mark.size();
  if (marked) std::memcpy(file.data() + f.mark_at, f.mark.data(), f.mark.size());
  if (f.reader == btr_read && file.size() >= 4) file[3] = 1;
  void *block = mem_alloc(file.size());
  if (!block) return 0;
  std::memcpy(block, file.data(), file.size());

  const uint32_t first = page ? uint32_t(page) | READER_PAGE_FLAG : 0;
  read_directly(f, block, first);
  // Only a file that detection gives to the format goes through the decode
  // road: any other would reach some other format's reader.
  if (marked && IMGLOW_get_filetype_mem(block) == f.code) {
    const int slot = IMG_decompress_bitmap_mem(block, page);
    if (slot >= 0) {
      int w = 0, h = 0, bits = 0;
      if (IMG_bitmap_info(slot, &w, &h, &bits) <= 0 || w <= 0 || h <= 0) __builtin_trap();
      IMG_delete_bitmap(slot);
    }
    IMGLOW_get_pages_mem(block);
  }
  mem_free(block);
  return 0;
}
