// Hand-offs to the plug-ins: formats decoded and counted by plug-ins through
// the decode road, every forwarder's arguments and results, and the codes
// each answers when its plug-in is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compound_writer.h"
#include "core/plugin_binding.h"
#include "core/plugin_forwarders.h"
#include "core/plugin_ooxml.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/writers.h"
#include "docprobe_input.h"
#include "korvex.h"
#include "plugin_test_util.h"

using plugin_test::PluginTest;
using plugin_test::StandIn;
using plugin_test::mapped;
using plugin_test::stand_ins;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes compound(const char *stream_name) {
  CompoundSpec spec;
  spec.names = {"Root Entry", stream_name};
  return make_compound(spec);
}

// A block of the library's own, so that its length is known.
class Block {
 public:
  explicit Block(const Bytes &data) : block_(IMGLOW_global_alloc(data.size())) {
    if (block_) std::memcpy(block_, data.data(), data.size());
  }
  ~Block() { IMGLOW_global_free(block_); }
  void *get() const { return block_; }

 private:
  void *block_;
};

struct Document {
  const char *what;
  Bytes data;
  PluginId id;           // the plug-in that decodes it
  const char *decoder;   // its export reached
  int missing;           // decode result without the plug-in
  int pages, pages_missing;
};

std::vector<Document> documents() {
  Bytes dwg = text("AC1032");
  dwg.resize(64, 0);
  return {
      {"PDF", text("%PDF-1.4\n1 0 obj\n%%EOF\n"), PLUGIN_APDF, "decode_apdf", IMG_ERR_PDF_PLUGIN, 4,
       IMG_ERR_PDF_PLUGIN},
      {"JPEG 2000 codestream", Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F, 0, 0}, PLUGIN_JP2, "decode_jp2",
       IMG_ERR_JP2_PLUGIN, 1, 1},
      {"HTML", text("<html><body>page</body></html>"), PLUGIN_HTML, "decode_html", IMG_ERR_PLUGIN, 11,
       IMG_ERR_PLUGIN},
      {"PCL", text("\x1b" "E\x1b&l0O text"), PLUGIN_PCL, "decode_pcl", IMG_ERR_PCL_PLUGIN, 5,
       IMG_ERR_PCL_PLUGIN},
      {"DWG", dwg, PLUGIN_DWG, "decode_dwg", IMG_ERR_DWG, 12, IMG_ERR_PLUGIN},
      // DXF pages are counted by the plug-in, as DWG pages are.
      {"DXF", text("  0\nSECTION\n  2\nHEADER\n"), PLUGIN_DWG, "decode_dxf", IMG_ERR_DWG, 12, IMG_ERR_PLUGIN},
      {"Word", compound("WordDocument"), PLUGIN_DOC, "decode_word", IMG_ERR_DOC_PLUGIN, 6,
       IMG_ERR_DOC_PLUGIN},
      {"Excel", compound("Workbook"), PLUGIN_DOC, "decode_xls", IMG_ERR_DOC_PLUGIN, 7,
       IMG_ERR_DOC_PLUGIN},
      {"PowerPoint", compound("PowerPoint Document"), PLUGIN_DOC, "decode_ppt", IMG_ERR_DOC_PLUGIN, 8,
       IMG_ERR_DOC_PLUGIN},
      {"message", compound("__nameid_version1.0"), PLUGIN_DOC, "decode_msg", IMG_ERR_DOC_PLUGIN, 10,
       IMG_ERR_DOC_PLUGIN},
      {"RTF", text("{\\rtf1\\ansi hello}"), PLUGIN_DOC, "decode_rtf", IMG_ERR_DOC_PLUGIN, 9,
       IMG_ERR_DOC_PLUGIN},
      {"docx", docprobe::read_file(docprobe::data_path("package_first.docx")), PLUGIN_OOXML,
       "open_ooxml", IMG_ERR_PLUGIN, 7, IMG_ERR_PLUGIN},
  };
}

// The slot holds the stand-in's 3 x 2 image: every byte of row r is r + 1.
void expect_stand_in_image(int slot) {
  int width = 0, height = 0, bits = 0;
  ASSERT_GT(IMG_bitmap_info(slot, &width, &height, &bits), 0);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(bits, 24);
  for (int row = 0; row < 2; ++row) {
    uint8_t bytes[12] = {};
    ASSERT_EQ(IMGLOW_get_raster(slot, bytes, row, 0), 12);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], row + 1) << "row " << row << " byte " << i;
  }
}

