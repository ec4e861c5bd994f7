// Binary drawings read into the kit's database: release detection, the
// tables and layouts of real files of every release, and damaged copies.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cadplugin/kit/dwg_reader.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit.h"
#include "dwg_samples.h"

namespace {

using cadkit::Database;
using cadkit::KitError;
using cadkit::KitResult;

using cadtest::sample;
using cadtest::sample_names;

// Reduces a read to its result code. Only a KitError is turned into a code; an exception of
// another type leaves this function and fails the calling test. The database is dropped, so
// callers learn nothing about its contents.
KitResult read_code(const std::vector<uint8_t> &bytes) {
  Database db;
  try {
    cadkit::read_drawing(bytes.data(), bytes.size(), db);
  } catch (const KitError &e) {
    return e.code();
  }
  return KitResult::kOk;
}

// Builds 256 bytes: the release tag, then 250 zeros. Exactly six characters are read from the
// pointer and no terminator is copied, so the text must hold at least six.
std::vector<uint8_t> head(const char *six) {
  std::vector<uint8_t> b(six, six + 6);
  b.resize(256, 0);
  return b;
}

TEST(DwgVersion, FirstSixBytesNameTheRelease) {
  using cadkit::dwg::Version;
  const struct {
    const char *bytes;
    Version version;
  } known[] = {
      {"AC1012", Version::kR13},   {"AC1014", Version::kR14},   {"AC1015", Version::kR2000},
      {"AC1018", Version::kR2004}, {"AC1021", Version::kR2007}, {"AC1024", Version::kR2010},
      {"AC1027", Version::kR2013}, {"AC1032", Version::kR2018},
  };
  for (const auto &k : known) {
    // The vector has to outlive the call on the next line, which takes a bare pointer and a size.
    const std::vector<uint8_t> b = head(k.bytes);
    EXPECT_EQ(cadkit::dwg::file_version(b.data(), b.size()), k.version) << k.bytes;
  }
}

TEST(DwgVersion, EarlierAndUnknownReleasesAreRefusedAsUnsupported) {
  // AC1013 lies between two accepted tags and AC1099 beyond the last one, so a reader that
  // accepted tags by numeric range instead of exact match would fail here.
  for (const char *bytes : {"AC1009", "AC1006", "AC1004", "AC1001", "AC2.10", "AC1099", "AC1013"})
    EXPECT_EQ(read_code(head(bytes)), KitResult::kUnsupportedFile) << bytes;
  // A known release whose container is garbage is damaged, not unsupported.
  EXPECT_NE(read_code(head("AC1015")), KitResult::kOk);
  // Together with the check above this leaves the exact code open: a damaged file may give any
  // code except these two.
  EXPECT_NE(read_code(head("AC1015")), KitResult::kUnsupportedFile);
}

// A file that can't be opened yields an empty vector and no error, which is why the tests check
// for emptiness before they read.
std::vector<uint8_t> fixture(const std::string &name) {
  std::ifstream in(std::string(KORV_TEST_DATA) + "/dwg/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small drawing written by make_fixtures.py: four layers, a line and a
// circle in model space, a model and a paper layout.
TEST(DwgFixture, LayersLayoutsAndEntities) {
  const std::vector<uint8_t> bytes = fixture("two_layers_r2000.dwg");
  ASSERT_FALSE(bytes.empty());
  Database db;
  ASSERT_NO_THROW(cadkit::read_drawing(bytes.data(), bytes.size(), db));
  // The count is an ASSERT because the lines below index layers 1 to 3; a shorter table must stop
  // the test before those accesses.
  ASSERT_EQ(db.layers.size(), 4u);
  EXPECT_EQ(db.layers[1].name, "WALLS");
  EXPECT_EQ(db.layers[1].color.index, 1);
  EXPECT_TRUE(db.layers[2].off);
  EXPECT_EQ(db.layers[2].color.index, 3);
  EXPECT_TRUE(db.layers[3].frozen);
  // One expectation covers both flags: it fails if WALLS is frozen or off, so a reader that sets a
  // flag on the wrong layer is noticed.
  EXPECT_FALSE(db.layers[1].frozen || db.layers[1].off);
  ASSERT_NE(db.find_layout("Layout1"), nullptr);
  EXPECT_DOUBLE_EQ(db.find_layout("Layout1")->paper_width, 297);
  const cadkit::BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->entities.size(), 2u);
  // Entities are looked up by position, so the reader has to keep the line before the circle in
  // the model block.
  const cadkit::Entity &line = model->entities[0];
  EXPECT_EQ(line.kind, cadkit::EntityKind::kLine);
  EXPECT_EQ(line.layer, "WALLS");
  ASSERT_GE(line.points.size(), 2u);
  EXPECT_DOUBLE_EQ(line.points[1].x, 100);
  EXPECT_DOUBLE_EQ(line.points[1].y, 50);
  const cadkit::Entity &circle = model->entities[1];
  EXPECT_EQ(circle.kind, cadkit::EntityKind::kCircle);
  EXPECT_EQ(circle.color.index, 3);
  EXPECT_DOUBLE_EQ(circle.more->radius, 20);
  // Layout1 was found above, yet the count is 1: a paper layout does not add a page merely by
  // existing.
  EXPECT_EQ(cadkit::count_pages(db), 1);
}

// The same drawing in a 2004 file (its container, the 2004 forms of the
// objects) with true colours: the layer WALLS and the circle.
TEST(DwgFixture, TheSameDrawingIn2004WithTrueColours) {
  const std::vector<uint8_t> bytes = fixture("two_layers_r2004.dwg");
  ASSERT_FALSE(bytes.empty());
  Database db;
  ASSERT_NO_THROW(cadkit::read_drawing(bytes.data(), bytes.size(), db));
  EXPECT_EQ(db.version, "AC1018");
  ASSERT_EQ(db.layers.size(), 4u);
  EXPECT_EQ(db.layers[1].color.method, cadkit::kTrueColor);
  // Red sits in the high byte: FF, 80 and 00 are 255, 128 and 0, as the display text on the next
  // line spells out.
  EXPECT_EQ(db.layers[1].color.rgb, 0xFF8000u);
  EXPECT_EQ(db.layers[1].color.display_text(), "255,128,0");
  EXPECT_TRUE(db.layers[2].off);
  EXPECT_TRUE(db.layers[3].frozen);
  const cadkit::BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->entities.size(), 2u);
  EXPECT_EQ(model->entities[0].kind, cadkit::EntityKind::kLine);
  EXPECT_EQ(model->entities[0].layer, "WALLS");
  // This value is the layer's colour with its bytes in reverse order, so a reader that swaps red
  // and blue gets both colours wrong and can't pass by luck.
  EXPECT_EQ(model->entities[1].color.rgb, 0x0080FFu);
  ASSERT_NE(db.find_layout("Layout1"), nullptr);
  EXPECT_EQ(cadkit::count_pages(db), 1);
}

// A map that names the line's place 600 times more, under new handles: the
// line is read once.
TEST(DwgFixture, AnObjectNamedOverAndOverIsReadOnce) {
  const std::vector<uint8_t> bytes = fixture("repeated_map_r2000.dwg");
  ASSERT_FALSE(bytes.empty());
  Database db;
  ASSERT_NO_THROW(cadkit::read_drawing(bytes.data(), bytes.size(), db));
  const cadkit::BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  // The expected count is that of the plain drawing, one line and one circle. If each of the 600
  // extra map entries added the line again, there would be 602.
  EXPECT_EQ(model->entities.size(), 2u);
}

// What one sample must contain. The count covers all live layers while the names may cover only
// the first few: the R13 case expects 5 layers but names 4.
struct Expected {
  const char *file;
  size_t layer_count;
  std::vector<std::string> layers;  // the first ones, in table order
  std::vector<std::string> layouts;
};

TEST(DwgSamples, TablesAndLayoutsOfEveryRelease) {
  if (sample_names().empty()) GTEST_SKIP() << "no drawing samples";
  const std::vector<std::string> standard = {"Layout1", "Layout2", "Model"};
  const Expected cases[] = {
      {"example_r13.dwg", 5, {"0", "TAVOLO_2", "TAVOLO_3", "DEFPOINTS"}, standard},
      {"v_r14.dwg", 5, {"0", "R-DOOR-ANNO", "R-DOOR-DETL", "R-DOOR-OTLN", "R-DOOR-PATT"}, {"Layout1", "Model"}},
      {"line_2000.dwg", 1, {"0"}, standard},
  };
  for (const Expected &c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = sample(c.file);
    Database db;
    ASSERT_NO_THROW(cadkit::read_drawing(bytes.data(), bytes.size(), db));
    // The database must report the tag exactly as the file's first six bytes spell it, so the
    // table of cases needs no version column.
    EXPECT_EQ(db.version, std::string(bytes.begin(), bytes.begin() + 6));
    std::vector<std::string> layers;
    for (cadkit::Layer *l : db.live_layers()) layers.push_back(l->name);
    EXPECT_EQ(layers.size(), c.layer_count);
    // Cuts the list to the named prefix. Taking the smaller size matters when too few layers were
    // read: a plain resize to the expected size would pad the list with empty names and blur the
    // failure.
    layers.resize(std::min(layers.size(), c.layers.size()));
    EXPECT_EQ(layers, c.layers);
    std::vector<std::string> layouts;
    // The expected layouts are listed in the order sorted_layouts gives them, with Model last, so
    // this comparison checks the order as well as the names.
    for (const cadkit::Layout *l : db.sorted_layouts()) layouts.push_back(l->name);
    EXPECT_EQ(layouts, c.layouts);
    ASSERT_NE(db.model_layout(), nullptr);
    EXPECT_NE(db.layout_block(*db.model_layout()), nullptr);
    EXPECT_TRUE(db.active_view.present);
  }
}

TEST(DwgSamples, TheFrozenLayerAndTheHeaderVariables) {
  if (sample_names().empty()) GTEST_SKIP() << "no drawing samples";
  const std::vector<uint8_t> r13 = sample("example_r13.dwg");
  Database db;
  cadkit::read_drawing(r13.data(), r13.size(), db);
  ASSERT_EQ(db.live_layers().size(), 5u);
  // Index 4 is the fifth layer, the one the table test above counts but does not name. The size
  // check before it keeps the index in range.
  EXPECT_TRUE(db.live_layers()[4]->frozen);
  EXPECT_FALSE(db.find_layer("TAVOLO_2")->frozen);
  EXPECT_EQ(db.find_layer("TAVOLO_2")->color.index, 2);
  EXPECT_EQ(db.find_layer("TAVOLO_3")->color.index, 4);

  // Each paper layout's first viewport is numbered 1, its overall one.
  for (const char *name : {"Layout1", "Layout2"}) {
    const cadkit::BlockRecord *paper = db.layout_block(*db.find_layout(name));
    ASSERT_NE(paper, nullptr) << name;
    ASSERT_FALSE(paper->entities.empty()) << name;
    EXPECT_EQ(paper->entities[0].kind, cadkit::EntityKind::kViewport);
    EXPECT_EQ(paper->entities[0].more->vp_id, 1) << name;
    // Its view, from the MVIEW extended data: the paper at one to one.
    EXPECT_NEAR(paper->entities[0].more->view_height, paper->entities[0].more->vp_height, 1e-9);
    // Equal view and viewport heights mean a scale of 1, and equal first and second points mean
    // the view is not shifted either.
    EXPECT_NEAR(paper->entities[0].points[1].x, paper->entities[0].points[0].x, 1e-9);
    EXPECT_NEAR(paper->entities[0].points[1].y, paper->entities[0].points[0].y, 1e-9);
  }

  const std::vector<uint8_t> r2000 = sample("line_2000.dwg");
  Database d2;
  cadkit::read_drawing(r2000.data(), r2000.size(), d2);
  EXPECT_EQ(d2.tilemode, 1);
  EXPECT_DOUBLE_EQ(d2.header_value("$LTSCALE", 0, -1), 1.0);
  EXPECT_DOUBLE_EQ(d2.header_value("$DIMASZ", 0, -1), 0.18);
  // The second argument selects the coordinate of a point variable: 0 gives 12 and 1 gives 9 for
  // the same name.
  EXPECT_DOUBLE_EQ(d2.header_value("$LIMMAX", 0, -1), 12.0);
  EXPECT_DOUBLE_EQ(d2.header_value("$LIMMAX", 1, -1), 9.0);
  // Two paper layouts, each with its own block record.
  const cadkit::Layout *l1 = d2.find_layout("Layout1");
  const cadkit::Layout *l2 = d2.find_layout("Layout2");
  ASSERT_NE(l1, nullptr);
  ASSERT_NE(l2, nullptr);
  ASSERT_NE(d2.layout_block(*l1), nullptr);
  ASSERT_NE(d2.layout_block(*l2), nullptr);
  // Compares addresses, so two layouts resolving to one shared record fail even if both lookups
  // succeed.
  EXPECT_NE(d2.layout_block(*l1), d2.layout_block(*l2));
  EXPECT_DOUBLE_EQ(l1->paper_width, 210);
  EXPECT_DOUBLE_EQ(l1->paper_height, 297);
}

// Cut and flipped copies of real files: every one is read or refused with
// a code, never a crash, an endless loop or a read outside the bytes.
TEST(DwgSamples, DamagedCopiesGiveACodeOrADrawing) {
  const std::vector<std::string> names = sample_names();
  if (names.empty()) GTEST_SKIP() << "no drawing samples";
  for (const std::string &name : names) {
    // Keeps names that begin with "line_" or contain "_r1", such as line_2000.dwg and
    // example_r13.dwg. The comparison with 0 requires the match at the start, so polyline_2000.dwg
    // is passed over although it contains "line_".
    if (name.find("line_") != 0 && name.find("_r1") == std::string::npos) continue;
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = sample(name);
    // The shortest cut leaves the release tag and one more byte, the longest loses only the last
    // five bytes. Cuts are clamped below, so a file smaller than 0x100 is used whole for that
    // step.
    for (size_t cut : {size_t(7), size_t(0x20), size_t(0x100), bytes.size() / 3, bytes.size() - 5}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::min(cut, bytes.size()));
      (void)read_code(part);
    }
    // The seed is set anew for each file, so a file gets the same damage on every run, whatever
    // other samples are in the folder. It is not reset between rounds, so the rounds differ.
    uint32_t state = 12345;
    for (int round = 0; round < 24; ++round) {
      // Each round starts from the intact bytes, so damage does not pile up and at most 16 bits
      // differ from the real file.
      std::vector<uint8_t> copy = bytes;
      for (int k = 0; k < 16; ++k) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The first step from
        // 12345 gives 3554416254.
        state = state * 1103515245u + 12345u;
        // Offsets start at 6 so the release tag survives and the damage reaches that release's
        // reader. The top three bits pick the bit: 3554416254 >> 29 is 6, so the mask is 0x40. In
        // a file of 1006 bytes the offset would be 6 + 254 = 260.
        copy[6 + state % (copy.size() - 6)] ^= uint8_t(1u << (state >> 29));
      }
      (void)read_code(copy);
    }
  }
}

}  // namespace

