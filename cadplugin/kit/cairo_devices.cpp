// Raster and PDF output through cairo.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "cadplugin/kit/devices.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {

namespace {

// The text face used where a drawing's own fonts are not at hand.
const char kTextFace[] = "DejaVu Sans";
// Ratio of a capital letter's height to the font size in that face.
constexpr double kCapHeight = 0.73;

// Borrows the cairo context and must be destroyed before it. Without line antialiasing,
// coordinates snap to whole pixels and level lines are batched; with it, they pass unchanged.
// Gathered lines wait in the context's current path, so every other drawing or clip operation has
// to call flush() before it touches the path, colour or clip.
class CairoCanvas : public Canvas {
 public:
  CairoCanvas(cairo_t *cr, double line_width, bool antialias_lines)
      : cr_(cr), line_width_(line_width), antialias_lines_(antialias_lines) {
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  }

  void stroke(const std::vector<Vec2> &points, const std::vector<size_t> &part_ends, bool closed,
              Rgb color) override {
    if (points.size() < 2) return;
    if (gathers(points, part_ends, closed)) {
      gather(points, color);
      return;
    }
    // Must precede set_color and cairo_new_path, which would recolour or discard the waiting
    // lines.
    flush();
    set_color(color);
    cairo_set_antialias(cr_, antialias_lines_ ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr_);
    // Pixel centres: a one-pixel line on row y covers exactly that row.
    const double o = antialias_lines_ ? 0 : 0.5;
    // Each part end is an exclusive index into points: ends {2, 5} draw points 0-1 and 2-4 as
    // separate lines. With no ends, all points form one line.
    size_t start = 0;
    const std::vector<size_t> whole{points.size()};
    for (size_t end : part_ends.empty() ? whole : part_ends) {
      for (size_t i = start; i < end && i < points.size(); ++i) {
        if (i == start) cairo_move_to(cr_, snap(points[i].x) + o, snap(points[i].y) + o);
        else cairo_line_to(cr_, snap(points[i].x) + o, snap(points[i].y) + o);
      }
      start = end;
    }
    // Only a line without parts is closed; with part ends the flag has no effect.
    if (closed && part_ends.empty()) cairo_close_path(cr_);
    cairo_set_line_width(cr_, line_width_);
    cairo_stroke(cr_);
  }

  // Strokes the gathered lines.
  void flush() {
    // The zero check keeps cairo_stroke from acting on a path that belongs to no batch. Colour and
    // antialiasing were set when the batch began.
    if (pending_ == 0) return;
    cairo_set_line_width(cr_, line_width_);
    cairo_stroke(cr_);
    pending_ = 0;
  }

  void fill(const std::vector<Vec2> &points, const std::vector<size_t> &ring_ends, Rgb color) override {
    flush();
    set_color(color);
    cairo_set_antialias(cr_, antialias_lines_ ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr_);
    size_t start = 0;
    // Each ring is closed on its own, and the even-odd rule below turns a ring inside another into
    // a hole. With no ring ends nothing is filled.
    for (size_t end : ring_ends) {
      for (size_t i = start; i < end && i < points.size(); ++i) {
        if (i == start) cairo_move_to(cr_, points[i].x, points[i].y);
        else cairo_line_to(cr_, points[i].x, points[i].y);
      }
      cairo_close_path(cr_);
      start = end;
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    // The plain fill would consume the path that the outline stroke still needs.
    cairo_fill_preserve(cr_);
    // The outline too, so thin fills keep at least their edges.
    cairo_set_line_width(cr_, line_width_);
    cairo_stroke(cr_);
  }

  void dot(Vec2 at, Rgb color) override {
    flush();
    set_color(color);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr_);
    // A dot covers at least one unit even where the line width is 0.5, and floor() places it on
    // the pixel grid.
    const double s = std::max(line_width_, 1.0);
    cairo_rectangle(cr_, std::floor(at.x), std::floor(at.y), s, s);
    cairo_fill(cr_);
  }

