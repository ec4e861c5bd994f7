// The SVG document writer: the document frame and the walk over the keyword
// lines of the page.
#include <algorithm>
#include "documents/pagetext/svg_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "documents/pagetext/pagetext_syntax.h"
#include "korvex.h"

namespace {

constexpr size_t VALUE_BYTES = 40000;
constexpr size_t RUN_BUFFER = 5000;
constexpr size_t RAW_SVG_LIMIT = 5000;

struct StateDeleter {
  void operator()(VectorWriterState *s) const { pdf_state_free(s); }
};

struct Walk {
  SvgWriter *w;
  VectorWriterState *s;
  const char *t;
  size_t end;
  double *v;
  int capacity;
};

bool word_at(const Walk &k, size_t pos, const char *name) {
  size_t n = std::strlen(name);
  return k.end - pos >= n && std::memcmp(k.t + pos, name, n) == 0;
}

// A keyword that is the whole name: what follows cannot continue a name.
bool name_at(const Walk &k, size_t pos, const char *name) {
  if (!word_at(k, pos, name)) return false;
  size_t after = pos + std::strlen(name);
  if (after >= k.end) return true;
  unsigned char c = static_cast<unsigned char>(k.t[after]);
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}

size_t line_end_of(const Walk &k, size_t pos) {
  while (pos < k.end && k.t[pos] != '\r' && k.t[pos] != '\n') ++pos;
  return pos;
}

size_t values(Walk &k, size_t pos) {
  return pagetext_scan_values(k.t, k.end, pos, k.v, k.capacity);
}

int colour_value(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

void set_colour(int *c, const double *v) {
  for (int i = 0; i < 3; ++i) c[i] = colour_value(v[i]);
}

// Elements cannot stand inside the "d" attribute of an open path: the path
// is ended first, as "/EndPath" would.
void end_open_path(SvgWriter *w) {
  if (w->path_id != 0) svg_end_path(w);
}

size_t text_run(Walk &k, size_t pos) {
  bool utf16 = word_at(k, pos, "SOTU");
  VectorWriterState *s = k.s;
  size_t next = pagetext_scan_run(k.t, k.end, pos, utf16, false, s->run, RUN_BUFFER, &s->run_length);
  s->x = s->last_x;
  s->y = s->last_y;
  end_open_path(k.w);
  svg_write_text(k.w, utf16);
  k.w->run_rotation = 0;
  return next;
}

// The raw SVG after "SVGS" up to "%SVGE", copied when it is short; a stretch
// without its end runs to the page end.
size_t raw_svg(Walk &k, size_t pos) {
  size_t from = pos + 4;
  size_t stop = pagetext_find(k.t, k.end, from, "%SVGE");
  if (stop >= k.end) return k.end;
  if (stop - from < RAW_SVG_LIMIT) {
    end_open_path(k.w);
    svg_close_group(k.w);
    svg_put(k.w, std::string(k.t + from, stop - from));
  }
  return stop + 5;
}

// "/Rectangle" or "/FilledRectangle": the box, written by `write` after an
// open path is closed.
size_t rectangle(Walk &k, size_t pos, void (*write)(SvgWriter *)) {
  size_t e = values(k, pos);
  const double *v = k.v;
  k.s->x = v[0], k.s->y = v[1], k.s->w = v[2], k.s->h = v[3];
  end_open_path(k.w);
  write(k.w);
  return e;
}

// One keyword at pos (after its '/' or '%' characters): the position the
// walk goes on from; *stop ends the page.
size_t dispatch(Walk &k, size_t pos, bool *stop, int *error) {
  SvgWriter *w = k.w;
  VectorWriterState *s = k.s;
  const double *v = k.v;
  switch (k.t[pos]) {
    case 'F':
      if (word_at(k, pos, "FilledRectangle")) return rectangle(k, pos, svg_write_filled_rect);
      if (word_at(k, pos, "FillColor")) {
        size_t e = values(k, pos);
        set_colour(s->fill, v);
        return e;
      }
      if (word_at(k, pos, "Font")) {
        unsigned char after = pos + 4 < k.end ? static_cast<unsigned char>(k.t[pos + 4]) : '\n';
        if (after < '!') {
          end_open_path(w);
          if (!svg_select_font(w, pos)) *stop = true;
        }
        return line_end_of(k, pos);
      }
      break;
    case 'X':
      if (word_at(k, pos, "Xpos")) {
        size_t e = values(k, pos);
        s->last_x = v[0];
        return e;
      }
      break;
    case 'Y':
      if (word_at(k, pos, "Ypos")) {
        size_t e = values(k, pos);
        s->last_y = v[0];
        return e;
      }
      break;
    case 'S':
      if (word_at(k, pos, "SOT")) return text_run(k, pos);
      if (word_at(k, pos, "SVGS")) return raw_svg(k, pos);
      if (word_at(k, pos, "StartPath")) {
        end_open_path(w);
        svg_start_path(w);
        return pos + 9;
      }
      break;
    case 'I':
      if (name_at(k, pos, "Image")) {
        end_open_path(w);
        long long next = svg_emit_image(w, pos);
        if (next < 0) {
          *error = IMG_ERR_NO_MEMORY;
          *stop = true;
          return pos;
        }
        return size_t(next);
      }
      break;
    case 'E':
      if (word_at(k, pos, "EndPath")) {
        svg_end_path(w);
        return pos + 7;
      }
      if (word_at(k, pos, "EOF")) {
        *stop = true;
        return pos;
      }
      break;
    case 'M':
      if (word_at(k, pos, "Moveto")) {
        size_t e = values(k, pos);
        s->last_x = v[0], s->last_y = v[1];
        if (w->path_id != 0) svg_write_path_point(w, 'M', v[0], v[1]);
        return e;
      }
      break;
    case 'L':
      if (word_at(k, pos, "LineColor")) return line_end_of(k, pos);
      if (word_at(k, pos, "Line")) {
        size_t e = values(k, pos);
        s->x = v[0], s->y = v[1];
        if (w->path_id != 0) svg_write_path_point(w, 'L', v[0], v[1]);
        else svg_write_line_element(w);
        s->last_x = v[0], s->last_y = v[1];
        return e;
      }
      break;
    case 'R':
      if (word_at(k, pos, "Rectangle")) return rectangle(k, pos, svg_write_rect);
      if (word_at(k, pos, "Rotate")) {
        size_t e = values(k, pos);
        w->run_rotation = pagetext_whole(v[0]);
        return e;
      }
      break;
    case 'C':
      if (word_at(k, pos, "Curve")) {
        // A cubic curve from the current point: path data in an open
        // path, else a stroked path of its own.
        std::fill(k.v, k.v + 6, 0.0);
        size_t e = values(k, pos);
        svg_write_curve(w, v);
        s->last_x = v[4], s->last_y = v[5];
        return e;
      }
      if (word_at(k, pos, "Color")) {
        size_t e = values(k, pos);
        set_colour(s->stroke, v);
        return e;
      }
      break;
    case 'P':
      if (word_at(k, pos, "PageRotate")) {
        size_t e = values(k, pos);
        s->page_rotation = pagetext_whole(v[0]);
        return e;
      }
      break;
    default: break;
  }
  return pos;
}

}  // namespace

void svg_put(SvgWriter *w, const std::string &text) { vector_put(w->s, text.data(), text.size()); }

void svg_put_line(SvgWriter *w, const std::string &text) { svg_write_line(text.c_str(), w->s); }

void svg_close_group(SvgWriter *w) {
  if (!w->group_open) return;
  svg_put_line(w, "</g>");
  w->group_open = 0;
}

int svg_page_prepare(SvgWriter *w) {
  VectorWriterState *s = w->s;
  size_t start = 0, end = 0;
  int rc = pagetext_page_bounds(s->text, s->text_length, &start, &end);
  if (rc < 0) return rc;
  s->page_start = start;
  s->page_length = end;
  w->run_rotation = 0;
  rc = pdf_read_page_size(s);
  if (rc < 0) {
    s->page_width = s->page_height = 0;
    return IMG_ERR_BAD_DATA;
  }
  if (s->page_width < 0) s->page_width = 0;
  if (s->page_height < 0) s->page_height = 0;
  return 0;
}

void svg_write_header(SvgWriter *w) {
  const VectorWriterState *s = w->s;
  char line[512];
  std::snprintf(line, sizeof line,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                "xmlns:xlink= \"http://www.w3.org/1999/xlink\" "
                " width=\"%dpt\" height=\"%dpt\" viewBox=\"0 0 %d %d\" version=\"1.1\">",
                s->page_width, s->page_height, s->page_width, s->page_height);
  svg_put_line(w, line);
  std::snprintf(line, sizeof line,
                "<rect x=\"0\" y = \"0\" width=\"%d\" height=\"%d\" style=\"fill:white\" /> ",
                s->page_width, s->page_height);
  svg_put_line(w, line);
}

int svg_interpret_page(SvgWriter *w) {
  VectorWriterState *s = w->s;
  std::vector<double> value_array;
  try {
    value_array.assign(VALUE_BYTES / sizeof(double), 0.0);
  } catch (...) {
    return IMG_ERR_NO_MEMORY;
  }
  if (s->run == nullptr) s->run = new (std::nothrow) char[RUN_BUFFER];
  if (s->run == nullptr) return IMG_ERR_NO_MEMORY;
  w->group_open = 0;
  Walk k{w, s, s->text, s->page_length, value_array.data(), int(value_array.size())};
  size_t pos = s->page_start;
  bool stop = false;
  int error = 0;
  while (pos < k.end && !stop) {
    while (pos < k.end && k.t[pos] != '/' && k.t[pos] != '%') ++pos;
    while (pos < k.end && (k.t[pos] == '/' || k.t[pos] == '%')) ++pos;
    if (pos >= k.end) break;
    size_t next = dispatch(k, pos, &stop, &error);
    pos = next > pos ? next : pos + 1;
  }
  // a page that ends inside a path still closes it
  end_open_path(w);
  return error;
}

int svg_write_document(StreamRecord *stream, const char *text) {
  std::unique_ptr<VectorWriterState, StateDeleter> state(new (std::nothrow) VectorWriterState());
  if (!state) return IMG_ERR_NO_MEMORY;
  SvgWriter writer;
  SvgWriter *w = &writer;
  w->s = state.get();
  w->s->text = text;
  w->s->text_length = pagetext_text_extent(text);
  w->s->out = stream;
  w->s->line_end = "\r\n";
  bool page = svg_page_prepare(w) == 0;
  svg_write_header(w);
  if (page) svg_interpret_page(w);
  svg_close_group(w);
  svg_put_line(w, "</svg>");
  return 0;
}
