// The process's current directory.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

size_t plat_get_current_directory(char *buffer, size_t size) {
  if (!buffer || size == 0) {
    plat_set_last_error(EINVAL);
    return 0;
  }
  if (!getcwd(buffer, size)) {
    plat_set_last_error(errno);  // ERANGE when it does not fit
    buffer[0] = '\0';
    return 0;
  }
  return std::strlen(buffer);
}

int plat_set_current_directory(const char *path) {
  if (!path || !*path) {
    plat_set_last_error(ENOENT);
    return 0;
  }
  if (chdir(path) < 0) {
    plat_set_last_error(errno);
    return 0;
  }
  return 1;
}
