// Library loading over dlopen. A Windows-style name is mapped to the shared
// object of this build's word size and opened by absolute path from one
// folder only, so neither LD_LIBRARY_PATH nor the current directory is ever
// searched.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // dladdr1
#endif
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KORV_WORD_BITS
#define KORV_WORD_BITS (sizeof(void *) * 8)
#endif

namespace {

std::mutex &folder_lock() {
  static std::mutex *m = new std::mutex;
  return *m;
}

std::string &chosen_folder() {  // guarded by folder_lock; empty: the core's folder
  static auto *s = new std::string;
  return *s;
}

bool ends_with_dll(const std::string &s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string absolute_path(const char *path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved)) return resolved;
  return std::string();
}

// Folder of the object holding this file's code: the shared core library,
// or the executable when the core is linked in statically.
std::string find_core_folder() {
  Dl_info info;
  struct link_map *map = nullptr;
  void *self = reinterpret_cast<void *>(&find_core_folder);
  if (!dladdr1(self, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP)) return std::string();
  // The main program's link map has an empty name; ask the kernel instead of
  // trusting argv[0].
  const char *name = map && map->l_name && map->l_name[0] ? map->l_name : nullptr;
  std::string path = absolute_path(name ? name : "/proc/self/exe");
  return folder_of(path);
}

const std::string &core_folder() {
  static const std::string *folder = new std::string(find_core_folder());
  return *folder;
}

}  // namespace

std::string plat_library_file_name(const char *windows_name) {
  if (!windows_name || !*windows_name) return std::string();
  std::string name = windows_name;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return std::string();
  if (ends_with_dll(name)) name.resize(name.size() - 4);
  if (name.empty()) return std::string();
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t n = name.size();
  if (n >= 2 && (name.compare(n - 2, 2, "32") == 0 || name.compare(n - 2, 2, "64") == 0)) {
    name.resize(n - 2);
    name += std::to_string(static_cast<int>(KORV_WORD_BITS));
  }
  return "lib" + name + ".so";
}

void plat_library_set_folder(const char *folder) {
  std::string value;
  if (folder && *folder) {
    value = folder;
    if (value[0] != '/') {  // fixed now, against later changes of directory
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) value = std::string(cwd) + "/" + value;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
  }
  std::lock_guard<std::mutex> guard(folder_lock());
  chosen_folder() = value;
}

std::string plat_library_folder() {
  {
    std::lock_guard<std::mutex> guard(folder_lock());
    if (!chosen_folder().empty()) return chosen_folder();
  }
  return core_folder();
}

void *plat_library_open(const char *windows_name) {
  std::string file = plat_library_file_name(windows_name);
  std::string folder = plat_library_folder();
  if (file.empty() || folder.empty() || folder[0] != '/') {
    plat_set_last_error(EINVAL);
    return nullptr;
  }
  std::string path = folder == "/" ? "/" + file : folder + "/" + file;
  struct stat st;
  if (stat(path.c_str(), &st) < 0) {
    plat_set_last_error(errno);
    return nullptr;
  }
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    plat_set_last_error(ENOEXEC);  // present but not loadable
    return nullptr;
  }
  return library;
}

void *plat_library_symbol(void *library, const char *name) {
  if (!library || !name) {
    plat_set_last_error(EINVAL);
    return nullptr;
  }
  dlerror();
  void *symbol = dlsym(library, name);
  if (!symbol) plat_set_last_error(ENOENT);
  return symbol;
}

int plat_library_close(void *library) {
  if (!library) {
    plat_set_last_error(EINVAL);
    return 0;
  }
  if (dlclose(library) != 0) {
    plat_set_last_error(EINVAL);
    return 0;
  }
  return 1;
}
