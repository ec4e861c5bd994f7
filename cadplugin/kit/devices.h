// The back-ends of the display list: a raster image and a PDF document on
// cairo, and an SVG document of our own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cadplugin/kit/display.h"

namespace cadkit {

// A 24-bit raster: rows bottom-up, each blue, green, red per pixel and
// padded to four bytes, as a device-independent bitmap keeps them.
struct RasterImage {
  int width = 0, height = 0;
  int bits_per_pixel = 24;
  int default_dpi = 0;  // 0: none of its own
  std::vector<uint8_t> pixels;
  size_t scan_line_size() const { return (size_t(width) * 3 + 3) / 4 * 4; }
  // Scan line i, 0 the bottom row.
  const uint8_t *scan_line(int i) const { return pixels.data() + size_t(i) * scan_line_size(); }
};

// Largest raster side and area the raster device makes.
constexpr int kMaxRasterSide = 32767;
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr uint64_t kMaxRasterPixels = uint64_t(1) << 28;
#else
constexpr uint64_t kMaxRasterPixels = uint64_t(1) << 25;
#endif

// Renders the picture onto a width x height raster filled with `background`.
// Throws KitError for sizes out of range or a failed surface.
RasterImage render_raster(const LayoutPicture &picture, int width, int height, Rgb background);

struct PdfInfo {
  std::string title, author, creator;
};

// Renders the picture onto one PDF 1.5 page of the given size in
// millimetres. Throws KitError when the document cannot be made.
std::vector<uint8_t> render_pdf(const LayoutPicture &picture, double page_width_mm,
                                double page_height_mm, const PdfInfo &info);

// Renders the picture as an SVG document whose root element opens with
// <svg viewBox="0 0 W H" for a device of W x H units, on no background of
// its own; `image_base`, when given, is the base of relative references.
std::string render_svg(const LayoutPicture &picture, int width, int height,
                       const std::string &image_base);

}  // namespace cadkit
