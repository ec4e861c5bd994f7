// Redaction of page text: a copy of the first page without the text runs
// under the given rectangles, with the pixels under them painted out of the
// embedded images they touch, and with a filled box for each rectangle.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/memory.h"
#include "documents/pagetext/pagetext_search.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/redact_image.h"

namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool at(const char *text, size_t end, size_t pos, const char *word) {
  const size_t n = std::strlen(word);
  return pos <= end && end - pos >= n && std::memcmp(text + pos, word, n) == 0;
}

size_t past_line(const char *text, size_t end, size_t pos) {
  while (pos < end && !is_line_end(text[pos])) ++pos;
  return pos;
}

// Past the line at pos and its line end (CR, LF or CR LF).
size_t next_line(const char *text, size_t end, size_t pos) {
  pos = past_line(text, end, pos);
  if (pos < end && text[pos] == '\r') ++pos;
  if (pos < end && text[pos] == '\n') ++pos;
  return pos;
}

int to_pixels(double points, int dpi) { return pagetext_whole(points * dpi / 72.0); }
int to_points(int pixels, int dpi) { return pagetext_whole(double(pixels) / dpi * 72.0); }

// A text run as the drawing readers see it: `from` is its first "/Xpos"
// line (or its tag line), `to` the end of its "%%EOT" line.
struct RunPiece {
  size_t from, to;
  int x, y, w;  // pixels
  bool removed = false;
};

// An image block: "/Image" at `from`, its data, and where the copy resumes
// after its data (past a "%%EOI" line when one follows).
struct ImagePiece {
  size_t from, data, data_end, resume;
  int width = 0, height = 0, bits = 0;
  std::string compression;
  SearchRect drawn;  // pixels
  std::string keep;  // its "/Mask", "/ImageAngle" and "/ImageOpacity" lines
};

struct Piece {
  bool image;
  size_t index;
};

class PageRedaction {
 public:
  PageRedaction(const char *text, size_t end, int dpi, std::vector<SearchRect> rects, int colour)
      : text_(text), end_(end), dpi_(dpi), rects_(std::move(rects)), colour_(colour),
        budget_(redact_image_budget(end)) {}

  void scan();
  void mark_removed_runs();
  std::string emit();
  // Whether an image under a rectangle could not be painted over: its
  // pixels would stay in the copy, so the redaction fails.
  bool unredacted_image() const { return unredacted_image_; }

 private:
  // The value of the keyword line whose name starts at `name`.
  double value_at(size_t name) const {
    double v = 0;
    pagetext_scan_values(text_, end_, name, &v, 1);
    return v;
  }
  size_t scan_run(size_t tag);
  size_t scan_image(size_t slash);
  void emit_image(const ImagePiece &image, std::string *out);
  bool under(const SearchRect &r, const RunPiece &run) const;

  const char *text_;
  size_t end_;
  int dpi_;
  std::vector<SearchRect> rects_;
  int colour_;
  double budget_;       // bytes of image rows still to be decoded
  bool unredacted_image_ = false;
  PageTextRuns found_;  // the runs as search sees them
  size_t next_found_ = 0;
  double x_ = 0, y_ = 0, w_ = 0;
  size_t group_ = SIZE_MAX;  // the first "/Xpos" since the last run or image
  std::vector<RunPiece> runs_;
  std::vector<ImagePiece> images_;
  std::vector<Piece> pieces_;
};

void PageRedaction::scan() {
  pagetext_collect_runs(text_, end_, &found_);
  for (size_t pos = 0; pos < end_;) {
    if (text_[pos] != '/' && text_[pos] != '%') {
      ++pos;
      continue;
    }
    size_t name = pos;
    while (name < end_ && (text_[name] == '/' || text_[name] == '%')) ++name;
    if (at(text_, end_, name, "Xpos")) {
      if (group_ == SIZE_MAX) group_ = pos;
      x_ = value_at(name);
    } else if (at(text_, end_, name, "Ypos")) {
      y_ = value_at(name);
    } else if (at(text_, end_, name, "Xsize")) {
      w_ = value_at(name);
    } else if (at(text_, end_, name, "SOT")) {
      pos = scan_run(pos);
      continue;
    } else if (at(text_, end_, name, "Image") &&
               (name + 5 >= end_ || !is_letter(text_[name + 5]))) {
      pos = scan_image(pos);
      continue;
    }
    pos = name;
  }
}

