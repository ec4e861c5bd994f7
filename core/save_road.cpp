// The save road: the save job of a slot, the packed and run row sources,
// the extension map, the code lists and the dispatch to the writers.
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/writers.h"

// Writers bind weakly: the dispatch answers IMG_ERR_UNKNOWN for a code whose
// writer is not part of the build.
#define KORV_WEAK_WRITER(name) extern "C" KORV_WRITER(name) __attribute__((weak));
#define KORV_WEAK_WRITER_VARIANT(name) extern "C" KORV_WRITER_VARIANT(name) __attribute__((weak));
KORV_WEAK_WRITER(tiff_write)
KORV_WEAK_WRITER(bmp_write)
KORV_WEAK_WRITER(pcx_write)
KORV_WEAK_WRITER(tga_write)
KORV_WEAK_WRITER(gif_write)
KORV_WEAK_WRITER(wpg_write)
KORV_WEAK_WRITER(wmf_write)
KORV_WEAK_WRITER_VARIANT(tiff_write_g3)
KORV_WEAK_WRITER(tiff_write_lzw)
KORV_WEAK_WRITER(tiff_write_g4)
KORV_WEAK_WRITER(dcx_write)
KORV_WEAK_WRITER(bmp_write_rle)
KORV_WEAK_WRITER(jpeg_write)
KORV_WEAK_WRITER(eps_write_tiff_preview)
KORV_WEAK_WRITER(pict_write)
KORV_WEAK_WRITER(tiff_write_packbits)
KORV_WEAK_WRITER(cals_write)
KORV_WEAK_WRITER(xbm_write)
KORV_WEAK_WRITER(ioca_write)
KORV_WEAK_WRITER(ico_write)
KORV_WEAK_WRITER(iff_write)
KORV_WEAK_WRITER(clp_write)
KORV_WEAK_WRITER(btr_write)
KORV_WEAK_WRITER(tga_write_16)
KORV_WEAK_WRITER(raw_g3_write_lsb)
KORV_WEAK_WRITER(raw_g4_write_lsb)
KORV_WEAK_WRITER(xpm_write)
KORV_WEAK_WRITER(xwd_write)
KORV_WEAK_WRITER(sunras_write)
KORV_WEAK_WRITER_VARIANT(tiff_write_jpeg)
KORV_WEAK_WRITER(psd_write)
KORV_WEAK_WRITER(imt_write)
KORV_WEAK_WRITER(png_write)
KORV_WEAK_WRITER(gif_write_interlaced)
KORV_WEAK_WRITER(dib_write)
KORV_WEAK_WRITER_VARIANT(modca_write)
KORV_WEAK_WRITER(tiff_write_g4_msb)
KORV_WEAK_WRITER(raw_g4_write_msb)
KORV_WEAK_WRITER(raw_g3_write_msb)
KORV_WEAK_WRITER(jedmics_write)
KORV_WEAK_WRITER(pcl_write)
KORV_WEAK_WRITER_VARIANT(pdf_write_raster)
KORV_WEAK_WRITER(scitex_write)
KORV_WEAK_WRITER(dcs_write)
KORV_WEAK_WRITER(eps_write_dct)
KORV_WEAK_WRITER(eps_write_g4)
KORV_WEAK_WRITER(tiff_write_jbig)
KORV_WEAK_WRITER(tiff_write_g4_msb_strips)
KORV_WEAK_WRITER(wbmp_write)
KORV_WEAK_WRITER(eps_write_lzw)
KORV_WEAK_WRITER(plugin_encode_jp2)
KORV_WEAK_WRITER(pcl_write_mono)
KORV_WEAK_WRITER(plugin_encode_jb2)