  void text(const std::string &utf8, const std::string &face, Vec2 at, double height, double angle,
            double width_factor, int halign, int valign, Rgb color) override {
    flush();
    // Written as a negated comparison so that NaN is turned away along with heights of half a unit
    // or less.
    if (!(height > 0.5) || !std::isfinite(height) || height > 1e5) return;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || std::fabs(at.x) > 1e7 || std::fabs(at.y) > 1e7) return;
    set_color(color);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
    // The move, rotation, scale and font apply to this string only; the matching restore keeps
    // them from later drawing.
    cairo_save(cr_);
    cairo_translate(cr_, at.x, at.y);
    // Cairo's y axis points down, so a positive angle would turn clockwise; the minus makes
    // angles, in radians, run counter-clockwise.
    cairo_rotate(cr_, -angle);
    cairo_scale(cr_, width_factor, 1.0);
    cairo_select_font_face(cr_, face.empty() ? kTextFace : face.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    // The given height is that of a capital letter: 7.3 becomes a font size of 10.
    cairo_set_font_size(cr_, height / kCapHeight);
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, utf8.c_str(), &ext);
    double x = 0, y = 0;
    // Alignment uses the advance width, not the inked box, so trailing spaces count. Other halign
    // values start the text at the anchor.
    if (halign == 1) x = -ext.x_advance / 2;
    else if (halign == 2) x = -ext.x_advance;
    // Offsets of the baseline, with y downward. For height 10, 1 raises it by 3 to leave room for
    // descenders, 2 lowers it by 5 to centre the capitals and 3 lowers it by 10 to hang them from
    // the anchor.
    if (valign == 1) y = -height * 0.3;
    else if (valign == 2) y = height / 2;
    else if (valign == 3) y = height;
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, utf8.c_str());
    cairo_restore(cr_);
  }

  void push_clip(const std::vector<Vec2> &polygon) override {
    // The waiting lines belong to the old clip and must be stroked before the new one applies.
    flush();
    cairo_save(cr_);
    cairo_new_path(cr_);
    for (size_t i = 0; i < polygon.size(); ++i) {
      if (i == 0) cairo_move_to(cr_, polygon[i].x, polygon[i].y);
      else cairo_line_to(cr_, polygon[i].x, polygon[i].y);
    }
    cairo_close_path(cr_);
    // Cairo intersects the new clip with the current one, so nested clips can only narrow the
    // area.
    cairo_clip(cr_);
    ++depth_;
  }

  void pop_clip() override {
    // The lines gathered inside the clip are stroked while it still holds.
    flush();
    // A pop without a push is ignored, so it cannot restore a state saved by someone else.
    if (depth_ == 0) return;
    cairo_restore(cr_);
    --depth_;
  }

  ~CairoCanvas() override {
    // Strokes what is left and undoes open clips, leaving the context's saves balanced.
    flush();
    while (depth_ > 0) pop_clip();
  }

 private:
  // The row or column of a coordinate: 3.7 gives 3 and -0.2 gives -1. NaN and infinities become 0,
  // and the clamp bounds what reaches cairo.
  double snap(double v) const {
    if (antialias_lines_) return v;
    if (!std::isfinite(v)) return 0;
    return std::floor(std::clamp(v, -1e7, 1e7));
  }
  void set_color(Rgb c) { cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

  // Horizontal raster lines of one colour gather into one path, stroked
  // when the colour changes, another kind of drawing comes or the batch is
  // full: one pass of the rasteriser instead of one per line. Only these: the
  // rasteriser gives a path of sloped, upright or zero-length lines other
  // pixels than the same lines stroked one by one.
  static constexpr int kBatchLines = 256;
  // The size test comes first, as the last line reads both points. Snapped values decide: (2.1,
  // 7.2) to (9.8, 7.9) lies on row 7 and qualifies.
  bool gathers(const std::vector<Vec2> &points, const std::vector<size_t> &part_ends, bool closed) const {
    if (antialias_lines_ || points.size() != 2 || !part_ends.empty() || closed) return false;
    return snap(points[0].y) == snap(points[1].y) && snap(points[0].x) != snap(points[1].x);
  }
  void gather(const std::vector<Vec2> &points, Rgb color) {
    if (pending_ > 0 && (!(color == pending_color_) || pending_ >= kBatchLines)) flush();
    // The first line of a batch sets the state for all of it, which holds because other drawing
    // flushes first.
    if (pending_ == 0) {
      set_color(color);
      cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
      cairo_new_path(cr_);
      pending_color_ = color;
    }
    cairo_move_to(cr_, snap(points[0].x) + 0.5, snap(points[0].y) + 0.5);
    cairo_line_to(cr_, snap(points[1].x) + 0.5, snap(points[1].y) + 0.5);
    ++pending_;
  }

  cairo_t *cr_;
  double line_width_;
  bool antialias_lines_;
  // Clips pushed and not yet popped, each standing for one cairo_save.
  int depth_ = 0;
  int pending_ = 0;  // lines gathered and not yet stroked
  // Meaningful only while pending_ is above zero.
  Rgb pending_color_;
};

