#include "platform/platform.h"
#include "platform_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using platform_test::TempDir;

namespace {

const std::string kBits = std::to_string(sizeof(void *) * 8);

std::string binary_dir() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  if (env && *env) return env;
  return KORV_BINARY_DIR;
}

std::string plugin_folder() { return binary_dir() + "/test_plugins"; }

// Puts the loader back on its default folder whatever a test did.
class PlatformLibrary : public ::testing::Test {
 protected:
  void TearDown() override { plat_library_set_folder(nullptr); }
};

TEST(PlatformLibraryName, MapsWindowsNamesToThisWordSize) {
  struct Case {
    const char *windows, *expected;
  };
  const std::string zandrel = "libzandrel" + kBits + ".so";
  const std::string codec = "libcodec" + kBits + ".so";
  const std::string digits_only = "lib" + kBits + ".so";
  const Case cases[] = {
      {"zandrel32.dll", zandrel.c_str()},
      {"ZANDREL32.DLL", zandrel.c_str()},
      {"Zandrel64.Dll", zandrel.c_str()},
      {"codec32", codec.c_str()},
      {"plug.dll", "libplug.so"},
      {"x3.dll", "libx3.so"},
      {"v2.dll.dll", "libv2.dll.so"},
      {"32.dll", digits_only.c_str()},
      {"a/b.dll", ""},
      {"a\\b.dll", ""},
      {"..dll", ""},
      {"up..name.dll", ""},
      {".dll", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(plat_library_file_name(c.windows), c.expected) << c.windows;
  EXPECT_EQ(plat_library_file_name(nullptr), "");
}

TEST_F(PlatformLibrary, LoadsThePluginFromTheChosenFolder) {
  plat_library_set_folder(plugin_folder().c_str());
  EXPECT_EQ(plat_library_folder(), plugin_folder());
  void *library = plat_library_open("korvtest32.dll");
  ASSERT_NE(library, nullptr) << plugin_folder();
  auto answer = reinterpret_cast<int (*)()>(plat_library_symbol(library, "korvtest_answer"));
  auto add = reinterpret_cast<int (*)(int, int)>(plat_library_symbol(library, "korvtest_add"));
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(add(40, 2), 42);
  EXPECT_EQ(add(-5, 3), -2);
  EXPECT_EQ(plat_library_symbol(library, "korvtest_missing"), nullptr);
  EXPECT_NE(plat_library_close(library), 0);

  EXPECT_EQ(plat_library_open("korvmissing32.dll"), nullptr);
  EXPECT_EQ(plat_library_open("../test_plugins/korvtest32.dll"), nullptr);
  EXPECT_EQ(plat_library_symbol(nullptr, "korvtest_answer"), nullptr);
  EXPECT_EQ(plat_library_close(nullptr), 0);
}

TEST_F(PlatformLibrary, DefaultFolderIsTheCoreLibrarysOwn) {
  plat_library_set_folder(plugin_folder().c_str());
  plat_library_set_folder(nullptr);
  // The tests link the core statically, so its folder is the executable's.
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string exe_path(exe, static_cast<size_t>(n));
  EXPECT_EQ(plat_library_folder(), exe_path.substr(0, exe_path.rfind('/')));
  EXPECT_EQ(plat_library_open("korvtest32.dll"), nullptr);
}

TEST_F(PlatformLibrary, RelativeFolderIsFixedWhenSet) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  plat_library_set_folder("plugins/");
  EXPECT_EQ(plat_library_folder(), std::string(cwd) + "/plugins");
}

TEST_F(PlatformLibrary, NeverLoadsFromTheCurrentDirectory) {
  TempDir here, elsewhere;
  ASSERT_TRUE(here.ok() && elsewhere.ok());
  std::string file = plat_library_file_name("korvtest32.dll");
  {
    std::ifstream in(plugin_folder() + "/" + file, std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ofstream out(here.file(file), std::ios::binary);
    out << in.rdbuf();
  }
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(here.path().c_str()), 0);
  plat_library_set_folder(elsewhere.path().c_str());
  void *library = plat_library_open("korvtest32.dll");
  plat_library_set_folder(nullptr);
  void *by_default = plat_library_open("korvtest32.dll");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(by_default, nullptr);
  if (library) plat_library_close(library);
  if (by_default) plat_library_close(by_default);
}

}  // namespace
