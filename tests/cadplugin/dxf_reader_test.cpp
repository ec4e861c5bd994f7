#include <gtest/gtest.h>

#include <malloc.h>

#include <map>
#include <string>
#include <vector>

#include "cad_test_util.h"
#include "cadplugin/kit/dxf_reader.h"
#include "cadplugin/kit/kit.h"

namespace {

using namespace cadkit;
using cadtest::fixture;

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

Database read(const std::vector<uint8_t> &data) {
  Database db;
  read_drawing(data.data(), data.size(), db);
  return db;
}

Database read_text(const std::string &s) { return read(bytes_of(s)); }

// A drawing of the given ENTITIES section body (groups one per line pair).
std::string with_entities(const std::string &body) {
  return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

KitResult failure_of(const std::vector<uint8_t> &data) {
  try {
    read(data);
  } catch (const KitError &e) {
    return e.code();
  }
  return KitResult::kOk;
}

std::vector<uint8_t> binary_head(bool wide_codes) {
  std::vector<uint8_t> b = bytes_of(std::string("AutoCAD Binary DXF\r\n\x1a", 21));
  b.push_back(0);
  if (wide_codes) b.push_back(0);
  b.push_back(0);
  return b;
}

TEST(DxfReader, RefusesWhatIsNotDxf) {
  std::vector<uint8_t> binary_cut = binary_head(true);
  const std::string section = "SECTION";  // no terminating NUL
  binary_cut.insert(binary_cut.end(), section.begin(), section.end());
  std::vector<uint8_t> binary_bad_code = binary_head(true);
  binary_bad_code.insert(binary_bad_code.end(), {'S', 0, 0xFF, 0x7F, 1, 2});
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    KitResult result;
  } cases[] = {
      {"empty", {}, KitResult::kNotADrawing},
      {"text", bytes_of("hello\n"), KitResult::kNotADrawing},
      {"group code not a number", bytes_of("0\nSECTION\nx\nHEADER\n"), KitResult::kBadValue},
      {"group code out of range", bytes_of("0\nSECTION\n5000\nHEADER\n"), KitResult::kBadValue},
      {"value missing", bytes_of("0\nSECTION\n2"), KitResult::kTruncated},
      {"binary text without its end", binary_cut, KitResult::kTruncated},
      {"binary unknown group code", binary_bad_code, KitResult::kBadValue},
      {"binary real cut short", [] {
         std::vector<uint8_t> b = binary_head(true);
         b.insert(b.end(), {'S', 'E', 'C', 'T', 'I', 'O', 'N', 0, 10, 0, 1, 2, 3});
         return b;
       }(), KitResult::kTruncated},
      {"number that is not one", bytes_of(with_entities("0\nLINE\n10\nabc\n")), KitResult::kBadValue},
      // Bytes that open like DXF and then hold no whole section.
      {"lone word", bytes_of("  0\nSEXYZ"), KitResult::kTruncated},
      {"lone SECTION", bytes_of("  0\nSECTION\n"), KitResult::kTruncated},
      {"sentence", bytes_of("  0\nSEhello world this is not a drawing at all\n"), KitResult::kTruncated},
      {"section without its end", bytes_of("  0\nSECTION\n  2\nENTITIES\n  0\nEOF\n"),
       KitResult::kTruncated},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure_of(c.data), c.result);
  }
}

