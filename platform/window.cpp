// Window client rectangles and scroll bars.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>

namespace {

PlatScrollBar *bar_of(PlatWindow *window, int bar) {
  if (!window) return nullptr;
  return bar == PLAT_SB_HORZ ? &window->horizontal : &window->vertical;
}

}  // namespace

int plat_get_client_rect(const PlatWindow *window, PlatRect *rect) {
  if (!window || !rect) {
    plat_set_last_error(EINVAL);
    return 0;
  }
  rect->left = 0;
  rect->top = 0;
  rect->right = std::max(0, window->client_width - (window->vertical.visible ? window->bar_size : 0));
  rect->bottom = std::max(0, window->client_height - (window->horizontal.visible ? window->bar_size : 0));
  return 1;
}

void plat_show_scroll_bar(PlatWindow *window, int bar, bool show) {
  if (PlatScrollBar *b = bar_of(window, bar)) b->visible = show;
}

void plat_set_scroll_range(PlatWindow *window, int bar, int minimum, int maximum) {
  PlatScrollBar *b = bar_of(window, bar);
  if (!b) return;
  b->minimum = minimum;
  b->maximum = maximum;
  b->visible = maximum > minimum;
  b->position = std::min(std::max(b->position, minimum), maximum);
}

int plat_set_scroll_pos(PlatWindow *window, int bar, int position) {
  PlatScrollBar *b = bar_of(window, bar);
  if (!b) return 0;
  const int old = b->position;
  b->position = std::min(std::max(position, b->minimum), b->maximum);
  return old;
}

int plat_get_scroll_pos(const PlatWindow *window, int bar) {
  if (!window) return 0;
  return bar == PLAT_SB_HORZ ? window->horizontal.position : window->vertical.position;
}
