// Files by name and the mapping of operating-system errors to result codes.
#include "core/file.h"

#include <cerrno>
#include <string>

#include "korvex.h"
#include "platform/platform.h"

namespace {

struct ErrorRow {
  int os_error;
  int code;
};

// errno value -> result code; anything not listed is an I/O fault.
const ErrorRow kErrorTable[] = {
    {0, 0},
    {ENOENT, IMG_ERR_OPEN},         // file not found
    {ENOTDIR, IMG_ERR_OPEN},        // path not found
    {ENXIO, IMG_ERR_OPEN},          // no such device
    {ENODEV, IMG_ERR_OPEN},         // invalid drive / network path
    {EACCES, IMG_ERR_ACCESS},       // access denied
    {EPERM, IMG_ERR_ACCESS},        // not permitted
    {EROFS, IMG_ERR_ACCESS},        // write protected
    {ETXTBSY, IMG_ERR_ACCESS},      // file in use
    {EBADF, IMG_ERR_HANDLE},        // bad handle
    {ENOMEM, IMG_ERR_NO_MEMORY},    // out of memory
    {ENOSPC, IMG_ERR_WRITE},        // disk full
    {EDQUOT, IMG_ERR_WRITE},        // quota exceeded
    {EFBIG, IMG_ERR_WRITE},         // file too large
    {ENAMETOOLONG, IMG_ERR_BAD_NAME},
    {EILSEQ, IMG_ERR_BAD_NAME},     // name not valid in the encoding
    {ELOOP, IMG_ERR_BAD_NAME},      // too many links in the name
    {EFAULT, IMG_ERR_IO_FAULT},
    {EIO, IMG_ERR_IO_FAULT},
};

}  // namespace

int file_error_code(int os_error) {
  for (const ErrorRow &row : kErrorTable) {
    if (row.os_error == os_error) return row.code;
  }
  return IMG_ERR_IO_FAULT;
}

intptr_t file_open(const char *path, int mode) {
  if (path == nullptr) return IMG_ERR_BAD_NAME;
  if (mode == 3) return plat_file_attributes(path);
  if (mode < 0 || mode > 2) return IMG_ERR_IO_FAULT;
  intptr_t handle = plat_file_open(path, mode);
  if (handle >= 0) return handle;
  int code = file_error_code(static_cast<int>(-handle));
  if (code != 0) return code;
  return mode == 2 ? IMG_ERR_CREATE : IMG_ERR_OPEN;
}

intptr_t file_open_w(const wchar_t *path, int mode) {
  if (path == nullptr) return IMG_ERR_BAD_NAME;
  std::string name;
  if (!plat_wide_to_utf8(path, &name)) return IMG_ERR_BAD_NAME;
  return file_open(name.c_str(), mode);
}