// The two kinds of file hold the same drawing.
TEST(DxfReader, BinaryAndAsciiFilesReadAlike) {
  for (const auto &pair : {std::make_pair("layers_r2018.dxf", "layers_r2018_binary.dxf"),
                           std::make_pair("layers_r12.dxf", "layers_r12_binary.dxf")}) {
    SCOPED_TRACE(pair.first);
    const Database a = read(fixture(pair.first)), b = read(fixture(pair.second));
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < a.layers.size(); ++i) {
      EXPECT_EQ(a.layers[i].name, b.layers[i].name);
      EXPECT_EQ(a.layers[i].color.display_text(), b.layers[i].color.display_text());
    }
    ASSERT_EQ(a.layouts.size(), b.layouts.size());
    for (size_t i = 0; i < a.layouts.size(); ++i) {
      const BlockRecord *ba = a.layout_block(a.layouts[i]), *bb = b.layout_block(b.layouts[i]);
      ASSERT_EQ(ba != nullptr, bb != nullptr);
      if (ba) {
        EXPECT_EQ(ba->entities.size(), bb->entities.size()) << a.layouts[i].name;
      }
    }
    EXPECT_EQ(count_pages(a), count_pages(b));
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.header_value("$DIMASZ", 0, -1), 2.5);
    EXPECT_EQ(b.header_value("$DIMASZ", 0, -1), 2.5);
  }
}