struct CairoDeleter {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t *c) const { cairo_destroy(c); }
};

// Cairo's C code calls this, and an exception must not pass through it. A failed insert becomes a
// write error, which render_pdf finds in the surface status.
cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
  auto *out = static_cast<std::vector<uint8_t> *>(closure);
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

RasterImage render_raster(const LayoutPicture &picture, int width, int height, Rgb background) {
  // The size is checked before anything is allocated, and the product is taken in 64 bits so that
  // it cannot overflow int.
  if (width <= 0 || height <= 0 || width > kMaxRasterSide || height > kMaxRasterSide ||
      uint64_t(width) * uint64_t(height) > kMaxRasterPixels)
    throw KitError(KitResult::kTooLarge, "raster size");
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw KitError(KitResult::kOutOfMemory, "raster surface");
  {
    // The canvas is declared after the context, so it is destroyed first, while its destructor can
    // still use it.
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), background.r / 255.0, background.g / 255.0, background.b / 255.0);
    cairo_paint(cr.get());
    CairoCanvas canvas(cr.get(), 1.0, false);
    render_picture(picture, width, height, canvas);
    // The last batch has to be stroked before the status is read, or its errors would be missed.
    canvas.flush();
    // An invalid matrix is tolerated: a text width factor of zero, for one, produces it. Other
    // errors abandon the picture.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS && cairo_status(cr.get()) != CAIRO_STATUS_INVALID_MATRIX)
      throw KitError(KitResult::kOutputFailed, "raster drawing");
  }
  // Cairo requires this before its pixel memory is read directly.
  cairo_surface_flush(surface.get());
  RasterImage image;
  image.width = width;
  image.height = height;
  const size_t line = image.scan_line_size();
  image.pixels.assign(line * size_t(height), 0);
  const unsigned char *data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // Scan line 0 is the bottom row.
    const uint32_t *src = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
    uint8_t *dst = image.pixels.data() + size_t(height - 1 - y) * line;
    for (int x = 0; x < width; ++x) {
      // An RGB24 pixel is a native 32-bit word with red in bits 16-23, so 0x112233 is stored as
      // the bytes 33 22 11: blue, green, red.
      const uint32_t v = src[x];
      dst[3 * x] = uint8_t(v);
      dst[3 * x + 1] = uint8_t(v >> 8);
      dst[3 * x + 2] = uint8_t(v >> 16);
    }
  }
  return image;
}

std::vector<uint8_t> render_pdf(const LayoutPicture &picture, double page_width_mm,
                                double page_height_mm, const PdfInfo &info) {
  // The negated tests catch NaN too. The upper limit of 5080 mm is 200 inches, or 14,400 points.
  if (!(page_width_mm > 0) || !(page_height_mm > 0) || page_width_mm > 5080 || page_height_mm > 5080)
    throw KitError(KitResult::kBadValue, "paper size");
  // PDF surfaces measure in points, 72 to the inch: 210 mm gives about 595.3.
  const double w = page_width_mm * 72.0 / 25.4, h = page_height_mm * 72.0 / 25.4;
  // Declared outside the block because the surface writes into it until it is finished.
  std::vector<uint8_t> out;
  {
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &out, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      throw KitError(KitResult::kOutputFailed, "PDF surface");
    cairo_pdf_surface_restrict_to_version(surface.get(), CAIRO_PDF_VERSION_1_5);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, info.title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, info.author.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, info.creator.c_str());
    {
      std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
      // Antialiased mode never gathers lines, so nothing waits to be flushed when the page is
      // shown.
      CairoCanvas canvas(cr.get(), 0.5, true);
      render_picture(picture, w, h, canvas);
      cairo_show_page(cr.get());
    }
    // Finishing writes the rest of the document through append_bytes; only afterwards is the
    // status final and the output complete.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      throw KitError(KitResult::kOutputFailed, "PDF output");
  }
  return out;
}

}  // namespace cadkit
