// Whole-page operations on multi-page documents that page append and
// extract route to. The TIFF ones live with the TIFF codec; page append
// binds them weakly, so a build without them answers IMG_ERR_UNKNOWN.
#pragma once

#include <cstdint>

struct StreamRecord;

#pragma GCC visibility push(hidden)
extern "C" {

// Appends the one-page TIFF held in `page` (length bytes) to the TIFF open
// in `file`: the bytes written, or a negative code.
int tiff_append_page(StreamRecord *file, const uint8_t *page, uint32_t length);
// A new block holding page `page` of the TIFF in `stream` as a one-page
// TIFF, its size in *result; null with the error in *result.
uint8_t *tiff_extract_page(StreamRecord *stream, int page, int *result);
// The same for DCX files, whose pages are PCX images: the block is added as
// the file's next page, or page `page` is copied out as it is stored.
int dcx_append_page(StreamRecord *file, const uint8_t *page, uint32_t length);
uint8_t *dcx_extract_page(StreamRecord *stream, int page, int *result);

}  // extern "C"
#pragma GCC visibility pop

#include <wchar.h>

// Wide-name forms of IMGLOW_append_page and IMGLOW_extract_page.
int append_page_w(const wchar_t *path, void *block);
void *extract_page_w(const wchar_t *path, int page, int *size_out);