namespace {

// ---- Dispatch table -------------------------------------------------------

struct WriterRow {
  int code;
  WriterEntry plain;
  WriterVariantEntry variant_entry;
  int variant;
};

const WriterRow kWriters[] = {
    {0, tiff_write, nullptr, 0},
    {1, bmp_write, nullptr, 0},
    {2, pcx_write, nullptr, 0},
    {3, tga_write, nullptr, 0},
    {4, gif_write, nullptr, 0},
    {5, wpg_write, nullptr, 0},
    {6, wmf_write, nullptr, 0},
    {7, nullptr, tiff_write_g3, 2},
    {8, nullptr, tiff_write_g3, 3},
    {9, tiff_write_lzw, nullptr, 0},
    {10, tiff_write_g4, nullptr, 0},
    {11, dcx_write, nullptr, 0},
    {12, bmp_write_rle, nullptr, 0},
    {13, jpeg_write, nullptr, 0},
    {14, eps_write_tiff_preview, nullptr, 0},
    {15, pict_write, nullptr, 0},
    {16, tiff_write_packbits, nullptr, 0},
    {18, cals_write, nullptr, 0},
    {20, xbm_write, nullptr, 0},
    {24, ioca_write, nullptr, 0},
    {25, ico_write, nullptr, 0},
    {26, iff_write, nullptr, 0},
    {27, clp_write, nullptr, 0},
    {29, btr_write, nullptr, 0},
    {32, tga_write_16, nullptr, 0},
    {33, raw_g3_write_lsb, nullptr, 0},
    {34, raw_g4_write_lsb, nullptr, 0},
    {35, xpm_write, nullptr, 0},
    {36, xwd_write, nullptr, 0},
    {37, sunras_write, nullptr, 0},
    {40, nullptr, tiff_write_jpeg, 0},
    {41, psd_write, nullptr, 0},
    {42, imt_write, nullptr, 0},
    {43, png_write, nullptr, 0},
    {44, gif_write_interlaced, nullptr, 0},
    {48, dib_write, nullptr, 0},
    {49, nullptr, modca_write, 0},
    {51, tiff_write_g4_msb, nullptr, 0},
    {52, raw_g4_write_msb, nullptr, 0},
    {53, raw_g3_write_msb, nullptr, 0},
    {56, jedmics_write, nullptr, 0},
    {57, pcl_write, nullptr, 0},
    {59, nullptr, pdf_write_raster, 0},
    {60, scitex_write, nullptr, 0},
    {62, dcs_write, nullptr, 0},
    {63, eps_write_dct, nullptr, 0},
    {64, eps_write_g4, nullptr, 0},
    {66, tiff_write_jbig, nullptr, 0},
    {67, tiff_write_g4_msb_strips, nullptr, 0},
    {68, wbmp_write, nullptr, 0},
    {69, eps_write_lzw, nullptr, 0},
    {70, plugin_encode_jp2, nullptr, 0},
    {73, nullptr, tiff_write_jpeg, 1},
    {74, nullptr, modca_write, 1},
    {76, pcl_write_mono, nullptr, 0},
    {77, plugin_encode_jb2, nullptr, 0},
    {79, nullptr, pdf_write_raster, 1},
    {92, nullptr, pdf_write_raster, 2},
};

const WriterRow *writer_row(int code) {
  for (const WriterRow &row : kWriters)
    if (row.code == code) return &row;
  return nullptr;
}

// ---- Extension map --------------------------------------------------------

struct ExtensionRow {
  const char *extension;
  int code;
};

const ExtensionRow kExtensions[] = {
    {"tif", 0},  {"tiff", 0}, {"bmp", 1},  {"pcx", 2},  {"tga", 3},  {"gif", 4},
    {"wpg", 5},  {"wmf", 6},  {"dcx", 11}, {"jpg", 13}, {"jpeg", 13}, {"pct", 15},
    {"eps", 14}, {"cal", 18}, {"ico", 25}, {"clp", 27}, {"xbm", 20}, {"xpm", 35},
    {"xwd", 36}, {"ras", 37}, {"psd", 41}, {"imt", 42}, {"btr", 29}, {"iff", 26},
    {"png", 43}, {"ica", 24}, {"mca", 49}, {"pcl", 57}, {"jed", 56}, {"sct", 60},
    {"afp", 74},
};

const int kMultipageCodes[] = {0,  7,  8,  9,  10, 11, 16, 40, 46, 47, 49,
                               51, 57, 59, 66, 67, 73, 74, 76, 77, 79, 92};
const int kRunCodesFile[] = {7, 8, 10, 18, 24, 29, 33, 34, 42, 49, 51, 52, 53, 67, 74};
const int kRunCodesFileBilevel[] = {59, 64, 92};
const int kRunCodesMemory[] = {7, 8, 10, 18, 24, 29, 33, 34, 49, 51, 52, 53, 64, 74};
const int kRunCodesMemoryBilevel[] = {59};

template <size_t N>
bool listed(const int (&list)[N], int code) {
  for (int c : list)
    if (c == code) return true;
  return false;
}

// ---- Row access -----------------------------------------------------------

// Grow-only scratch of the calling thread, released at thread exit.
struct Scratch {
  uint8_t *block = nullptr;
  size_t size = 0;
  ~Scratch() { mem_free(block); }
  uint8_t *get(size_t n) {
    if (n <= size) return block;
    uint8_t *fresh = static_cast<uint8_t *>(mem_alloc(n));
    if (!fresh) return nullptr;
    mem_free(block);
    block = fresh;
    size = n;
    return block;
  }
};
thread_local Scratch t_row_scratch;
thread_local Scratch t_run_scratch;
thread_local Scratch t_deep_scratch;

ImageSlot *frame_slot(const SaveFrame *frame) { return slot_get(frame->slot); }

bool is_run_slot(const ImageSlot *slot) {
  return slot->is_runs && slot->run_offsets != nullptr && slot->dib->bits == 1;
}

// Bytes of the run area a slot's block can be trusted to hold.
int64_t run_area_bytes(const ImageSlot *slot) {
  size_t block = mem_size(slot->dib);
  int64_t known = block > size_t(RUN_AREA_OFFSET) ? int64_t(block) - RUN_AREA_OFFSET : 0;
  if (known == 0) known = slot->dib_size;
  return known;
}

// Copies the positions of stored run row r (0 = top) into `out` (room for
// width + 3 words): ascending positions below the width, then the width
// twice. A row that was never stored or whose record leaves the run area
// comes out white.
void run_row_positions(const ImageSlot *slot, int32_t r, int32_t *out) {
  const int32_t width = slot->width;
  int32_t n = 0;
  int64_t start = slot->run_offsets[r];
  int64_t end = slot->run_offsets[r + 1];
  int64_t area = run_area_bytes(slot);
  if (start >= 0 && end > start + 4 && end <= area) {
    const uint8_t *base = reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET + start;
    int32_t length = 0;
    std::memcpy(&length, base, 4);
    int64_t words = (length >= 8 && length <= end - start ? length : end - start) / 4;
    int32_t previous = -1;
    for (int64_t w = 1; w < words && n <= width; ++w) {
      int32_t p;
      std::memcpy(&p, base + 4 * w, 4);
      if (p >= width || p <= previous) break;
      out[n++] = p;
      previous = p;
    }
  }
  out[n++] = width;
  out[n++] = width;
}

int32_t *run_positions_scratch(const ImageSlot *slot) {
  size_t words = size_t(slot->width) + 8;
  return reinterpret_cast<int32_t *>(t_run_scratch.get(words * 4));
}

// Shifts a packed row left by `shift` bits (1 to 7) while copying n bytes;
// bits from past the source end are 0.
void copy_shifted(const uint8_t *src, size_t available, uint8_t *dst, size_t n, int shift) {
  for (size_t k = 0; k < n; ++k) {
    unsigned hi = k < available ? src[k] : 0;
    unsigned lo = k + 1 < available ? src[k + 1] : 0;
    dst[k] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
  }
}

int fetch_packed(const SaveFrame *frame, const ImageSlot *slot, uint8_t *buffer, int row,
                 int length) {
  int32_t stored = slot->height - 1 - (frame->crop_y + row);
  const uint8_t *src = frame->rows + int64_t(stored) * frame->bytes_per_line;
  int64_t start = frame->crop_x_bytes;
  int64_t available = start < frame->bytes_per_line ? frame->bytes_per_line - start : 0;
  int shift = int((int64_t(frame->crop_x) * slot->dib->bits) & 7);
  size_t n = size_t(length);
  if (shift != 0) {
    copy_shifted(src + start, size_t(available), buffer, n, shift);
    return 0;
  }
  size_t copied = n < size_t(available) ? n : size_t(available);
  std::memcpy(buffer, src + start, copied);
  std::memset(buffer + copied, 0, n - copied);
  return 0;
}

int fetch_run_as_bits(const SaveFrame *frame, const ImageSlot *slot, uint8_t *buffer, int row,
                      int length) {
  int32_t *positions = run_positions_scratch(slot);
  int32_t packed_length = dib_bytes_per_line(frame->crop_width, 1);
  size_t bits_bytes = size_t(10) * size_t(slot->width) + 4000;
  uint8_t *bits = t_row_scratch.get(bits_bytes);
  int32_t *window = reinterpret_cast<int32_t *>(t_deep_scratch.get((size_t(frame->crop_width) + 8) * 4));
  if (!positions || !bits || !window) return IMG_ERR_NO_MEMORY;
  run_row_positions(slot, frame->crop_y + row, positions);
  if (frame->crop_width == slot->width) {
    runs_to_bits(slot->width, positions, bits);
  } else {
    std::memset(bits, 0xFF, size_t(packed_length));
    scale_runs_row_window(frame->crop_width, positions, window, bits, 0x10000,
                          frame->crop_width, frame->crop_x);
  }
  size_t n = size_t(length);
  size_t copied = n < size_t(packed_length) ? n : size_t(packed_length);
  std::memcpy(buffer, bits, copied);
  std::memset(buffer + copied, 0xFF, n - copied);
  return 0;
}

bool row_in_crop(const SaveFrame *frame, const ImageSlot *slot, int row, int length) {
  if (row < 0 || row >= frame->crop_height || length < 0) return false;
  int64_t r = int64_t(frame->crop_y) + row;
  return r >= 0 && r < slot->height;
}

// A RunRow of the crop window of a run-length slot; its length in bytes.
int32_t cut_run_row(const SaveFrame *frame, const ImageSlot *slot, int row, int32_t *out) {
  int32_t *positions = run_positions_scratch(slot);
  if (!positions) return IMG_ERR_NO_MEMORY;
  run_row_positions(slot, frame->crop_y + row, positions);
  const int32_t x = frame->crop_x, w = frame->crop_width;
  const int64_t end = int64_t(x) + w;
  int32_t n = 1;
  size_t i = 0;
  int32_t skipped = 0;
  // A change at the window's first column is taken as before it, so the
  // record never opens with an empty run.
  while (positions[i] <= x) {
    ++skipped;
    ++i;
  }
  if (skipped & 1) out[n++] = 0;
  for (; positions[i] < end && n <= w + 1; ++i) out[n++] = positions[i] - x;
  for (int k = 0; k < 4; ++k) out[n++] = w;
  int32_t bytes = n * 4;
  if (bytes == dib_bytes_per_line(w, 1)) {
    out[n++] = w;
    bytes += 4;
  }
  out[0] = bytes;
  return bytes;
}

// The header of a slot with the crop's width, for thresholding its rows.
void crop_header(const ImageSlot *slot, const SaveFrame *frame, BitmapHeaderBlock *out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out, slot->dib, size_t(IMG_HEADER_BYTES) + size_t(dib_palette_bytes(slot->dib->bits)));
  out->width = frame->crop_width;
  out->height = frame->crop_height;
}

