// Fuzz target: the process setters with values from the input, then a small
// round trip (a slot saved as BMP, decoded under the decode settings, saved
// in a format chosen by the input and decoded again) so that the settings
// take effect; then the raster-access entries with slot numbers, rows,
// lengths and buffers from the input. Every buffer is as large as the length
// handed with it (or as the entry's rule asks when it takes none) and
// exactly that large, so that a write beyond it is caught. Every iteration
// starts from the settings of a new process.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tone/jpeg_decode.h"
#include "codecs/tone/jpeg_encode.h"
#include "core/decode_frame.h"
#include "core/settings.h"
#include "fuzz/paint_fuzz.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxOps = 24;
constexpr int kReductions[] = {0, 1, 4, 8};

std::string text(FuzzArgs &in) {
  const int n = in.byte() % 4 == 0 ? in.small(0, 255) * 2 : in.small(0, 24);
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char(in.byte() | 1));
  return s;
}

int g_status_calls = 0, g_status_stop = 0;
int status_bar(intptr_t, int) { return ++g_status_calls == g_status_stop ? -1 : 0; }
int display_hook(const BitmapHeaderBlock *, intptr_t user) { return int(user); }

// What the setters below change, back to a new process's values.
void reset_settings() {
  process_settings() = ProcessSettings();
  jpeg_encode_params_reset();
  jpeg_set_coefficient_output(0);
  tiff_set_save_orientation(1);
  tiff_set_indexing(0);
  tiff_set_save_strips(0);
  tiff_set_user_tag(-1, 0, 0, nullptr);
  set_alias_quality(100);
  dither_mode() = 1;
  IMGLOW_autocolor(1);
  for (int letter = 'T'; letter <= 'W'; ++letter) IMGLOW_set_third_party_use(letter, 0);
  IMGLOW_set_decomp_reduction(0);
  IMGLOW_set_decompsize(0, 0);
  IMGLOW_set_decomp_rect(0, 0, 0, 0);
  IMG_set_statusbar(0, nullptr, 0);
  IMG_set_encrypt(0, 0);
}

void set_one(FuzzArgs &in, std::vector<uint8_t> &fontmap) {
  const uint8_t op = in.byte();
  switch (op % 34) {
    case 0: IMGLOW_set_bitmap_name(in.byte() & 1 ? text(in).c_str() : nullptr, in.byte() & 1 ? text(in).c_str() : nullptr); break;
    case 1: IMGLOW_set_dithermode(in.coord()); break;
    case 2: IMGLOW_set_alias(in.coord()); break;
    case 3: IMGLOW_set_alias_quality(in.coord()); break;
    case 4: IMGLOW_set_dispfunc(in.byte() & 1 ? display_hook : nullptr, in.coord()); break;
    case 5: IMGLOW_set_wipedelay(in.coord()); break;
    case 6: IMGLOW_set_ocr_status(in.coord()); break;
    case 7: IMGLOW_set_third_party_use(in.small('R', 'Y'), in.coord()); break;
    case 8: IMGLOW_set_comp_quality(in.coord()); break;
    case 9: IMGLOW_set_jpg_interleave(in.coord(), in.coord()); break;
    case 10: IMGLOW_set_jpeg_decompression(in.coord()); break;
    case 11: IMGLOW_set_jpeg2000_comp_ratio(in.coord()); break;
    case 12: IMGLOW_set_image_orientation(in.coord()); break;
    case 13: IMGLOW_set_tiff_indexing(in.small(-2, 40)); break;
    case 14: IMGLOW_set_tiff_save_strips(in.coord()); break;
    case 15: {
      // The tags of the layout the writer sets itself are left to the TIFF
      // targets: a second TileWidth, say, makes a page as wide as it claims.
      int tag = in.byte() % 8 == 0 ? -1 : int(in.word() & 0x1FFFF);
      if (tag >= 254 && tag <= 339) tag += 100;
      const int length = in.small(0, 255) * (in.byte() % 3 + 1);
      std::vector<uint8_t> bytes(size_t(length) + 1);
      for (uint8_t &b : bytes) b = in.byte();
      IMGLOW_set_tiff_tag(tag, length, in.coord(), bytes.data());
      break;
    }
    case 16: IMGLOW_set_imnet_page_size(in.coord(), in.coord(), in.coord()); break;
    case 17: IMGLOW_set_pdf_output(in.coord() / 7.0, in.coord() / 3.0); break;
    case 18: {
      fontmap.assign(size_t(in.small(0, 255)), 0);
      for (uint8_t &b : fontmap) b = in.byte();
      IMGLOW_set_pdfa_fontmap(fontmap.data(), int(fontmap.size()));
      break;
    }
    case 19: IMGLOW_set_pdfa_fontpath(("/nonexistent/" + text(in)).c_str()); break;
    case 20: IMGLOW_set_fast_convert(in.coord(), in.small(-1, 110)); break;
    case 21: IMGLOW_set_pdf_input(in.coord(), in.coord()); break;
    case 22: IMGLOW_set_pdf_flags(in.coord()); break;
    case 23: IMGLOW_set_pdf_password(text(in).c_str()); break;
    case 24: IMGLOW_set_pcl_input(in.coord(), in.coord()); break;
    case 25: IMGLOW_set_msg_render_preference(in.coord()); break;
    case 26: IMGLOW_set_html_input(in.coord(), in.coord()); break;
    case 27: IMGLOW_set_html_page_size(in.coord(), in.coord()); break;
    case 28: IMGLOW_set_document_input(in.coord(), in.coord(), in.small(-1, 110)); break;
    case 29: IMGLOW_set_document_page_size(in.coord() / 5.0, in.coord() / 5.0, in.small(80, 100)); break;
    case 30: IMGLOW_set_decomp_reduction(in.byte() % 4 == 0 ? in.coord() : kReductions[in.byte() % 4]); break;
    case 31: IMGLOW_set_decompsize(in.coord(), in.coord()); break;
    case 32: IMGLOW_set_decomp_rect(in.coord(), in.coord(), in.coord(), in.coord()); break;
    default:
      if (in.byte() & 1) {
        g_status_calls = 0, g_status_stop = in.small(1, 40);
        IMG_set_statusbar(0, status_bar, 1);
      } else {
        IMG_set_encrypt(in.byte() & 1, int(in.word()));
      }
      break;
  }
}

