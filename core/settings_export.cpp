// The exported setters of the process settings: each stores its value in
// the settings record and hands it on to the codec or plug-in that uses it.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "codecs/tone/jpeg_decode.h"
#include "codecs/tone/jpeg_encode.h"
#include "core/decode_frame.h"
#include "core/file.h"
#include "core/plugin_ooxml.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"
#include "platform/platform.h"

// The JPEG coder's setters, weakly: a build without the coder keeps the
// values in the settings record only.
int jpeg_set_quality(int quality) __attribute__((weak));
int jpeg_set_sampling(int horizontal, int vertical) __attribute__((weak));
void jpeg_set_coefficient_output(int flag) __attribute__((weak));

#pragma weak tiff_set_save_orientation
#pragma weak tiff_set_indexing
#pragma weak tiff_set_save_strips
#pragma weak tiff_set_user_tag
#pragma weak tiff_write_precompressed
#pragma weak set_alias_quality
#pragma weak set_wipe_delay
#pragma weak set_imnet_page_size
#pragma weak pdf_set_page_size
#pragma weak pdfa_set_fontmap
#pragma weak pdfa_set_fontpath
#pragma weak afp_set_input
#pragma weak afp_set_fast_convert

namespace {

// Format codes of the document routing.
enum : int {
  kCodeAfp = 49, kCodeModca = 74, kCodePcl = 57, kCodePclAlt = 76, kCodePdf = 59,
  kCodePdfAlt = 79, kCodePdfA = 92, kCodeHtml = 82, kCodeExcel = 84, kCodePowerPoint = 85,
  kCodeWord = 86, kCodeRtf = 87, kCodeDocx = 93, kCodeOoxml = 94, kCodeXlsx = 95, kCodeOdt = 96,
  kCodeOds = 97, kCodeOdf = 98, kCodePptx = 100,
};

constexpr int kFirstRouteLetter = 'T';
constexpr int kLastRouteLetter = 'W';
constexpr size_t kShortestFontPath = 6;
constexpr int kFontFilesStrict = 13;
constexpr int kFontFilesLoose = 3;

ProcessSettings &S() { return process_settings(); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int forward_word_input(int resolution, int bits, double width, double height) {
  S().word_input = ResolutionSetting{resolution, bits};
  S().word_page_width = width;
  S().word_page_height = height;
  return plugin_set_word_input(resolution, bits, width, height);
}

// Loads a PDF library: the second reader first, then the PDF plug-in.
int pdf_route_load() {
  int rc = plugin_load_apdf();
  if (rc < 0) rc = plugin_load_pdf();
  return rc < 0 ? IMG_ERR_PDF_PLUGIN : 0;
}

bool route_flag(int letter) { return office_route_flags()[letter - kFirstRouteLetter] != 0; }

int afp_input(int resolution, int bits) {
  S().afp_input.resolution = resolution;
  if (bits == 1 || bits == 24) S().afp_input.bits = bits;
  return afp_set_input ? afp_set_input(resolution, bits) : 0;
}

}  // namespace

extern "C" {

// A folder of TrueType fonts: 0 usable, 1 not a folder, 2 no "*.ttf" file,
// 3 (strict) fewer than 13, 4 (not strict) fewer than 3. Counting stops at
// 13 files.
int font_dir_check(const char *path, int strict) {
  struct stat info;
  if (!path || stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return 1;
  DIR *dir = opendir(path);
  if (!dir) return 1;
  int count = 0;
  while (count < kFontFilesStrict) {
    const dirent *entry = readdir(dir);
    if (!entry) break;
    size_t n = std::strlen(entry->d_name);
    if (n > 4 && strcasecmp(entry->d_name + n - 4, ".ttf") == 0) ++count;
  }
  closedir(dir);
  if (count == 0) return 2;
  if (strict && count < kFontFilesStrict) return 3;
  if (!strict && count < kFontFilesLoose) return 4;
  return 0;
}

// Page size for spreadsheet documents: handed to the DOC plug-in's input
// settings, then to the OOXML plug-in, whose answer is returned.
KORV_API int IMGLOW_set_document_page_size(double width, double height, int code) {
  if (code != kCodeExcel && code != kCodeXlsx) return IMG_ERR_UNKNOWN;
  forward_word_input(0, 0, width, height);  // its answer does not decide the call
  return plugin_set_pagesize_xlsx(static_cast<float>(width), static_cast<float>(height));
}

// ---- Names, display and slots ----------------------------------------------

KORV_API int IMGLOW_set_bitmap_name(const char *name, const char *date) {
  if (name) settings_copy_text(S().bitmap_name, BITMAP_NAME_SIZE, name);
  if (date) settings_copy_text(S().bitmap_date, BITMAP_DATE_SIZE, date);
  return 0;
}

KORV_API int IMGLOW_set_dithermode(int mode) {
  dither_mode() = mode;
  return 0;
}

KORV_API int IMGLOW_set_alias(int mode) {
  if (mode >= 0 && mode <= 4) S().alias_mode = mode;
  return 0;
}

KORV_API int IMGLOW_set_alias_img(int handle, int mode) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->alias_mode = mode;
  return 0;
}

KORV_API int IMGLOW_set_alias_quality(int percent) {
  S().alias_quality = percent < 0 ? 1 : percent > 100 ? 100 : percent;
  if (set_alias_quality) set_alias_quality(percent);
  return 0;
}

KORV_API int IMGLOW_set_rop(int handle, uint32_t rop) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->raster_op = rop;
  return 0;
}

KORV_API int IMGLOW_set_transp_color(int handle, int colour) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  slot->transparent_colour = static_cast<uint32_t>(colour);
  slot->has_transparent = 1;
  return 0;
}