int fetch_deep_as_runs(SaveFrame *frame, const ImageSlot *slot, uint8_t *buffer, int row,
                       int length) {
  int32_t deep_length = dib_bytes_per_line(frame->crop_width, slot->dib->bits);
  int32_t bilevel_length = dib_bytes_per_line(frame->crop_width, 1);
  size_t need = size_t(deep_length > length ? deep_length : length) * 6 + size_t(bilevel_length);
  uint8_t *work = t_deep_scratch.get(need);
  if (!work) return IMG_ERR_NO_MEMORY;
  int rc = save_row_fetch(frame, work, row, deep_length);
  if (rc < 0) return rc;
  BitmapHeaderBlock header;
  crop_header(slot, frame, &header);
  uint8_t *bilevel = work + size_t(deep_length) * 6;
  rc = reduce_row(&header, work, bilevel, 1, row);
  if (rc < 0) return rc;
  int32_t *runs = reinterpret_cast<int32_t *>(t_run_scratch.get(size_t(save_run_buffer_bytes(frame->crop_width))));
  if (!runs) return IMG_ERR_NO_MEMORY;
  int32_t bytes = bits_to_runs(bilevel, runs, frame->crop_width);
  runs[0] = 0;
  std::memcpy(buffer, runs, size_t(bytes));
  return bytes;
}

