// What the text modules share: fonts realised at a device size, their
// glyph images and advances.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/gdi_text.h"

struct FT_FaceRec_;

namespace plat_text {

// A glyph's coverage image: 0..255 per pixel, rows top-down; `left` and
// `top` place its top-left pixel relative to the pen position on the
// baseline (device pixels, y down).
struct GlyphImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

// The tables of a face file that metrics are computed from (font units).
struct FaceTables {
  int units_per_em = 2048;
  int win_ascent = 0, win_descent = 0;
  int hhea_ascender = 0, hhea_descender = 0, line_gap = 0;
  int average_width = 0, max_advance = 0, weight_class = 400;
  bool fixed_pitch = false;
  uint8_t family = 0;  // FF_ bits of the pitch and family byte
  uint16_t first_char = 32, last_char = 255;
  // Below the baseline positive: the underline's centre, the strike-out's
  // top; their thicknesses.
  int underline_position = 0, underline_thickness = 0;
  int strikeout_position = 0, strikeout_size = 0;
};

// Metrics of a realisation, device pixels.
struct DeviceMetrics {
  int height = 0, ascent = 0, descent = 0, internal_leading = 0, external_leading = 0;
  int ave_char_width = 0, max_char_width = 0;
  int underline_position = 0, underline_thickness = 1;  // device pixels, down from the baseline
  int strikeout_position = 0, strikeout_size = 1;       // the top, up from the baseline
};

class Realization;

// Which realisation a drawing or measuring call needs.
struct SizeRequest {
  int ppem_x = 0, ppem_y = 0;
  int cell_height = 0;  // > 0: the cell height asked for, which the metrics keep
  int escapement = 0;   // tenths of a degree, device space
};

}  // namespace plat_text

struct PlatFont {
  PlatLogFont logfont;
  std::string path;
  std::shared_ptr<const std::vector<uint8_t>> data;  // the face file
  plat_text::FaceTables tables;
  std::mutex lock;  // guards the realisations and their caches
  std::vector<std::unique_ptr<plat_text::Realization>> sizes;  // most recent first
};

namespace plat_text {

class Realization {
 public:
  Realization(PlatFont *font, const SizeRequest &request);
  ~Realization();
  Realization(const Realization &) = delete;
  Realization &operator=(const Realization &) = delete;

  bool ok() const { return face_ != nullptr; }
  const SizeRequest &request() const { return request_; }
  const DeviceMetrics &metrics() const { return metrics_; }
  // The face's glyph for a code point (0 when it has none).
  unsigned glyph_index(uint32_t code_point);
  unsigned glyph_count() const;
  // The advance of a glyph rounded to whole pixels.
  int advance(unsigned glyph);
  // The glyph's image, 1-bit (coverage 0 or 255) or antialiased, valid
  // until the next call; null when the glyph cannot be drawn or would lie
  // wholly outside `visible` (pixels relative to the pen position).
  const GlyphImage *image(unsigned glyph, bool mono, const PlatRect &visible);
  // Left and right side bearings of a glyph, unhinted, rounded.
  void bearings(unsigned glyph, int *a, int *b);

 private:
  void drop_images();

  SizeRequest request_;
  DeviceMetrics metrics_;
  FT_FaceRec_ *face_ = nullptr;
  std::vector<int> advances_;  // -1 until measured
  std::vector<std::unique_ptr<GlyphImage>> images_[2];
  std::unique_ptr<GlyphImage> scratch_;  // the last image too large to keep
  size_t image_bytes_ = 0;
};

// The realisation of a font for a request (made on first use); null when
// the size is out of range or the face cannot be opened. The font's lock
// must be held.
Realization *realize(PlatFont *font, const SizeRequest &request);
// The size request of a logical font on a context's mapping; false when it
// maps to more than PLAT_MAX_PIXEL_SIZE.
bool size_request(const PlatFont *font, double scale_x, double scale_y, int logpixels_y,
                  SizeRequest *out);
// The stock font contexts start with.
PlatFont *stock_font();

// ---- Strings ------------------------------------------------------------------
uint16_t cp1252(uint8_t byte);
// Windows-1252 bytes as UTF-16 units.
void widen(const char *text, int count, std::vector<uint16_t> *out);
// Code points (or glyph indices) of a string and the unit each starts at;
// a surrogate pair is one code point.
struct Codes {
  std::vector<uint32_t> code;
  std::vector<uint32_t> first_unit;
};
void decode(const uint16_t *text, size_t count, bool glyph_indices, Codes *out);

// ---- Fonts on a context ---------------------------------------------------------
// Logical to device: the transform, and how long a logical unit is along
// each axis (in device pixels).
struct TextMap {
  plat_gdi::Xform m;
  double sx = 1, sy = 1;
  int angle = 0;  // the device turn the world transform adds, tenths of a degree
};
TextMap text_map(const PlatDc *dc);
PlatFont *current_font(const PlatDc *dc);

// The selected font realised for the context's mapping, with the font's
// lock held for the object's life.
class FontUse {
 public:
  explicit FontUse(PlatDc *dc);
  bool ok() const { return real_ != nullptr; }
  Realization *get() const { return real_; }
  Realization *operator->() const { return real_; }
  PlatFont *font() const { return font_; }
  const TextMap &map() const { return map_; }
  int to_logical_x(double device) const;
  int to_logical_y(double device) const;

 private:
  PlatFont *font_;
  std::unique_lock<std::mutex> hold_;
  TextMap map_;
  Realization *real_ = nullptr;
};

// Device length to logical units (rounded, held inside int).
int to_logical(double device, double scale);
// The context's character extra in device pixels.
int device_extra(PlatDc *dc, const TextMap &map);
// Sum of the advances (plus `extra` each), with each one when asked.
int64_t measure(Realization *r, const Codes &codes, bool glyph_indices, int extra,
                std::vector<int> *advances);

// Tab stops in device pixels from the start of a line: the positions
// given, then every `interval` past the last.
struct TabStops {
  std::vector<int64_t> positions;
  int64_t interval = 1;
};
int64_t next_tab_stop(int64_t x, const TabStops &tabs);

// ---- Drawing ------------------------------------------------------------------------
// A run of glyphs placed in device space.
struct Run {
  const Codes *codes = nullptr;
  bool glyph_indices = false;
  const std::vector<int> *advances = nullptr;  // device pixels, per code
  const std::vector<int> *rises = nullptr;     // ETO_PDY: device pixels down, per code
  int underline_index = -1;                    // one character underlined (prefix)
  bool underline_only = false;                 // draw nothing but that underline
};
// Draws a run whose baseline starts at (x, y) in device pixels: the cell
// box in the background colour when `opaque_cell`, glyphs, underline and
// strike-out, inside `clip` (device pixels) when given and the context's
// clip region.
void draw_run(PlatDc *dc, FontUse &use, double x, double y, const Run &run, bool opaque_cell,
              const PlatRect *clip);
// Fills a device rectangle in a colour, inside `clip` and the clip region.
void fill_device_rect(PlatDc *dc, const PlatRect &rect, PlatColorRef colour, const PlatRect *clip);

}  // namespace plat_text