TEST(DxfReader, LayoutsSortByNameAndCountOnlyThoseWithEntities) {
  const Database db = read(fixture("layers_r2018.dxf"));
  std::vector<std::string> names;
  for (const Layout *l : db.sorted_layouts()) names.push_back(l->name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Model"}));
  EXPECT_EQ(layout_by_index(db, 0), "Model");
  EXPECT_EQ(layout_by_index(db, 1), "A");
  EXPECT_EQ(layout_by_index(db, 2), "");
  EXPECT_THROW(layout_by_index(db, -1), KitError);
  EXPECT_EQ(count_pages(db), 2);
  // R12 has one paper space, named as a default layout.
  const Database r12 = read(fixture("layers_r12.dxf"));
  EXPECT_EQ(layout_by_index(r12, 1), "Layout1");
}

TEST(DxfReader, ReadsEveryEntityKindOfADrawing) {
  const Database db = read(fixture("entities.dxf"));
  const BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  std::map<EntityKind, int> kinds;
  for (const Entity &e : model->entities) ++kinds[e.kind];
  for (EntityKind k : {EntityKind::kLine, EntityKind::kArc, EntityKind::kCircle, EntityKind::kEllipse,
                       EntityKind::kLwPolyline, EntityKind::kPolyline, EntityKind::kPoint,
                       EntityKind::kText, EntityKind::kMText, EntityKind::kInsert, EntityKind::kSolid,
                       EntityKind::kTrace, EntityKind::kFace3d, EntityKind::kSpline,
                       EntityKind::kDimension, EntityKind::kLeader})
    EXPECT_GE(kinds[k], 1) << int(k);
  EXPECT_EQ(kinds[EntityKind::kHatch], 2);
  for (const Entity &e : model->entities) {
    if (e.kind == EntityKind::kPolyline) {
      EXPECT_EQ(e.points.size(), 3u);
    }
    if (e.kind == EntityKind::kInsert) {
      ASSERT_EQ(e.more->attribs.size(), 1u);
      EXPECT_EQ(e.more->attribs[0].more->text, "value");
    }
    if (e.kind == EntityKind::kHatch) {
      ASSERT_EQ(e.more->loops.size(), 1u);
      EXPECT_EQ(e.more->loops[0].points.size(), 4u + 1);
      EXPECT_EQ(e.more->pattern.empty(), e.more->solid_fill);
    }
    if (e.kind == EntityKind::kMText) {
      EXPECT_EQ(e.more->text, "Line one\\PLine two");
    }
  }
}

TEST(DxfReader, DisplayListDrawsTheGeometry) {
  const Database db = read(fixture("entities.dxf"));
  const LayoutPicture pic = draw_layout(db, *db.model_layout(), light_background_palette(), 1.02);
  std::map<PrimKind, int> kinds;
  std::vector<std::string> texts;
  for (const Prim &p : pic.list.prims) {
    ++kinds[p.kind];
    if (p.kind == PrimKind::kText) texts.push_back(p.more->text);
  }
  EXPECT_GE(kinds[PrimKind::kFill], 3);    // solid, trace, solid hatch
  EXPECT_GE(kinds[PrimKind::kStroke], 20);  // pattern lines among them
  EXPECT_GE(kinds[PrimKind::kPoint], 1);  // and the dimension's definition points
  for (const char *t : {"Text", "Line one", "Line two", "value", "Serif"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  // A style with a TrueType file names its face; the standard style none.
  for (const Prim &p : pic.list.prims) {
    if (p.more->text == "Serif" || p.more->text == "Text") {
      EXPECT_EQ(p.more->face, p.more->text == "Serif" ? "DejaVuSerif" : "");
    }
  }
  // The pattern's lines stay inside their square (100..110, 40..50).
  for (const Prim &p : pic.list.prims) {
    if (p.kind != PrimKind::kStroke || p.color.b != 255 || p.color.r != 0 || p.color.g != 255) continue;
    for (const Vec2 &v : p.points) {
      EXPECT_GE(v.x, 100 - 1e-6);
      EXPECT_LE(v.x, 110 + 1e-6);
      EXPECT_GE(v.y, 40 - 1e-6);
      EXPECT_LE(v.y, 50 + 1e-6);
    }
  }
  // The bulge of 1 from (70, 0) to (80, 0) is a half circle below the chord.
  const Extents e = pic.list.extents();
  EXPECT_TRUE(e.valid);
  double lowest = 0;
  for (const Prim &p : pic.list.prims)
    for (const Vec2 &v : p.points)
      if (v.x > 70.5 && v.x < 79.5 && v.y > -6 && v.y < 1) lowest = std::min(lowest, v.y);
  EXPECT_NEAR(lowest, -5, 0.05);
}

// An R14 writer may name the model-space record "*U0", keeping its space's
// name in the extended data, and give that name to the entities' owner: the
// ENTITIES section still draws in model space, or in paper space where
// group 67 says so.
TEST(DxfReader, EntitiesBelongToTheirSpaceWhateverTheirOwnerIsCalled) {
  const Database db = read_text(
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1014\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nBLOCK_RECORD\n70\n1\n"
      "0\nBLOCK_RECORD\n5\n1F\n2\n*U0\n1001\nACAD\n1000\n*MODEL_SPACE\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n5\n20\n330\n1F\n8\n0\n2\n*U0\n70\n1\n10\n0\n20\n0\n"
      "0\nENDBLK\n5\n21\n330\n1F\n8\n0\n0\nENDSEC\n" +
      with_entities("0\nLINE\n5\n30\n330\n1F\n8\n0\n10\n0\n20\n0\n11\n10\n21\n10\n"
                    "0\nLINE\n5\n31\n330\n1F\n67\n1\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n"));
  const BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->entities.size(), 1u);
  EXPECT_EQ(model->entities[0].points[1].x, 10);
  const BlockRecord *paper = db.find_block(kPaperBlock);
  ASSERT_NE(paper, nullptr);
  ASSERT_EQ(paper->entities.size(), 1u);
  EXPECT_EQ(paper->entities[0].points[1].x, 5);
  EXPECT_EQ(count_pages(db), 2);
  const LayoutPicture pic = draw_layout(db, *db.model_layout(), light_background_palette(), 1.02);
  EXPECT_EQ(pic.list.prims.size(), 1u);
}

TEST(DxfReader, TextsAreDecoded) {
  const Database db = read_text(with_entities(
      "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\n90%%d \\U+00B1%%c\n"
      "0\nMTEXT\n8\n0\n10\n0\n20\n5\n40\n1\n3\n{\\fArial|b0;Bold} one\\P\n1\ntwo\\~\\S1^2;\n"
      // 6 units wide at height 1: eight letters a line.
      "0\nMTEXT\n8\n0\n10\n0\n20\n-5\n40\n1\n41\n6\n1\nwrap these words here\n"));
  const LayoutPicture pic = draw_layout(db, *db.model_layout(), light_background_palette(), 1.02);
  std::vector<std::string> texts;
  for (const Prim &p : pic.list.prims)
    if (p.kind == PrimKind::kText) texts.push_back(p.more->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"90\xC2\xB0 \xC2\xB1\xE2\x8C\x80", "Bold one", "two 1/2",
                                             "wrap", "these", "words", "here"}));
}