void apply_lut(const SaveFrame *frame, uint8_t *buffer, int length) {
  if (frame->lut == nullptr) return;
  for (int i = 0; i < length; ++i) buffer[i] = frame->lut[buffer[i]];
}

// ---- Job ------------------------------------------------------------------

// Stored depths whose samples the lookup table maps byte by byte.
bool lut_on_samples(const BitmapHeaderBlock *dib) {
  if (dib->bits == 24) return true;
  if (dib->bits == 32) return dib->compression == IMG_COMPRESSION_BGRX;
  if (dib->bits != 8) return false;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry &e = dib->palette[i];
    if (e.blue != e.green || e.green != e.red) return false;
  }
  return true;
}

bool clip_crop(const ImageSlot *slot, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  int64_t x0 = slot->crop_x < 0 ? 0 : slot->crop_x;
  int64_t y0 = slot->crop_y < 0 ? 0 : slot->crop_y;
  int64_t x1 = int64_t(slot->crop_x) + slot->crop_width;
  int64_t y1 = int64_t(slot->crop_y) + slot->crop_height;
  if (x1 > slot->width) x1 = slot->width;
  if (y1 > slot->height) y1 = slot->height;
  if (x1 <= x0 || y1 <= y0) return false;
  *x = int32_t(x0);
  *y = int32_t(y0);
  *w = int32_t(x1 - x0);
  *h = int32_t(y1 - y0);
  return true;
}

