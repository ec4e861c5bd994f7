// The slot table and the records of the images it holds.
#include "core/slot.h"

#include <atomic>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot_coded.h"
#include "imaging/platform/platform_helpers.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kLockTimeoutMs = 5000;
const char kSlotMutexName[] = "Vornlib_mutex";

// Entry states: null free, kReserved while slot_alloc is under way, else live.
ImageSlot *const kReserved = reinterpret_cast<ImageSlot *>(static_cast<intptr_t>(1));

std::atomic<ImageSlot *> g_table[SLOT_TABLE_SIZE];
// Where the next search starts: the entry after the one last handed out.
int g_next = SLOT_FIRST;

bool is_live(const ImageSlot *p) { return p != nullptr && p != kReserved; }

// One lap over the table from the search start; -1 when every entry is taken.
int find_free_entry() {
  int index = g_next;
  for (int step = 0; step < SLOT_TABLE_SIZE; ++step) {
    ImageSlot *expected = nullptr;
    if (g_table[index].compare_exchange_strong(expected, kReserved)) return index;
    index = (index + 1 == SLOT_TABLE_SIZE) ? 0 : index + 1;
  }
  return -1;
}

void release_owned_buffers(ImageSlot *slot) {
  mem_free(slot->window_level_8);
  mem_free(slot->work_copy);
  mem_free(slot->window_level_16);
  mem_free(slot->band_a);
  mem_free(slot->band_b);
  mem_free(slot->icc_source);
  mem_free(slot->icc_destination);
  if (slot->is_runs) mem_free_image(slot->run_offsets);
  slot_release_kept(slot);
}

}  // namespace

