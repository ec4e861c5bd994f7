// PNG reading: the reader entry is png_read (core/readers.h).
#pragma once

#include <cstdint>

struct StreamRecord;

#pragma GCC visibility push(hidden)
extern "C" {

// PNG files carry no profile this library reads (iCCP chunks are skipped):
// always null, *length untouched.
void *png_get_icc_profile(StreamRecord *stream, int page, int *length);

}  // extern "C"
#pragma GCC visibility pop