// A packed slot's rows must lie inside its block when the block's size is known.
bool packed_rows_fit(const ImageSlot *slot) {
  size_t block = mem_size(slot->dib);
  if (block == 0) return true;
  uint64_t need = uint64_t(IMG_HEADER_BYTES) + uint64_t(dib_palette_bytes(slot->dib->bits)) +
                  uint64_t(slot->bytes_per_line) * uint64_t(slot->height);
  return need <= block;
}

}  // namespace

// ---- Row sources ----------------------------------------------------------

int save_row_fetch(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  int answer = statusbar_report(frame->height);
  if (answer < 0) return answer;
  const ImageSlot *slot = frame_slot(frame);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (!row_in_crop(frame, slot, row, length) || buffer == nullptr) return IMG_ERR_BAD_DATA;
  int rc = is_run_slot(slot) ? fetch_run_as_bits(frame, slot, buffer, row, length)
                             : fetch_packed(frame, slot, buffer, row, length);
  if (rc < 0) return rc;
  apply_lut(frame, buffer, length);
  return 0;
}

int save_row_view(SaveFrame *frame, int row, int length, const uint8_t **row_out) {
  *row_out = nullptr;
  const ImageSlot *slot = frame_slot(frame);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (is_run_slot(slot) || frame->lut != nullptr ||
      ((int64_t(frame->crop_x) * slot->dib->bits) & 7) != 0 ||
      int64_t(frame->crop_x_bytes) + length > frame->bytes_per_line)
    return 0;
  int answer = statusbar_report(frame->height);
  if (answer < 0) return answer;
  if (!row_in_crop(frame, slot, row, length)) return IMG_ERR_BAD_DATA;
  int32_t stored = slot->height - 1 - (frame->crop_y + row);
  *row_out = frame->rows + int64_t(stored) * frame->bytes_per_line + frame->crop_x_bytes;
  return 0;
}

int save_row_fetch_runs(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  const ImageSlot *slot = frame_slot(frame);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  if (is_run_slot(slot)) {
    int answer = statusbar_report(frame->height);
    if (answer < 0) return answer;
    if (!row_in_crop(frame, slot, row, 0) || buffer == nullptr) return IMG_ERR_BAD_DATA;
    int32_t *out = reinterpret_cast<int32_t *>(t_row_scratch.get(size_t(save_run_buffer_bytes(frame->crop_width))));
    if (!out) return IMG_ERR_NO_MEMORY;
    int32_t bytes = cut_run_row(frame, slot, row, out);
    if (bytes > 0) std::memcpy(buffer, out, size_t(bytes));
    return bytes;
  }
  if (slot->dib->bits == 1) return save_row_fetch(frame, buffer, row, length);
  if (!row_in_crop(frame, slot, row, 0) || buffer == nullptr) return IMG_ERR_BAD_DATA;
  return fetch_deep_as_runs(frame, slot, buffer, row, length);
}

// ---- Codes ------------------------------------------------------------------

int save_dispatch(StreamRecord *stream, const BitmapHeaderBlock *header, int code,
                  RowSource source, SaveFrame *frame) {
  const WriterRow *row = writer_row(code);
  if (row == nullptr) return IMG_ERR_UNKNOWN;
  if (header == nullptr) return IMG_ERR_BAD_DATA;
  if (source == nullptr || frame == nullptr) return IMG_ERR_UNKNOWN;
  if (row->plain) return row->plain(stream, header, source, frame);
  if (row->variant_entry) return row->variant_entry(stream, header, source, frame, row->variant);
  return IMG_ERR_UNKNOWN;
}

