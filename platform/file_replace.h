// File operations of the save road: a new file beside an existing one,
// atomic replacement by rename, truncation and name resolution.
#pragma once

#include <cstdint>
#include <string>

// Creates a new, empty file in the folder of `path` with a unique name
// (mkstemp), open for reading and writing; its name goes to *aside. The
// handle, or -errno.
intptr_t plat_file_create_beside(const char *path, std::string *aside);
// Gives `to` the permission bits of `from` (both open handles). 0 or -errno.
int plat_file_copy_mode(intptr_t from, intptr_t to);
// Renames `from` over `to` in one step. 0 or -errno.
int plat_file_rename(const char *from, const char *to);
// Cuts or extends an open file to `length` bytes. 0 or -errno.
int plat_file_truncate(intptr_t handle, int64_t length);
// The name of the file a path finally names (links followed) when it
// exists, else the path itself.
std::string plat_file_resolve(const char *path);
