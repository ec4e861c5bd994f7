#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/memory.h"
#include "core/plugin_ooxml.h"
#include "core/plugin_probes.h"
#include "core/slot.h"
#include "core/stream.h"
#include "docprobe_input.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

typedef void (*AnyFn)();

std::string binary_dir() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return env != nullptr && *env != '\0' ? env : KORV_BINARY_DIR;
}

std::string plugin_folder() { return binary_dir() + "/test_plugins"; }

// A fresh, empty folder removed with its contents at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = plat_temp_folder() + "/korv-ooxml-XXXXXX";
    path_ = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
  }
  ~ScratchFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

bool copy_file(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in.good() && out.good();
}

// What the stand-in plug-in recorded, looked up in the loaded library.
template <typename Fn>
Fn stand_in(const char *name) {
  void *library = plat_library_open("quenra32.dll");
  if (library == nullptr) return nullptr;
  Fn fn = reinterpret_cast<Fn>(plat_library_symbol(library, name));
  plat_library_close(library);  // the core's own reference keeps it loaded
  return fn;
}

class OoxmlPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_unload_ooxml();
    unsetenv("KORV_TEST_OOXML_ANSWER");
    plat_library_set_folder(plugin_folder().c_str());
  }
  void TearDown() override {
    plugin_unload_ooxml();
    plat_library_set_folder(nullptr);
    unsetenv("KORV_TEST_OOXML_ANSWER");
  }
};

TEST_F(OoxmlPlugin, HandsOverTheCallbackSetOnceInItsOrder) {
  // A negative answer of set_callbacks must not fail the load.
  setenv("KORV_TEST_CALLBACKS_ANSWER", "-5", 1);
  ASSERT_EQ(plugin_load_ooxml(), 0);
  unsetenv("KORV_TEST_CALLBACKS_ANSWER");
  ASSERT_EQ(plugin_load_ooxml(), 0);
  auto calls = stand_in<int (*)()>("stand_in_callbacks_calls");
  auto callback = stand_in<AnyFn (*)(int)>("stand_in_callback");
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(callback, nullptr);
  EXPECT_EQ(calls(), 1);
  const struct {
    int index;
    AnyFn expected;
  } set[] = {
      {0, reinterpret_cast<AnyFn>(&stream_read)},
      {1, reinterpret_cast<AnyFn>(&stream_seek)},
      {2, reinterpret_cast<AnyFn>(&stream_extent)},
      {3, reinterpret_cast<AnyFn>(&mem_alloc)},
      {4, reinterpret_cast<AnyFn>(&mem_free)},
      {5, reinterpret_cast<AnyFn>(&dib_bytes_per_line)},
      {7, reinterpret_cast<AnyFn>(&IMG_bitmap_info)},
      {10, reinterpret_cast<AnyFn>(&IMG_delete_bitmap)},
  };
  for (const auto &entry : set) EXPECT_EQ(callback(entry.index), entry.expected) << entry.index;
}

TEST_F(OoxmlPlugin, ForwardersPassTheirArgumentsAndResults) {
  docprobe::MemoryStream stream(docprobe::bytes_of("PK\3\4"));
  ASSERT_NE(stream.get(), nullptr);
  EXPECT_EQ(ooxml_detect_format(stream.get()), 93);
  EXPECT_EQ(ooxml_detect_format(nullptr), -7);
  EXPECT_EQ(plugin_get_ooxml_pages(stream.get()), 7);
  char *text = reinterpret_cast<char *>(1);
  EXPECT_EQ(plugin_ooxml_extract_text(stream.get(), &text, 4), 1004);
  EXPECT_EQ(text, nullptr);
  int user = 0;
  EXPECT_EQ(plugin_open_ooxml(0x80000003u, nullptr, &user, nullptr, stream.get()), -3);
  EXPECT_EQ(plugin_open_ooxml(5, nullptr, nullptr, nullptr, stream.get()), 5);

  auto last_dpi = stand_in<int (*)(int)>("stand_in_last_dpi");
  auto page_size = stand_in<float (*)(int)>("stand_in_page_size");
  ASSERT_NE(last_dpi, nullptr);
  ASSERT_NE(page_size, nullptr);
  EXPECT_EQ(plugin_set_dpi_pptx(150), 11);
  EXPECT_EQ(plugin_set_dpi_docx(300), 12);
  EXPECT_EQ(plugin_set_dpi_xlsx(96), 13);
  EXPECT_EQ(last_dpi(0), 150);
  EXPECT_EQ(last_dpi(1), 300);
  EXPECT_EQ(last_dpi(2), 96);
  EXPECT_EQ(plugin_set_pagesize_xlsx(612.5f, 792.25f), 14);
  EXPECT_EQ(page_size(0), 612.5f);
  EXPECT_EQ(page_size(1), 792.25f);
}

TEST_F(OoxmlPlugin, TheFormatAnswerIsThePluginsOwn) {
  setenv("KORV_TEST_OOXML_ANSWER", "100", 1);
  docprobe::MemoryStream stream(docprobe::bytes_of("PK\3\4"));
  EXPECT_EQ(ooxml_detect_format(stream.get()), 100);
}

TEST_F(OoxmlPlugin, AMissingLibraryIsTriedAgainNextTime) {
  ScratchFolder empty;
  ASSERT_FALSE(empty.path().empty());
  plat_library_set_folder(empty.path().c_str());
  docprobe::MemoryStream stream(docprobe::bytes_of("PK\3\4"));
  EXPECT_EQ(plugin_load_ooxml(), IMG_ERR_PLUGIN);
  EXPECT_EQ(ooxml_detect_format(stream.get()), IMG_ERR_PLUGIN);
  EXPECT_EQ(plugin_get_ooxml_pages(stream.get()), IMG_ERR_PLUGIN);
  EXPECT_EQ(plugin_set_dpi_docx(300), IMG_ERR_PLUGIN);
  EXPECT_EQ(plugin_set_pagesize_xlsx(1.0f, 2.0f), IMG_ERR_PLUGIN);

  plat_library_set_folder(plugin_folder().c_str());
  EXPECT_EQ(ooxml_detect_format(stream.get()), 93);
}

TEST_F(OoxmlPlugin, ALibraryWithoutTheExportsIsRefusedAndUnloaded) {
  // A library of the right name that holds none of the nine exports.
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string foreign = plugin_folder() + "/" + plat_library_file_name("korvtest32.dll");
  ASSERT_TRUE(copy_file(foreign, folder.path() + "/" + plat_library_file_name("quenra32.dll")));
  plat_library_set_folder(folder.path().c_str());
  EXPECT_EQ(plugin_load_ooxml(), IMG_ERR_PLUGIN);
  EXPECT_EQ(ooxml_detect_format(nullptr), IMG_ERR_PLUGIN);

  // Refused means unloaded: the complete library is bound on the next try.
  plat_library_set_folder(plugin_folder().c_str());
  EXPECT_EQ(plugin_load_ooxml(), 0);
  EXPECT_EQ(ooxml_detect_format(nullptr), -7);
}

TEST_F(OoxmlPlugin, UnloadingClearsTheBinding) {
  ASSERT_EQ(plugin_load_ooxml(), 0);
  EXPECT_EQ(plugin_unload_ooxml(), 0);
  ScratchFolder empty;
  plat_library_set_folder(empty.path().c_str());
  EXPECT_EQ(ooxml_detect_format(nullptr), IMG_ERR_PLUGIN);
}

}  // namespace
