// Window client rectangles.
#include "platform/platform.h"

#include <cerrno>

int plat_get_client_rect(const PlatWindow *window, PlatRect *rect) {
  if (!window || !rect) {
    plat_set_last_error(EINVAL);
    return 0;
  }
  rect->left = 0;
  rect->top = 0;
  rect->right = window->client_width;
  rect->bottom = window->client_height;
  return 1;
}