bool save_code_has_writer(int code) {
  const WriterRow *row = writer_row(code);
  return row != nullptr && (row->plain != nullptr || row->variant_entry != nullptr);
}

int save_code_of_path(const char *path) {
  if (path == nullptr) return -1;
  const char *name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr) return -1;
  for (const ExtensionRow &row : kExtensions)
    if (std::strcmp(dot + 1, row.extension) == 0) return row.code;
  return -1;
}

bool save_code_is_multipage(int code) { return listed(kMultipageCodes, code); }

bool save_code_uses_runs(int code, int bits, bool memory_entry) {
  if (memory_entry)
    return listed(kRunCodesMemory, code) || (bits == 1 && listed(kRunCodesMemoryBilevel, code));
  return listed(kRunCodesFile, code) || (bits == 1 && listed(kRunCodesFileBilevel, code));
}

void save_mem_estimate(int32_t width, int32_t height, int32_t bits, int code, int64_t *size,
                       int64_t *growth) {
  int64_t packed = int64_t(dib_bytes_per_line(width, bits)) * (height > 0 ? height : 0);
  int64_t divisor = 3;
  if (code == 13 || code == 40 || code == 73) divisor = 12;
  else if (code == 59) divisor = bits == 1 ? 10 : 15;
  else if (code == 10) divisor = 10;
  int64_t estimate = packed / divisor;
  if (estimate < 5000) estimate = 5000;
  if (estimate > 0x7FFFFFFF) estimate = 0x7FFFFFFF;
  if (size) *size = estimate;
  if (growth) *growth = estimate / 5;
}

// ---- Jobs -------------------------------------------------------------------

int save_job_begin(SaveJob *job, int handle, int code, bool memory_entry) {
  std::memset(job, 0, sizeof *job);
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib) return IMG_ERR_HANDLE;
  const BitmapHeaderBlock *dib = slot->dib;
  const int bits = dib->bits;
  if (slot->bytes_per_line != dib_bytes_per_line(slot->width, bits) || slot->bytes_per_line <= 0)
    return IMG_ERR_BAD_DATA;
  if (!is_run_slot(slot) && !packed_rows_fit(slot)) return IMG_ERR_BAD_DATA;
  int32_t x, y, w, h;
  if (!clip_crop(slot, &x, &y, &w, &h)) return IMG_ERR_EMPTY_RECT;

  auto *copy = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!copy) return IMG_ERR_NO_MEMORY;
  std::memset(copy, 0, sizeof *copy);
  std::memcpy(copy, dib, size_t(IMG_HEADER_BYTES) + size_t(dib_palette_bytes(bits)));
  copy->width = w;
  copy->height = h;
  copy->image_size = uint32_t(int64_t(dib_bytes_per_line(w, bits)) * h);
  if (slot->has_transparent) copy->colours_used = slot->transparent_colour | IMG_TRANSPARENT_FLAG;
  job->header = copy;

  SaveFrame &f = job->frame;
  f.rows = is_run_slot(slot) ? reinterpret_cast<uint8_t *>(slot->dib) + RUN_AREA_OFFSET
                             : dib_pixels(slot->dib);
  f.slot = handle;
  f.height = slot->height;
  f.bytes_per_line = slot->bytes_per_line;
  f.crop_x_bytes = int32_t((int64_t(x) * (bits > 0 ? bits : 8)) / 8);
  f.crop_y = y;
  f.format = code;
  f.crop_x = x;
  f.crop_width = w;
  f.crop_height = h;

  if (slot->contrast || slot->brightness || slot->gamma) {
    slot_build_display_lut(slot, job->lut);
    if (lut_on_samples(dib)) f.lut = job->lut;
    else if (bits <= 8) palette_apply_lut(copy->palette, 1 << bits, job->lut);
  }
  job->source = save_code_uses_runs(code, bits, memory_entry) ? save_row_fetch_runs : save_row_fetch;
  return 0;
}

void save_job_end(SaveJob *job) {
  mem_free(job->header);
  job->header = nullptr;
}

int save_slot_to_stream(int handle, StreamRecord *stream, int code, bool memory_entry) {
  SaveJob job;
  int rc = save_job_begin(&job, handle, code, memory_entry);
  if (rc < 0) return rc;
  rc = save_dispatch(stream, job.header, code, job.source, &job.frame);
  save_job_end(&job);
  return rc;
}