KORV_API int IMGLOW_set_dispfunc(IMG_DisplayHook hook, intptr_t user) {
  S().display_hook = hook;
  S().display_hook_user = user;
  return 0;
}

KORV_API int IMGLOW_set_wipedelay(int delay) {
  S().wipe_delay = delay;
  if (set_wipe_delay) set_wipe_delay(delay);
  return 0;
}

KORV_API int IMGLOW_set_fileio(IMG_FileReadHook read, IMG_FileWriteHook write,
                               IMG_FileSeekHook seek) {
  stream_set_hooks(read, write, seek);
  return 0;
}

KORV_API void IMGLOW_set_ocr_status(int flag) { S().ocr_status_flag = (flag & 0xFF) ? 1 : 0; }

KORV_API int IMGLOW_set_third_party_use(int letter, int value) {
  if (letter < kFirstRouteLetter || letter > kLastRouteLetter) return IMG_ERR_UNKNOWN;
  office_route_flags()[letter - kFirstRouteLetter] = static_cast<uint8_t>(value);
  return 0;
}

// ---- JPEG and JPEG 2000 ------------------------------------------------------

KORV_API int IMGLOW_set_comp_quality(int quality) {
  S().jpeg_quality = clamp(quality, 1, 100);
  return jpeg_set_quality ? jpeg_set_quality(quality) : 0;
}

KORV_API int IMGLOW_set_jpg_interleave(int horizontal, int vertical) {
  S().jpeg_sampling_h = horizontal;
  S().jpeg_sampling_v = vertical;
  return jpeg_set_sampling ? jpeg_set_sampling(horizontal, vertical) : 0;
}

KORV_API int IMGLOW_set_jpeg_decompression(int flag) {
  S().jpeg_coefficient_output = flag;
  if (jpeg_set_coefficient_output) jpeg_set_coefficient_output(flag);
  return 0;
}

KORV_API int IMGLOW_set_jpeg2000_comp_ratio(int ratio) {
  S().jp2_ratio = ratio;
  return plugin_set_jp2_parameters(ratio);
}

// ---- TIFF saves ----------------------------------------------------------------

KORV_API int IMGLOW_set_image_orientation(int value) {
  if (value < 0 || value > 8) return 0;
  S().tiff_orientation = value;
  if (tiff_set_save_orientation) tiff_set_save_orientation(value);
  return 0;
}

KORV_API int IMGLOW_set_tiff_indexing(int slots) {
  if (slots < 0) return IMG_ERR_BAD_DATA;
  S().tiff_index_slots = slots;
  if (tiff_set_indexing) tiff_set_indexing(slots);
  return 0;
}

KORV_API int IMGLOW_set_tiff_save_strips(int flag) {
  S().tiff_save_strips = flag;
  if (tiff_set_save_strips) tiff_set_save_strips(flag);
  return 0;
}