TEST(DxfReader, SkipsWhatItDoesNotDrawAndBoundsNesting) {
  const Database db = read_text(
      "0\nSECTION\n2\nTHUMBNAILIMAGE\n90\n3\n310\nABCDEF\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nSELF\n10\n0\n20\n0\n0\nINSERT\n2\nSELF\n10\n1\n20\n0\n"
      "0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n0\nENDSEC\n" +
      with_entities("0\nMESH\n8\n0\n0\nWIPEOUT\n10\n1\n0\nINSERT\n2\nSELF\n10\n0\n20\n0\n0\nINSERT\n2\nNOWHERE\n"));
  const BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->entities.size(), 2u);  // the two references
  const LayoutPicture pic = draw_layout(db, *db.model_layout(), light_background_palette(), 1.02);
  // One line per level of nesting, up to the limit.
  EXPECT_EQ(pic.list.prims.size(), 16u);
}

// References that hold references multiply: ten of itself per level is ten
// to the sixteenth entities, refused at once instead of drawn for ages.
TEST(DxfReader, MultiplyingReferencesAreRefused) {
  std::string self = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nTEN\n10\n0\n20\n0\n";
  for (int i = 0; i < 10; ++i) self += "0\nINSERT\n2\nTEN\n10\n" + std::to_string(i) + "\n20\n0\n";
  self += "0\nENDBLK\n0\nENDSEC\n" + with_entities("0\nINSERT\n2\nTEN\n10\n0\n20\n0\n");
  const Database db = read_text(self);
  try {
    draw_layout(db, *db.model_layout(), light_background_palette(), 1.02);
    ADD_FAILURE() << "drawn";
  } catch (const KitError &e) {
    EXPECT_EQ(e.code(), KitResult::kTooLarge);
  }
}

// A drawing of many lines: each costs the database a hundred-odd bytes of
// memory (its layer, colour and two ends), not the whole record of every
// kind's fields.
TEST(DxfReader, LinesCostLittleMemory) {
  std::string lines;
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i)
    lines += "0\nLINE\n8\n0\n10\n0\n20\n" + std::to_string(i) + "\n11\n1000\n21\n" + std::to_string(i) + "\n";
  const std::string text = with_entities(lines);
  // Small blocks and mapped ones (the entity list).
  auto in_use = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
  const size_t before = in_use();
  Database db;
  read_drawing(reinterpret_cast<const uint8_t *>(text.data()), text.size(), db);
  const size_t after = in_use();
  if (before == 0 && after == 0) GTEST_SKIP() << "the allocator keeps no count";
  ASSERT_EQ(db.layout_block(*db.model_layout())->entities.size(), size_t(kLines));
  EXPECT_LT(double(after - before) / kLines, 256.0);
}

// A caller may draw within a smaller budget (the fuzz targets do): each
// limit refuses the picture once it is passed.
TEST(DxfReader, PicturesKeepToTheirBudget) {
  std::string lines;
  for (int i = 0; i < 3; ++i) lines += "0\nLINE\n10\n0\n20\n" + std::to_string(i) + "\n11\n1\n21\n1\n";
  const Database db = read_text(with_entities(lines));
  EXPECT_EQ(draw_layout(db, *db.model_layout(), light_background_palette(), 1.02).list.prims.size(), 3u);
  DrawBudget few_prims, few_visits, few_points;
  few_prims.prims = 2;
  few_visits.visits = 2;
  few_points.points = 5;
  for (const DrawBudget &b : {few_prims, few_visits, few_points}) {
    try {
      draw_layout(db, *db.model_layout(), light_background_palette(), 1.02, b);
      ADD_FAILURE() << "drawn";
    } catch (const KitError &e) {
      EXPECT_EQ(e.code(), KitResult::kTooLarge);
    }
  }
}

