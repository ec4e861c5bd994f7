// The callback sets handed to the plug-ins through their set_callbacks
// export. Each set is an ordered list of function addresses: the core's
// stream and memory helpers, then public functions the plug-in may call
// back.
//
// The public functions are referenced weakly and by name only (this file
// does not see their prototypes), so a set can name functions of parts of
// the library that are not built yet: such an entry is null until its
// function exists, and a plug-in must not call a null entry.
#include <cstdint>

#include "core/memory.h"
#include "core/plugin_binding.h"
#include "core/stream.h"

int32_t dib_bytes_per_line(int32_t width, int32_t bits);

#define KORV_WEAK_ENTRY(name) void name() __attribute__((weak));

extern "C" {
KORV_WEAK_ENTRY(tiff_row_sink)
KORV_WEAK_ENTRY(IMG_decompress_bitmap)
KORV_WEAK_ENTRY(IMG_decompress_bitmap_fd)
KORV_WEAK_ENTRY(IMG_decompress_bitmap_mem)
KORV_WEAK_ENTRY(IMG_decompress_fax_mem)
KORV_WEAK_ENTRY(IMG_display_bitmap)
KORV_WEAK_ENTRY(IMG_display_bitmap_transp)
KORV_WEAK_ENTRY(IMG_delete_bitmap)
KORV_WEAK_ENTRY(IMG_rotate_bitmap)
KORV_WEAK_ENTRY(IMG_resize_bitmap)
KORV_WEAK_ENTRY(IMG_flip_bitmapx)
KORV_WEAK_ENTRY(IMG_flip_bitmapy)
KORV_WEAK_ENTRY(IMG_bitmap_info)
KORV_WEAK_ENTRY(IMG_invert_bitmap)
KORV_WEAK_ENTRY(IMG_save_mem)
KORV_WEAK_ENTRY(IMG_save_bitmap_mem)
KORV_WEAK_ENTRY(IMG_save_document)
KORV_WEAK_ENTRY(IMG_promote_24)
KORV_WEAK_ENTRY(IMG_set_croprect)
KORV_WEAK_ENTRY(IMG_thresh_mono)
KORV_WEAK_ENTRY(IMGLOW_get_raster)
KORV_WEAK_ENTRY(IMGLOW_get_pages)
KORV_WEAK_ENTRY(IMGLOW_get_pages_mem)
KORV_WEAK_ENTRY(IMGLOW_get_auto_detect)
KORV_WEAK_ENTRY(IMGLOW_set_auto_detect)
KORV_WEAK_ENTRY(IMGLOW_unset_auto_detect)
KORV_WEAK_ENTRY(IMGLOW_extract_text)
KORV_WEAK_ENTRY(IMGLOW_extract_text_mem)
}  // extern "C"

namespace {

template <typename Fn>
PluginFn fn(Fn *f) {
  return reinterpret_cast<PluginFn>(f);
}

// The three stream helpers and the empty entry that open the PCL, PDF and
// DOC sets.
int stream_head(PluginFn *out) {
  out[0] = fn(&stream_read);
  out[1] = fn(&stream_write);
  out[2] = fn(&stream_seek);
  out[3] = nullptr;
  return 4;
}

template <size_t N>
int append(PluginFn *out, int at, PluginFn const (&entries)[N]) {
  for (size_t i = 0; i < N; ++i) out[at + int(i)] = entries[i];
  return at + int(N);
}

}  // namespace

int plugin_callback_set(CallbackSetKind kind, PluginFn *out) {
  switch (kind) {
    case CALLBACKS_RASTER: {
      const PluginFn set[] = {fn(&stream_read), fn(&stream_write), fn(&stream_seek),
                              tiff_row_sink};
      return append(out, 0, set);
    }
    case CALLBACKS_PCL: {
      const PluginFn set[] = {IMG_decompress_bitmap_mem, IMG_decompress_fax_mem,
                              IMG_display_bitmap, IMG_delete_bitmap};
      return append(out, stream_head(out), set);
    }
    case CALLBACKS_PDF: {
      const PluginFn set[] = {IMG_decompress_bitmap_mem, IMG_decompress_fax_mem,
                              IMG_display_bitmap,        IMG_delete_bitmap,
                              IMG_rotate_bitmap,         IMGLOW_get_raster,
                              IMG_resize_bitmap,         IMG_flip_bitmapx,
                              IMG_flip_bitmapy,          IMG_bitmap_info,
                              IMGLOW_get_pages_mem,      IMG_invert_bitmap,
                              IMG_save_mem,              IMG_promote_24};
      return append(out, stream_head(out), set);
    }
    case CALLBACKS_DOC: {
      const PluginFn set[] = {IMG_decompress_bitmap_mem, IMG_decompress_fax_mem,
                              IMG_display_bitmap_transp, IMG_delete_bitmap,
                              IMG_rotate_bitmap,         IMG_bitmap_info,
                              IMG_set_croprect,          IMGLOW_get_pages_mem,
                              IMGLOW_get_auto_detect,    IMGLOW_set_auto_detect,
                              IMGLOW_unset_auto_detect,  IMG_flip_bitmapx,
                              IMG_flip_bitmapy,          IMG_resize_bitmap,
                              IMGLOW_get_raster,         IMG_save_bitmap_mem};
      return append(out, stream_head(out), set);
    }
    case CALLBACKS_OOXML: {
      const PluginFn set[] = {fn(&stream_read),         fn(&stream_seek),
                              fn(&stream_extent),       fn(&mem_alloc),
                              fn(&mem_free),            fn(&dib_bytes_per_line),
                              IMG_decompress_bitmap_mem, IMG_bitmap_info,
                              IMGLOW_get_raster,        IMG_promote_24,
                              IMG_delete_bitmap,        IMGLOW_extract_text_mem,
                              IMGLOW_get_pages_mem};
      return append(out, 0, set);
    }
    case CALLBACKS_OCR: {
      const PluginFn set[] = {IMG_bitmap_info,          IMG_save_bitmap_mem,
                              IMG_decompress_bitmap_fd, IMG_delete_bitmap,
                              IMG_thresh_mono,          IMG_resize_bitmap,
                              IMG_set_croprect,         IMG_decompress_bitmap_mem,
                              IMGLOW_get_pages,         IMGLOW_extract_text,
                              IMG_save_document,        IMGLOW_get_raster,
                              IMG_decompress_bitmap,    IMG_promote_24};
      return append(out, 0, set);
    }
    case CALLBACKS_HTML: {
      const PluginFn set[] = {fn(&stream_read), fn(&stream_seek)};
      return append(out, 0, set);
    }
    case CALLBACKS_NONE:
      break;
  }
  return 0;
}
