// An in-memory file of the fuzz targets that reach the library through a
// file handle or a path: one per process, refilled with every input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace memory_file {

// The file holding exactly `data`, positioned at its start; -1 on failure.
inline int fill(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("korvex_fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return -1;
  if (size && pwrite(fd, data, size, 0) != ssize_t(size)) return -1;
  return lseek(fd, 0, SEEK_SET) == 0 ? fd : -1;
}

// Its name for the path entries, or null.
inline const char *path_of(const uint8_t *data, size_t size) {
  static char path[64];
  const int fd = fill(data, size);
  if (fd < 0) return nullptr;
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

}  // namespace memory_file