TEST_F(PluginTest, PluginFormatsDecodeAndCountThroughTheirPlugins) {
  for (const Document &d : documents()) {
    SCOPED_TRACE(d.what);
    Block block(d.data);
    ASSERT_NE(block.get(), nullptr);
    const int slot = IMG_decompress_bitmap_mem(block.get(), 0);
    ASSERT_GE(slot, 100);
    StandIn stand_in(d.id);
    EXPECT_EQ(stand_in.last(), d.decoder);
    expect_stand_in_image(slot);
    IMG_delete_bitmap(slot);
    EXPECT_EQ(IMGLOW_get_pages_mem(block.get()), d.pages);
  }
}

TEST_F(PluginTest, PluginFormatsWithoutTheirPluginsAnswerTheirCodes) {
  plat_library_set_folder(plugin_test::folder_with("handoff-none", {}).c_str());
  for (const Document &d : documents()) {
    SCOPED_TRACE(d.what);
    Block block(d.data);
    EXPECT_EQ(IMG_decompress_bitmap_mem(block.get(), 0), d.missing);
    EXPECT_EQ(IMGLOW_get_pages_mem(block.get()), d.pages_missing);
  }
}

TEST_F(PluginTest, ThePageRequestReachesThePluginUnchanged) {
  Block block(text("%PDF-1.7\n"));
  const int slot = IMG_decompress_bitmap_mem(block.get(), 2);
  ASSERT_GE(slot, 100);
  StandIn apdf(PLUGIN_APDF);
  EXPECT_EQ(uint32_t(apdf.arg(0)), 0x80000002u);
  IMG_delete_bitmap(slot);
}

TEST_F(PluginTest, OfficeSwitchesSendDocumentsToTheOoxmlPlugin) {
  Block word(compound("WordDocument"));
  IMGLOW_set_third_party_use('V', 1);
  const int slot = IMG_decompress_bitmap_mem(word.get(), 0);
  IMGLOW_set_third_party_use('V', 0);
  ASSERT_GE(slot, 100);
  StandIn ooxml(PLUGIN_OOXML);
  EXPECT_EQ(ooxml.last(), "open_ooxml");
  EXPECT_FALSE(mapped(stand_ins(), PLUGIN_DOC));
  IMG_delete_bitmap(slot);
}

TEST_F(PluginTest, PdfDecodingFallsBackOnlyOnMinus36) {
  const Bytes pdf = text("%PDF-1.4\n");
  auto decode = [&] {
    Block block(pdf);
    const int slot = IMG_decompress_bitmap_mem(block.get(), 0);
    if (slot >= 100) IMG_delete_bitmap(slot);
    return slot;
  };
  // The second reader says it cannot: the PDF plug-in takes over.
  setenv("KORV_TEST_APDF_ANSWER", "-36", 1);
  EXPECT_GE(decode(), 100);
  {
    StandIn pdf_plugin(PLUGIN_PDF);
    EXPECT_EQ(pdf_plugin.last(), "decode_pdf");
  }
  // Any other failure is final.
  plugins_unload_all();
  setenv("KORV_TEST_APDF_ANSWER", "-3", 1);
  EXPECT_EQ(decode(), IMG_ERR_BAD_DATA);
  EXPECT_FALSE(mapped(stand_ins(), PLUGIN_PDF));
  unsetenv("KORV_TEST_APDF_ANSWER");
  // Only the PDF plug-in present: the missing second reader's -36 hands over.
  plugins_unload_all();
  plat_library_set_folder(plugin_test::folder_with("handoff-pdf", {PLUGIN_PDF}).c_str());
  EXPECT_GE(decode(), 100);
  StandIn pdf_plugin(PLUGIN_PDF);
  EXPECT_EQ(pdf_plugin.last(), "decode_pdf");
}

