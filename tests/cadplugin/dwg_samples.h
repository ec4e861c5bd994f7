// The shared drawing samples the tests read (never copied into the
// project): their folder, one file's bytes, the names of those of a kind.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cadtest {

// The sample folder beside the project (or beside the folder of work
// trees), ending in '/'; empty text when there is none and tests skip.
inline std::string sample_folder() {
  for (const char *up : {"/../shared/samples/cad/", "/../../shared/samples/cad/"}) {
    const std::string dir = std::string(KORV_SOURCE_DIR) + up;
    if (std::ifstream(dir + "README.md")) return dir;
  }
  return std::string();
}

// A sample's bytes; empty when it is not there.
inline std::vector<uint8_t> sample(const std::string &name) {
  const std::string dir = sample_folder();
  if (dir.empty()) return {};
  std::ifstream in(dir + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the samples ending in `suffix`, sorted.
inline std::vector<std::string> sample_names(const std::string &suffix = ".dwg") {
  std::vector<std::string> names;
  const std::string folder = sample_folder();
  DIR *dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cadtest
