// The ABIC decoding plug-in ("ferund32.dll"). It gets no callback set: its
// decoder receives the seek and read functions with each call.
#pragma once

#include <cstdint>

// The plug-in's decoder export. The seek function comes before the read
// function here.
typedef int (*AbicDecodeFn)(void *stream, int width, int rows, int kind, uint8_t *buffer,
                            int64_t (*seek)(void *stream, int64_t offset, int origin),
                            int (*read)(void *stream, void *buffer, int count));

// Loads the plug-in on first use: 0, or IMG_ERR_NO_MEMORY when the library
// is missing. A failed load is tried again on the next call.
int plugin_load_abic();
// The bound decoder, null while the plug-in is not loaded or lacks it.
AbicDecodeFn plugin_abic_decoder();
// Closes the plug-in so that the next call loads it afresh.
void plugin_unload_abic();
