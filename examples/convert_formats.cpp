/*
 * Looks up output formats in one fixed table, by name, by numeric code or by the extension of a
 * path, and turns library result codes into short messages. Names and extensions are lowered first
 * and then compared exactly, so the tables must hold them in lower case. Each lookup scans from
 * the top and returns the first match. The format lookups return a pointer into the table, which
 * the caller must not free, or null when nothing fits; the message lookup has a default text
 * instead.
 */
#include "convert_formats.h"

#include <cctype>
#include <cstring>
#include <string>

#include "korvex.h"

// The second column is the code that format_by_code() looks for. The fourth lists file extensions
// separated by blanks. An empty list keeps a format from being picked by extension, so "tiff-lzw"
// is reached by name or code only, while "tif" and "tiff" lead to the uncompressed kind. Give an
// extension to one row only, since a later row with the same one would not be found.
const SaveFormat kSaveFormats[] = {
    {"tiff", 0, true, "tif tiff", "TIFF, uncompressed"},
    {"bmp", 1, false, "bmp", "Windows bitmap"},
    {"pcx", 2, false, "pcx", "PCX"},
    {"tga", 3, false, "tga", "Targa"},
    {"gif", 4, false, "gif", "GIF"},
    {"wpg", 5, false, "wpg", "WordPerfect graphic"},
    {"wmf", 6, false, "wmf", "Windows metafile"},
    {"tiff-huffman", 7, true, "", "TIFF, CCITT modified Huffman (1-bit)"},
    {"tiff-g3", 8, true, "", "TIFF, CCITT Group 3 (1-bit)"},
    {"tiff-lzw", 9, true, "", "TIFF, LZW"},
    {"tiff-g4", 10, true, "", "TIFF, CCITT Group 4 (1-bit)"},
    {"dcx", 11, true, "dcx", "multi-page PCX"},
    {"bmp-rle", 12, false, "", "Windows bitmap, run-length coded"},
    {"jpeg", 13, false, "jpg jpeg", "JPEG"},
    {"eps", 14, false, "eps", "EPS with a TIFF preview"},
    {"pict", 15, false, "pct", "PICT"},
    {"tiff-packbits", 16, true, "", "TIFF, PackBits"},
    {"cals", 18, false, "cal", "CALS raster"},
    {"xbm", 20, false, "xbm", "X bitmap"},
    {"ioca", 24, false, "ica", "IOCA image segment"},
    {"ico", 25, false, "ico", "Windows icon"},
    {"iff", 26, false, "iff", "IFF"},
    {"clp", 27, false, "clp", "Windows clipboard"},
    {"btr", 29, false, "btr", "BTR"},
    {"tga-16", 32, false, "", "Targa, 16 bits"},
    {"g3-raw", 33, false, "", "raw CCITT Group 3, least significant bit first"},
    {"g4-raw", 34, false, "", "raw CCITT Group 4, least significant bit first"},
    {"xpm", 35, false, "xpm", "X pixmap"},
    {"xwd", 36, false, "xwd", "X window dump"},
    {"sunras", 37, false, "ras", "Sun raster"},
    {"tiff-ojpeg", 40, true, "", "TIFF, old-style JPEG"},
    {"psd", 41, false, "psd", "Photoshop document"},
    {"imt", 42, false, "imt", "IMT"},
    {"png", 43, false, "png", "PNG"},
    {"gif-interlaced", 44, false, "", "GIF, interlaced"},
    {"dib", 48, false, "dib", "bitmap without file header"},
    {"modca", 49, true, "mca", "MO:DCA document"},
    {"tiff-g4-msb", 51, true, "", "TIFF, CCITT Group 4, most significant bit first"},
    {"g4-raw-msb", 52, false, "", "raw CCITT Group 4, most significant bit first"},
    {"g3-raw-msb", 53, false, "", "raw CCITT Group 3, most significant bit first"},
    {"jedmics", 56, false, "jed", "JEDMICS"},
    {"pcl", 57, true, "pcl", "PCL"},
    {"pdf", 59, true, "pdf", "PDF (Group 4 or JPEG images)"},
    {"scitex", 60, false, "sct", "Scitex CT"},
    {"dcs", 62, false, "", "EPS colour separations"},
    {"eps-jpeg", 63, false, "", "EPS, JPEG coded"},
    {"eps-g4", 64, false, "", "EPS, CCITT Group 4"},
    {"tiff-jbig", 66, true, "", "TIFF, JBIG (1-bit)"},
    {"tiff-g4-strips", 67, true, "", "TIFF, CCITT Group 4 in strips"},
    {"wbmp", 68, false, "wbmp", "wireless bitmap"},
    {"eps-lzw", 69, false, "", "EPS, LZW coded"},
    {"jp2", 70, false, "jp2", "JPEG 2000 (plug-in)"},
    {"tiff-jpeg", 73, true, "", "TIFF, JPEG"},
    {"afp", 74, true, "afp", "AFP document"},
    {"pcl-mono", 76, true, "", "PCL, 1-bit"},
    {"jb2", 77, true, "jb2", "JBIG2 (plug-in)"},
    {"pdf-1.5", 79, true, "", "PDF 1.5 (JBIG2 or JPEG 2000 images, plug-ins)"},
    {"pdf-1.6", 92, true, "", "PDF 1.6, printed unscaled"},
};
// Taken from the table itself, so a new row needs no change here.
const int kSaveFormatCount = int(sizeof kSaveFormats / sizeof kSaveFormats[0]);

