// File-type detection: type names and format codes of small files of every
// format through the three sources (path, open handle, memory block), the
// gates, the probe buffer and the code table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/detect.h"
#include "core/file.h"
#include "core/probe.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"
#include "tests/core/compound_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string fixture(const std::string &name) { return std::string(KORV_TEST_DATA) + "/detect/" + name; }

Bytes read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "/detect_" + std::to_string(::getpid()) + "_" + name;
}

void write_all(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A caller's block: a length word in front of the bytes.
struct Block {
  Bytes storage;
  explicit Block(const Bytes &bytes) : storage(4 + bytes.size()) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    std::memcpy(storage.data(), &n, 4);
    if (!bytes.empty()) std::memcpy(storage.data() + 4, bytes.data(), bytes.size());
  }
  void *data() { return storage.data() + 4; }
};

std::string type_name(const Bytes &bytes, int *rc = nullptr) {
  Block block(bytes);
  StreamRecord *s = stream_open(block.data(), STREAM_MEMORY, 0);
  char name[8] = "junk";
  int result = detect_file_type(s, name, sizeof name);
  if (rc != nullptr) *rc = result;
  EXPECT_EQ(stream_seek(s, 0, 1), 0) << "stream not rewound";
  stream_close_file(s);
  return name;
}

int code_from_handle(const std::string &path) {
  intptr_t h = file_open(path.c_str(), 0);
  EXPECT_GE(h, 0);
  int code = IMGLOW_get_filetype_fd(h);
  plat_close_handle(h);
  return code;
}

int code_from_memory(const Bytes &bytes) {
  Block block(bytes);
  return IMGLOW_get_filetype_mem(block.data());
}

struct Expect {
  const char *label;
  const char *name;  // type name from detection
  int file_code;     // IMGLOW_get_filetype / _fd
  int memory_code;   // IMGLOW_get_filetype_mem
};

// Checks the type name and the code through all three sources.
void check_all_sources(const Expect &e, const Bytes &bytes, const std::string &path) {
  SCOPED_TRACE(e.label);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(type_name(bytes), e.name);
  EXPECT_EQ(IMGLOW_get_filetype(path.c_str()), e.file_code);
  EXPECT_EQ(code_from_handle(path), e.file_code);
  EXPECT_EQ(code_from_memory(bytes), e.memory_code);
}

void check_bytes(const Expect &e, const Bytes &bytes) {
  std::string path = temp_path(e.label);
  write_all(path, bytes);
  check_all_sources(e, bytes, path);
  std::remove(path.c_str());
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes with_tail(Bytes head, size_t size) {
  head.resize(size, 0);
  return head;
}

Bytes placed(size_t at, Bytes marker, size_t size = 0) {
  Bytes b(at, 0);
  b.insert(b.end(), marker.begin(), marker.end());
  if (size > b.size()) b.resize(size, 0);
  return b;
}

Bytes compound(std::vector<std::string> names, int shift = 9) {
  CompoundSpec spec;
  spec.shift = shift;
  spec.names = std::move(names);
  return make_compound(spec);
}

}  // namespace

