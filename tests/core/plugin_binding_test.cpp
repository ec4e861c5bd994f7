// Loading the plug-in libraries: binding by file name, the callback sets,
// refusal of incomplete libraries, retries, threads and unloading.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/plugin_binding.h"
#include "core/plugin_forwarders.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "korvex.h"
#include "plugin_test_util.h"

using plugin_test::PluginTest;
using plugin_test::StandIn;
using plugin_test::mapped;
using plugin_test::stand_ins;

namespace {

struct LoaderCase {
  PluginId id;
  int missing;     // the loader's code when the library is missing
  int callbacks;   // entries handed to set_callbacks, -1 for none
};

const LoaderCase kLoaders[] = {
    {PLUGIN_JB2, IMG_ERR_NO_MEMORY, 4},     {PLUGIN_PDF, IMG_ERR_PDF_PLUGIN, 18},
    {PLUGIN_ABIC, IMG_ERR_NO_MEMORY, -1},   {PLUGIN_DWG, IMG_ERR_UNAVAILABLE, 4},
    {PLUGIN_PCL, IMG_ERR_PCL_PLUGIN, 8},    {PLUGIN_JP2, IMG_ERR_JP2_PLUGIN, 4},
    {PLUGIN_APDF, IMG_ERR_PDF_PLUGIN, 18},  {PLUGIN_DOC, IMG_ERR_DOC_PLUGIN, 20},
    {PLUGIN_HTML, IMG_ERR_PLUGIN, 2},       {PLUGIN_OCR, IMG_ERR_PLUGIN, 14},
    {PLUGIN_OOXML, IMG_ERR_PLUGIN, 13},
};

template <typename Fn>
PluginFn fn(Fn *f) {
  return reinterpret_cast<PluginFn>(f);
}

TEST_F(PluginTest, EveryLoaderBindsOnceAndHandsOverItsSetOnce) {
  for (const LoaderCase &c : kLoaders) {
    SCOPED_TRACE(plugin_library_name(c.id));
    ASSERT_FALSE(mapped(stand_ins(), c.id));
    EXPECT_EQ(plugin_load(c.id), 0);
    EXPECT_EQ(plugin_load(c.id), 0);
    EXPECT_TRUE(mapped(stand_ins(), c.id));
    for (int i = 0; i < plugin_export_count(c.id); ++i)
      EXPECT_NE(plugin_entry(c.id, i), nullptr) << plugin_export_name(c.id, i);
    if (c.id == PLUGIN_ABIC) continue;  // it gets the functions with each call
    StandIn stand_in(c.id);
    ASSERT_TRUE(stand_in.ok());
    EXPECT_EQ(stand_in.calls(), 1);
    EXPECT_EQ(stand_in.count(), c.callbacks);
  }
  // Unloading unmaps them; the next request binds afresh and hands the set
  // over again.
  EXPECT_EQ(IMG_unload_plugins(), 0);
  for (const LoaderCase &c : kLoaders) {
    EXPECT_FALSE(mapped(stand_ins(), c.id)) << plugin_library_name(c.id);
    EXPECT_EQ(plugin_entry(c.id, 0), nullptr);
  }
  ASSERT_EQ(plugin_load(PLUGIN_DOC), 0);
  StandIn doc(PLUGIN_DOC);
  EXPECT_EQ(doc.calls(), 1);
  EXPECT_EQ(IMG_unload_plugins(), 0);
  EXPECT_EQ(IMG_unload_plugins(), 0) << "nothing loaded";
}

TEST_F(PluginTest, MissingLibrariesGiveTheirCodeAndAreTriedAgain) {
  const std::string empty = plugin_test::folder_with("plugins-empty", {});
  plat_library_set_folder(empty.c_str());
  for (const LoaderCase &c : kLoaders) {
    EXPECT_EQ(plugin_load(c.id), c.missing) << plugin_library_name(c.id);
    EXPECT_EQ(plugin_load(c.id), c.missing) << plugin_library_name(c.id);
  }
  plat_library_set_folder(stand_ins().c_str());
  for (const LoaderCase &c : kLoaders) EXPECT_EQ(plugin_load(c.id), 0) << plugin_library_name(c.id);
}

TEST_F(PluginTest, TheCurrentDirectoryIsNeverSearched) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(stand_ins().c_str()), 0);
  plat_library_set_folder(nullptr);  // the core's own folder holds no plug-ins
  const int rc = plugin_load(PLUGIN_DOC);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(rc, IMG_ERR_DOC_PLUGIN);
  EXPECT_FALSE(mapped(stand_ins(), PLUGIN_DOC));
}

