// Writes EMF files through libEMF's drawing calls, and for each the same
// picture as SVG (one SVG pixel per device unit) for Inkscape to render.
#include <libEMF/emf.h>

#include <cstdio>
#include <string>

namespace {

// The picture is drawn in units of 200 x 150 scaled by kScale, so that
// edges are a small part of it.
const int kScale = 4, kWidth = 200 * kScale, kHeight = 150 * kScale;
int S(int v) { return v * kScale; }

void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// A metafile whose bounds are the whole picture: it starts with a white
// box over all of it.
HDC begin(const char *path) {
  // The frame in 0.01 mm on libEMF's reference device of 3.2 pixels per
  // millimetre: one device unit per picture pixel.
  RECT frame = {0, 0, kWidth * 3125 / 100, kHeight * 3125 / 100};
  HDC dc = CreateEnhMetaFileA(0, path, &frame, "fixture");
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, 0, 0, kWidth + 1, kHeight + 1);
  return dc;
}

void end(HDC dc, const std::string &name, const std::string &svg_body) {
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  write_text(name + ".svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                                "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 200 150\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n" +
                                svg_body + "</svg>\n");
  write_text(name + ".width", std::to_string(kWidth));
  write_text(name + ".height", std::to_string(kHeight));
}

void shapes() {
  HDC dc = begin("gdi_shapes.emf");
  HPEN black = CreatePen(PS_SOLID, S(3), RGB(0, 0, 0));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, black);
  SelectObject(dc, red);
  Rectangle(dc, S(10), S(10), S(90), S(60));
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, green);
  Ellipse(dc, S(110), S(10), S(190), S(70));
  HPEN blue = CreatePen(PS_SOLID, S(4), RGB(0, 0, 255));
  SelectObject(dc, blue);
  POINT line[] = {{S(10), S(140)}, {S(60), S(90)}, {S(110), S(140)}, {S(160), S(90)}};
  Polyline(dc, line, 4);
  HBRUSH yellow = CreateSolidBrush(RGB(240, 200, 0));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, yellow);
  POINT tri[] = {{S(120), S(140)}, {S(155), S(80)}, {S(190), S(140)}};
  Polygon(dc, tri, 3);
  HPEN purple = CreatePen(PS_SOLID, S(3), RGB(128, 0, 128));
  SelectObject(dc, purple);
  POINT curve[] = {{S(20), S(80)}, {S(40), S(60)}, {S(80), S(100)}, {S(100), S(75)}};
  PolyBezier(dc, curve, 4);
  end(dc, "gdi_shapes",
      "<rect x=\"10\" y=\"10\" width=\"80\" height=\"50\" fill=\"#f00\" stroke=\"#000\" stroke-width=\"3\"/>\n"
      "<ellipse cx=\"150\" cy=\"40\" rx=\"40\" ry=\"30\" fill=\"#00a000\"/>\n"
      "<polyline points=\"10,140 60,90 110,140 160,90\" fill=\"none\" stroke=\"#00f\" stroke-width=\"4\"/>\n"
      "<polygon points=\"120,140 155,80 190,140\" fill=\"#f0c800\"/>\n"
      "<path d=\"M 20 80 C 40 60 80 100 100 75\" fill=\"none\" stroke=\"#800080\" stroke-width=\"3\"/>\n");
}

void text() {
  HDC dc = begin("gdi_text.emf");
  HFONT sans = CreateFontA(-S(28), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  SelectObject(dc, sans);
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutA(dc, S(10), S(40), "Hello", 5);
  HFONT serif = CreateFontA(-S(36), 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times New Roman");
  SelectObject(dc, serif);
  SetTextColor(dc, RGB(0, 0, 200));
  ExtTextOutA(dc, S(20), S(110), 0, nullptr, "World", 5, nullptr);
  end(dc, "gdi_text",
      "<text x=\"10\" y=\"40\" font-family=\"Liberation Sans\" font-size=\"28\" fill=\"#000\">Hello</text>\n"
      "<text x=\"20\" y=\"110\" font-family=\"Liberation Serif\" font-size=\"36\" font-weight=\"bold\" "
      "fill=\"#0000c8\">World</text>\n");
}

}  // namespace

int main() {
  shapes();
  text();
  return 0;
}
