// Fuzz target: the core's road into the drawing plug-in. The input's first
// bytes choose the forwarded settings (background, input resolution and
// depth, a small pixel size, the drawing folder) and the calls; the rest is
// the drawing, handed in a global block to the decode road (drawings only), the page count,
// the layer list, the SVG conversion (with a layer filter and layout from
// the input) and the external-reference reader. The plug-in is the one the
// build leaves beside the core library.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/paint_fuzz.h"
#include "korvex.h"
#include "platform/platform.h"

// The font library behind the text keeps caches that it never frees; the
// leak checker misreads the thread-local blocks of libraries loaded at run
// time, so those are left out of its roots.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char *__lsan_default_options() { return "use_tls=0"; }

namespace {

constexpr size_t kSettingsBytes = 24;
constexpr int kDepths[] = {1, 4, 8, 24, 32};
constexpr int kDwgCode = 90, kDxfCode = 91;

void set_forwarded(FuzzArgs &in) {
  IMGLOW_set_cad_background(in.small(-2, 257), in.byte(), in.byte());
  const int resolution = in.byte() % 8 == 0 ? in.coord() : in.small(0, 150);
  IMGLOW_set_cad_input(resolution, in.byte() % 8 == 0 ? in.coord() : kDepths[in.byte() % 5]);
  // A small picture keeps every run short; zero and negative sizes too.
  IMGLOW_set_cad_size(in.small(-2, 96), in.small(-2, 72));
  if (in.byte() % 8 == 0) IMGLOW_set_dwg_path(in.byte() & 1 ? "/nonexistent" : "");
}

}  // namespace

// The plug-in is loaded before the fuzzing starts, so that its code counts
// for the coverage.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  plat_library_set_folder(KORV_PLUGIN_DIR);
  IMGLOW_set_cad_size(64, 48);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kSettingsBytes + 4 || size > (1 << 18)) return 0;
  // Byte 0 picks the calls, byte 1 the page, the rest the settings.
  const uint8_t calls = data[0];
  const int page = int(data[1] % 5) - 1;
  FuzzArgs in(data + 2, kSettingsBytes - 2);
  set_forwarded(in);
  const size_t n = size - kSettingsBytes;
  void *block = IMGLOW_global_alloc(n);
  if (!block) return 0;
  std::memcpy(block, data + kSettingsBytes, n);
  // The decode road is taken for drawings only: other types are the other
  // readers' targets.
  const int type = IMGLOW_get_filetype_mem(block);
  if ((calls & 1) && (type == kDwgCode || type == kDxfCode)) {
    const int slot = IMG_decompress_bitmap_mem(block, page);
    if (slot >= 0) IMG_delete_bitmap(slot);
  }
  if (calls & 2) IMGLOW_get_pages_mem(block);
  if (calls & 4) {
    int count = 0;
    void *layers = IMGLOW_get_dwg_layers(block, &count);
    if (layers) IMGLOW_global_free(layers);
  }
  if (calls & 8) {
    int list[4] = {in.small(-1, 4), in.small(0, 6), in.small(0, 300), -1};
    int bytes = 0, status = 0;
    void *svg = IMG_dwg_to_svg_mem(block, &bytes, &status, calls & 16 ? list : nullptr, page);
    if (svg) IMGLOW_global_free(svg);
  }
  if (calls & 32) {
    int status = 0;
    char *name = IMGLOW_get_dwg_xrefs(block, &status, calls & 64 ? int(n) : int(in.word()));
    if (name) IMGLOW_global_free(name);
  }
  IMGLOW_global_free(block);
  return 0;
}