TEST_F(PluginTest, TheCallbackSetsHoldTheCoresFunctionsInOrder) {
  struct Entry {
    PluginId id;
    int index;
    PluginFn expected;
  };
  const Entry entries[] = {
      // Raster set (JBIG2, JPEG 2000, drawings).
      {PLUGIN_JB2, 0, fn(&stream_read)},
      {PLUGIN_JB2, 1, fn(&stream_write)},
      {PLUGIN_JB2, 2, fn(&stream_seek)},
      {PLUGIN_JP2, 0, fn(&stream_read)},
      {PLUGIN_DWG, 2, fn(&stream_seek)},
      // PCL set: streams, an empty entry, then public functions.
      {PLUGIN_PCL, 1, fn(&stream_write)},
      {PLUGIN_PCL, 3, nullptr},
      {PLUGIN_PCL, 4, fn(&IMG_decompress_bitmap_mem)},
      {PLUGIN_PCL, 7, fn(&IMG_delete_bitmap)},
      // PDF set, for both PDF libraries.
      {PLUGIN_PDF, 3, nullptr},
      {PLUGIN_PDF, 4, fn(&IMG_decompress_bitmap_mem)},
      {PLUGIN_PDF, 7, fn(&IMG_delete_bitmap)},
      {PLUGIN_PDF, 8, fn(&IMG_rotate_bitmap)},
      {PLUGIN_PDF, 9, fn(&IMGLOW_get_raster)},
      {PLUGIN_PDF, 11, fn(&IMG_flip_bitmapx)},
      {PLUGIN_PDF, 12, fn(&IMG_flip_bitmapy)},
      {PLUGIN_PDF, 13, fn(&IMG_bitmap_info)},
      {PLUGIN_PDF, 14, fn(&IMGLOW_get_pages_mem)},
      {PLUGIN_PDF, 15, fn(&IMG_invert_bitmap)},
      {PLUGIN_PDF, 16, fn(&IMG_save_mem)},
      {PLUGIN_PDF, 17, fn(&IMG_promote_24)},
      {PLUGIN_APDF, 0, fn(&stream_read)},
      {PLUGIN_APDF, 17, fn(&IMG_promote_24)},
      // DOC set.
      {PLUGIN_DOC, 4, fn(&IMG_decompress_bitmap_mem)},
      {PLUGIN_DOC, 7, fn(&IMG_delete_bitmap)},
      {PLUGIN_DOC, 8, fn(&IMG_rotate_bitmap)},
      {PLUGIN_DOC, 9, fn(&IMG_bitmap_info)},
      {PLUGIN_DOC, 11, fn(&IMGLOW_get_pages_mem)},
      {PLUGIN_DOC, 12, fn(&IMGLOW_get_auto_detect)},
      {PLUGIN_DOC, 13, fn(&IMGLOW_set_auto_detect)},
      {PLUGIN_DOC, 14, fn(&IMGLOW_unset_auto_detect)},
      {PLUGIN_DOC, 15, fn(&IMG_flip_bitmapx)},
      {PLUGIN_DOC, 16, fn(&IMG_flip_bitmapy)},
      {PLUGIN_DOC, 18, fn(&IMGLOW_get_raster)},
      {PLUGIN_DOC, 19, fn(&IMG_save_bitmap_mem)},
      // OOXML set: streams and memory helpers first.
      {PLUGIN_OOXML, 0, fn(&stream_read)},
      {PLUGIN_OOXML, 1, fn(&stream_seek)},
      {PLUGIN_OOXML, 2, fn(&stream_extent)},
      {PLUGIN_OOXML, 3, fn(&mem_alloc)},
      {PLUGIN_OOXML, 4, fn(&mem_free)},
      {PLUGIN_OOXML, 5, fn(&dib_bytes_per_line)},
      {PLUGIN_OOXML, 6, fn(&IMG_decompress_bitmap_mem)},
      {PLUGIN_OOXML, 7, fn(&IMG_bitmap_info)},
      {PLUGIN_OOXML, 8, fn(&IMGLOW_get_raster)},
      {PLUGIN_OOXML, 9, fn(&IMG_promote_24)},
      {PLUGIN_OOXML, 10, fn(&IMG_delete_bitmap)},
      {PLUGIN_OOXML, 12, fn(&IMGLOW_get_pages_mem)},
      // OCR set: public functions only.
      {PLUGIN_OCR, 0, fn(&IMG_bitmap_info)},
      {PLUGIN_OCR, 1, fn(&IMG_save_bitmap_mem)},
      {PLUGIN_OCR, 2, fn(&IMG_decompress_bitmap_fd)},
      {PLUGIN_OCR, 3, fn(&IMG_delete_bitmap)},
      {PLUGIN_OCR, 4, fn(&IMG_thresh_mono)},
      {PLUGIN_OCR, 7, fn(&IMG_decompress_bitmap_mem)},
      {PLUGIN_OCR, 8, fn(&IMGLOW_get_pages)},
      {PLUGIN_OCR, 11, fn(&IMGLOW_get_raster)},
      {PLUGIN_OCR, 12, fn(&IMG_decompress_bitmap)},
      {PLUGIN_OCR, 13, fn(&IMG_promote_24)},
      // HTML set: read and seek.
      {PLUGIN_HTML, 0, fn(&stream_read)},
      {PLUGIN_HTML, 1, fn(&stream_seek)},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(std::string(plugin_library_name(e.id)) + " entry " + std::to_string(e.index));
    ASSERT_EQ(plugin_load(e.id), 0);
    StandIn stand_in(e.id);
    EXPECT_EQ(stand_in.callback(e.index), e.expected);
  }
}

