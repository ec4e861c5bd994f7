// The libtiff tools as the TIFF tests use them: their output, and a clean
// report from tiffinfo.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tiff_tools {

inline bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

inline std::string tool_output(const std::string &cmd) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// tiffinfo -D reads every directory without a warning or an error.
inline void expect_clean_tiffinfo(const std::string &path, int pages = 1) {
  std::string info = tool_output("LC_ALL=C tiffinfo -D '" + path + "'");
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info.substr(0, 2000);
  EXPECT_EQ(info.find("rror"), std::string::npos) << info.substr(0, 2000);
  size_t dirs = 0;
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos;
       at = info.find("TIFF Directory", at + 1))
    ++dirs;
  EXPECT_EQ(dirs, size_t(pages));
}

}  // namespace tiff_tools
