// Resource names and the search for their files in the overlay folder.
#include "documents/afp/afp_resource_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "documents/afp/afp_state.h"
#include "korvex.h"

namespace {

constexpr int kMaxDepth = 6;              // folders below the overlay folder
constexpr size_t kMaxEntries = 20000;     // names read from one folder
constexpr int kMaxFolders = 2000;         // folders visited by one search

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// 2: the file name is the resource name, or the name and an extension;
// 1: it begins with the name; 0: neither.
int match(const char *file, const char *name) {
  const size_t n = std::strlen(name);
  for (size_t i = 0; i < n; ++i)
    if (upper(file[i]) != name[i]) return 0;  // also stops at the file name's end
  return file[n] == '\0' || file[n] == '.' ? 2 : 1;
}

struct Folder {
  std::vector<std::string> files, folders;  // sorted
};

// The plain files of a folder whose names begin with `name`, and its
// folders, in name order; links are not followed, hidden names are left
// out, and only the names that can matter are looked at more closely.
bool list_folder(const std::string &path, const char *name, bool folders, Folder *out) {
  DIR *dir = opendir(path.c_str());
  if (!dir) return false;
  size_t seen = 0;
  while (dirent *e = readdir(dir)) {
    if (++seen > kMaxEntries) break;
    if (e->d_name[0] == '.') continue;
    const bool candidate = match(e->d_name, name) > 0;
    if (!candidate && !folders) continue;
    const std::string full = path + "/" + e->d_name;
    if (full.size() >= AFP_PATH_MAX) continue;
    bool file = e->d_type == DT_REG, folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (lstat(full.c_str(), &st) != 0) continue;
      file = S_ISREG(st.st_mode), folder = S_ISDIR(st.st_mode);
    }
    if (file && candidate) out->files.push_back(e->d_name);
    if (folder && folders) out->folders.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(out->files.begin(), out->files.end());
  std::sort(out->folders.begin(), out->folders.end());
  return true;
}

struct Search {
  const char *name;
  bool subfolders;
  int want;  // 2 exact, 1 prefix
  int folders = 0;

  // Depth first: a folder's files, then each subfolder in turn.
  bool in(const std::string &path, int depth, std::string *found) {
    if (++folders > kMaxFolders) return false;
    Folder f;
    const bool deeper = subfolders && depth < kMaxDepth;
    if (!list_folder(path, name, deeper, &f)) return false;
    for (const std::string &file : f.files)
      if (match(file.c_str(), name) >= want) {
        *found = path + "/" + file;
        return true;
      }
    for (const std::string &sub : f.folders)
      if (in(path + "/" + sub, depth + 1, found)) return true;
    return false;
  }
};

}  // namespace

void afp_resource_text(const uint8_t *raw, char out[AFP_RESOURCE_NAME + 1]) {
  const uint8_t *table = raw[0] > 0x79 ? afp_default_table() : nullptr;
  int n = AFP_RESOURCE_NAME;
  for (int i = 0; i < n; ++i) out[i] = char(table ? table[raw[i]] : raw[i]);
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\0')) --n;
  out[n] = '\0';
}

bool afp_same_resource(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

bool afp_resource_name(const uint8_t *raw, char out[AFP_RESOURCE_NAME + 1]) {
  out[0] = '\0';
  if (!raw) return false;
  char name[AFP_RESOURCE_NAME + 1];
  afp_resource_text(raw, name);
  if (!name[0]) return false;
  for (char *c = name; *c; ++c) {
    *c = upper(*c);
    if (!allowed(*c)) return false;
  }
  std::memcpy(out, name, sizeof name);
  return true;
}

bool afp_find_resource_file(const char *name, bool subfolders, char *path, size_t size) {
  if (!name || !*name || !path || size == 0) return false;
  for (const char *c = name; *c; ++c)
    if (!allowed(*c)) return false;
  const char *folder = afp_settings().overlay_path;
  std::string base = *folder ? folder : ".";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string found;
  for (int want = 2; want >= 1 && found.empty(); --want) {
    Search search{name, subfolders && *folder != '\0', want};
    search.in(base, 0, &found);
  }
  if (found.empty() || found.size() >= size) return false;
  std::memcpy(path, found.c_str(), found.size() + 1);
  return true;
}

KORV_API int IMGLOW_set_overlay_path(const char *path) {
  if (!path) return 0;
  const size_t n = std::strlen(path);
  if (n >= AFP_PATH_MAX) return 0;
  std::memcpy(afp_settings().overlay_path, path, n + 1);
  return 0;
}
