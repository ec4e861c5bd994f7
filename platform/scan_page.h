// The forms a scanned page leaves a source in: a packed bitmap in a global
// block (native transfers), a T.6 code stream (Group 4 memory transfers)
// and a bitmap file (file transfers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scan_device.h"

// Stride of a page row: packed rows padded to 4 bytes.
int scan_page_stride(int width, int bits);
// Makes the rows of a page of that geometry (all zero); false when the size
// is not one a page can have.
bool scan_page_shape(ScanPage *page, int width, int height, int bits);
// Header, palette (black and white, or a grey ramp) and bottom-up rows in
// one global block, resolution in pixels per metre as a bitmap has it;
// null when memory runs out.
void *scan_page_bitmap(const ScanPage &page);
// The T.6 code of a 1-bit page; false when it cannot be coded.
bool scan_page_group4(const ScanPage &page, std::vector<uint8_t> *out);
// A Windows bitmap file of the page; false when it cannot be written.
bool scan_page_write_bmp(const ScanPage &page, const std::string &path);