// The run's place: as search found it when it did, else the current values.
size_t PageRedaction::scan_run(size_t tag) {
  while (next_found_ < found_.runs.size() && found_.runs[next_found_].tag < tag) ++next_found_;
  double x = x_, y = y_, w = w_;
  if (next_found_ < found_.runs.size() && found_.runs[next_found_].tag == tag) {
    const PageTextRun &r = found_.runs[next_found_];
    x = r.x, y = r.y, w = r.width;
  }
  const size_t eot = pagetext_find(text_, end_, past_line(text_, end_, tag), "%%EOT");
  RunPiece run{group_ == SIZE_MAX ? tag : group_, eot < end_ ? next_line(text_, end_, eot) : end_,
               to_pixels(x, dpi_), to_pixels(y, dpi_), to_pixels(w, dpi_)};
  group_ = SIZE_MAX;
  pieces_.push_back({false, runs_.size()});
  runs_.push_back(run);
  return run.to;
}

// An image block with its data and placement; anything that is not one is
// passed over as text.
size_t PageRedaction::scan_image(size_t slash) {
  const size_t name = slash + 1;
  int found = 0;
  char value[32];
  size_t p = pagetext_find_value(text_, end_, "/ImageWidth", slash, value, sizeof value, &found);
  if (found != 0) return name;
  const int width = pagetext_parse_int(value);
  p = pagetext_find_value(text_, end_, "/Length", p, value, sizeof value, &found);
  if (found != 0) return name;
  const size_t length = size_t(std::max(pagetext_parse_int(value), 0));
  const size_t soi = pagetext_find(text_, end_, p, "%%SOI");
  // a header that runs over a text run is no image block
  if (soi >= end_ || pagetext_find(text_, soi, slash, "%%SOT") < soi) return name;
  size_t data = past_line(text_, end_, soi);
  while (data < end_ && is_line_end(text_[data])) ++data;
  if (length > end_ - data) return name;
  ImagePiece image{slash, data, data + length, data + length, width, 0, 0, {}, {}, {}};
  pagetext_find_value(text_, soi, "/ImageHeight", slash, value, sizeof value, &found);
  image.height = found == 0 ? pagetext_parse_int(value) : 0;
  pagetext_find_value(text_, soi, "/Bitsperpixel", slash, value, sizeof value, &found);
  image.bits = found == 0 ? pagetext_parse_int(value) : 0;
  pagetext_find_value(text_, soi, "/Compression", slash, value, sizeof value, &found);
  image.compression = found == 0 ? std::string(value, std::strcspn(value, " ")) : "";
  size_t resume = image.data_end;
  while (resume < end_ && is_line_end(text_[resume])) ++resume;
  if (at(text_, end_, resume, "%%EOI")) image.resume = next_line(text_, end_, resume);
  for (const char *line : {"/Mask", "/ImageAngle", "/ImageOpacity"}) {
    char kept[64];
    pagetext_find_value(text_, soi, line, slash, kept, sizeof kept, &found);
    if (found == 0) image.keep.append(line).append(" ").append(kept).append("\n");
  }
  p = pagetext_find_value(text_, end_, "/DrawImage", image.data_end, nullptr, 0, &found);
  if (found != 0) {
    image.drawn = SearchRect{INT_MIN, INT_MIN, INT_MIN, INT_MIN};  // drawn nowhere
  } else {
    double v[4] = {0, 0, 0, 0};
    size_t line = p;
    while (line > image.data_end && text_[line - 1] != '/') --line;
    pagetext_scan_values(text_, end_, line, v, 4);
    const int x = to_pixels(v[0], dpi_), y = to_pixels(v[1], dpi_);
    image.drawn = SearchRect{x, y, pagetext_whole(double(x) + to_pixels(v[2], dpi_)),
                             pagetext_whole(double(y) + to_pixels(v[3], dpi_))};
  }
  group_ = SIZE_MAX;
  pieces_.push_back({true, images_.size()});
  images_.push_back(std::move(image));
  return images_.back().resume;
}

bool PageRedaction::under(const SearchRect &r, const RunPiece &run) const {
  const int64_t x = run.x, w = run.w;
  return r.left <= x && x <= r.right && r.left <= x + w &&
         x + int64_t(std::trunc(0.95 * double(w))) <= r.right && r.top <= run.y &&
         run.y <= r.bottom;
}

