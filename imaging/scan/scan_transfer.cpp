// Transfers of a scanned page into a slot, and the actions the event
// filters run when the source reports a page ready.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/slot.h"
#include "imaging/scan/scan_session.h"
#include "platform/platform.h"
#include "platform/twain_container.h"

namespace {

constexpr uint32_t kDefaultPreferred = 100000;
constexpr uint32_t kStripBytes = 100000;
// Group 4 code of a page may exceed its packed rows (a fine checkerboard
// costs three bits a pixel); the buffer grows up to this many times the
// packed size, plus a little, and no further.
constexpr int64_t kLargestCodeRatio = 16;

bool image_info(TW_IMAGEINFO *info) {
  std::memset(info, 0, sizeof(*info));
  return twain_source_call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info) == TWRC_SUCCESS;
}

bool current_units(TW_UINT16 msg, int *units) {
  double v = 0;
  if (!twain_cap_read(ICAP_UNITS, msg, TWON_DONTCARE16, &v)) return false;
  *units = int(v);
  return true;
}

bool setup_memory(TW_SETUPMEMXFER *setup) {
  std::memset(setup, 0, sizeof(*setup));
  return twain_source_call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, setup) == TWRC_SUCCESS;
}

void set_resolution(int slot, const TW_IMAGEINFO &info, int units) {
  if (slot >= 0)
    slot_set_resolution(slot, twain_resolution_dpi(info.XResolution, units),
                        twain_resolution_dpi(info.YResolution, units));
}

// The code buffer of a Group 4 transfer: a zeroed global block that grows.
struct CodeBuffer {
  uint8_t *data = nullptr;
  size_t size = 0, limit = 0;
  ~CodeBuffer() { plat_global_free(data); }
  bool grow(size_t to) {
    if (to > limit) return false;
    // data is replaced only on success, so after a failure the destructor still has the old block
    // to free. The block may move, so pointers into it must be formed after growing.
    auto *bigger = static_cast<uint8_t *>(plat_global_realloc(data, to));
    if (!bigger) return false;
    std::memset(bigger + size, 0, to - size);
    data = bigger;
    size = to;
    return true;
  }
};

// Collects the page's code strip by strip until TWRC_XFERDONE, then decodes it into a slot. A
// buffer that cannot grow is an error only when it is completely full; with 30000 bytes left, the
// next request simply shrinks to 30000.
int group4_strips(CodeBuffer *buffer, const TW_IMAGEINFO &info, int units, uint32_t preferred) {
  size_t position = 0;
  for (;;) {
    // Room for a whole strip: the code may run past the packed size.
    if (buffer->size - position < kStripBytes &&
        !buffer->grow(buffer->size + (preferred > kStripBytes ? preferred : kStripBytes)) &&
        buffer->size == position)
      return IMG_ERR_NO_MEMORY;
    const size_t rest = buffer->size - position;
    TW_IMAGEMEMXFER xfer{};
    xfer.Compression = TWCP_GROUP4;
    xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    xfer.Memory.Length = TW_UINT32(rest < kStripBytes ? rest : kStripBytes);
    xfer.Memory.TheMem = buffer->data + position;
    const TW_UINT16 rc = twain_source_call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    if (rc == TWRC_CANCEL) return IMG_ERR_SCAN_NOTHING;
    // A count above the length offered would put position past the buffer, and the unsigned size -
    // position would wrap to a huge value.
    if ((rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) || xfer.BytesWritten > xfer.Memory.Length)
      return IMG_ERR_SCAN_REFUSED;
    position += xfer.BytesWritten;
    if (rc == TWRC_XFERDONE) break;
  }
  // The decoder is handed the whole block without the length of the code; grow has zeroed the
  // space it added for the strips.
  const int slot = IMG_decompress_fax_mem(buffer->data, info.ImageWidth, info.ImageLength, 4, 0);
  set_resolution(slot, info, units);
  return slot;
}

}  // namespace

int twain_resolution_dpi(TW_FIX32 value, int units) {
  // Centimetre values are rounded: 118.11 * 2.54 + 0.5 is about 300.5 and gives 300. Values in
  // other units lose their fraction, so 299.9 gives 299.
  const double v = twain_fix32_value(value);
  // Dots per centimetre: 2.54 centimetres to the inch.
  return int(units == TWUN_CENTIMETERS ? v * 2.54 + 0.5 : v);
}

int twain_native_transfer(int bits) {
  TW_HANDLE handle = nullptr;
  const TW_UINT16 rc = twain_source_call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  if (rc == TWRC_CANCEL) {
    plat_global_free(handle);
    return IMG_ERR_SCAN_NOTHING;
  }
  size_t size = 0;
  // A native transfer reports success as TWRC_XFERDONE. The block must hold at least the 40 header
  // bytes, because the depth may be written into that header below.
  if (rc != TWRC_XFERDONE || !handle || !plat_global_size(handle, &size) ||
      size < IMG_HEADER_BYTES) {
    plat_global_free(handle);
    return IMG_ERR_NO_MEMORY;
  }
  if (bits == 16) static_cast<BitmapHeaderBlock *>(handle)->bits = 16;
  const int slot = IMG_create_handle(handle);
  // IMG_create_handle leaves the block with its caller, so it is freed here whether or not a slot
  // was made.
  plat_global_free(handle);
  return slot;
}

int twain_native_transfer_res() {
  TW_IMAGEINFO info;
  int units = 0;
  if (!image_info(&info) || !current_units(MSG_GETCURRENT, &units)) return IMG_ERR_SCAN_REFUSED;
  const int slot = twain_native_transfer(info.BitsPerPixel);
  set_resolution(slot, info, units);
  return slot;
}

