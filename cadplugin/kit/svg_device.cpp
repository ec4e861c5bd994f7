// SVG output written as text: one path per stroke or fill, text elements for
// text, clip paths for viewports.
#include <cmath>
#include <cstdio>

#include "cadplugin/kit/devices.h"

namespace cadkit {

namespace {

std::string number(double v) {
  if (!std::isfinite(v)) v = 0;
  if (std::fabs(v) > 1e9) v = v > 0 ? 1e9 : -1e9;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  // Trailing zeros off: "12.500" -> "12.5", "3.000" -> "3".
  std::string s = buffer;
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string hex_color(Rgb c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.r, c.g, c.b);
  return buffer;
}

// Text content with the XML specials escaped and control characters left
// out (they are not allowed in XML 1.0).
std::string xml_text(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 && c != '\t') break;
        out += static_cast<char>(c);
    }
  }
  return out;
}

// Drops bytes that do not form UTF-8 sequences, so the document stays
// well-formed whatever a drawing's texts hold.
std::string clean_utf8(const std::string &s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
    bool ok = n != 99 && n <= s.size() - i - 1;
    for (size_t k = 1; ok && k <= n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s, i, n + 1);
      i += n + 1;
    } else {
      ++i;
    }
  }
  return out;
}

class SvgCanvas : public Canvas {
 public:
  explicit SvgCanvas(std::string &out) : out_(out) {}

  void stroke(const std::vector<Vec2> &points, const std::vector<size_t> &part_ends, bool closed,
              Rgb color) override {
    if (points.size() < 2) return;
    out_ += "<path d=\"";
    if (part_ends.empty()) {
      path(points, 0, points.size(), closed);
    } else {
      size_t start = 0;
      for (size_t end : part_ends) {
        if (start > 0) out_ += " ";
        path(points, start, std::min(end, points.size()), false);
        start = end;
      }
    }
    out_ += "\" fill=\"none\" stroke=\"" + hex_color(color) + "\" stroke-width=\"1\"/>\n";
  }

  void fill(const std::vector<Vec2> &points, const std::vector<size_t> &ring_ends, Rgb color) override {
    out_ += "<path d=\"";
    size_t start = 0;
    for (size_t end : ring_ends) {
      path(points, start, std::min(end, points.size()), true);
      start = end;
    }
    out_ += "\" fill=\"" + hex_color(color) + "\" fill-rule=\"evenodd\" stroke=\"" + hex_color(color) +
            "\" stroke-width=\"1\"/>\n";
  }

  void dot(Vec2 at, Rgb color) override {
    out_ += "<rect x=\"" + number(at.x - 0.5) + "\" y=\"" + number(at.y - 0.5) +
            "\" width=\"1\" height=\"1\" fill=\"" + hex_color(color) + "\"/>\n";
  }

  void text(const std::string &utf8, const std::string &face, Vec2 at, double height, double angle,
            double width_factor, int halign, int valign, Rgb color) override {
    if (!(height > 0) || !std::isfinite(height)) return;
    static const char *const kAnchor[] = {"start", "middle", "end"};
    double dy = 0;
    if (valign == 1) dy = -height * 0.3;
    else if (valign == 2) dy = height / 2;
    else if (valign == 3) dy = height;
    out_ += "<text transform=\"translate(" + number(at.x) + "," + number(at.y) + ") rotate(" +
            number(-angle * 180 / kPi) + ") scale(" + number(width_factor) + ",1)\" y=\"" +
            number(dy) + "\" font-family=\"" + (face.empty() ? std::string() : xml_text(clean_utf8(face)) + ", ") +
            "DejaVu Sans, sans-serif\" font-size=\"" +
            number(height / 0.73) + "\" text-anchor=\"" + kAnchor[halign >= 0 && halign <= 2 ? halign : 0] +
            "\" fill=\"" + hex_color(color) + "\">" + xml_text(clean_utf8(utf8)) + "</text>\n";
  }

  void push_clip(const std::vector<Vec2> &polygon) override {
    const std::string id = "clip" + std::to_string(++clip_count_);
    out_ += "<clipPath id=\"" + id + "\"><path d=\"";
    path(polygon, 0, polygon.size(), true);
    out_ += "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
    ++depth_;
  }

  void pop_clip() override {
    if (depth_ == 0) return;
    out_ += "</g>\n";
    --depth_;
  }

  void close() {
    while (depth_ > 0) pop_clip();
  }

 private:
  void path(const std::vector<Vec2> &p, size_t from, size_t to, bool closed) {
    for (size_t i = from; i < to; ++i) {
      out_ += i == from ? "M" : " L";
      out_ += number(p[i].x) + " " + number(p[i].y);
    }
    if (closed && to > from) out_ += " Z";
  }

  std::string &out_;
  int clip_count_ = 0;
  int depth_ = 0;
};

}  // namespace

std::string render_svg(const LayoutPicture &picture, int width, int height,
                       const std::string &image_base) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out += "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\"";
  if (!image_base.empty()) out += " xml:base=\"" + xml_text(clean_utf8(image_base)) + "\"";
  out += " stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  SvgCanvas canvas(out);
  render_picture(picture, width, height, canvas);
  canvas.close();
  out += "</svg>\n";
  return out;
}

}  // namespace cadkit
