// Font resolution of AFP pages: the built-in name tables, the face-name
// substitution, the font map and the Map Coded Font, Map Data Resource and
// font resource fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/afp/afp_fonts.h"
#include "documents/afp/afp_state.h"
#include "tests/documents/afp/afp_builder.h"

namespace {

using afp_test::AfpBuilder;
using afp_test::Bytes;

// A reader state over a memory stream of bytes, at `dpi`.
class FieldState {
 public:
  explicit FieldState(const Bytes &bytes, int dpi = 240) {
    block_ = mem_alloc(bytes.size() + 1);
    if (!bytes.empty()) std::memcpy(block_, bytes.data(), bytes.size());
    stream_ = stream_open(block_, STREAM_MEMORY, 0);
    stream_->capacity = int64_t(bytes.size());
    afp_settings().dpi = dpi;
    opened_ = afp_state_open(&st, stream_, 0) == 0;
    afp_settings().dpi = 200;
    afp_seek(&st, 0);
  }
  ~FieldState() {
    if (opened_) afp_state_close(&st, nullptr);
    stream_open(stream_, 0, 0);
    mem_free(block_);
  }
  AfpReaderState st{};

 private:
  void *block_;
  StreamRecord *stream_;
  bool opened_ = false;
};

// The data of the one field a builder wrote (without introducers).
Bytes data_of(const AfpBuilder &b) {
  const Bytes &all = b.bytes();
  return Bytes(all.begin() + 8, all.end());
}

// The font list one Map Coded Font field gives at `dpi`.
AfpFontList *map_fonts(const AfpBuilder &field, uint32_t id, int dpi = 240,
                       AfpFontList *existing = nullptr) {
  const Bytes d = data_of(field);
  FieldState fs(d, dpi);
  return afp_map_coded_font(&fs.st, int(d.size()), afp_sf(id), existing);
}

struct Expect {
  const char *face;
  int height, increment, bold, italic, fixed;
};

void expect_entry(const AfpFontEntry &e, const Expect &x, const std::string &what) {
  EXPECT_STREQ(e.face, x.face) << what;
  EXPECT_EQ(e.height, x.height) << what;
  EXPECT_EQ(e.increment, x.increment) << what;
  EXPECT_EQ(e.bold, x.bold) << what;
  EXPECT_EQ(e.italic, x.italic) << what;
  EXPECT_EQ(e.fixed_pitch, x.fixed) << what;
}

// Restores the default font map (no block, the current folder's file).
struct MapReset {
  ~MapReset() { IMGLOW_set_fontmap_path(nullptr); }
};

}  // namespace