// The slot saved as BMP, decoded under the settings, saved with the
// input's format code and decoded again.
void round_trip(FuzzArgs &in, int handle) {
  int bytes = 0, error = 0;
  void *bmp = IMG_save_mem(handle, 0, 0, 1, &bytes, &error);
  if (!bmp) return;
  const int decoded = IMG_decompress_bitmap_mem(bmp, 0);
  IMGLOW_global_free(bmp);
  if (decoded < 0) return;
  void *saved = IMG_save_mem(decoded, 0, 0, in.small(0, 106), &bytes, &error);
  IMG_delete_bitmap(decoded);
  if (!saved) return;
  const int again = IMG_decompress_bitmap_mem(saved, 0);
  if (again >= 0) IMG_delete_bitmap(again);
  IMGLOW_global_free(saved);
}

// Exactly n bytes (at least one, so that the buffer has an address) with
// the input's bytes in them.
std::vector<uint8_t> buffer_of(FuzzArgs &in, size_t n) {
  std::vector<uint8_t> b(n ? n : 1);
  for (uint8_t &v : b) v = in.byte();
  return b;
}

int32_t row_length(int handle) {
  int w = 0, h = 0, bits = 0;
  if (IMG_bitmap_info(handle, &w, &h, &bits) < 0 || w <= 0) return 0;
  return dib_bytes_per_line(w, bits);
}

int32_t palette_length(int handle) {
  int w = 0, h = 0, bits = 0;
  if (IMG_bitmap_info(handle, &w, &h, &bits) < 0) return 1024;
  return dib_palette_bytes(bits);
}

