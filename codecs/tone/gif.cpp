// GIF: content probe, the save code that matches a file, page count and
// profile queries.
#include "codecs/tone/gif.h"
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"
#include "korvex.h"

bool gif_detect(const ProbeInput &in) { return probe_begins_with(in, "GIF"); }

namespace {

constexpr int kGifScreenBytes = 13;      // signature and logical screen
constexpr int kGifDescriptorBytes = 9;   // after the 0x2C separator
constexpr uint8_t kGifExtension = 0x21;
constexpr uint8_t kGifImage = 0x2C;
constexpr uint8_t kGifGraphicControl = 0xF9;

// Skips data sub-blocks up to and including the zero-size terminator.
bool gif_skip_sub_blocks(ProbeCursor &cur) {
  for (;;) {
    uint8_t size;
    if (!cur.next(&size)) return false;
    if (size == 0) return true;
    cur.skip(size);
  }
}

// Walks the extension chain that starts with `first` and leaves the cursor
// just past the image separator. False when the data ends first.
bool gif_find_image(ProbeCursor &cur, uint8_t first) {
  uint8_t b = first;
  while (b == kGifExtension) {
    uint8_t label;
    if (!cur.next(&label)) return false;
    if (label == kGifGraphicControl) {
      // Size, packed, delay and transparent index, read as one piece.
      uint8_t control[5];
      if (cur.read(control, 5) != 5) return false;
    }
    if (!gif_skip_sub_blocks(cur) || !cur.next(&b)) return false;
  }
  while (b != kGifImage) {
    if (!cur.next(&b)) return false;
  }
  return true;
}

}  // namespace

// 44 when the first image is interlaced, else 4. The signature is not tested.
int gif_get_filetype(const ProbeInput &in) {
  ProbeCursor cur(in, 0);
  uint8_t screen[kGifScreenBytes];
  if (cur.read(screen, kGifScreenBytes) != kGifScreenBytes) return IMG_ERR_READ;
  if (screen[10] & 0x80) cur.skip(3LL << ((screen[10] & 7) + 1));
  uint8_t first;
  if (!cur.next(&first) || !gif_find_image(cur, first)) return IMG_ERR_BAD_DATA;
  uint8_t descriptor[kGifDescriptorBytes];
  if (cur.read(descriptor, kGifDescriptorBytes) != kGifDescriptorBytes) return IMG_ERR_READ;
  return (descriptor[8] & 0x40) ? 44 : 4;
}

// ---- Queries ---------------------------------------------------------------

int gif_get_pages(StreamRecord *) { return 1; }

void *gif_get_icc_profile(StreamRecord *, int, int *) { return nullptr; }