TEST(AfpFonts, BuiltinTablesResolveNames) {
  struct Case {
    const char *name;
    Expect want;
  } cases[] = {
      // A character set name of Table C1, at 240 dpi: 12-point Courier.
      {"C0S0CR10", {"Courier New", 40, 24, 0, 0, 1}},
      // A coded font name of Table X1, cut at its trailing blanks.
      {"X0CR12  ", {"Courier New", 33, 20, 0, 0, 1}},
      // Table C3 through the working name C0H200p0; 'A' is 11 points.
      {"C0H200A0", {"Arial", 37, 12, 0, 0, 0}},
      // FOP's names: weight from the fourth character, size from the seventh.
      {"C0N300A0", {"Times New Roman", 37, 12, 0, 1, 0}},
      {"C0H400N0", {"Arial", 80, 27, 1, 0, 0}},
      {"C04200B0", {"Courier New", 40, 24, 0, 0, 1}},
      // Table C2 takes the style from the row, the size from the name.
      {"C0C07560", {"Arial", 20, 7, 1, 0, 0}},
      // Table Z: 8 points, the weight from the name's fourth character.
      {"CZH40000", {"Arial", 27, 9, 1, 0, 0}},
      // The long keys of Table X1 come before X0H210, which they begin with.
      {"X0H2108C", {"Courier New", 27, 16, 0, 0, 1}},
      // An 8-character X name whose seventh character is a digit sizes itself.
      {"X0GT1270", {"Courier New", 23, 14, 0, 0, 1}},
      // Table E2: the fourth character 3 becomes 2 and gives italic.
      {"C0E30NB0", {"Times New Roman", 40, 13, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    AfpReaderState st{};
    st.dpi = 240;
    AfpFontEntry e{};
    ASSERT_EQ(afp_builtin_font_lookup(c.name, &e, &st), 1) << c.name;
    expect_entry(e, c.want, c.name);
  }
  AfpReaderState st{};
  st.dpi = 240;
  AfpFontEntry e{};
  EXPECT_EQ(afp_builtin_font_lookup("Q0QQQQQQ", &e, &st), 0);
  EXPECT_EQ(afp_builtin_font_lookup("", &e, &st), 0);
}

TEST(AfpFonts, FaceNameSubstitution) {
  struct Case {
    const char *face;
    bool fixed;
    const char *want;
    bool want_fixed;
  } cases[] = {
      {"Courier", true, "Courier New", true},    {"OCR", true, "OCR A Extended", true},
      {"Courier10", true, "Courier10", true},    {"TIMES ROMAN", false, "Times New Roman", false},
      {"Letter Gothic", false, "Courier New", true}, {"Courier", false, "Courier New", true},
      {"", false, "Arial", false},               {"Helvetica Bold", false, "Arial", false},
      {"Arial Narrow", false, "Arial Narrow", false}, {"Proprinter", false, "Courier", false},
      {"Univers", false, "Univers", false},      {"DATA1 Mono", false, "Courier New", true},
  };
  for (const Case &c : cases) {
    AfpFontEntry e{};
    std::snprintf(e.face, sizeof e.face, "%s", c.face);
    e.fixed_pitch = c.fixed;
    afp_map_face_name(&e);
    EXPECT_STREQ(e.face, c.want) << c.face;
    EXPECT_EQ(e.fixed_pitch != 0, c.want_fixed) << c.face;
  }
}

TEST(AfpFonts, FontMapLines) {
  AfpReaderState st{};
  st.dpi = 200;
  auto lookup = [&](const char *map, const char *name, int line, AfpFontEntry *e) {
    *e = AfpFontEntry{};
    return afp_font_map_lookup(e, name, map, int(std::strlen(map)), line, &st);
  };
  AfpFontEntry e{};
  // Asterisks match every font: 10 points at 200 dpi is 27 pixels.
  ASSERT_EQ(lookup("********, Arial, 10, 0, 0\r\n", "X0ZZZZZZ", -1, &e), 1);
  expect_entry(e, {"Arial", 27, 9, 0, 0, 0}, "stars");

  // A prefix over its own length, with text before the entry and CR-only
  // line ends; the third characters must agree.
  const char *map = "; fonts\rrem C0N2, Courier New, 9.5, 0, 1\r  c0H2, Times New Roman, 12, 1, 0\r";
  for (const char *name : {"C0H20000", "C0H200B0"}) {
    ASSERT_EQ(lookup(map, name, -1, &e), 1) << name;
    expect_entry(e, {"Times New Roman", 33, 11, 1, 0, 0}, name);
  }
  ASSERT_EQ(lookup(map, "C0N20000", -1, &e), 1);
  expect_entry(e, {"Courier New", 26, 16, 0, 1, 1}, "C0N2");
  EXPECT_EQ(lookup(map, "C0X20000", -1, &e), 0);
  // The line of the given number matches whatever the name.
  ASSERT_EQ(lookup(map, "", 2, &e), 1);
  EXPECT_STREQ(e.face, "Times New Roman");
  // Lines without a size, and texts shorter than a line, give nothing.
  EXPECT_EQ(lookup("C0H2, Arial\n", "C0H20000", -1, &e), 0);
  EXPECT_EQ(lookup("C0H2,", "C0H20000", -1, &e), 0);
}

TEST(AfpFonts, MapCodedFontFormat2) {
  AfpBuilder grid(false);
  grid.map_coded_font2({afp_test::cat({afp_test::mcf::grid(0x3B3, 500, 420, 144), afp_test::mcf::local_id(3)}),
                        afp_test::mcf::grid(0x3B3, 500, 2306, 120)});
  AfpFontList *list = map_fonts(grid, AFP_MCF2);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(afp_font_list_count(list), 2);
  EXPECT_EQ(list->entries[0].local_id, 3);
  expect_entry(list->entries[0], {"Courier New", 40, 24, 1, 0, 1}, "FGID 420, FW 144");
  EXPECT_EQ(list->entries[1].local_id, 2);  // the group number
  expect_entry(list->entries[1], {"Arial", 60, 20, 0, 1, 0}, "FGID 2306, FW 120");
  afp_font_list_free(list);

  // FOP's groups: a character set and a code page by name; a Font
  // Descriptor Specification sets the size when it gives one.
  AfpBuilder named(false);
  named.map_coded_font2(
      {afp_test::cat({afp_test::mcf::char_set_name("C0H200N0"), afp_test::mcf::code_page_name("T1V10500"),
                      afp_test::mcf::local_id(1)}),
       afp_test::cat({afp_test::mcf::char_set_name("C0N200A0"), afp_test::mcf::local_id(2),
                      afp_test::mcf::font_size(240)})});
  list = map_fonts(named, AFP_MCF2);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(afp_font_list_count(list), 2);
  expect_entry(list->entries[0], {"Arial", 80, 27, 0, 0, 0}, "C0H200N0");
  EXPECT_EQ(list->entries[0].code_page_form, AFP_CODE_PAGE_NAME);
  EXPECT_EQ(0, std::memcmp(list->entries[0].code_page, afp_test::name8("T1V10500").data(), 8));
  expect_entry(list->entries[1], {"Times New Roman", 40, 13, 0, 0, 0}, "C0N200A0 at 12 pt");
  afp_font_list_free(list);
}

TEST(AfpFonts, MapCodedFontFormat1) {
  MapReset reset;
  // The lookup name of a coded font turns a fourth character I into 5: only
  // the second line, for X0C5, fits it.
  const char map[] = "X0CI, Arial, 20, 0, 0\nX0C5, Courier New, 10, 0, 0\n";
  ASSERT_EQ(IMGLOW_set_fontmap(map, int(sizeof map - 1)), 0);
  AfpBuilder field(false);
  field.map_coded_font1({{7, afp_test::name8("X0CI12"), afp_test::no_name(), afp_test::no_name()},
                         {8, afp_test::no_name(), afp_test::name8("T1V10500"), afp_test::name8("C0S0CR10")}},
                        true);
  AfpFontList *list = map_fonts(field, AFP_MCF1, 200);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(afp_font_list_count(list), 2);
  EXPECT_EQ(list->entries[0].local_id, 7);
  expect_entry(list->entries[0], {"Courier New", 27, 16, 0, 0, 1}, "X0CI12");
  EXPECT_EQ(list->entries[0].code_page_form, 0);
  // No coded font name: the character set name is looked up.
  EXPECT_EQ(list->entries[1].local_id, 8);
  expect_entry(list->entries[1], {"Courier New", 33, 20, 0, 0, 1}, "C0S0CR10");
  EXPECT_EQ(list->entries[1].code_page_form, AFP_CODE_PAGE_NAME);

  // A format 1 map adds after the entries already there; a full list comes
  // back as it was, never lost.
  AfpFontList *same = map_fonts(field, AFP_MCF1, 200, list);
  ASSERT_EQ(same, list);
  EXPECT_EQ(afp_font_list_count(list), 4);
  AfpFontList *full = afp_font_list_new(AFP_PAGE_FONTS);
  ASSERT_NE(full, nullptr);
  for (int i = 0; i < AFP_PAGE_FONTS; ++i) {
    full->entries[i].local_id = i + 1;
    std::snprintf(full->entries[i].face, sizeof full->entries[i].face, "Face%d", i);
  }
  EXPECT_EQ(map_fonts(field, AFP_MCF1, 200, full), full);
  EXPECT_EQ(afp_font_list_count(full), AFP_PAGE_FONTS);
  EXPECT_STREQ(full->entries[AFP_PAGE_FONTS - 1].face, "Face99");
  afp_font_list_free(full);
  afp_font_list_free(list);
}

TEST(AfpFonts, UnresolvedNamesAreEightPointTimes) {
  AfpBuilder field(false);
  field.map_coded_font2({afp_test::cat({afp_test::mcf::char_set_name("ZZZZZZZZ"), afp_test::mcf::local_id(1)})});
  AfpFontList *list = map_fonts(field, AFP_MCF2, 200);
  ASSERT_NE(list, nullptr);
  expect_entry(list->entries[0], {"Times New Roman", 22, 13, 0, 0, 0}, "ZZZZZZZZ");
  afp_font_list_free(list);
}

TEST(AfpFonts, FontMapBlockAndFile) {
  MapReset reset;
  char folder[] = "/tmp/afpmapXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/korv_map.fnt";
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("********, Courier New, 12, 0, 0\n", f);
  std::fclose(f);

  AfpBuilder field(false);
  field.map_coded_font2({afp_test::cat({afp_test::mcf::char_set_name("C0H200A0"), afp_test::mcf::local_id(1)})});
  auto face_of = [&]() {
    AfpFontList *list = map_fonts(field, AFP_MCF2, 200);
    std::string face = list != nullptr ? list->entries[0].face : "";
    afp_font_list_free(list);
    return face;
  };
  EXPECT_EQ(face_of(), "Arial");  // no map file in the current folder

  // The folder's map file, joined with '/'; a trailing '/' is not doubled.
  ASSERT_EQ(IMGLOW_set_fontmap_path(folder), 0);
  EXPECT_STREQ(afp_settings().font_map_path, file.c_str());
  EXPECT_EQ(face_of(), "Courier New");
  ASSERT_EQ(IMGLOW_set_fontmap_path((std::string(folder) + "/").c_str()), 0);
  EXPECT_STREQ(afp_settings().font_map_path, file.c_str());

  // The caller's block serves every later Map Coded Font until it is changed.
  const char block[] = "********, Times New Roman, 9, 1, 1";
  ASSERT_EQ(IMGLOW_set_fontmap(block, int(sizeof block - 1)), 0);
  EXPECT_EQ(face_of(), "Times New Roman");
  EXPECT_EQ(face_of(), "Times New Roman");
  // A path that does not fit is refused and changes nothing.
  const std::string long_path(300, 'a');
  EXPECT_EQ(IMGLOW_set_fontmap_path(long_path.c_str()), IMG_ERR_BAD_NAME);
  EXPECT_STREQ(afp_settings().font_map_path, file.c_str());
  EXPECT_EQ(face_of(), "Times New Roman");
  // Setting the path releases the block.
  ASSERT_EQ(IMGLOW_set_fontmap_path(folder), 0);
  EXPECT_EQ(afp_settings().font_map, nullptr);
  EXPECT_EQ(face_of(), "Courier New");
  std::remove(file.c_str());
  rmdir(folder);
}

TEST(AfpFonts, FontResourcesOfTheFile) {
  AfpBuilder b(true);
  b.coded_font_resource("X0RES001", "C0RES001", "T1V10500", "Univers Medium", 7, 120, true, true);
  b.coded_font_resource("X0RES002", "C0RES002", "T1V10500", "   ", 5, 100);
  FieldState fs(b.bytes(), 240);
  AfpReaderState &st = fs.st;
  // Called with the stream at the data of each Begin Coded Font.
  for (int at : {0, 1}) {
    int length = 0;
    uint32_t value = 0;
    if (at == 1) {  // on to the second resource
      for (;;) {
        ASSERT_GT(afp_read_introducer(&st, &length, &value), 0);
        if (afp_is_field(value, AFP_BCF)) break;
        afp_skip(&st, afp_field_data(&st, length));
      }
    } else {
      ASSERT_GT(afp_read_introducer(&st, &length, &value), 0);
    }
    afp_read_font_resource(&st, afp_field_data(&st, length));
  }
  // The blank typeface left no entry.
  ASSERT_EQ(afp_font_list_count(st.inline_fonts), 1);
  const AfpFontEntry &r = st.inline_fonts->entries[0];
  EXPECT_STREQ(r.resource, "X0RES001");
  EXPECT_EQ(r.height, 40);  // 12 points at 240 dpi
  EXPECT_EQ(r.bold, 1);
  EXPECT_EQ(r.italic, 1);
  EXPECT_EQ(r.underline, 1);

  // A Map Coded Font naming the resource takes its face and size.
  AfpFontEntry e{};
  e.local_id = 1;
  ASSERT_EQ(afp_inline_font_lookup(&st, &e, "x0res001", -1), 1);
  expect_entry(e, {"Univers Medium", 40, 13, 1, 1, 0}, "inline");
  // Other names: "C00000nn" by number, else by local identifier unless -1.
  e = AfpFontEntry{};
  EXPECT_EQ(afp_inline_font_lookup(&st, &e, "C0000000", -1), 1);
  e = AfpFontEntry{};
  EXPECT_EQ(afp_inline_font_lookup(&st, &e, "C0000001", 0), 0);
  e = AfpFontEntry{};
  e.local_id = 1;
  EXPECT_EQ(afp_inline_font_lookup(&st, &e, "C0OTHER0", -1), 0);
  EXPECT_EQ(afp_inline_font_lookup(&st, &e, "C0OTHER0", 0), 1);
}

TEST(AfpFonts, MapDataResource) {
  AfpBuilder field(false);
  field.map_data_resource({afp_test::mdr_font_group("Arial", 240, 1), afp_test::mdr_font_group("Courier New", 144, 0)});
  const Bytes d = data_of(field);
  FieldState fs(d, 240);
  fs.st.translate = 1;
  AfpFontList *list = afp_map_data_resource(&fs.st, int(d.size()));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(afp_font_list_count(list), 2);
  expect_entry(list->entries[0], {"Arial", 40, 13, 0, 0, 0}, "Arial");
  EXPECT_EQ(list->entries[0].local_id, 1);
  expect_entry(list->entries[1], {"Courier New", 24, 8, 0, 0, 0}, "Courier New");
  EXPECT_EQ(list->entries[1].local_id, 2);
  EXPECT_EQ(fs.st.unicode, 1);
  EXPECT_EQ(fs.st.translate, 0);
  afp_font_list_free(list);
}