int32_t dib_bytes_per_line(int32_t width, int32_t bits) {
  if (width <= 0) return 0;
  int64_t w = width;
  int64_t bytes;
  switch (bits) {
    case 1: bytes = (w + 7) / 8; break;
    case 4: bytes = (w + 1) / 2; break;
    case 16: bytes = 2 * w; break;
    case 24: bytes = 3 * w; break;
    case 32: bytes = 4 * w; break;
    default: bytes = w; break;
  }
  bytes = (bytes + 3) & ~int64_t(3);
  return bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

void dib_header_init(BitmapHeaderBlock *header, int32_t width, int32_t height, int bits) {
  std::memset(header, 0, sizeof *header);
  header->size = IMG_HEADER_BYTES;
  header->width = width;
  header->height = height;
  header->planes = 1;
  header->bits = int16_t(bits);
  header->compression = IMG_COMPRESSION_PACKED;
  header->image_size = uint32_t(int64_t(dib_bytes_per_line(width, bits)) * height);
}

int32_t dib_palette_bytes(int32_t bits) {
  if (bits == 16) return 1024;
  if (bits >= 24) return 0;
  if (bits <= 0) return 0;
  if (bits > 8) return 1024;
  return 4 << bits;
}

uint8_t *dib_pixels(BitmapHeaderBlock *dib) {
  return reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + dib_palette_bytes(dib->bits);
}

int slot_table_lock() {
  PlatMutex *mutex = plat_mutex_open(kSlotMutexName);
  if (!mutex) return IMG_ERR_IO_FAULT;
  return plat_mutex_wait(mutex, kLockTimeoutMs) == 0 ? 0 : IMG_ERR_IO_FAULT;
}

int slot_alloc() {
  int locked = slot_table_lock();
  if (locked < 0) return locked;
  int index = find_free_entry();
  if (index >= 0) g_next = (index + 1 == SLOT_TABLE_SIZE) ? 0 : index + 1;
  slot_table_unlock();
  if (index < 0) return IMG_ERR_NO_MEMORY;

  auto *slot = static_cast<ImageSlot *>(mem_alloc_image(sizeof(ImageSlot)));
  if (!slot) {
    g_table[index].store(nullptr);
    return IMG_ERR_NO_MEMORY;
  }
  std::memset(slot, 0, sizeof(ImageSlot));
  g_table[index].store(slot);
  return index;
}

int slot_check(int index) {
  if (index < 0 || index >= SLOT_TABLE_SIZE) return IMG_ERR_HANDLE;
  return is_live(g_table[index].load()) ? 0 : IMG_ERR_HANDLE;
}

ImageSlot *slot_get(int index) {
  if (slot_check(index) < 0) return nullptr;
  return g_table[index].load();
}

int32_t slot_thread_token() {
  static std::atomic<int32_t> next{1};
  thread_local int32_t token = next.fetch_add(1);
  return token;
}

int slot_free(int index) {
  ImageSlot *slot = slot_get(index);
  if (!slot) return IMG_ERR_HANDLE;
  // A slot being painted is freed once the painting ends; the painting
  // thread itself (a status callback) is refused rather than left waiting
  // for itself.
  const int32_t me = slot_thread_token();
  while (slot->display_busy) {
    if (slot->display_busy == me) return IMG_ERR_IO_FAULT;
    plat_sleep_ms(1);
  }
  // Only one caller may win the entry; a second free of the same handle fails.
  if (!g_table[index].compare_exchange_strong(slot, nullptr)) return IMG_ERR_HANDLE;
  mem_free_image(slot->dib);
  release_owned_buffers(slot);
  mem_free_image(slot);
  return 0;
}

int slot_set_resolution(int index, int x_dpi, int y_dpi) {
  ImageSlot *slot = slot_get(index);
  if (!slot) return IMG_ERR_HANDLE;
  if (slot->dib) {
    slot->dib->x_resolution = x_dpi;
    slot->dib->y_resolution = y_dpi;
  }
  return 0;
}

int row_fetch(const uint8_t *rows, uint8_t *buffer, int32_t r, int32_t length) {
  if (!rows || r < 0 || length < 0) return IMG_ERR_IO_FAULT;
  return mem_copy_guarded(buffer, rows + int64_t(r) * length, static_cast<size_t>(length));
}

int row_store(const uint8_t *buffer, uint8_t *rows, int32_t r, int32_t length) {
  if (!rows || r < 0 || length < 0) return IMG_ERR_IO_FAULT;
  return mem_copy_guarded(rows + int64_t(r) * length, buffer, static_cast<size_t>(length));
}

void row_merge_alpha(const uint8_t *src, uint8_t *dst, int count, int replace) {
  for (int i = 0; i < count; ++i, src += 4, dst += 3) {
    unsigned a = src[3];
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c) {
      if (replace) {
        dst[c] = src[c];
      } else {
        unsigned v = src[c] * a / 256 + ((dst[c] * (255 - a)) >> 8);
        dst[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
}

int slot_row_to_samples(ImageSlot *slot, uint16_t *samples, uint8_t *row,
                        const BitmapHeaderBlock *header, int r) {
  if (!slot || !slot->dib || slot->is_runs || !samples || !row || !header) return 0;
  if (r >= slot->height) r = slot->height - 1;
  if (r < 0) r = 0;
  int bits = header->bits;
  if (bits != 4 && bits != 8 && bits != 24 && bits != 32) return 0;
  row_fetch(dib_pixels(slot->dib), row, r, slot->bytes_per_line);
  int step = 3;
  if (bits == 32) {
    cmyk_to_rgb_row(row, row, slot->width * 4, header->compression);
  }
  for (int x = 0; x < slot->width; ++x, samples += 4) {
    int b, g, rd;
    if (bits == 4 || bits == 8) {
      int index = bits == 8 ? row[x] : ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4);
      const PaletteEntry &p = header->palette[index];
      b = p.blue, g = p.green, rd = p.red;
    } else {
      const uint8_t *px = row + x * step;
      b = px[0], g = px[1], rd = px[2];
    }
    samples[0] = static_cast<uint16_t>(b);
    samples[1] = static_cast<uint16_t>(g);
    samples[2] = static_cast<uint16_t>(rd);
    samples[3] = static_cast<uint16_t>((38 * rd + 75 * g + 14 * b) >> 7);
  }
  return 0;
}