TEST_F(PluginTest, ForwardersPassTheirArgumentsAndAnswerTheirCodes) {
  docprobe::MemoryStream first(text("stream one"));
  docprobe::MemoryStream second(text("stream two"));
  StreamRecord *s = first.get(), *s2 = second.get();
  const intptr_t S = reinterpret_cast<intptr_t>(s), S2 = reinterpret_cast<intptr_t>(s2);
  char *out = nullptr;
  const intptr_t T = reinterpret_cast<intptr_t>(&out);
  BitmapHeaderBlock header{};
  SaveFrame frame{};
  const intptr_t H = reinterpret_cast<intptr_t>(&header), F = reinterpret_cast<intptr_t>(&frame);

  struct Case {
    const char *what;
    std::function<int()> call;
    PluginId id;
    int present;        // the stand-in's answer
    const char *reached;
    std::vector<intptr_t> args;  // as the stand-in saw them
    int missing;
  } cases[] = {
      {"PDF text", [&] { return plugin_pdf_extract_text(s, &out, 3, 102); }, PLUGIN_PDF, 1003,
       "pdf_extract_text", {S, T, 3, 102}, IMG_ERR_PDF_PLUGIN},
      {"PDF page out", [&] { return plugin_pdf_extract_page(s, s2, 4); }, PLUGIN_PDF, 66,
       "pdf_extract_page", {S, S2, 4}, IMG_ERR_PDF_PLUGIN},
      {"PDF page in", [&] { return plugin_pdf_append_page(s, s2); }, PLUGIN_PDF, 67,
       "pdf_append_page", {S, S2}, IMG_ERR_PDF_PLUGIN},
      {"PDF content", [] { return plugin_pdf_add_content(1, 2, 3, 4, 5, 6); }, PLUGIN_PDF, 68,
       "pdf_add_content", {1, 2, 3, 4, 5, 6}, IMG_ERR_PDF_PLUGIN},
      {"PDF redaction reorders", [] { return plugin_pdf_redact_page(1, 2, 3, 4, 5, 6, 7, 8); },
       PLUGIN_PDF, 73, "pdf_redact_page", {1, 2, 3, 4, 6, 7, 5, 8}, IMG_ERR_PDF_PLUGIN},
      {"PCL text", [&] { return plugin_pcl_extract_text(s, &out, 2); }, PLUGIN_PCL, 1002,
       "pcl_extract_text", {S, T, 2}, IMG_ERR_PCL_PLUGIN},
      {"Word text", [&] { return plugin_word_extract_text(s, &out, 1); }, PLUGIN_DOC, 1101,
       "word_extract_text", {S, T, 1}, IMG_ERR_DOC_PLUGIN},
      {"Excel text", [&] { return plugin_xls_extract_text(s, &out, 1); }, PLUGIN_DOC, 1201,
       "xls_extract_text", {S, T, 1}, IMG_ERR_DOC_PLUGIN},
      {"PowerPoint text", [&] { return plugin_ppt_extract_text(s, &out, 1); }, PLUGIN_DOC, 1301,
       "ppt_extract_text", {S, T, 1}, IMG_ERR_DOC_PLUGIN},
      {"RTF text", [&] { return plugin_rtf_extract_text(s, &out, 1); }, PLUGIN_DOC, 1401,
       "rtf_extract_text", {S, T, 1}, IMG_ERR_DOC_PLUGIN},
      {"message text", [&] { return plugin_msg_extract_text(s, &out, 1); }, PLUGIN_DOC, 1501,
       "msg_extract_text", {S, T, 1}, IMG_ERR_DOC_PLUGIN},
      {"OOXML text", [&] { return plugin_ooxml_extract_text(s, &out, 5); }, PLUGIN_OOXML, 1005,
       "ooxml_extract_text", {S, T, 5}, IMG_ERR_PLUGIN},
      {"OCR text", [&] { return plugin_extract_text_OCR(100, &out, 2); }, PLUGIN_OCR, 3002,
       "extract_text_OCR", {100, T, 2, 0}, IMG_ERR_PLUGIN},
      {"OCR text and bitmap", [] { return plugin_extract_text_OCR_and_bitmap(1, 2, 3, 4, 5); },
       PLUGIN_OCR, 31, "extract_text_OCR_and_bitmap", {1, 2, 3, 4, 5}, IMG_ERR_PLUGIN},
      {"OCR document", [] { return plugin_extract_text_and_save_document(1, 2, 3, 4); }, PLUGIN_OCR,
       32, "extract_text_and_save_document", {1, 2, 3, 4}, IMG_ERR_PLUGIN},
      {"JBIG2 encoding", [&] { return plugin_encode_jb2(s, &header, nullptr, &frame); }, PLUGIN_JB2, 77,
       "encode_jb2", {S, H, 0, F}, IMG_ERR_UNAVAILABLE},
      {"JPEG 2000 encoding", [&] { return plugin_encode_jp2(s, &header, nullptr, &frame); }, PLUGIN_JP2,
       70, "encode_jp2", {S, H, 0, F}, IMG_ERR_JP2_PLUGIN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.present);
    StandIn stand_in(c.id);
    EXPECT_EQ(stand_in.last(), c.reached);
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(stand_in.arg(int(i)), c.args[i]) << i;
  }
  // No plug-in present: each forwarder's code, never a success.
  plugins_unload_all();
  plat_library_set_folder(plugin_test::folder_with("forwarders-none", {}).c_str());
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.missing) << c.what;
}