TEST_F(PluginTest, IncompleteLibrariesAreRefusedAndUnloaded) {
  // The OCR, OOXML, drawing and HTML loaders insist on their exports.
  plat_library_set_folder(stand_ins("partial").c_str());
  for (PluginId id : {PLUGIN_OCR, PLUGIN_OOXML, PLUGIN_DWG, PLUGIN_HTML}) {
    SCOPED_TRACE(plugin_library_name(id));
    EXPECT_EQ(plugin_load(id), IMG_ERR_PLUGIN);
    EXPECT_FALSE(mapped(stand_ins("partial"), id));
    EXPECT_EQ(plugin_entry(id, 0), nullptr);
    EXPECT_EQ(plugin_load(id), IMG_ERR_PLUGIN) << "tried again, refused again";
  }
  // What a forwarder answers for a refused library.
  EXPECT_EQ(IMGLOW_set_cad_size(10, 20), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMGLOW_set_html_input(96, 24), IMG_ERR_PLUGIN);
  EXPECT_EQ(plugin_extract_text_OCR(100, nullptr, 0), IMG_ERR_PLUGIN);

  // A drawing library without the layer list and folder setter is accepted.
  plat_library_set_folder(stand_ins("sparse").c_str());
  EXPECT_EQ(plugin_load(PLUGIN_DWG), 0);
  EXPECT_TRUE(mapped(stand_ins("sparse"), PLUGIN_DWG));
  EXPECT_EQ(IMGLOW_set_dwg_path("/drawings"), IMG_ERR_UNAVAILABLE);
  int count = 0;
  EXPECT_EQ(plugin_dwg_get_layers(nullptr, &count), nullptr);
  EXPECT_EQ(count, IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMGLOW_set_cad_size(10, 20), 92);
}

