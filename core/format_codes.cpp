// The format-code table: type names and their codes, the folding of the
// TIFF and BMP variants, and the gate bytes that switch detection probes.
#include <cstring>

#include "core/detect.h"
#include "korvex.h"

namespace {

struct NamedCode {
  const char *name;
  int code;
};

// Every type name detection can give that has a code of its own.
constexpr NamedCode kFormatCodes[] = {
    {"tif", 0},    {"bmp", 1},    {"pcx", 2},    {"tga", 3},   {"gif", 4},    {"wpg", 5},
    {"wmf", 6},    {"dcx", 11},   {"jpg", 13},   {"eps", 14},  {"pct", 15},   {"cal", 18},
    {"lsd", 19},   {"xbm", 20},   {"mac", 21},   {"gx2", 22},  {"kfx", 23},   {"ica", 24},
    {"ico", 25},   {"iff", 26},   {"clp", 27},   {"img", 28},  {"btr", 29},   {"msp", 30},
    {"cut", 31},   {"xpm", 35},   {"xwd", 36},   {"ras", 37},  {"txt", 38},   {"pcd", 39},
    {"psd", 41},   {"imt", 42},   {"png", 43},   {"mca", 49},  {"fpx", 54},   {"dcm", 55},
    {"jed", 56},   {"pcl", 57},   {"fxs", 58},   {"pdf", 59},  {"sct", 60},   {"mag", 61},
    {"ncr", 65},   {"wbm", 68},   {"jp2", 70},   {"jbg", 71},  {"cod", 72},   {"jb2", 77},
    {"cim", 80},   {"cif", 81},   {"htm", 82},   {"xls", 84},  {"ppt", 85},   {"doc", 86},
    {"rtf", 87},   {"msg", 89},   {"dwg", 90},   {"dxf", 91},  {"docx", 93},  {"ooxml", 94},
    {"xlsx", 95},  {"odt", 96},   {"ods", 97},   {"odf", 98},  {"pptx", 100}, {"odp", 101},
};

// Gates that start switched off: codes no probe consults.
constexpr int kGatesOffAtStart[] = {93, 95, 96, 97, 99, 106};

struct GateTable {
  uint8_t bytes[AUTO_DETECT_SIZE];
  GateTable() {
    std::memset(bytes, 1, sizeof bytes);
    for (int code : kGatesOffAtStart) bytes[code] = 0;
  }
};

GateTable &gates() {
  static GateTable table;
  return table;
}

// Index of a code in the gate table, or -1 when it has no gate.
int gate_index(int code) {
  int canonical = format_code_canonical(code);
  return canonical >= 0 && canonical < AUTO_DETECT_SIZE ? canonical : -1;
}

// Stores `value` in the gate of `code`; the previous byte, or -7.
int swap_gate(int code, uint8_t value) {
  int index = gate_index(code);
  if (index < 0) return IMG_ERR_UNKNOWN;
  int previous = gates().bytes[index] != 0 ? 1 : 0;
  gates().bytes[index] = value;
  return previous;
}

}  // namespace

int format_code_of_name(const char *name) {
  if (name == nullptr) return IMG_ERR_UNKNOWN;
  for (const NamedCode &entry : kFormatCodes)
    if (std::strcmp(entry.name, name) == 0) return entry.code;
  return IMG_ERR_UNKNOWN;
}

int format_code_canonical(int code) {
  switch (code) {
    case 7: case 8: case 9: case 10: case 16: case 17: case 40:
      return 0;
    case 12:
      return 1;
    default:
      return code;
  }
}

uint8_t *auto_detect_table() { return gates().bytes; }

bool auto_detect_enabled(int code) {
  int index = gate_index(code);
  return index >= 0 && gates().bytes[index] != 0;
}

extern "C" {

KORV_API int IMGLOW_get_auto_detect(int code) {
  int index = gate_index(code);
  if (index < 0) return IMG_ERR_UNKNOWN;
  return gates().bytes[index] != 0 ? 1 : 0;
}

KORV_API int IMGLOW_set_auto_detect(int code) { return swap_gate(code, 1); }

KORV_API int IMGLOW_unset_auto_detect(int code) { return swap_gate(code, 0); }

}  // extern "C"