namespace {

// Every object of every sample is read whole, and every entity the kit
// draws ends exactly where its data and handle sizes say.
TEST(DwgSamples, EveryDrawnEntityIsReadToItsEnd) {
  const std::vector<std::string> names = sample_names();
  if (names.empty()) GTEST_SKIP() << "no drawing samples";
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = sample(name);
    Database db;
    cadkit::DwgReadStats stats;
    cadkit::dwg_read(bytes.data(), bytes.size(), db, &stats);
    // Guards the two zero checks below, which would also hold if the reader had found no objects
    // at all.
    EXPECT_GT(stats.objects, 50u);
    EXPECT_EQ(stats.damaged, 0u);
    EXPECT_EQ(stats.misread, 0u);
  }
}

// The header variables the kit uses, read alike from every release.
TEST(DwgSamples, HeaderVariablesOfEveryRelease) {
  if (sample_names().empty()) GTEST_SKIP() << "no drawing samples";
  const struct {
    const char *file;
    double ltscale, dimasz, limmax_x, extmax_x;
  } cases[] = {
      {"line_2000.dwg", 1, 0.18, 12, 32.3723}, {"line_2004.dwg", 1, 0.18, 12, 32.3723},
      {"line_2007.dwg", 1, 0.18, 12, 32.3723}, {"line_2010.dwg", 1, 0.18, 12, 32.3723},
      {"line_2013.dwg", 1, 0.18, 12, 32.3723}, {"line_2018.dwg", 1, 0.18, 12, 32.3723},
      {"v_r14.dwg", 0.25, 0.093, 12, 25.3894},  {"example_r13.dwg", 1, 2.5, 420, 860276},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = sample(c.file);
    Database db;
    cadkit::read_drawing(bytes.data(), bytes.size(), db);
    EXPECT_EQ(db.tilemode, 1);
    EXPECT_DOUBLE_EQ(db.header_value("$LTSCALE", 0, -1), c.ltscale);
    EXPECT_DOUBLE_EQ(db.header_value("$DIMASZ", 0, -1), c.dimasz);
    EXPECT_DOUBLE_EQ(db.header_value("$LIMMAX", 0, -1), c.limmax_x);
    // The tolerance is relative because the extents differ so much in size: about 0.003 for
    // 32.3723, but about 86 for 860276. The table holds rounded values, so an exact comparison
    // would fail.
    EXPECT_NEAR(db.header_value("$EXTMAX", 0, -1), c.extmax_x, 1e-4 * std::fabs(c.extmax_x));
  }
}

}  // namespace
