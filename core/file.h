// Files by name and the mapping of operating-system errors to result codes.
#pragma once

#include <cstdint>
#include <wchar.h>

// Mode 0 read (shared), 1 read/write (exclusive, must exist), 2 read/write
// (created or emptied), 3 the attribute word (-1 when missing). The handle or
// a negative code.
intptr_t file_open(const char *path, int mode);
intptr_t file_open_w(const wchar_t *path, int mode);
// Result code of an OS error (an errno value); 0 for none.
int file_error_code(int os_error);
