#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "core/plugin_probes.h"
#include "docprobe_input.h"

using docprobe::bytes_of;
using docprobe::Case;
using docprobe::kAll;
using docprobe::run_cases;
using docprobe::data_path;
using docprobe::ProbeBuffer;
using docprobe::read_file;

namespace {

TEST(DwgProbe, AcceptsVersionStringsStartingAc1OrAc4) {
  run_cases(dwg_detect, {
      {"R13", bytes_of("AC1012\0\0\0\0"), kAll, true},
      {"R2000", bytes_of("AC1015"), kAll, true},
      {"R2018", bytes_of("AC1032"), kAll, true},
      {"AC4 version", bytes_of("AC402"), kAll, true},
      {"three bytes", bytes_of("AC1"), kAll, true},
      {"R2.10", bytes_of("AC2.10"), kAll, false},
      {"MC0.0", bytes_of("MC0.0"), kAll, false},
      {"lower case", bytes_of("ac1015"), kAll, false},
      {"digit not read", bytes_of("AC1015"), 2, false},
      {"nothing read", bytes_of("AC1015"), 0, false},
      // An RTF document is not a drawing, whichever probes run before.
      {"rtf document", bytes_of("{\\rtf1\\ansi\\deff0"), kAll, false},
  });
}

TEST(DwgProbe, AcceptsTheSampleDrawings) {
  const std::string folder = std::string(KORV_SOURCE_DIR) + "/../shared/samples/cad";
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) GTEST_SKIP() << "no drawing samples at " << folder;
  int seen = 0;
  while (dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dwg") != 0) continue;
    const std::vector<uint8_t> data = read_file(folder + "/" + name, PROBE_BUFFER_SIZE);
    ProbeBuffer buffer(data);
    EXPECT_TRUE(dwg_detect(buffer.input())) << name;
    EXPECT_FALSE(dxf_detect(buffer.input())) << name;
    ++seen;
  }
  closedir(dir);
  EXPECT_GT(seen, 0);
}

TEST(DgnProbe, NeedsTheWholeCompoundFileSignature) {
  const std::vector<uint8_t> full = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0};
  std::vector<uint8_t> last_off = full;
  last_off[7] = 0xE0;
  run_cases(dgn_detect, {
      {"signature", full, kAll, true},
      {"last byte off", last_off, kAll, false},
      {"six bytes of it", full, 6, false},
      {"seven bytes of it", full, 7, false},
      {"nothing read", full, 0, false},
  });
}

TEST(DxfProbe, AcceptsTheFirstSectionLayoutsAndTheBinaryBanner) {
  run_cases(dxf_detect, {
      {"two blanks, CR LF", bytes_of("  0\r\nSECTION\r\n"), kAll, true},
      {"two blanks, LF", bytes_of("  0\nSECTION\n"), kAll, true},
      {"one blank, CR LF", bytes_of(" 0\r\nSECTION"), kAll, true},
      {"two blanks, no line end", bytes_of("  0SECTION"), kAll, true},
      {"no blank, CR LF", bytes_of("0\r\nSECTION"), kAll, true},
      {"binary banner", bytes_of("AutoCAD Binary DXF\r\n\x1A"), kAll, true},
      {"banner in lower case", bytes_of("autocad"), kAll, true},
      {"banner letters 1, 5-7 in other case", bytes_of("autoCAd"), kAll, true},
      {"banner all capitals", bytes_of("AUTOCAD Binary DXF"), kAll, false},
      {"banner with capital U", bytes_of("AUtoCAD"), kAll, false},
      {"banner cut short", bytes_of("AutoCAD"), 6, false},
      {"one blank, LF", bytes_of(" 0\nSECTION"), kAll, false},
      {"no blank, LF", bytes_of("0\nSECTION"), kAll, true},
      {"no blank, LF, not SECTION", bytes_of("0\nSF"), kAll, false},
      {"three blanks", bytes_of("   0\r\nSECTION"), kAll, false},
      {"group code 1", bytes_of("  1\r\nSECTION"), kAll, false},
      {"not SECTION", bytes_of("  0\r\nSF"), kAll, false},
      {"SE not read", bytes_of("  0\r\nSE"), 6, false},
      {"comment first", bytes_of("999\ndxfrw\n  0\nSECTION"), kAll, false},
      {"nothing read", bytes_of("  0\r\nSE"), 0, false},
  });
}

TEST(DxfProbe, AcceptsDrawingsFromAnIndependentWriter) {
  // The first 256 bytes of an ASCII and a binary R2000 file made by ezdxf.
  for (const char *file : {"line_head.dxf", "line_binary_head.dxf"}) {
    const std::vector<uint8_t> data = read_file(data_path(file));
    ASSERT_EQ(data.size(), 256u) << file;
    ProbeBuffer buffer(data);
    EXPECT_TRUE(dxf_detect(buffer.input())) << file;
    EXPECT_FALSE(dwg_detect(buffer.input())) << file;
  }
}

}  // namespace