TEST(DetectFixtures, ToolMadeFilesThroughEverySource) {
  const struct {
    const char *file;
    Expect e;
  } cases[] = {
      {"none.tif", {"tiff none", "tif", 0, 0}},
      {"lzw.tif", {"tiff lzw", "tif", 9, 9}},
      {"packbits.tif", {"tiff packbits", "tif", 16, 16}},
      {"g3.tif", {"tiff g3", "tif", 8, 8}},
      {"g4.tif", {"tiff g4", "tif", 10, 10}},
      {"plain.gif", {"gif", "gif", 4, 4}},
      {"interlaced.gif", {"interlaced gif", "gif", 4, 44}},
      {"plain.bmp", {"bmp", "bmp", 1, 1}},
      {"rle.bmp", {"rle bmp", "bmp", 12, 12}},
      {"image.eps", {"eps", "eps", 14, 14}},
      {"image.jpg", {"jpeg", "jpg", 13, 13}},
      {"image.png", {"png", "png", 43, 43}},
      {"image.cal", {"cals", "cal", 18, 18}},
      {"image.dcx", {"dcx", "dcx", 11, 11}},
      {"image.pcx", {"pcx", "pcx", 2, 2}},
      {"image.iff", {"iff", "iff", 26, 26}},
      {"image.jbg", {"jbig", "jbg", 71, 71}},
      {"image.ico", {"ico", "ico", 25, 25}},
      {"image.psd", {"psd", "psd", 41, 41}},
      {"image.img", {"gem", "img", 28, 28}},
      {"image.xpm", {"xpm", "xpm", 35, 35}},
      {"image.xbm", {"xbm", "xbm", 20, 20}},
      {"image.xwd", {"xwd", "xwd", 36, 36}},
      {"image.ras", {"sun raster", "ras", 37, 37}},
      {"image.pct", {"pict", "pct", 15, 15}},
      {"image.tga", {"targa", "tga", 3, 3}},
      {"image.mac", {"macpaint", "mac", 21, 21}},
      {"image.wbm", {"wbmp", "wbm", 68, 68}},
      {"image.msp", {"msp", "msp", 30, 30}},
      {"image.dcm", {"dicom", "dcm", 55, 55}},
      {"drawing.dxf", {"dxf", "dxf", 91, 91}},
      // Without the document plug-in a package is only "ooxml" / "odf".
      {"document.docx", {"docx without plug-in", "ooxml", 94, 94}},
      {"document.odt", {"odt without plug-in", "odf", 98, 98}},
  };
  for (const auto &c : cases) {
    std::string path = fixture(c.file);
    check_all_sources(c.e, read_all(path), path);
  }
}