int twain_memory_transfer(int bits) {
  TW_IMAGEINFO info;
  if (!image_info(&info)) return IMG_ERR_SCAN_REFUSED;
  if (info.Compression != TWCP_GROUP4) return twain_native_transfer_res();
  TW_SETUPMEMXFER setup;
  if (!setup_memory(&setup)) return IMG_ERR_SCAN_REFUSED;
  const uint32_t preferred = setup.Preferred ? setup.Preferred : kDefaultPreferred;
  if (info.ImageWidth <= 0 || info.ImageLength <= 0 || bits <= 0) return IMG_ERR_SCAN_REFUSED;
  // Packed size of the page: 1 bit at 1700 x 2200 pixels takes 216 bytes a row, 475200 in all.
  // With a preferred size of 100000 the next line makes that 500000; an exact multiple gets one
  // whole unit more.
  int64_t size = (int64_t(bits) * info.ImageWidth + 31) / 32 * 4 * info.ImageLength;
  if (preferred < size) size = (size / preferred + 1) * preferred;
  const int64_t most = int64_t(plat_global_max_size());
  if (size > most) return IMG_ERR_NO_MEMORY;
  CodeBuffer buffer;
  // Never below the first size, so the first grow cannot fail on the limit. For 500000 bytes it is
  // 9048576, unless the allocator's maximum is smaller.
  buffer.limit = size_t(std::min<int64_t>(most, size * kLargestCodeRatio + (1 << 20)));
  if (!buffer.grow(size_t(size))) return IMG_ERR_NO_MEMORY;
  int units = 0;
  if (!current_units(MSG_GET, &units) || !setup_memory(&setup)) return IMG_ERR_SCAN_REFUSED;
  return group4_strips(&buffer, info, units, preferred);
}

int twain_end_transfer() {
  TW_PENDINGXFERS pending{};
  // 0 stands for a failed call as well as for the last page, so callers treat both as the end.
  if (twain_source_call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS)
    return 0;
  return pending.Count;
}

int twain_acquire_one() {
  TW_IMAGEINFO info;
  int result = IMG_ERR_SCAN_NOTHING;
  if (image_info(&info)) {
    result = twain_native_transfer(info.BitsPerPixel);
    // Only one page is wanted: pages still waiting in the source are dropped before the connection
    // closes.
    if (twain_end_transfer() != 0) {
      TW_PENDINGXFERS pending{};
      twain_source_call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    }
  }
  twain_shutdown();
  return result;
}

namespace {

int feeder_page(bool fast) {
  TW_IMAGEINFO info;
  int result = IMG_ERR_NO_MEMORY;
  if (image_info(&info)) result = fast ? twain_memory_transfer(info.BitsPerPixel) : twain_native_transfer_res();
  // The transfer is ended first, even after a failed page. The connection stays open only when the
  // page succeeded and more are pending, which lets the next call carry on with the following
  // page.
  if (twain_end_transfer() == 0 || result < 0) twain_shutdown();
  return result;
}

bool multi_page_code(int format) {
  switch (format) {
    case 0: case 7: case 8: case 10: case 11: case 16: return true;
    default: return false;
  }
}

// The one output file is made anew: created empty and removed, so that the
// first save creates it and the later ones add pages.
bool prepare_single_file(const char *name) {
  const intptr_t file = plat_file_open(name, PLAT_OPEN_CREATE);
  if (file < 0) return false;
  plat_close_handle(file);
  plat_file_delete(name);
  return true;
}

// Room for a full path name.
constexpr size_t kNameBytes = 4096;

}  // namespace

int twain_feeder_next() { return feeder_page(false); }
int twain_feeder_next_fast() { return feeder_page(true); }

bool twain_page_name(char *out, size_t size, const char *prefix, int counter) {
  const int n = std::snprintf(out, size, "%s%08d.img", prefix ? prefix : "", counter);
  // n leaves out the terminating NUL, so it must be below size: "scan" with counter 0 makes 16
  // characters and needs 17 bytes.
  return n > 0 && size_t(n) < size;
}

int twain_save_pages(const char *name, int format) {
  if (format < 0) format = 1;
  TW_IMAGEINFO info;
  if (!image_info(&info)) {
    twain_shutdown();
    return 0;
  }
  // prepare_single_file is tested last, so an existing file is removed only for a usable name and
  // a multi-page code. If it cannot create the file, name serves as the prefix of numbered files.
  const bool single = name && *name && multi_page_code(format) && prepare_single_file(name);
  int result = 0;
  int counter = 0;
  int pending;
  do {
    const int slot = twain_memory_transfer(info.BitsPerPixel);
    result = slot;
    if (slot >= 0) {
      char numbered[kNameBytes];
      const char *path = name;
      if (!single) {
        path = numbered;
        // An old numbered file is deleted because a save with a multi-page code would add a page
        // to it. A name that does not fit sets result, which skips the save but not the release of
        // the slot.
        if (!twain_page_name(numbered, sizeof numbered, name, counter++)) result = IMG_ERR_BAD_NAME;
        else if (plat_file_attributes(numbered) >= 0) plat_file_delete(numbered);
      }
      if (result >= 0) result = IMG_save_bitmap(slot, path, format);
      IMG_delete_bitmap(slot);
    }
    pending = twain_end_transfer();
  } while (pending != 0 && result >= 0);
  twain_shutdown();
  return result < 0 ? result : 0;
}