namespace {

// A second name for a format; `target` is the name to look up in its place.
struct Alias {
  const char *name;
  const char *target;
};

// A target must be a name in kSaveFormats. It is looked up through format_by_name() again, so
// aliases that lead back to each other would never end.
const Alias kAliases[] = {{"tif", "tiff"}, {"jpg", "jpeg"}, {"jbig", "tiff-jbig"},
                          {"ras", "sunras"}};

// Compares whole words only. For "tiff" in "tif tiff", the first word has length 3, not 4, and is
// passed over; the second matches. "ti" matches neither, and an empty list matches nothing.
bool word_listed(const char *list, const std::string &word) {
  const size_t n = word.size();
  for (const char *p = list; *p;) {
    const char *end = std::strchr(p, ' ');
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len == n && std::strncmp(p, word.c_str(), n) == 0) return true;
    p += len;
    while (*p == ' ') ++p;
  }
  return false;
}

std::string lower(const char *text) {
  std::string s(text);
  // tolower() is defined only for unsigned char values and EOF; without the cast, a byte above 127
  // could reach it as a negative number.
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const SaveFormat *format_by_name(const char *name) {
  const std::string wanted = lower(name);
  // Aliases come first, so an alias spelled like a format name would hide that format. "JPG" is
  // lowered to "jpg", becomes "jpeg" and is then found in the table.
  for (const Alias &a : kAliases)
    if (wanted == a.name) return format_by_name(a.target);
  for (int i = 0; i < kSaveFormatCount; ++i)
    if (wanted == kSaveFormats[i].name) return &kSaveFormats[i];
  return nullptr;
}

const SaveFormat *format_by_code(int code) {
  // Codes have gaps and cannot serve as an index: the row at index 17 holds code 18.
  for (int i = 0; i < kSaveFormatCount; ++i)
    if (kSaveFormats[i].code == code) return &kSaveFormats[i];
  return nullptr;
}

const SaveFormat *format_by_extension(const char *path) {
  // The directory part is cut off first, so that a dot in it is not taken for the start of an
  // extension: "out.d/scan" has none and gives null.
  const char *name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  // The last dot counts, so "a.tar.PNG" is looked up as "png". A name that ends in a dot gives
  // null, while one that is only ".png" still yields "png".
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr || dot[1] == 0) return nullptr;
  const std::string ext = lower(dot + 1);
  for (int i = 0; i < kSaveFormatCount; ++i)
    if (word_listed(kSaveFormats[i].extensions, ext)) return &kSaveFormats[i];
  return nullptr;
}

namespace {

// One result code and the words shown for it.
struct ResultText {
  int code;
  const char *text;
};

// A code added to the library needs a row here, or result_message() gives only its general text
// for it. The order of the rows matters only if two share a code.
const ResultText kResults[] = {
    {IMG_ERR_NO_MEMORY, "out of memory"},
    {IMG_ERR_OPEN, "cannot open"},
    {IMG_ERR_BAD_DATA, "damaged or unsupported data"},
    {IMG_ERR_BAD_NAME, "bad file name"},
    {IMG_ERR_NO_RESULT, "nothing to deliver"},
    {IMG_ERR_CREATE, "cannot create"},
    {IMG_ERR_UNKNOWN, "not a known image format"},
    {IMG_ERR_STRUCTURE, "damaged file structure"},
    {IMG_ERR_WRITE, "cannot write (disk full?)"},
    {IMG_ERR_EMPTY_RECT, "empty image area"},
    {IMG_ERR_PAGE, "no such page"},
    {IMG_ERR_READ, "cannot read (empty or cut short)"},
    {IMG_ERR_HANDLE, "no such image"},
    {IMG_ERR_STOPPED, "stopped"},
    {IMG_ERR_DEPTH, "colour depth not supported by the output format"},
    {IMG_ERR_PALETTE, "palette not supported by the output format"},
    {IMG_ERR_PLUGIN, "the plug-in for this format is missing"},
    {IMG_ERR_NO_TRANSPARENT, "no transparent colour"},
    {IMG_ERR_FALLBACK, "compression this build cannot decode"},
    {IMG_ERR_NO_ANIM_DELAY, "no animation delay"},
    {IMG_ERR_NOT_FOUND, "not found"},
    {IMG_ERR_NOT_TILED, "not a tiled image"},
    {IMG_ERR_UNAVAILABLE, "not available in this build"},
    {IMG_ERR_PDF_PLUGIN, "the PDF plug-in is missing"},
    {IMG_ERR_ABIC_PLUGIN, "the ABIC plug-in is missing"},
    {IMG_ERR_IO_FAULT, "input or output fault"},
    {IMG_ERR_DWG, "the drawing cannot be read"},
    {IMG_ERR_PCL_PLUGIN, "the PCL plug-in is missing"},
    {IMG_ERR_JP2_PLUGIN, "the JPEG 2000 plug-in is missing"},
    {IMG_ERR_SEARCH, "text search failed"},
    {IMG_ERR_DOC_PLUGIN, "the document plug-in is missing"},
    {IMG_ERR_ACCESS, "permission denied"},
    {IMG_ERR_COMPOUND, "a compound document no reader handles"},
};

}  // namespace

// Never returns null, and the text is a literal that the caller must not free. A code without a
// row, a success value too, comes out as "unexpected failure", so call this only for a result
// already known to be an error.
const char *result_message(int code) {
  for (const ResultText &r : kResults)
    if (r.code == code) return r.text;
  return "unexpected failure";
}
