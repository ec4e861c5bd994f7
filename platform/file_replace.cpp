// File operations of the save road over POSIX.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"

namespace {

int fail(int error) {
  plat_set_last_error(error);
  return -error;
}

bool valid(intptr_t handle) { return handle >= 0 && handle <= INT_MAX; }

std::string folder_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

intptr_t plat_file_create_beside(const char *path, std::string *aside) {
  if (path == nullptr || *path == 0 || aside == nullptr) return fail(ENOENT);
  std::string pattern = folder_of(plat_file_resolve(path)) + "/.korvsave.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  aside->assign(name.data());
  return fd;
}

int plat_file_copy_mode(intptr_t from, intptr_t to) {
  if (!valid(from) || !valid(to)) return fail(EBADF);
  struct stat st;
  if (::fstat(static_cast<int>(from), &st) < 0) return fail(errno);
  if (::fchmod(static_cast<int>(to), st.st_mode & 07777) < 0) return fail(errno);
  return 0;
}

int plat_file_rename(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return fail(ENOENT);
  if (::rename(from, to) < 0) return fail(errno);
  return 0;
}

int plat_file_truncate(intptr_t handle, int64_t length) {
  if (!valid(handle)) return fail(EBADF);
  if (length < 0) return fail(EINVAL);
  int rc;
  do {
    rc = ::ftruncate(static_cast<int>(handle), static_cast<off_t>(length));
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? fail(errno) : 0;
}

std::string plat_file_resolve(const char *path) {
  if (path == nullptr) return std::string();
  char *real = ::realpath(path, nullptr);
  if (real == nullptr) return std::string(path);
  std::string result(real);
  std::free(real);
  return result;
}