TEST_F(PluginTest, DrawingBlocksAndTheirCodes) {
  docprobe::MemoryStream stream(text("AC1032"));
  int count = 0, size = 0, status = 1;
  int layers[] = {0, -1};
  EXPECT_NE(plugin_dwg_get_layers(stream.get(), &count), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_NE(plugin_Convert_dwg(stream.get(), 102, &size, &status, layers, 1), nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(status, 0);
  StandIn dwg(PLUGIN_DWG);
  EXPECT_EQ(dwg.arg(1), 102);
  EXPECT_EQ(dwg.arg(4), reinterpret_cast<intptr_t>(layers));
  EXPECT_EQ(dwg.arg(5), 1);

  plugins_unload_all();
  plat_library_set_folder(plugin_test::folder_with("drawing-none", {}).c_str());
  EXPECT_EQ(plugin_dwg_get_layers(stream.get(), &count), nullptr);
  EXPECT_EQ(count, IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(plugin_Convert_dwg(stream.get(), 102, &size, &status, nullptr, 0), nullptr);
  EXPECT_EQ(status, IMG_ERR_DWG);
}

TEST(FontFolder, StrictAndLooseCounts) {
  const std::string folder = save_fixture::temp_folder("fonts");
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i) std::ofstream(folder + "/f" + std::to_string(i) + ".ttf") << "x";
  };
  EXPECT_EQ(font_dir_check(nullptr, 0), 1);
  EXPECT_EQ(font_dir_check(folder.c_str(), 1), 2);
  add(3);
  EXPECT_EQ(font_dir_check(folder.c_str(), 0), 0) << "three pass the loose check";
  EXPECT_EQ(font_dir_check(folder.c_str(), 1), 3) << "and fail the strict one";
  add(13);
  EXPECT_EQ(font_dir_check(folder.c_str(), 1), 0);
}

}  // namespace

namespace {

TEST_F(PluginTest, PdfPagesMoveThroughThePdfPlugin) {
  const std::string folder = save_fixture::temp_folder("pdf-pages");
  const std::string path = folder + "/doc.pdf";
  Block page(text("%PDF-1.4 one page"));
  // A new file takes its route from the block.
  EXPECT_EQ(IMGLOW_append_page(path.c_str(), page.get()), 67);
  StandIn pdf(PLUGIN_PDF);
  EXPECT_EQ(pdf.last(), "pdf_append_page");
  EXPECT_NE(pdf.arg(0), 0);
  EXPECT_NE(pdf.arg(1), 0);

  int size = 0;
  Block document(text("%PDF-1.4\nthree pages\n"));
  void *out = IMGLOW_extract_page_mem(document.get(), 2, &size);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(size, 9);
  EXPECT_EQ(std::memcmp(out, "%PDF-page", 9), 0);
  EXPECT_EQ(pdf.arg(2), 2);
  IMGLOW_global_free(out);

  // Without the plug-in: its code, and no block.
  plugins_unload_all();
  plat_library_set_folder(plugin_test::folder_with("pdf-pages-none", {}).c_str());
  EXPECT_EQ(IMGLOW_extract_page_mem(document.get(), 0, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_PDF_PLUGIN);
  EXPECT_EQ(IMGLOW_append_page(path.c_str(), page.get()), IMG_ERR_PDF_PLUGIN);
}

}  // namespace