// Every run is tested against the rectangles whose rows hold its baseline:
// the runs sorted by baseline and x give each rectangle its candidates.
void PageRedaction::mark_removed_runs() {
  std::vector<size_t> order(runs_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [this](size_t i) { return std::make_pair(runs_[i].y, runs_[i].x); };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  for (const SearchRect &r : rects_) {
    auto it = std::lower_bound(order.begin(), order.end(), std::make_pair(r.top, INT_MIN),
                               [&](size_t i, const std::pair<int, int> &k) { return key(i) < k; });
    while (it != order.end() && runs_[*it].y <= r.bottom) {
      const int row = runs_[*it].y;
      auto p = std::lower_bound(it, order.end(), std::make_pair(row, r.left),
                                [&](size_t i, const std::pair<int, int> &k) { return key(i) < k; });
      for (; p != order.end() && runs_[*p].y == row && runs_[*p].x <= r.right; ++p)
        if (!runs_[*p].removed && under(r, runs_[*p])) runs_[*p].removed = true;
      it = std::upper_bound(it, order.end(), std::make_pair(row, INT_MAX),
                            [&](const std::pair<int, int> &k, size_t i) { return k < key(i); });
    }
  }
}

bool overlaps(const SearchRect &a, const SearchRect &b) {
  return !(a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom);
}

void PageRedaction::emit_image(const ImagePiece &image, std::string *out) {
  std::vector<SearchRect> touching;
  if (image.drawn.left != INT_MIN)
    for (const SearchRect &r : rects_)
      if (overlaps(r, image.drawn)) touching.push_back(r);
  if (!touching.empty() &&
      redact_image_block({text_ + image.data, image.data_end - image.data, image.width,
                          image.height, image.bits, image.compression},
                         image.drawn, touching, colour_, image.keep, &budget_, out))
    return;
  if (!touching.empty()) unredacted_image_ = true;
  out->append(text_ + image.from, image.resume - image.from);
}

std::string PageRedaction::emit() {
  std::string out;
  out.reserve(end_ + 0x2800);
  size_t copied = 0;
  for (const Piece &piece : pieces_) {
    if (piece.image) {
      const ImagePiece &image = images_[piece.index];
      out.append(text_ + copied, image.from - copied);
      emit_image(image, &out);
      copied = image.resume;
    } else {
      const RunPiece &run = runs_[piece.index];
      out.append(text_ + copied, (run.removed ? run.from : run.to) - copied);
      copied = run.to;
    }
  }
  out.append(text_ + copied, end_ - copied);
  char line[200];
  for (const SearchRect &r : rects_) {
    std::snprintf(line, sizeof line, "/FillColor %d %d %d\n/FilledRectangle %d %d %d %d\n",
                  colour_ & 0xFF, (colour_ >> 8) & 0xFF, (colour_ >> 16) & 0xFF,
                  to_points(r.left, dpi_), to_points(r.top, dpi_),
                  to_points(pagetext_whole(double(r.right) - r.left), dpi_),
                  to_points(pagetext_whole(double(r.bottom) - r.top), dpi_));
    out.append(line);
  }
  out.append("%%EOF\n");
  return out;
}

// Every rectangle of every entry, each coordinate divided by `divisor`.
std::vector<SearchRect> rects_of(const void *hits, int divisor) {
  std::vector<SearchRect> rects;
  if (hits == nullptr) return rects;
  for (const SearchHit *h = static_cast<const SearchHit *>(hits); h->rects && h->count > 0; ++h)
    for (int i = 0; i < h->count; ++i) {
      const SearchRect &r = h->rects[i];
      rects.push_back({r.left / divisor, r.top / divisor, r.right / divisor, r.bottom / divisor});
    }
  return rects;
}

char *redact(const char *text, std::vector<SearchRect> rects, int colour, int *length,
             int *error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  size_t end = 0;
  int dpi = 0;
  if (!pagetext_first_page(text, &end, &dpi)) {
    *error = IMG_ERR_BAD_DATA;
    return nullptr;
  }
  PageRedaction page(text, end, dpi, std::move(rects), colour);
  page.scan();
  page.mark_removed_runs();
  const std::string out = page.emit();
  if (page.unredacted_image()) {
    *error = IMG_ERR_BAD_DATA;
    return nullptr;
  }
  char *block = static_cast<char *>(mem_alloc(out.size() + 1));
  if (block == nullptr) {
    *error = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  std::memcpy(block, out.data(), out.size());
  block[out.size()] = 0;
  if (length) *length = int(std::min<size_t>(out.size(), INT_MAX));
  *error = 0;
  return block;
}

}  // namespace

char *pagetext_redact(const char *text, void *hits, int colour, int *length, int *error) {
  try {
    return redact(text, rects_of(hits, 1), colour, length, error);
  } catch (const std::bad_alloc &) {
    if (error) *error = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
}

char *pagetext_redact_text(const char *text, const void *string, int case_flag, int colour,
                           int unicode, int *length, int *error) {
  void *hits = pagetext_search(text, string, case_flag, error, unicode);
  if (hits == nullptr) return nullptr;
  char *out = nullptr;
  try {
    out = redact(text, rects_of(hits, 1000), colour, length, error);
  } catch (const std::bad_alloc &) {
    if (error) *error = IMG_ERR_NO_MEMORY;
  }
  pagetext_free_hits(hits);
  return out;
}