TEST_F(PluginTest, LoadersThatCheckNothingNeverCallAMissingEntry) {
  // Partial builds lack set_callbacks and one export each.
  plat_library_set_folder(stand_ins("partial").c_str());
  for (PluginId id : {PLUGIN_JB2, PLUGIN_PDF, PLUGIN_PCL, PLUGIN_JP2, PLUGIN_APDF, PLUGIN_DOC}) {
    SCOPED_TRACE(plugin_library_name(id));
    EXPECT_EQ(plugin_load(id), 0);
    StandIn stand_in(id);
    EXPECT_EQ(stand_in.calls(), 0) << "no set_callbacks to call";
  }
  EXPECT_EQ(plugin_encode_jb2(nullptr, nullptr, nullptr, nullptr), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(plugin_pdf_redact_page(1, 2, 3, 4, 5, 6, 7, 8), IMG_ERR_PDF_PLUGIN);
  EXPECT_EQ(plugin_pcl_get_pages(nullptr), IMG_ERR_PCL_PLUGIN);
  EXPECT_EQ(jp2_read(0, nullptr, nullptr, nullptr, nullptr), IMG_ERR_JP2_PLUGIN);
  EXPECT_EQ(plugin_decode_word(0, nullptr, nullptr, nullptr, nullptr), IMG_ERR_DOC_PLUGIN);
  // The present entries still work.
  EXPECT_EQ(IMGLOW_set_pcl_input(300, 1), 40);
}

TEST_F(PluginTest, TheAnswerOfSetCallbacks) {
  setenv("KORV_TEST_CALLBACKS_ANSWER", "-9", 1);
  // OCR, drawings and HTML pass it on: the first request fails, the library
  // stays and later requests reach it.
  EXPECT_EQ(plugin_load(PLUGIN_OCR), -9);
  EXPECT_EQ(plugin_load(PLUGIN_OCR), 0);
  EXPECT_TRUE(mapped(stand_ins(), PLUGIN_OCR));
  EXPECT_EQ(IMGLOW_set_cad_size(10, 20), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMGLOW_set_cad_size(10, 20), 92);
  EXPECT_EQ(IMGLOW_set_html_input(96, 24), -9) << "the HTML forwarder answers the loader's code";
  EXPECT_EQ(IMGLOW_set_html_input(96, 24), 82);
  // The others do not.
  for (PluginId id : {PLUGIN_JB2, PLUGIN_PDF, PLUGIN_PCL, PLUGIN_JP2, PLUGIN_APDF, PLUGIN_DOC,
                      PLUGIN_OOXML})
    EXPECT_EQ(plugin_load(id), 0) << plugin_library_name(id);
}

TEST_F(PluginTest, TwoThreadsLoadALibraryOnce) {
  std::vector<std::thread> threads;
  std::vector<int> results(8, 1);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&results, i] { results[size_t(i)] = plugin_load(PLUGIN_DOC); });
  for (std::thread &t : threads) t.join();
  for (int rc : results) EXPECT_EQ(rc, 0);
  StandIn doc(PLUGIN_DOC);
  EXPECT_EQ(doc.calls(), 1);
}

TEST_F(PluginTest, TheSharedPdfInputFollowsTheLibraryLoadedLast) {
  ASSERT_EQ(plugin_load(PLUGIN_PDF), 0);
  EXPECT_EQ(IMGLOW_set_pdf_input(150, 8), 62) << "the second reader, loaded first by the setter";
  plugins_unload_all();
  ASSERT_EQ(plugin_load(PLUGIN_APDF), 0);
  ASSERT_EQ(plugin_load(PLUGIN_PDF), 0);
  EXPECT_EQ(IMGLOW_set_pdf_input(150, 8), 61);
  StandIn pdf(PLUGIN_PDF);
  EXPECT_EQ(pdf.last(), "set_pdf_input");
  EXPECT_EQ(pdf.arg(0), 150);
  EXPECT_EQ(pdf.arg(1), 8);
  // Unloading the PDF plug-in does not leave its entry behind.
  plugin_unload(PLUGIN_PDF);
  EXPECT_EQ(plugin_set_pdf_input(1, 1), IMG_ERR_PDF_PLUGIN);
}

TEST_F(PluginTest, PdfSettingsRouteThroughTheLoadedLibrary) {
  // Only the second reader loaded: its set_pdf_input serves, the PDF
  // plug-in's own settings are not delivered.
  EXPECT_EQ(IMGLOW_set_pdf_flags(5), IMG_ERR_PDF_PLUGIN);
  EXPECT_TRUE(mapped(stand_ins(), PLUGIN_APDF));
  EXPECT_EQ(IMGLOW_set_pdf_password("secret"), IMG_ERR_PDF_PLUGIN);
  EXPECT_EQ(IMGLOW_set_pdf_fontpath("/fonts"), IMG_ERR_PDF_PLUGIN);
  // Only the PDF plug-in present: everything reaches it.
  plugins_unload_all();
  const std::string folder = plugin_test::folder_with("plugins-pdf", {PLUGIN_PDF});
  plat_library_set_folder(folder.c_str());
  EXPECT_EQ(IMGLOW_set_pdf_flags(5), 63);
  EXPECT_EQ(IMGLOW_set_pdf_fontpath("/fonts"), 64);
  StandIn pdf(PLUGIN_PDF);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(pdf.arg(0))), "/fonts");
  EXPECT_EQ(IMGLOW_set_pdf_password("secret"), 65);
  EXPECT_EQ(IMGLOW_set_pdf_input(300, 24), 61);
  // Neither present.
  plugins_unload_all();
  plat_library_set_folder(plugin_test::folder_with("plugins-none", {}).c_str());
  EXPECT_EQ(IMGLOW_set_pdf_input(300, 24), IMG_ERR_PDF_PLUGIN);
  EXPECT_EQ(IMGLOW_set_pdf_flags(5), IMG_ERR_PDF_PLUGIN);
}

}  // namespace
