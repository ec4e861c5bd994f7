// Process settings: every setter with its result and the effect or stored
// value it leaves, as one table; then the routing of document inputs and
// the font-folder rule.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codecs/tone/jpeg_encode.h"
#include "core/decode_frame.h"
#include "core/detect.h"
#include "core/plugin_ooxml.h"
#include "plugin_test_util.h"
#include "core/settings.h"
#include "core/slot.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

std::string fixture(const char *name) { return std::string(KORV_TEST_DATA) + "/bmp/" + name; }

std::string plugin_folder() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return std::string(env && *env ? env : KORV_BINARY_DIR) + "/test_plugins";
}

int paint_hook(const BitmapHeaderBlock *, intptr_t) { return 1; }

int g_reads = 0;
int counting_read(intptr_t handle, void *buffer, int count) {
  ++g_reads;
  return int(read(int(handle), buffer, size_t(count)));
}

const ProcessSettings &S() { return process_settings(); }

struct Row {
  const char *what;
  std::function<int()> call;
  int want;
  std::function<bool()> effect;
};

}  // namespace

TEST(Settings, EverySetterAndItsEffect) {
  int slot = IMG_decompress_bitmap(fixture("im_8.bmp").c_str());
  ASSERT_GE(slot, 0);
  const std::string long_name(300, 'n'), long_date(100, 'd');
  char user_bytes[8] = "abcdefg";
  const char fontmap[] = "Arial=arial.ttf";

  const Row rows[] = {
      // Detection gates.
      {"auto detect folds 9 to TIFF", [] { IMGLOW_unset_auto_detect(0); return IMGLOW_set_auto_detect(9); },
       0, [] { return IMGLOW_get_auto_detect(0) == 1; }},
      {"auto detect again", [] { return IMGLOW_set_auto_detect(0); }, 1, [] { return true; }},
      {"auto detect 107 refused", [] { return IMGLOW_set_auto_detect(107); }, IMG_ERR_UNKNOWN,
       [] { return auto_detect_table()[106] == 0; }},
      {"unset negative code", [] { return IMGLOW_unset_auto_detect(-3); }, IMG_ERR_UNKNOWN, [] { return true; }},
      {"unset BMP", [] { return IMGLOW_unset_auto_detect(12); }, 1, [] { return IMGLOW_get_auto_detect(1) == 0; }},
      // Names, cut safely to their buffers.
      {"bitmap name", [&] { return IMGLOW_set_bitmap_name(long_name.c_str(), long_date.c_str()); }, 0,
       [&] {
         char name[200], date[40];
         IMGLOW_get_bitmap_name(name, date);
         return std::string(name) == long_name.substr(0, 199) && std::string(date) == long_date.substr(0, 39);
       }},
      // Decode limits.
      {"reduction", [] { return IMGLOW_set_decomp_reduction(4); }, 0, [] { return decode_limits().reduce_to == 4; }},
      {"decode size", [] { return IMGLOW_set_decompsize(30, 40); }, 0,
       [] { return decode_limits().limit_width == 30 && decode_limits().limit_height == 40; }},
      {"negative decode size", [] { return IMGLOW_set_decompsize(-1, 5); }, IMG_ERR_BAD_DATA,
       [] { return decode_limits().limit_width == 30 && decode_limits().limit_height == 40; }},
      {"decode rectangle", [] { return IMGLOW_set_decomp_rect(-5, -6, 10, 20); }, 0,
       [] {
         const DecodeLimits &l = decode_limits();
         return l.rect_x == 0 && l.rect_y == 0 && l.rect_width == 10 && l.rect_height == 20;
       }},
      {"negative rectangle", [] { return IMGLOW_set_decomp_rect(1, 1, 5, -2); }, IMG_ERR_BAD_DATA,
       [] { return decode_limits().rect_width == 10 && decode_limits().rect_x == 0; }},
      // Display.
      {"dither mode", [] { return IMGLOW_set_dithermode(2); }, 0, [] { return dither_mode() == 2; }},
      {"alias", [] { return IMGLOW_set_alias(3); }, 0, [] { return S().alias_mode == 3; }},
      {"alias 7 ignored", [] { return IMGLOW_set_alias(7); }, 0, [] { return S().alias_mode == 3; }},
      {"alias -1 ignored", [] { return IMGLOW_set_alias(-1); }, 0, [] { return S().alias_mode == 3; }},
      {"slot alias", [&] { return IMGLOW_set_alias_img(slot, 4); }, 0, [&] { return slot_get(slot)->alias_mode == 4; }},
      {"slot alias bad slot", [] { return IMGLOW_set_alias_img(5, 4); }, IMG_ERR_HANDLE, [] { return true; }},
      {"alias quality below 0", [] { return IMGLOW_set_alias_quality(-5); }, 0, [] { return S().alias_quality == 1; }},
      {"alias quality above 100", [] { return IMGLOW_set_alias_quality(250); }, 0, [] { return S().alias_quality == 100; }},
      {"alias quality", [] { return IMGLOW_set_alias_quality(40); }, 0, [] { return S().alias_quality == 40; }},
      {"raster operation", [&] { return IMGLOW_set_rop(slot, 0x8800C6); }, 0,
       [&] { return slot_get(slot)->raster_op == 0x8800C6u; }},
      {"raster operation bad slot", [] { return IMGLOW_set_rop(99, 1); }, IMG_ERR_HANDLE, [] { return true; }},
      {"transparent colour", [&] { return IMGLOW_set_transp_color(slot, 0x42); }, 0,
       [&] { return IMGLOW_get_transp_color(slot) == 0x42; }},
      {"transparent colour bad slot", [] { return IMGLOW_set_transp_color(10000, 1); }, IMG_ERR_HANDLE, [] { return true; }},
      {"paint hook", [] { return IMGLOW_set_dispfunc(paint_hook, 77); }, 0,
       [] {
         IMG_DisplayHook hook = nullptr;
         intptr_t user = 0;
         return display_hook_get(&hook, &user) && hook == paint_hook && user == 77;
       }},
      {"paint hook off", [] { return IMGLOW_set_dispfunc(nullptr, 0); }, 0, [] { return !display_hook_get(nullptr, nullptr); }},
      {"wipe delay", [] { return IMGLOW_set_wipedelay(3); }, 0, [] { return S().wipe_delay == 3; }},
      {"file hooks", [] { return IMGLOW_set_fileio(counting_read, nullptr, nullptr); }, 0,
       [] {
         g_reads = 0;
         return IMGLOW_get_pages(fixture("im_8.bmp").c_str()) == 1 && g_reads > 0;
       }},
      {"file hooks off", [] { return IMGLOW_set_fileio(nullptr, nullptr, nullptr); }, 0,
       [] {
         g_reads = 0;
         return IMGLOW_get_pages(fixture("im_8.bmp").c_str()) == 1 && g_reads == 0;
       }},
      {"OCR on", [] { IMGLOW_set_ocr_status(0x101); return 0; }, 0, [] { return S().ocr_status_flag == 1; }},
      {"OCR low byte 0", [] { IMGLOW_set_ocr_status(0x100); return 0; }, 0, [] { return S().ocr_status_flag == 0; }},
      {"route Word", [] { return IMGLOW_set_third_party_use('V', 1); }, 0, [] { return office_route_flags()[2] == 1; }},
      {"route RTF", [] { return IMGLOW_set_third_party_use(87, 1); }, 0, [] { return office_route_flags()[3] == 1; }},
      {"route letter S", [] { return IMGLOW_set_third_party_use('S', 1); }, IMG_ERR_UNKNOWN, [] { return true; }},
      {"route letter X", [] { return IMGLOW_set_third_party_use('X', 1); }, IMG_ERR_UNKNOWN, [] { return true; }},
      // JPEG, JPEG 2000.
      {"quality 0", [] { return IMGLOW_set_comp_quality(0); }, 0, [] { return S().jpeg_quality == 1; }},
      {"quality 150 reaches the encoder", [] { return IMGLOW_set_comp_quality(150); }, 0,
       [] { return S().jpeg_quality == 100 && jpeg_encode_params()->luminance[0] == 1; }},
      {"sampling reaches the encoder", [] { return IMGLOW_set_jpg_interleave(1, 2); }, 0,
       [] {
         return S().jpeg_sampling_h == 1 && S().jpeg_sampling_v == 2 &&
                jpeg_encode_params()->sampling[0][0] == 1 && jpeg_encode_params()->sampling[0][1] == 2;
       }},
      {"coefficients", [] { return IMGLOW_set_jpeg_decompression(1); }, 0, [] { return S().jpeg_coefficient_output == 1; }},
      {"JPEG 2000 ratio", [] { return IMGLOW_set_jpeg2000_comp_ratio(20); }, IMG_ERR_JP2_PLUGIN,
       [] { return S().jp2_ratio == 20; }},
      // TIFF saves.
      {"orientation", [] { return IMGLOW_set_image_orientation(6); }, 0, [] { return S().tiff_orientation == 6; }},
      {"orientation 9 ignored", [] { return IMGLOW_set_image_orientation(9); }, 0, [] { return S().tiff_orientation == 6; }},
      {"indexing", [] { return IMGLOW_set_tiff_indexing(5); }, 0, [] { return S().tiff_index_slots == 5; }},
      {"negative indexing", [] { return IMGLOW_set_tiff_indexing(-1); }, IMG_ERR_BAD_DATA, [] { return S().tiff_index_slots == 5; }},
      {"strips", [] { return IMGLOW_set_tiff_save_strips(1); }, 0, [] { return S().tiff_save_strips == 1; }},
      {"inline tag", [] { return IMGLOW_set_tiff_tag(315, 4, 7, nullptr); }, 0,
       [] { return S().tiff_user_tags.size() == 1 && S().tiff_user_tags[0].value == 7; }},
      {"copied tag", [&] {
         int rc = IMGLOW_set_tiff_tag(700, 7, 0, user_bytes);
         user_bytes[0] = 'Z';  // the copy does not follow the caller's buffer
         return rc;
       }, 0,
       [] { return S().tiff_user_tags.size() == 2 && S().tiff_user_tags[1].data == std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g'}; }},
      {"long tag without data", [] { return IMGLOW_set_tiff_tag(700, 9, 0, nullptr); }, IMG_ERR_BAD_DATA,
       [] { return S().tiff_user_tags.size() == 2; }},
      {"clear tags", [] { return IMGLOW_set_tiff_tag(-1, 0, 0, nullptr); }, 0, [] { return S().tiff_user_tags.empty(); }},
      // Documents.
      {"IMNET page", [] { return IMGLOW_set_imnet_page_size(100, 200, 9); }, 0,
       [] { return S().imnet_page_width == 100 && S().imnet_page_height == 200; }},
      {"PDF output", [] { return IMGLOW_set_pdf_output(612.0, 792.5); }, 0,
       [] { return S().pdf_page_width == 612.0 && S().pdf_page_height == 792.5; }},
      {"PDF output negative", [] { return IMGLOW_set_pdf_output(-1.0, 5.0); }, IMG_ERR_BAD_DATA,
       [] { return S().pdf_page_width == 612.0; }},
      {"font map too short", [&] { return IMGLOW_set_pdfa_fontmap(fontmap, 5); }, 1, [] { return S().pdfa_fontmap == nullptr; }},
      {"font map", [&] { return IMGLOW_set_pdfa_fontmap(fontmap, 15); }, 0,
       [&] { return S().pdfa_fontmap == fontmap && S().pdfa_fontmap_length == 15; }},
      {"font path too short", [] { return IMGLOW_set_pdfa_fontpath("c:\\F"); }, 1, [] { return S().pdfa_fontpath[0] == 0; }},
      {"fast convert AFP", [] { return IMGLOW_set_fast_convert(1, 74); }, 0, [] { return S().afp_fast_convert == 1; }},
      {"fast convert other code", [] { return IMGLOW_set_fast_convert(0, 13); }, 0, [] { return S().afp_fast_convert == 1; }},
      // Plug-in settings without their plug-ins: kept, answered with the plug-in's code.
      // The drawing settings are the plug-in's own: without it nothing is kept.
      {"CAD background", [] { return IMGLOW_set_cad_background(1, 2, 3); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"CAD input", [] { return IMGLOW_set_cad_input(300, 24); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"CAD size", [] { return IMGLOW_set_cad_size(800, 600); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"DWG path", [] { return IMGLOW_set_dwg_path(std::string(400, 'p').c_str()); }, IMG_ERR_UNAVAILABLE,
       [] { return true; }},
      {"PDF input", [] { return IMGLOW_set_pdf_input(150, 8); }, IMG_ERR_PDF_PLUGIN,
       [] { return S().pdf_input.resolution == 150 && S().pdf_input.bits == 8; }},
      {"PDF flags", [] { return IMGLOW_set_pdf_flags(5); }, IMG_ERR_PDF_PLUGIN, [] { return S().pdf_flags == 5; }},
      {"PDF fonts", [] { return IMGLOW_set_pdf_fontpath("/fonts"); }, IMG_ERR_PDF_PLUGIN,
       [] { return std::string(S().pdf_fontpath) == "/fonts"; }},
      {"PDF password", [] { return IMGLOW_set_pdf_password(std::string(500, 'w').c_str()); }, IMG_ERR_PDF_PLUGIN,
       [] { return std::strlen(S().pdf_password) == SETTINGS_PASSWORD_SIZE - 1; }},
      {"PCL input", [] { return IMGLOW_set_pcl_input(300, 1); }, IMG_ERR_PCL_PLUGIN,
       [] { return S().pcl_input.resolution == 300 && S().pcl_input.bits == 1; }},
      {"message preference", [] { return IMGLOW_set_msg_render_preference(2); }, IMG_ERR_DOC_PLUGIN,
       [] { return S().msg_render_preference == 2; }},
      {"HTML input", [] { return IMGLOW_set_html_input(96, 24); }, IMG_ERR_PLUGIN,
       [] { return S().html_input.resolution == 96; }},
      {"HTML page", [] { return IMGLOW_set_html_page_size(800, 1000); }, IMG_ERR_PLUGIN,
       [] { return S().html_page_width == 800 && S().html_page_height == 1000; }},
      // Accepted and ignored.
      {"HTML capabilities", [] { return IMGLOW_set_html_capabilities(1, 2, 3, 4, 5, 6); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML home", [] { return IMGLOW_set_html_home_dir(0); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML images", [] { return IMGLOW_set_html_image_capability(1); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML scripts", [] { return IMGLOW_set_html_javascript_capability(1); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML ratio", [] { return IMGLOW_set_html_page_size_ratio(1, 2); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML ratio switch", [] { return IMGLOW_set_html_page_size_ratio_capability(1); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML screen", [] { return IMGLOW_set_html_screen_dpi(96, 96); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML page breaks", [] { return IMGLOW_set_html_use_page_breaks_exclusively(1); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"HTML BOM", [] { return IMGLOW_set_html_utf_bom(1); }, IMG_ERR_UNAVAILABLE, [] { return true; }},
      {"x990", [] { return IMG_create_x990(1, 2); }, 0, [] { return true; }},
      {"x990 image", [] { return IMG_add_x990_image(1, 2, 3); }, 0, [] { return true; }},
      {"x990 metadata", [] { return IMG_add_x990_metadata(1, 2, 3, 4, 5, 6, 7, 8); }, 0, [] { return true; }},
      {"x990 attributes", [] { return IMG_set_x990_attributes(1, 2); }, 0, [] { return true; }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.want);
    EXPECT_TRUE(row.effect());
  }
  IMG_delete_bitmap(slot);
}

TEST(Settings, DocumentInputRoutesByCode) {
  // The stand-ins answer with numbers of their own: OOXML 11, 12, 13 from
  // set_dpi_pptx, _docx, _xlsx; PCL 40; the second PDF reader 62; HTML 82;
  // the document plug-in's set_word_input 43.
  plugins_unload_all();
  plat_library_set_folder(plugin_folder().c_str());
  auto last_dpi = [](int which) {
    void *library = plat_library_open("quenra32.dll");
    auto fn = library ? reinterpret_cast<int (*)(int)>(plat_library_symbol(library, "stand_in_last_dpi"))
                      : nullptr;
    int dpi = fn ? fn(which) : -1;
    if (library) plat_library_close(library);
    return dpi;
  };
  struct Case {
    const char *what;
    int letter, flag;  // a route switch to set first, 0 for none
    int code, want;
    int ooxml_entry;   // stand-in entry that must have seen the resolution, or -1
    bool word;         // the document plug-in's set_word_input was asked
  } cases[] = {
      {"AFP", 0, 0, 49, 0, -1, false},
      {"PCL", 0, 0, 57, 40, -1, false},
      {"PCL alternative", 0, 0, 76, 40, -1, false},
      {"PDF through the second reader", 0, 0, 59, 62, -1, false},
      {"PDF/A", 0, 0, 92, 62, -1, false},
      {"HTML", 0, 0, 82, 82, -1, false},
      {"Excel to the document plug-in", 'T', 0, 84, 43, -1, true},
      {"Excel to OOXML", 'T', 1, 84, 13, 2, false},
      {"xlsx", 0, 0, 95, 13, 2, false},
      {"ods", 0, 0, 97, 13, 2, false},
      {"PowerPoint to the document plug-in", 'U', 0, 85, 43, -1, true},
      {"PowerPoint to OOXML", 'U', 1, 85, 11, 0, false},
      {"pptx", 0, 0, 100, 11, 0, false},
      {"Word to OOXML", 'V', 1, 86, 12, 1, false},
      {"RTF follows the Word switch", 'W', 0, 87, 12, 1, false},
      {"RTF with only its own switch", 'V', 0, 87, 43, -1, true},
      {"docx", 0, 0, 93, 12, 1, false},
      {"odt", 0, 0, 96, 12, 1, false},
      {"ooxml", 0, 0, 94, IMG_ERR_UNAVAILABLE, -1, false},
      {"odf", 0, 0, 98, IMG_ERR_UNAVAILABLE, -1, false},
      {"other", 0, 0, 13, IMG_ERR_UNKNOWN, -1, false},
  };
  int resolution = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.letter) IMGLOW_set_third_party_use(c.letter, c.flag);
    if (c.code == 87 && c.letter == 'W') IMGLOW_set_third_party_use('V', 1);
    if (c.code == 87 && c.letter == 'V') IMGLOW_set_third_party_use('W', 1);
    ++resolution;
    EXPECT_EQ(IMGLOW_set_document_input(resolution, 24, c.code), c.want);
    if (c.ooxml_entry >= 0) {
      EXPECT_EQ(last_dpi(c.ooxml_entry), resolution);
    }
    EXPECT_EQ(S().word_input.resolution == resolution, c.word);
    if (c.word) {
      plugin_test::StandIn doc(PLUGIN_DOC);
      EXPECT_EQ(doc.last(), "set_word_input");
      EXPECT_EQ(doc.arg(0), resolution);
      EXPECT_EQ(doc.arg(1), 24);
      EXPECT_EQ(doc.real(0), 0.0);
      EXPECT_EQ(doc.real(1), 0.0);
    }
  }
  // AFP keeps only depths 1 and 24.
  EXPECT_EQ(IMGLOW_set_document_input(300, 8, 74), 0);
  EXPECT_EQ(S().afp_input.resolution, 300);
  EXPECT_EQ(S().afp_input.bits, 24);
  plugins_unload_all();
  plat_library_set_folder(nullptr);
}

TEST(Settings, DocumentPageSizeOnlyForSpreadsheets) {
  plat_library_set_folder("/nonexistent");
  EXPECT_EQ(IMGLOW_set_document_page_size(100.5, 200.25, 86), IMG_ERR_UNKNOWN);
  EXPECT_EQ(S().word_page_width, 0.0) << "nothing was handed on";
  EXPECT_EQ(IMGLOW_set_document_page_size(100.5, 200.25, 84), IMG_ERR_PLUGIN);
  plat_library_set_folder(plugin_folder().c_str());
  EXPECT_EQ(IMGLOW_set_document_page_size(100.5, 200.25, 95), 14);
  EXPECT_EQ(S().word_page_width, 100.5);
  EXPECT_EQ(S().word_page_height, 200.25);
  plugin_test::StandIn doc(PLUGIN_DOC);
  EXPECT_EQ(doc.last(), "set_word_input");
  EXPECT_EQ(doc.arg(0), 0);
  EXPECT_EQ(doc.arg(1), 0);
  EXPECT_EQ(doc.real(0), 100.5);
  EXPECT_EQ(doc.real(1), 200.25);
  EXPECT_EQ(S().word_input.resolution, 0);
  plugin_unload_ooxml();
  plat_library_set_folder(nullptr);
}

TEST(Settings, ForwardedSettingsReachTheirPlugins) {
  plugins_unload_all();
  plat_library_set_folder(plugin_folder().c_str());
  const char folder[] = "/drawings";
  struct Case {
    const char *what;
    std::function<int()> call;
    int want;  // the stand-in's answer
    PluginId id;
    const char *reached;
    std::vector<intptr_t> args;
  } cases[] = {
      {"CAD background", [] { return IMGLOW_set_cad_background(10, 20, 30); }, 94, PLUGIN_DWG,
       "set_dwg_background_color", {10, 20, 30}},
      {"CAD input", [] { return IMGLOW_set_cad_input(300, 24); }, 90, PLUGIN_DWG, "set_dwg_input", {300, 24}},
      {"CAD size", [] { return IMGLOW_set_cad_size(640, 480); }, 92, PLUGIN_DWG, "set_dwg_pixel_size", {640, 480}},
      {"DWG path", [&] { return IMGLOW_set_dwg_path(folder); }, 96, PLUGIN_DWG, "set_dwg_path",
       {reinterpret_cast<intptr_t>(folder)}},
      {"PCL input", [] { return IMGLOW_set_pcl_input(150, 8); }, 40, PLUGIN_PCL, "set_pcl_input", {150, 8}},
      {"JPEG 2000 ratio", [] { return IMGLOW_set_jpeg2000_comp_ratio(12); }, 41, PLUGIN_JP2,
       "set_jp2_parameters", {12}},
      {"message preference", [] { return IMGLOW_set_msg_render_preference(3); }, 44, PLUGIN_DOC,
       "msg_set_render_preference", {3}},
      {"HTML input", [] { return IMGLOW_set_html_input(96, 24); }, 82, PLUGIN_HTML, "set_html_input", {96, 24}},
      {"HTML page", [] { return IMGLOW_set_html_page_size(800, 1000); }, 83, PLUGIN_HTML,
       "set_html_page_size", {800, 1000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.want);
    plugin_test::StandIn stand_in(c.id);
    EXPECT_EQ(stand_in.last(), c.reached);
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(stand_in.arg(int(i)), c.args[i]) << i;
  }
  // Settings the core keeps for itself do not reach the plug-in when refused.
  EXPECT_EQ(IMGLOW_set_cad_size(-1, 5), IMG_ERR_BAD_DATA);
  plugin_test::StandIn dwg(PLUGIN_DWG);
  EXPECT_EQ(dwg.last(), "set_dwg_path") << "the refused size never reached the plug-in";
  // The HTML settings the core does not support stay refused with the plug-in there.
  EXPECT_EQ(IMGLOW_set_html_utf_bom(1), IMG_ERR_UNAVAILABLE);
  plugins_unload_all();
  plat_library_set_folder(nullptr);
}

TEST(Settings, FontFolderRule) {
  char pattern[] = "/tmp/korv-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  auto add = [&](const char *name) { std::ofstream(folder + "/" + name) << "x"; };
  EXPECT_EQ(IMGLOW_set_pdfa_fontpath(folder.c_str()), 2) << "no font file";
  EXPECT_EQ(std::string(S().pdfa_fontpath), folder) << "kept whatever the check says";
  add("a.ttf");
  add("notes.txt");
  EXPECT_EQ(IMGLOW_set_pdfa_fontpath(folder.c_str()), 4) << "fewer than 3";
  add("b.TTF");
  add("c.ttf");
  EXPECT_EQ(IMGLOW_set_pdfa_fontpath(folder.c_str()), 0);
  EXPECT_EQ(IMGLOW_set_pdfa_fontpath((folder + "/a.ttf").c_str()), 1) << "not a folder";
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(Settings, TiffStreamNeedsTheTiffWriter) {
  BitmapHeaderBlock header{};
  header.size = 40;
  header.width = header.height = 8;
  header.bits = 1;
  const uint8_t data[4] = {1, 2, 3, 4};
  const std::string path = "/tmp/korv-settings-tiff-" + std::to_string(getpid()) + ".tif";
  EXPECT_EQ(IMGLOW_write_tiff_stream(nullptr, data, 4, 4, path.c_str()), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMGLOW_write_tiff_stream(&header, nullptr, 4, 4, path.c_str()), IMG_ERR_BAD_DATA);
  const int rc = IMGLOW_write_tiff_stream(&header, data, 4, 4, path.c_str());
  if (rc == IMG_ERR_UNKNOWN) {
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is made without a writer";
  } else {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(IMGLOW_write_tiff_stream(&header, data, 4, 4, "/nonexistent/x.tif"), IMG_ERR_CREATE);
  }
  std::remove(path.c_str());
}
