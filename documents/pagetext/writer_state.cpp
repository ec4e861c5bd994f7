// Helpers shared by the vector writers over their page state.
#include "documents/pagetext/writer_state.h"

#include <cstring>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "korvex.h"

size_t pagetext_find_state_value(const VectorWriterState *state, const char *keyword,
                                 size_t from, char *value, size_t size, int *found) {
  return pagetext_find_value(state->text, state->page_length, keyword, from, value, size, found);
}

int pdf_read_page_size(VectorWriterState *state) {
  char value[64];
  int found_w, found_h;
  pagetext_find_state_value(state, "/PageWidth", 0, value, sizeof value, &found_w);
  double width = pagetext_parse_real(value);
  pagetext_find_state_value(state, "/PageHeight", 0, value, sizeof value, &found_h);
  double height = pagetext_parse_real(value);
  if (found_w != 0 || found_h != 0) return IMG_ERR_NO_MEMORY;
  auto whole = [](double v) { return v > 1e7 ? 10000000 : v < -1e7 ? -10000000 : int(v); };
  state->page_width = whole(width);
  state->page_height = whole(height);
  return 0;
}

int vector_put(VectorWriterState *state, const void *bytes, size_t n) {
  if (state->tail) {
    state->tail->append(static_cast<const char *>(bytes), n);
    return int(n);
  }
  return stream_write(state->out, bytes, int(n));
}

int svg_write_line(const char *text, VectorWriterState *state) {
  size_t n = std::strlen(text);
  vector_put(state, text, n);
  vector_put(state, state->line_end, std::strlen(state->line_end));
  return int(n);
}

void pdf_state_free(VectorWriterState *state) {
  if (state == nullptr) return;
  mem_free(state->content);
  delete[] state->run;
  delete state;
}
