// Helpers of the plug-in tests: folders of stand-in plug-ins, what a loaded
// stand-in recorded, and whether a library is mapped into the process.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include "core/plugin_binding.h"
#include "platform/platform.h"
#include "save_fixture.h"

namespace plugin_test {

inline std::string binary_dir() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return env != nullptr && *env != '\0' ? env : KORV_BINARY_DIR;
}

// Complete stand-ins; `partial` and `sparse` hold the incomplete builds.
inline std::string stand_ins(const char *variant = nullptr) {
  std::string folder = binary_dir() + "/test_plugins";
  return variant ? folder + "/" + variant : folder;
}

inline std::string file_of(PluginId id) { return plat_library_file_name(plugin_library_name(id)); }

// A folder holding links to the complete stand-ins of the given plug-ins
// only (none: an empty folder).
inline std::string folder_with(const char *name, std::initializer_list<PluginId> ids) {
  const std::string folder = save_fixture::temp_folder(name);
  for (PluginId id : ids) {
    const std::string target = stand_ins() + "/" + file_of(id);
    EXPECT_EQ(symlink(target.c_str(), (folder + "/" + file_of(id)).c_str()), 0) << target;
  }
  return folder;
}

// True while a library file of that name from `folder` is mapped.
inline bool mapped(const std::string &folder, PluginId id) {
  char resolved[4096];
  const std::string path = folder + "/" + file_of(id);
  const std::string real = realpath(path.c_str(), resolved) ? resolved : path;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(real) != std::string::npos) return true;
  return false;
}

// The recordings of a stand-in that the core has loaded.
class StandIn {
 public:
  explicit StandIn(PluginId id) : library_(plat_library_open(plugin_library_name(id))) {}
  ~StandIn() {
    if (library_ != nullptr) plat_library_close(library_);
  }
  StandIn(const StandIn &) = delete;
  StandIn &operator=(const StandIn &) = delete;

  bool ok() const { return library_ != nullptr; }
  int calls() { return query<int (*)()>("stand_in_callbacks_calls", -1); }
  int count() { return query<int (*)()>("stand_in_callback_count", -2); }
  PluginFn callback(int i) { return query<PluginFn (*)(int)>("stand_in_callback", PluginFn(), i); }
  std::string last() { return query<const char *(*)()>("stand_in_last", "?"); }
  intptr_t arg(int i) { return query<intptr_t (*)(int)>("stand_in_arg", intptr_t(-99), i); }
  double real(int i) { return query<double (*)(int)>("stand_in_double", -99.0, i); }
  void reset() { query<void (*)()>("stand_in_reset"); }

 private:
  template <typename Fn, typename R, typename... A>
  R query(const char *name, R fallback, A... args) {
    Fn fn = library_ ? reinterpret_cast<Fn>(plat_library_symbol(library_, name)) : nullptr;
    return fn ? fn(args...) : fallback;
  }
  template <typename Fn>
  void query(const char *name) {
    Fn fn = library_ ? reinterpret_cast<Fn>(plat_library_symbol(library_, name)) : nullptr;
    if (fn) fn();
  }
  void *library_;
};

// Puts every binding back to "not loaded" and the loader on a folder.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugins_unload_all();
    unsetenv("KORV_TEST_CALLBACKS_ANSWER");
    unsetenv("KORV_TEST_APDF_ANSWER");
    plat_library_set_folder(stand_ins().c_str());
  }
  void TearDown() override {
    plugins_unload_all();
    plat_library_set_folder(nullptr);
    unsetenv("KORV_TEST_CALLBACKS_ANSWER");
    unsetenv("KORV_TEST_APDF_ANSWER");
  }
};

}  // namespace plugin_test