KORV_API int IMGLOW_set_tiff_tag(int tag, int length, int value, const void *data) {
  std::vector<TiffUserTagSetting> &tags = S().tiff_user_tags;
  if (tag < 0) {
    tags.clear();
    return tiff_set_user_tag ? tiff_set_user_tag(tag, length, value, data) : 0;
  }
  if (length < 0 || (length >= 5 && !data)) return IMG_ERR_BAD_DATA;
  try {
    TiffUserTagSetting entry{tag, length, value, {}};
    if (length >= 5) {
      const auto *bytes = static_cast<const uint8_t *>(data);
      entry.data.assign(bytes, bytes + length);
    }
    tags.push_back(std::move(entry));
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
  return tiff_set_user_tag ? tiff_set_user_tag(tag, length, value, data) : 0;
}

KORV_API int IMGLOW_write_tiff_stream(const BitmapHeaderBlock *header, const void *data,
                                      int length, int compression, const char *path) {
  if (!header || !path || length < 0 || (length > 0 && !data)) return IMG_ERR_BAD_DATA;
  if (!tiff_write_precompressed) return IMG_ERR_UNKNOWN;  // no TIFF writer in this build
  intptr_t file = file_open(path, file_open(path, 3) >= 0 ? 1 : 2);
  if (file < 0) return IMG_ERR_CREATE;
  StreamRecord *stream = stream_open(nullptr, 2, file);
  int rc = IMG_ERR_NO_MEMORY;
  if (stream) {
    rc = tiff_write_precompressed(stream, header, compression, data, length);
    stream_open(stream, 0, 0);
  }
  plat_close_handle(file);
  return rc;
}

// ---- Document output and input -------------------------------------------------

KORV_API int IMGLOW_set_imnet_page_size(int width, int height, int unused) {
  if (width < 0 || height < 0) return IMG_ERR_BAD_DATA;
  S().imnet_page_width = width;
  S().imnet_page_height = height;
  if (set_imnet_page_size) set_imnet_page_size(width, height, unused);
  return 0;
}

KORV_API int IMGLOW_set_pdf_output(double width, double height) {
  if (!(width >= 0) || !(height >= 0)) return IMG_ERR_BAD_DATA;
  S().pdf_page_width = width;
  S().pdf_page_height = height;
  return pdf_set_page_size ? pdf_set_page_size(width, height) : 0;
}

KORV_API int IMGLOW_set_pdfa_fontmap(const void *block, int length) {
  if (length < 6) return 1;
  if (!block) return IMG_ERR_BAD_DATA;
  S().pdfa_fontmap = block;
  S().pdfa_fontmap_length = length;
  return pdfa_set_fontmap ? pdfa_set_fontmap(block, length) : 0;
}

KORV_API int IMGLOW_set_pdfa_fontpath(const char *folder) {
  if (!folder || std::strlen(folder) < kShortestFontPath) return 1;
  settings_copy_text(S().pdfa_fontpath, SETTINGS_PATH_SIZE, folder);
  if (pdfa_set_fontpath) return pdfa_set_fontpath(folder, 0);
  return font_dir_check(folder, 0);
}

KORV_API int IMGLOW_set_fast_convert(int flag, int code) {
  if (code != kCodeModca && code != kCodeAfp) return 0;
  S().afp_fast_convert = flag;
  if (afp_set_fast_convert) afp_set_fast_convert(flag);
  return 0;
}

// The drawing settings live in the plug-in alone: each call goes straight to
// its setter (a negative size never does), and nothing is kept here.
KORV_API int IMGLOW_set_cad_background(int red, int green, int blue) {
  return plugin_set_dwg_background_color(red, green, blue);
}

KORV_API int IMGLOW_set_cad_input(int resolution, int bits) {
  return plugin_set_dwg_input(resolution, bits);
}

KORV_API int IMGLOW_set_cad_size(int width, int height) {
  if (width < 0 || height < 0) return IMG_ERR_BAD_DATA;
  return plugin_set_dwg_pixel_size(width, height);
}

KORV_API int IMGLOW_set_dwg_path(const char *folder) {
  return plugin_set_dwg_path(folder);
}

KORV_API int IMGLOW_set_pdf_input(int resolution, int bits) {
  S().pdf_input = ResolutionSetting{resolution, bits};
  if (pdf_route_load() < 0) return IMG_ERR_PDF_PLUGIN;
  return plugin_set_pdf_input(resolution, bits);
}

KORV_API int IMGLOW_set_pdf_flags(int flags) {
  S().pdf_flags = flags;
  if (pdf_route_load() < 0) return IMG_ERR_PDF_PLUGIN;
  return plugin_set_pdf_flags(flags);
}

KORV_API int IMGLOW_set_pdf_fontpath(const char *folder) {
  settings_copy_text(S().pdf_fontpath, SETTINGS_PATH_SIZE, folder);
  if (pdf_route_load() < 0) return IMG_ERR_PDF_PLUGIN;
  return plugin_set_pdf_fontpath(folder);
}

KORV_API int IMGLOW_set_pdf_password(const char *password) {
  settings_copy_text(S().pdf_password, SETTINGS_PASSWORD_SIZE, password);
  if (pdf_route_load() < 0) return IMG_ERR_PDF_PLUGIN;
  return plugin_set_pdf_password(password);
}

KORV_API int IMGLOW_set_pcl_input(int resolution, int bits) {
  S().pcl_input = ResolutionSetting{resolution, bits};
  return plugin_set_pcl_input(resolution, bits);
}

KORV_API int IMGLOW_set_msg_render_preference(int preference) {
  S().msg_render_preference = preference;
  return plugin_msg_set_render_preference(preference);
}

KORV_API int IMGLOW_set_html_input(int resolution, int bits) {
  S().html_input = ResolutionSetting{resolution, bits};
  return plugin_set_html_input(resolution, bits);
}

KORV_API int IMGLOW_set_html_page_size(int width, int height) {
  if (width < 0 || height < 0) return IMG_ERR_BAD_DATA;
  S().html_page_width = width;
  S().html_page_height = height;
  return plugin_set_html_page_size(width, height);
}

KORV_API int IMGLOW_set_document_input(int resolution, int bits, int code) {
  switch (code) {
    case kCodeAfp: case kCodeModca:
      return afp_input(resolution, bits);
    case kCodePcl: case kCodePclAlt:
      return IMGLOW_set_pcl_input(resolution, bits);
    case kCodePdf: case kCodePdfAlt: case kCodePdfA:
      return IMGLOW_set_pdf_input(resolution, bits);
    case kCodeHtml:
      return IMGLOW_set_html_input(resolution, bits);
    case kCodeExcel:
      return route_flag('T') ? plugin_set_dpi_xlsx(resolution)
                             : forward_word_input(resolution, bits, 0.0, 0.0);
    case kCodeXlsx: case kCodeOds:
      return plugin_set_dpi_xlsx(resolution);
    case kCodePowerPoint:
      return route_flag('U') ? plugin_set_dpi_pptx(resolution)
                             : forward_word_input(resolution, bits, 0.0, 0.0);
    case kCodePptx:
      return plugin_set_dpi_pptx(resolution);
    case kCodeWord: case kCodeRtf:  // RTF follows the Word switch here
      return route_flag('V') ? plugin_set_dpi_docx(resolution)
                             : forward_word_input(resolution, bits, 0.0, 0.0);
    case kCodeDocx: case kCodeOdt:
      return plugin_set_dpi_docx(resolution);
    case kCodeOoxml: case kCodeOdf:
      return IMG_ERR_UNAVAILABLE;
    default:
      return IMG_ERR_UNKNOWN;
  }
}

// ---- Accepted and ignored ---------------------------------------------------------

KORV_API int IMGLOW_set_html_capabilities(int, int, int, int, int, int) {
  return IMG_ERR_UNAVAILABLE;
}
KORV_API int IMGLOW_set_html_home_dir(intptr_t) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_image_capability(int) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_javascript_capability(int) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_page_size_ratio(int, int) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_page_size_ratio_capability(int) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_screen_dpi(int, int) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_use_page_breaks_exclusively(int) { return IMG_ERR_UNAVAILABLE; }
KORV_API int IMGLOW_set_html_utf_bom(int) { return IMG_ERR_UNAVAILABLE; }

KORV_API int IMG_create_x990(intptr_t, intptr_t) { return 0; }
KORV_API int IMG_add_x990_image(intptr_t, intptr_t, intptr_t) { return 0; }
KORV_API int IMG_add_x990_metadata(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                   intptr_t, intptr_t) {
  return 0;
}
KORV_API int IMG_set_x990_attributes(intptr_t, intptr_t) { return 0; }

}  // extern "C"