TEST(DxfReader, LayerFilterFreezesAllButTheListed) {
  Database db = read(fixture("layers_r2018.dxf"));
  const int32_t list[] = {2, 0, -1};
  filter_layers(db, list);
  std::vector<bool> frozen;
  for (Layer *l : db.live_layers()) frozen.push_back(l->frozen);
  ASSERT_GE(frozen.size(), 4u);
  EXPECT_TRUE(frozen[0]);
  EXPECT_TRUE(frozen[1]);
  EXPECT_FALSE(frozen[2]);
  for (size_t i = 3; i < frozen.size(); ++i) EXPECT_TRUE(frozen[i]) << i;
  Database untouched = read(fixture("layers_r2018.dxf"));
  filter_layers(untouched, nullptr);
  for (Layer *l : untouched.live_layers()) EXPECT_FALSE(l->frozen);
}

TEST(DxfReader, ColourTexts) {
  struct Case {
    Color color;
    const char *text;
  };
  Color book = Color::true_color(0x102030);
  book.book_name = "BOOK$NAME";
  Color pen = Color::by_index(12);
  pen.method = kByPen;
  Color none;
  none.method = kNone;
  Color off;
  off.method = kLayerOff;
  const Case cases[] = {
      {Color::by_index(256), "BYLAYER"}, {Color::by_index(0), "BYBLOCK"},
      {Color::by_index(1), "red"},       {Color::by_index(7), "white"},
      {Color::by_index(8), "8"},         {Color::true_color(0x0A141E), "10,20,30"},
      {book, "BOOK$NAME"},               {pen, "12"},
      {none, "None"},                    {off, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.color.display_text(), c.text);
}

}  // namespace

namespace {

// Rays and construction lines: read with their base and direction, left out
// of the extents, and drawn across the whole window.
TEST(DxfReader, RaysAndConstructionLinesCrossTheWindow) {
  const Database db = read_text(with_entities(
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n10\n"
      "0\nRAY\n8\n0\n10\n5\n20\n5\n11\n1\n21\n0\n"
      "0\nXLINE\n8\n0\n10\n0\n20\n10\n11\n0\n21\n1\n"));
  const BlockRecord *model = db.layout_block(*db.model_layout());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->entities.size(), 3u);
  EXPECT_EQ(model->entities[1].kind, EntityKind::kRay);
  EXPECT_EQ(model->entities[2].kind, EntityKind::kXline);
  EXPECT_DOUBLE_EQ(model->entities[1].points[1].x, 1);
  const LayoutPicture pic = draw_layout(db, *db.model_layout(), light_background_palette(), 1.0);
  // The window is the line's square: the unbounded lines add nothing.
  EXPECT_NEAR(pic.view.width, 10, 1e-9);
  EXPECT_NEAR(pic.view.height, 10, 1e-9);
  const RasterImage img = render_raster(pic, 100, 100, Rgb{255, 255, 255});
  auto inked = [&](int x, int y) {  // y = 0 the top row
    const uint8_t *p = img.scan_line(img.height - 1 - y) + 3 * x;
    return p[0] < 128 || p[1] < 128 || p[2] < 128;
  };
  auto row_inked = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
      if (!inked(x, y) && !inked(x, y - 1) && !inked(x, y + 1)) return false;
    return true;
  };
  // The ray runs from the middle to the right edge, not to the left.
  EXPECT_TRUE(row_inked(50, 52, 98));
  EXPECT_FALSE(inked(20, 50) || inked(20, 49) || inked(20, 51));
  // The construction line runs the whole height at x = 0 (the left edge).
  int column = 0;
  for (int y = 1; y < 99; ++y) column += inked(0, y) || inked(1, y);
  EXPECT_EQ(column, 98);
}

}  // namespace