void access_one(FuzzArgs &in, const int *live, int count) {
  const uint8_t op = in.byte();
  const int h = in.handle(live, count);
  switch (op % 13) {
    case 0: {
      std::vector<uint8_t> b = buffer_of(in, size_t(palette_length(h)));
      IMGLOW_get_palette(h, b.data());
      break;
    }
    case 1: {
      std::vector<uint8_t> b = buffer_of(in, size_t(palette_length(h)));
      IMGLOW_put_palette(h, b.data());
      break;
    }
    case 2:
    case 3: {
      const int row = in.byte() % 4 == 0 ? in.coord() : in.small(-1, 130);
      const int n = in.byte() % 3 == 0 ? in.coord() : in.small(-8, 700);
      const size_t length = n > 0 ? size_t(n) : size_t(row_length(h));
      if (length > (1 << 20)) break;
      std::vector<uint8_t> b = buffer_of(in, length);
      if (op % 13 == 2) IMGLOW_get_raster(h, b.data(), row, n);
      else IMGLOW_put_raster(h, b.data(), row, n);
      break;
    }
    case 4: {
      auto header = std::make_unique<BitmapHeaderBlock>();
      IMGLOW_get_bitmap_header(h, header.get());
      break;
    }
    case 5: {
      int w, hh, bits;
      const uint8_t which = in.byte();
      IMG_bitmap_info(h, which & 1 ? &w : nullptr, which & 2 ? &hh : nullptr, which & 4 ? &bits : nullptr);
      break;
    }
    case 6: {
      int v[4];
      const uint8_t which = in.byte();
      IMGLOW_get_display_rect(h, which & 1 ? v : nullptr, which & 2 ? v + 1 : nullptr, v + 2, which & 4 ? v + 3 : nullptr);
      IMG_get_croprect(h, which & 8 ? v : nullptr, v + 1, which & 16 ? v + 2 : nullptr, v + 3);
      break;
    }
    case 7: IMGLOW_get_transp_color(h); break;
    case 8: IMGLOW_set_transp_color(h, int(in.word())); break;
    case 9:
    case 10: {
      PlatWindow window(in.coord(), in.coord(), in.small(0, 30));
      int x = in.coord(), y = in.coord();
      IMG_set_display_angle(h, in.byte() % 4 * 90);
      if (in.byte() & 1) IMG_set_croprect(h, in.coord(), in.coord(), in.coord(), in.coord());
      if (op % 13 == 9) IMGLOW_map_image_to_wnd(h, &window, &x, &y);
      else IMGLOW_map_wnd_to_image(h, &window, &x, &y);
      break;
    }
    case 11: {
      std::vector<char> name(200), date(40);
      IMGLOW_get_bitmap_name(name.data(), date.data());
      int a, b, c, d;
      IMG_ifl_version(&a, &b);
      IMG_ifl_version_ext(&a, &b, &c, &d);
      break;
    }
    default: {
      // A header of the caller's: any depth and fields, a bounded size.
      auto header = std::make_unique<BitmapHeaderBlock>();
      std::memset(header.get(), 0, sizeof(BitmapHeaderBlock));
      header->size = IMG_HEADER_BYTES;
      header->width = in.small(-2, 300), header->height = in.small(-2, 300);
      header->planes = uint16_t(in.small(0, 2));
      header->bits = int16_t(in.byte() % 8 == 0 ? in.coord() : kFuzzDepths[in.byte() % 6]);
      header->compression = in.byte() % 4 == 0 ? in.word() : in.byte() % 2 ? 0 : IMG_COMPRESSION_BGRX;
      header->image_size = in.word(), header->colours_used = in.word();
      for (int i = 0; i < 256; ++i) header->palette[i] = PaletteEntry{uint8_t(i), in.byte(), uint8_t(i), 0};
      const int slot = IMG_create_handle_shell(header.get());
      if (slot >= 0) {
        std::vector<uint8_t> b = buffer_of(in, size_t(std::max(1, row_length(slot))));
        IMGLOW_put_raster(slot, b.data(), in.small(-1, 300), 0);
        IMGLOW_get_raster(slot, b.data(), in.small(-1, 300), 0);
        IMG_delete_bitmap(slot);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 8192) return 0;
  reset_settings();
  FuzzArgs in(data, size);
  std::vector<uint8_t> fontmap;
  const int setters = in.small(0, 8);
  for (int i = 0; i < setters; ++i) set_one(in, fontmap);
  int live[2];
  int count = 0;
  for (int i = 0; i < 2; ++i) {
    const uint8_t kind = in.byte();
    const int handle = fuzz_make_slot(in, kFuzzDepths[kind % 6], in.small(1, 64), in.small(1, 48), kind & 0x40, kind & 0x80);
    if (handle >= 0) live[count++] = handle;
  }
  if (count > 0 && (data[0] & 1)) round_trip(in, live[0]);
  for (int i = 0; i < kMaxOps && !in.empty(); ++i) access_one(in, live, count);
  for (int i = 0; i < count; ++i) IMG_delete_bitmap(live[i]);
  reset_settings();
  return 0;
}
