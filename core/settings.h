// Process-wide settings of the core: what the IMGLOW_set_* calls store, and
// the hooks through which they reach the codecs and plug-ins that own them.
//
// Every setter keeps its value here, so that the value is known even while
// the routine that should receive it is not part of the build; the routines
// and plug-in bindings below are bound weakly and called when present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvex.h"

struct StreamRecord;

constexpr size_t BITMAP_NAME_SIZE = 200;
constexpr size_t BITMAP_DATE_SIZE = 40;
constexpr size_t SETTINGS_PATH_SIZE = 260;
constexpr size_t SETTINGS_PASSWORD_SIZE = 128;

// One user tag for later TIFF saves: values of up to 4 bytes inline, longer
// ones as a copy of the caller's bytes.
struct TiffUserTagSetting {
  int tag;
  int length;
  int value;
  std::vector<uint8_t> data;
};

struct ResolutionSetting {
  int resolution;
  int bits;
};

struct ProcessSettings {
  // Display.
  int alias_mode = 2;         // scale-to-grey mode, 0..4
  int alias_quality = 100;    // percent
  int wipe_delay = 0;         // seconds of the transition effects, 0 = default
  IMG_DisplayHook display_hook = nullptr;
  intptr_t display_hook_user = 0;
  // Text extraction: 1 sends raster pages through OCR.
  uint8_t ocr_status_flag = 0;
  // Artist and DateTime of TIFF saves, window name of XWD saves.
  char bitmap_name[BITMAP_NAME_SIZE] = "korvex imaging library";
  char bitmap_date[BITMAP_DATE_SIZE] = "12-24-2008";
  // JPEG coding.
  int jpeg_quality = 0;  // 1..100 once set; 0 = the encoder's initial tables
  int jpeg_sampling_h = 2, jpeg_sampling_v = 1;
  int jpeg_coefficient_output = 0;
  int jp2_ratio = 0;
  // TIFF saves.
  int tiff_orientation = 1;
  int tiff_index_slots = 0;
  int tiff_save_strips = 0;
  std::vector<TiffUserTagSetting> tiff_user_tags;
  // Documents.
  int imnet_page_width = 0, imnet_page_height = 0;
  double pdf_page_width = 0, pdf_page_height = 0;
  const void *pdfa_fontmap = nullptr;
  int pdfa_fontmap_length = 0;
  char pdfa_fontpath[SETTINGS_PATH_SIZE] = "";
  int afp_fast_convert = 0;
  ResolutionSetting afp_input{200, 1};
  // Plug-in settings, as last requested.
  int cad_background_red = 255, cad_background_green = 255, cad_background_blue = 255;
  ResolutionSetting cad_input{0, 24};
  int cad_width = 0, cad_height = 0;
  char dwg_path[SETTINGS_PATH_SIZE] = "";
  ResolutionSetting pdf_input{0, 0};
  int pdf_flags = 0;
  char pdf_fontpath[SETTINGS_PATH_SIZE] = "";
  char pdf_password[SETTINGS_PASSWORD_SIZE] = "";
  ResolutionSetting pcl_input{0, 0};
  int msg_render_preference = 0;
  ResolutionSetting html_input{0, 0};
  int html_page_width = 0, html_page_height = 0;
  ResolutionSetting word_input{0, 0};
  double word_page_width = 0, word_page_height = 0;
};

// The one settings record of the process.
ProcessSettings &process_settings();

// Copies text into a fixed buffer of `size` bytes: at most size - 1
// characters and always a closing zero; a null text gives "". The number of
// characters copied.
size_t settings_copy_text(char *dst, size_t size, const char *src);

// Text of the bitmap name and date (NUL-terminated, within their sizes).
const char *bitmap_name_text();
const char *bitmap_date_text();
// The paint hook: true and its callback and user value when one is set.
bool display_hook_get(IMG_DisplayHook *hook, intptr_t *user);


// ---- Routines of other parts of the library, bound weakly ------------------
// A build without one keeps the setting in the record above only. The JPEG
// codec's setters are bound through its own headers (settings_export.cpp).
#pragma GCC visibility push(hidden)
extern "C" {

int tiff_set_save_orientation(int value);
int tiff_set_indexing(int slots);
int tiff_set_save_strips(int flag);
int tiff_set_user_tag(int tag, int length, int value, const void *data);
int tiff_write_precompressed(StreamRecord *stream, const BitmapHeaderBlock *header,
                             int compression, const void *data, int length);
int set_alias_quality(int percent);
int set_wipe_delay(int delay);
int set_imnet_page_size(int width, int height, int unused);
int pdf_set_page_size(double width, double height);
int pdfa_set_fontmap(const void *block, int length);
int pdfa_set_fontpath(const char *path, int strict);
int font_dir_check(const char *path, int strict);
int afp_set_input(int resolution, int bits);
int afp_set_fast_convert(int flag);

// Plug-in forwarders: the plug-in setter's result, or the plug-in's missing
// code when it cannot be bound.
int plugin_set_dwg_background_color(int red, int green, int blue);  // -33
int plugin_set_dwg_input(int resolution, int bits);                 // -33
int plugin_set_dwg_pixel_size(int width, int height);               // -33
int plugin_set_dwg_path(const char *folder);                        // -33
int plugin_set_pcl_input(int resolution, int bits);                 // -40
int plugin_set_jp2_parameters(int ratio);                           // -41
int plugin_set_word_input(int resolution, int bits, double width, double height);  // -43
int plugin_msg_set_render_preference(int preference);               // -43
int plugin_set_html_input(int resolution, int bits);                // loader's code
int plugin_set_html_page_size(int width, int height);               // loader's code
// The two PDF libraries: each loader 0 or a negative code.
int plugin_load_apdf();
int plugin_load_pdf();
// The shared set_pdf_input entry (the library loaded last), and the PDF
// library's own setters; IMG_ERR_PDF_PLUGIN when the entry is not bound.
int plugin_set_pdf_input(int resolution, int bits);
int plugin_set_pdf_flags(int flags);
int plugin_set_pdf_fontpath(const char *folder);
int plugin_set_pdf_password(const char *password);

}  // extern "C"
#pragma GCC visibility pop
