// Helpers shared by the platform tests.
#pragma once

#include "platform/platform.h"

#include <dirent.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform_test {

// A fresh folder under the temporary folder, removed with its files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = plat_temp_folder() + "/korvplat_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  size_t entries() const {
    size_t count = 0;
    if (DIR *d = opendir(path_.c_str())) {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++count;
      closedir(d);
    }
    return count;
  }

 private:
  static void remove_tree(const std::string &path) {
    if (path.empty()) return;
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string child = path + "/" + name;
        struct stat st;
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          chmod(child.c_str(), 0700);
          remove_tree(child);
        } else {
          unlink(child.c_str());
        }
      }
      closedir(d);
    }
    rmdir(path.c_str());
  }

  std::string path_;
};

// Restores an environment variable when it goes out of scope.
class EnvGuard {
 public:
  explicit EnvGuard(const char *name) : name_(name) {
    const char *value = getenv(name);
    had_ = value != nullptr;
    if (had_) value_ = value;
  }
  ~EnvGuard() {
    if (had_) setenv(name_.c_str(), value_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, value_;
  bool had_ = false;
};

}  // namespace platform_test