TEST(DetectFixtures, HandBuiltFilesThroughEverySource) {
  const struct {
    Expect e;
    Bytes bytes;
  } cases[] = {
      {{"wmf placeable", "wmf", 6, 6}, with_tail({0xD7, 0xCD, 0xC6, 0x9A}, 64)},
      {{"emf", "wmf", 6, 6}, with_tail({0x01, 0, 0, 0, 0x6C, 0, 0, 0}, 108)},
      {{"pdf", "pdf", 59, 59}, text("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n%%EOF\n")},
      {{"pdf after junk", "pdf", 59, 59}, placed(700, text("%PDF-1.7\n"))},
      {{"wpg", "wpg", 5, 5}, with_tail({0xFF, 'W', 'P', 'C', 0x10, 0, 0, 0, 1, 0x16, 1, 0}, 32)},
      {{"ncr", "ncr", 65, 65}, with_tail({'N', 'N'}, 128)},
      {{"kfx", "kfx", 23, 23}, with_tail({0x2E, 0x4B, 0x46}, 600)},
      {{"lsd", "lsd", 19, 19}, with_tail({0xDC, 0xDC}, 600)},
      {{"modca", "mca", 49, 49}, with_tail({0x5A, 0x00, 0x10, 0xD3, 0xA8, 0xA8, 0, 0}, 32)},
      {{"ioca page table", "ica", 24, 24}, text("000 pages of image segments")},
      {{"jp2", "jp2", 70, 70}, with_tail({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 40)},
      {{"jbig2", "jb2", 77, 77}, with_tail({0x97, 'J', 'B', '2', 0x0D, 0x0A, 0x1A, 0x0A, 1}, 40)},
      {{"photo cd", "pcd", 39, 39}, [] {
         Bytes b = placed(2048, text("PCD_IPI"), 2100);
         std::memset(b.data(), 0xFF, 4);
         return b;
       }()},
      {{"rtf", "rtf", 87, 87}, text("{\\rtf1\\ansi hello}\n")},
      {{"clp", "clp", 27, 27}, with_tail({0x50, 0xC3, 1, 0}, 64)},
      {{"btr", "btr", 29, 29}, with_tail({0xBB, 1, 0, 1}, 128)},
      {{"jedmics", "jed", 56, 56}, with_tail({0x80, 0, 0, 0}, 64)},
      {{"fxs", "fxs", 58, 58}, with_tail({0x0B, 0x23, 0, 0xC0, 0x06}, 64)},
      {{"pcl", "pcl", 57, 57}, text("\x1B" "E\x1B&l0O\x1B*t300R")},
      {{"dwg", "dwg", 90, 90}, with_tail(text("AC1015"), 128)},
      {{"html", "htm", 82, 82}, text("<html><body>x</body></html>\n")},
      {{"mag", "mag", 61, 61}, with_tail({0x57, 0x54, 0x49}, 300)},
      {{"scitex", "sct", 60, 60}, placed(80, {'C', 'T', 0}, 200)},
      {{"cod", "cod", 72, 72}, with_tail(text("RSD"), 64)},
      {{"text", "txt", 38, 38}, text("plain words of a letter\n")},
      {{"text with bom", "txt", 38, 38}, with_tail({0xEF, 0xBB, 0xBF, 0x01, 0x02}, 16)},
      {{"imt", "imt", 42, 42}, with_tail({0x27, 0x43, 0x31, 0x00}, 64)},
      {{"pict without signature", "pct", 15, 15}, placed(522, {0x00, 0x11, 0x02, 0xFF}, 600)},
      {{"cif", "cif", 81, 81}, placed(2123, {0x70, 0x00, 0x91, 0x01}, 2200)},
      {{"gx2", "gx2", 22, 22}, with_tail(text("GX2"), 64)},
      {{"cut", "cut", 31, 31}, with_tail({16, 0, 16, 0, 0, 0, 1, 1}, 64)},
      {{"word", "doc", 86, 86}, compound({"Root Entry", "WordDocument", "1Table"})},
      {{"excel 4096", "xls", 84, 84}, compound({"Root Entry", "Workbook"}, 12)},
      {{"powerpoint", "ppt", 85, 85}, compound({"Root Entry", "PowerPoint Document"})},
      {{"outlook", "msg", 89, 89}, compound({"Root Entry", "__nameid_version1.0"})},
      {{"flashpix", "fpx", 54, 54}, compound({"Root Entry", "Resolution 0000"})},
      {{"encrypted package", "cff", IMG_ERR_COMPOUND, IMG_ERR_UNKNOWN},
       compound({"Root Entry", "EncryptedPackage", "EncryptionInfo"})},
      {{"design file in compound", "dgn", IMG_ERR_UNKNOWN, IMG_ERR_UNKNOWN},
       compound({"Root Entry", "D$gn~H"})},
      {{"unknown compound", "", IMG_ERR_UNKNOWN, IMG_ERR_UNKNOWN}, compound({"Root Entry", "Contents"})},
      {{"nothing known", "", IMG_ERR_UNKNOWN, IMG_ERR_UNKNOWN}, with_tail({0x01, 0x02, 0x03, 0x04}, 2)},
  };
  for (const auto &c : cases) check_bytes(c.e, c.bytes);
}

TEST(DetectFixtures, PackagesNamedByTheDocumentPlugin) {
  plat_library_set_folder((std::string(KORV_BINARY_DIR) + "/test_plugins").c_str());
  const struct {
    const char *file;
    const char *answer;
    Expect e;
  } cases[] = {
      {"document.docx", "93", {"docx", "docx", 93, 93}},
      {"document.docx", "95", {"xlsx", "xlsx", 95, 95}},
      {"document.docx", "100", {"pptx", "pptx", 100, 100}},
      {"document.docx", "96", {"zip said odt", "ooxml", 94, 94}},
      {"document.odt", "96", {"odt", "odt", 96, 96}},
      {"document.odt", "97", {"ods", "ods", 97, 97}},
      {"document.odt", "101", {"odp", "odp", 101, 101}},
      {"document.odt", "93", {"odf said docx", "odf", 98, 98}},
  };
  for (const auto &c : cases) {
    setenv("KORV_TEST_OOXML_ANSWER", c.answer, 1);
    std::string path = fixture(c.file);
    check_all_sources(c.e, read_all(path), path);
  }
  unsetenv("KORV_TEST_OOXML_ANSWER");
  plat_library_set_folder(nullptr);
}

TEST(DetectGates, ClosedGateFallsThroughToLaterProbes) {
  const Bytes tiff = read_all(fixture("none.tif"));
  const Bytes modca = with_tail({0x5A, 0x00, 0x10, 0xD3, 0xA8, 0xA8, 0, 0}, 32);
  const Bytes ioca = text("000 pages of image segments");
  const Bytes word = compound({"Root Entry", "WordDocument"});
  const Bytes rtf = text("{\\rtf1\\ansi hello}\n");
  const Bytes bmp = read_all(fixture("rle.bmp"));

  ASSERT_EQ(IMGLOW_unset_auto_detect(0), 1);
  EXPECT_EQ(type_name(tiff), "");
  EXPECT_EQ(code_from_memory(tiff), IMG_ERR_UNKNOWN);
  // Any TIFF variant code names the same gate.
  EXPECT_EQ(IMGLOW_set_auto_detect(10), 0);
  EXPECT_EQ(type_name(tiff), "tif");

  // One gate serves both the document and the bare image-segment probe.
  IMGLOW_unset_auto_detect(24);
  EXPECT_EQ(type_name(modca), "");
  EXPECT_EQ(type_name(ioca), "txt");  // its bytes are text
  IMGLOW_unset_auto_detect(38);
  EXPECT_EQ(type_name(ioca), "");
  IMGLOW_set_auto_detect(24);
  IMGLOW_set_auto_detect(38);
  EXPECT_EQ(type_name(modca), "mca");
  EXPECT_EQ(type_name(ioca), "ica");

  // Without the compound-file probe the signature is taken for a design file.
  IMGLOW_unset_auto_detect(83);
  EXPECT_EQ(type_name(word), "dgn");
  IMGLOW_set_auto_detect(83);
  EXPECT_EQ(type_name(word), "doc");

  // Without the RTF probe an RTF file is plain text (never a drawing).
  IMGLOW_unset_auto_detect(87);
  EXPECT_EQ(type_name(rtf), "txt");
  IMGLOW_set_auto_detect(87);

  // The compressed-BMP code closes the BMP gate.
  EXPECT_EQ(IMGLOW_unset_auto_detect(12), 1);
  EXPECT_EQ(IMGLOW_get_auto_detect(1), 0);
  EXPECT_NE(type_name(bmp), "bmp");
  IMGLOW_set_auto_detect(1);
}

TEST(DetectGates, TableDefaultsAndSetters) {
  for (int code = 0; code < AUTO_DETECT_SIZE; ++code) {
    bool off = code == 93 || code == 95 || code == 96 || code == 97 || code == 99 || code == 106;
    EXPECT_EQ(IMGLOW_get_auto_detect(code), off ? 0 : 1) << code;
  }
  EXPECT_EQ(IMGLOW_get_auto_detect(8), 1);  // folds to TIFF
  EXPECT_EQ(IMGLOW_unset_auto_detect(8), 1);
  EXPECT_EQ(IMGLOW_get_auto_detect(0), 0);
  EXPECT_EQ(IMGLOW_get_auto_detect(40), 0);
  EXPECT_EQ(IMGLOW_unset_auto_detect(0), 0);
  EXPECT_EQ(IMGLOW_set_auto_detect(9), 0);
  EXPECT_EQ(IMGLOW_set_auto_detect(9), 1);
  EXPECT_EQ(IMGLOW_set_auto_detect(106), 0);
  EXPECT_EQ(IMGLOW_get_auto_detect(106), 1);
  for (int bad : {107, 208, 1000, -1, -7, INT32_MIN}) {
    EXPECT_EQ(IMGLOW_get_auto_detect(bad), IMG_ERR_UNKNOWN) << bad;
    EXPECT_EQ(IMGLOW_set_auto_detect(bad), IMG_ERR_UNKNOWN) << bad;
    EXPECT_EQ(IMGLOW_unset_auto_detect(bad), IMG_ERR_UNKNOWN) << bad;
  }
}

TEST(DetectCodes, CanonicalFoldingAndNames) {
  const int folds[][2] = {{7, 0},  {8, 0},  {9, 0},  {10, 0}, {16, 0}, {17, 0}, {40, 0}, {12, 1},
                          {46, 46}, {47, 47}, {44, 44}, {0, 0}, {1, 1},  {66, 66}, {-7, -7}};
  for (const auto &f : folds) EXPECT_EQ(format_code_canonical(f[0]), f[1]) << f[0];
  EXPECT_EQ(format_code_of_name("tif"), 0);
  EXPECT_EQ(format_code_of_name("odp"), 101);
  EXPECT_EQ(format_code_of_name("ooxml"), 94);
  EXPECT_EQ(format_code_of_name("cim"), 80);
  for (const char *none : {"dgn", "cff", "", "TIF", "tiff", "afp"})
    EXPECT_EQ(format_code_of_name(none), IMG_ERR_UNKNOWN) << none;
  EXPECT_EQ(format_code_of_name(nullptr), IMG_ERR_UNKNOWN);
}

TEST(DetectSources, EmptyAndMissingData) {
  int rc = 0;
  EXPECT_EQ(type_name({}, &rc), "");
  EXPECT_EQ(rc, IMG_ERR_READ);
  std::string empty = temp_path("empty");
  write_all(empty, {});
  EXPECT_EQ(IMGLOW_get_filetype(empty.c_str()), IMG_ERR_READ);
  EXPECT_EQ(code_from_handle(empty), IMG_ERR_READ);
  std::remove(empty.c_str());
  EXPECT_EQ(IMGLOW_get_filetype(temp_path("missing").c_str()), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_get_filetype(nullptr), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_get_filetypeU(L"/nonexistent/folder/x.tif"), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_get_filetype_mem(nullptr), IMG_ERR_READ);
  Block zero_length({});
  EXPECT_EQ(IMGLOW_get_filetype_mem(zero_length.data()), IMG_ERR_READ);
  EXPECT_LT(IMGLOW_get_filetype_fd(-1), 0);
}

TEST(DetectSources, WidePathAndOneOfOurBlocks) {
  std::string path = fixture("g4.tif");
  std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(IMGLOW_get_filetypeU(wide.c_str()), 10);
  Bytes bytes = read_all(fixture("interlaced.gif"));
  void *ours = IMGLOW_global_alloc(bytes.size());
  ASSERT_NE(ours, nullptr);
  std::memcpy(ours, bytes.data(), bytes.size());
  EXPECT_EQ(IMGLOW_get_filetype_mem(ours), 44);
  IMGLOW_global_free(ours);
}

TEST(DetectSources, HandleDetectsFromItsPositionAndKeepsIt) {
  // A TIFF (whose refinement reads its directory) and a PICT (whose probe
  // reads at 522) behind 300 bytes of something else.
  for (const char *name : {"lzw.tif", "image.pct", "image.mac"}) {
    SCOPED_TRACE(name);
    Bytes inner = read_all(fixture(name));
    Bytes outer(300, 0xEE);
    outer.insert(outer.end(), inner.begin(), inner.end());
    std::string path = temp_path("embedded");
    write_all(path, outer);
    intptr_t h = file_open(path.c_str(), 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(plat_file_seek(h, 300, 0), 300);
    EXPECT_EQ(IMGLOW_get_filetype_fd(h), IMGLOW_get_filetype(fixture(name).c_str()));
    EXPECT_EQ(plat_file_seek(h, 0, 1), 300);
    plat_close_handle(h);
    std::remove(path.c_str());
  }
}

TEST(DetectBuffer, ProbesSeeSpacesThenZerosPastTheData) {
  // Three bytes: detection hands over a buffer of the three bytes, spaces
  // up to 256 and zeros after, and the length of what was read.
  Block block(Bytes{'a', 'b', 'c'});
  StreamRecord *s = stream_open(block.data(), STREAM_MEMORY, 0);
  uint8_t probe[PROBE_BUFFER_SIZE];
  std::memset(probe, 0x77, sizeof probe);
  char name[8];
  size_t length = 0;
  ASSERT_EQ(detect_file_type_probe(s, name, sizeof name, probe, &length), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(name), "txt");
  EXPECT_EQ(probe[0], 'a');
  EXPECT_EQ(probe[3], ' ');
  EXPECT_EQ(probe[255], ' ');
  EXPECT_EQ(probe[256], 0);
  EXPECT_EQ(probe[1023], 0);
  stream_close_file(s);

  // Longer data: exactly the first 1024 bytes; the rest is left unread.
  Bytes long_text(5000, 'x');
  long_text[1023] = 'y';
  Block big(long_text);
  s = stream_open(big.data(), STREAM_MEMORY, 0);
  ASSERT_EQ(detect_file_type_probe(s, name, sizeof name, probe, &length), 0);
  EXPECT_EQ(length, PROBE_BUFFER_SIZE);
  EXPECT_EQ(probe[1023], 'y');
  stream_close_file(s);

  // A name buffer too small for the type keeps a terminated prefix.
  char small[3] = {'z', 'z', 'z'};
  Block doc(compound({"Root Entry", "WordDocument"}));
  s = stream_open(doc.data(), STREAM_MEMORY, 0);
  EXPECT_EQ(detect_file_type(s, small, sizeof small), 0);
  EXPECT_EQ(std::string(small), "do");
  stream_close_file(s);
}
