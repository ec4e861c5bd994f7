// Files over POSIX descriptors. Sharing is modelled with flock: the shared
// read mode takes a shared lock, the two writing modes an exclusive one, all
// non-blocking, so a conflict gives -EWOULDBLOCK at once.
// 64-bit offsets on 32-bit builds too; must come before every include.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows-style attribute bits.
constexpr int kAttrReadOnly = 0x01;
constexpr int kAttrDirectory = 0x10;
constexpr int kAttrArchive = 0x20;
constexpr int kAttrNormal = 0x80;

// Largest transfer per call, so the byte count always fits the int result.
constexpr size_t kMaxTransfer = 0x7FFFF000u;

intptr_t fail(int error) {
  plat_set_last_error(error);
  return -static_cast<intptr_t>(error);
}

int fail_int(int error) {
  plat_set_last_error(error);
  return -error;
}

bool valid_handle(intptr_t handle) { return handle >= 0 && handle <= INT_MAX; }

int open_descriptor(const char *path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int lock_descriptor(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Closes fd keeping errno of the failure that made us give it up.
intptr_t close_and_fail(int fd, int error) {
  ::close(fd);
  return fail(error);
}

}  // namespace

intptr_t plat_file_open(const char *path, int mode) {
  if (!path || !*path) return fail(ENOENT);
  int flags;
  int lock;
  switch (mode) {
    case PLAT_OPEN_READ_SHARED: flags = O_RDONLY; lock = LOCK_SH; break;
    case PLAT_OPEN_READ_WRITE: flags = O_RDWR; lock = LOCK_EX; break;
    // Truncation waits until the lock is held, so a file someone else holds
    // is never emptied under them.
    case PLAT_OPEN_CREATE: flags = O_RDWR | O_CREAT; lock = LOCK_EX; break;
    default: return fail(EINVAL);
  }
  int fd = open_descriptor(path, flags);
  if (fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return close_and_fail(fd, EISDIR);
  if (lock_descriptor(fd, lock) < 0) {
    int error = errno == EAGAIN ? EWOULDBLOCK : errno;
    return close_and_fail(fd, error);
  }
  if (mode == PLAT_OPEN_CREATE && ::ftruncate(fd, 0) < 0) return close_and_fail(fd, errno);
  return fd;
}

// Directories give 0x10; ordinary files 0x20 (archive), as files on a
// Windows volume usually carry it; anything else with no other bit 0x80.
// Read-only (0x01) means the owner has no write permission.
int plat_file_attributes(const char *path) {
  if (!path || !*path) {
    plat_set_last_error(ENOENT);
    return -1;
  }
  struct stat st;
  if (::stat(path, &st) < 0) {
    plat_set_last_error(errno);
    return -1;
  }
  int attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  else if (S_ISREG(st.st_mode)) attributes |= kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  return attributes ? attributes : kAttrNormal;
}

int plat_file_read(intptr_t handle, void *buffer, size_t count) {
  if (!valid_handle(handle)) return fail_int(EBADF);
  if (count == 0) return 0;
  if (!buffer) return fail_int(EFAULT);
  if (count > kMaxTransfer) count = kMaxTransfer;
  ssize_t n;
  do {
    n = ::read(static_cast<int>(handle), buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail_int(errno);
  return static_cast<int>(n);
}

int plat_file_write(intptr_t handle, const void *buffer, size_t count) {
  if (!valid_handle(handle)) return fail_int(EBADF);
  if (count == 0) return 0;
  if (!buffer) return fail_int(EFAULT);
  if (count > kMaxTransfer) return fail_int(EINVAL);  // the count would not fit the result
  const char *p = static_cast<const char *>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(static_cast<int>(handle), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_int(errno);
    }
    if (n == 0) return fail_int(EIO);
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int64_t plat_file_seek(intptr_t handle, int64_t offset, int origin) {
  if (!valid_handle(handle)) return fail(EBADF);
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return fail(EINVAL);
  }
  off_t position = ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
  if (position < 0) return fail(errno);
  return static_cast<int64_t>(position);
}

int plat_close_handle(intptr_t handle) {
  if (!valid_handle(handle)) {
    plat_set_last_error(EBADF);
    return 0;
  }
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried.
  if (::close(static_cast<int>(handle)) < 0 && errno != EINTR) {
    plat_set_last_error(errno);
    return 0;
  }
  return 1;
}

int plat_file_delete(const char *path) {
  if (!path || !*path) {
    plat_set_last_error(ENOENT);
    return -1;
  }
  if (::unlink(path) < 0) {
    plat_set_last_error(errno);
    return -1;
  }
  return 0;
}

std::string plat_temp_folder() {
  const char *dir = std::getenv("TMPDIR");
  if (dir && *dir) return dir;
  return "/tmp";
}

intptr_t plat_temp_file_create(const char *prefix, char *name, size_t size) {
  if (!name || size == 0) return fail(EINVAL);
  if (!prefix) prefix = "";
  if (std::strchr(prefix, '/')) return fail(EINVAL);
  std::string folder = plat_temp_folder();
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  if (pattern.size() + 1 > size) {
    name[0] = '\0';
    return fail(ENAMETOOLONG);
  }
  std::string buffer = pattern;  // mkstemp writes the unique part in place
  int fd = ::mkostemp(&buffer[0], O_CLOEXEC);
  if (fd < 0) {
    name[0] = '\0';
    return fail(errno);
  }
  std::memcpy(name, buffer.c_str(), buffer.size() + 1);
  return fd;
}
