// libvips as a benchmark peer: started single-threaded without a cache, and
// each result written to memory so that the work is really done.
#pragma once
#include <benchmark/benchmark.h>
#include <vips/vips.h>

inline void bench_vips_start(const char *name) {
  static bool started = false;
  if (started) return;
  started = true;
  VIPS_INIT(name);
  vips_concurrency_set(1);
  vips_cache_set_max(0);
}

// Writes `out` to memory and releases it.
inline void bench_vips_finish(VipsImage *out, benchmark::State &state) {
  VipsImage *memory = vips_image_new_memory();
  if (vips_image_write(out, memory) != 0) state.SkipWithError("vips could not write");
  benchmark::DoNotOptimize(VIPS_IMAGE_ADDR(memory, 0, 0));
  g_object_unref(memory);
  g_object_unref(out);
}
