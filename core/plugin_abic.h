// Loading of the ABIC decoding plug-in.
#pragma once

#include <cstdint>

// The plug-in's decoder export. The seek function comes before the read
// function here.
typedef int (*AbicDecodeFn)(void *stream, int width, int rows, int kind, uint8_t *buffer,
                            int64_t (*seek)(void *stream, int64_t offset, int origin),
                            int (*read)(void *stream, void *buffer, int count));

// Loads the plug-in and binds its decoder on first use: 0 when both are
// there, IMG_ERR_ABIC_PLUGIN otherwise. A failed load is tried again on the
// next call.
int plugin_load_abic();
// The bound decoder, null until plugin_load_abic succeeded.
AbicDecodeFn plugin_abic_decoder();
// Closes the plug-in so that the next call loads it afresh (for tests).
void plugin_unload_abic();
