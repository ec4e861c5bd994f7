// Real binary drawings of every release through the plug-in's exports:
// page counts, layer lists, rasters (the same drawing alike in every
// release, ink where its entities are) and SVG and PDF output that the
// independent checkers accept.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cad_test_util.h"
#include "dwg_samples.h"
#include "cadplugin/kit/kit.h"
#include "korvex.h"

namespace {

using cadtest::Plugin;
using cadtest::Raster;
using cadtest::Source;

using cadtest::sample;

std::vector<std::string> samples() { return cadtest::sample_names(); }

// The shell's lookup exits with 0 only when it finds the tool; its output is discarded to keep the
// test log quiet.
bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Appends the command's standard output to out and returns the status from pclose, or -1 if the
// pipe can't be opened. That is a wait status, not the bare exit code, but 0 still means a normal
// exit with code 0. Error output is captured only if the command redirects it.
int run(const std::string &cmd, std::string *out) {
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
  return pclose(p);
}

// Skips a test when there are no samples and otherwise opens the plug-in for it. Tests compare two
// routes to the same file: database() reads it with the kit directly, decode() goes through the
// plug-in's export.
class DwgSampleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    names = samples();
    if (names.empty()) GTEST_SKIP() << "no drawing samples";
    ASSERT_TRUE(plugin.open_fresh());
  }
  cadkit::Database database(const std::string &name) {
    const std::vector<uint8_t> bytes = sample(name);
    cadkit::Database db;
    cadkit::read_drawing(bytes.data(), bytes.size(), db);
    return db;
  }
  // Fills r through the two callbacks and returns the export's code, which the tests expect to be
  // 0. Each call makes its own Source, so no read position carries over.
  int decode(const std::string &name, int page, Raster &r) {
    Source src(sample(name));
    return plugin.decode_dwg(page, cadtest::raster_line, &r, cadtest::raster_header, &src);
  }
  std::vector<std::string> names;
  Plugin plugin;
};

// What each sample holds: its model-space entity kinds and counts.
const std::map<std::string, std::map<cadkit::EntityKind, int>> &expected_entities() {
  using K = cadkit::EntityKind;
  // Keyed by the name without its release, so one entry serves every release of a drawing. Built
  // once, on the first call.
  static const std::map<std::string, std::map<K, int>> kinds = {
      {"line", {{K::kLine, 1}}},         {"arc", {{K::kArc, 1}}},
      {"circle", {{K::kCircle, 1}}},     {"ellipse", {{K::kEllipse, 1}}},
      {"spline", {{K::kSpline, 1}}},     {"text", {{K::kMText, 1}}},
      {"polyline", {{K::kLwPolyline, 1}}}, {"1arc", {{K::kArc, 1}}},
      {"triple_circles", {{K::kCircle, 3}}}, {"six_3dpolylines", {{K::kPolyline, 6}}},
      {"5rays_3xlines", {{K::kRay, 5}, {K::kXline, 3}}},
  };
  return kinds;
}

// Drops the last underscore and what follows: "5rays_3xlines_2004.dwg" becomes "5rays_3xlines". A
// name without an underscore comes back whole, since rfind then gives npos.
std::string content_of(const std::string &name) {
  const size_t cut = name.rfind('_');
  return name.substr(0, cut);
}

TEST_F(DwgSampleExports, EverySampleOpensWithItsPagesLayersAndEntities) {
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    // The model space, and the paper layouts that hold an entity: both
    // layouts of the R13 drawing have their viewport.
    Source pages_src(sample(name));
    EXPECT_EQ(plugin.dwgPageCount(&pages_src), name == "example_r13.dwg" ? 3 : 1);
    Source layers_src(sample(name));
    int count = 0;
    auto *records = static_cast<DwgLayerRecord *>(plugin.dwg_get_layers(&layers_src, &count));
    ASSERT_NE(records, nullptr) << count;
    cadkit::Database db = database(name);
    // The export and the kit must agree on the number of live layers. The records are read before
    // they are freed below, and the test has to free them itself.
    EXPECT_EQ(size_t(count), db.live_layers().size());
    EXPECT_STREQ(records[0].name, "0");
    IMGLOW_global_free(records);
    const cadkit::BlockRecord *model = db.layout_block(*db.model_layout());
    ASSERT_NE(model, nullptr);
    std::map<cadkit::EntityKind, int> kinds;
    for (const cadkit::Entity &e : model->entities) kinds[e.kind] += 1;
    auto want = expected_entities().find(content_of(name));
    // Comparing whole maps also catches an entity of a kind that should not be there. Drawings
    // outside the table only have to contain something.
    if (want != expected_entities().end()) EXPECT_EQ(kinds, want->second);
    else EXPECT_FALSE(model->entities.empty());
  }
}

TEST_F(DwgSampleExports, OneDrawingRendersAlikeInEveryRelease) {
  ASSERT_EQ(plugin.set_dwg_pixel_size(320, 200), 0);
  std::map<std::string, std::vector<std::string>> by_content;
  // Names arrive sorted, so the first of each group, the reference picture, is the same on every
  // run.
  for (const std::string &name : names) by_content[content_of(name)].push_back(name);
  int compared = 0;
  for (const auto &kv : by_content) {
    if (kv.second.size() < 2) continue;
    Raster first;
    ASSERT_EQ(decode(kv.second[0], 0, first), 0) << kv.second[0];
    for (size_t i = 1; i < kv.second.size(); ++i) {
      SCOPED_TRACE(kv.second[i]);
      Raster other;
      ASSERT_EQ(decode(kv.second[i], 0, other), 0);
      EXPECT_EQ(other.rows, first.rows) << "differs from " << kv.second[0];
      ++compared;
    }
  }
  // Fails if no drawing was present in two releases, when the loop would have compared nothing.
  EXPECT_GT(compared, 0);
}

// Points along an entity of the simple kinds, densely, in drawing units.
std::vector<cadkit::Vec2> trace(const cadkit::Entity &e) {
  using K = cadkit::EntityKind;
  std::vector<cadkit::Vec2> out;
  const int n = 2000;
  auto segment = [&](const cadkit::Vec3 &a, const cadkit::Vec3 &b) {
    // Takes 250 steps and includes both ends, so a segment gives 251 points.
    for (int i = 0; i <= n / 8; ++i) {
      const double t = double(i) / (n / 8);
      out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  };
  const double deg = cadkit::kPi / 180;
  switch (e.kind) {
    case K::kLine: segment(e.points[0], e.points[1]); break;
    case K::kCircle:
    case K::kArc: {
      double a0 = e.kind == K::kCircle ? 0 : e.more->start_angle * deg, a1 = e.kind == K::kCircle ? 2 * cadkit::kPi : e.more->end_angle * deg;
      // An arc may pass through zero: from 350 to 10 degrees the end becomes 370 and the sweep 20.
      // Without this the points would run the long way back.
      if (a1 <= a0) a1 += 2 * cadkit::kPi;
      for (int i = 0; i <= n; ++i) {
        const double a = a0 + (a1 - a0) * i / n;
        out.push_back({e.points[0].x + e.more->radius * std::cos(a), e.points[0].y + e.more->radius * std::sin(a)});
      }
      break;
    }
    case K::kEllipse: {
      // m is the major axis as a vector from the centre c. The minor axis is m turned by a quarter
      // and scaled by the ratio: with m = (10, 0) and ratio 0.5, t = pi/2 gives c + (0, 5). Unlike
      // the arc's angles, these are in radians.
      const cadkit::Vec3 c = e.points[0], m = e.points[1];
      double a1 = e.more->end_angle;
      if (a1 <= e.more->start_angle) a1 += 2 * cadkit::kPi;
      for (int i = 0; i <= n; ++i) {
        const double t = e.more->start_angle + (a1 - e.more->start_angle) * i / n;
        out.push_back({c.x + m.x * std::cos(t) - m.y * e.more->ratio * std::sin(t),
                       c.y + m.y * std::cos(t) + m.x * e.more->ratio * std::sin(t)});
      }
      break;
    }
    case K::kLwPolyline:
      for (size_t i = 0; i + 1 < e.points.size(); ++i) segment(e.points[i], e.points[i + 1]);
      // The lowest flag bit marks a closed polyline, whose last side is not stored as a point.
      if (e.more->flags & 1) segment(e.points.back(), e.points.front());
      break;
    default: break;
  }
  return out;
}

// Ink of the single-entity samples lies on the entity, as the view maps it
// onto the raster, and nowhere else; and the entity is inked along its
// whole length.
TEST_F(DwgSampleExports, InkLiesWhereTheEntitiesAre) {
  const int W = 400, H = 300;
  ASSERT_EQ(plugin.set_dwg_pixel_size(W, H), 0);
  ASSERT_EQ(plugin.set_dwg_background_color(255, 255, 255), 0);
  int checked = 0;
  for (const std::string &name : names) {
    cadkit::Database db = database(name);
    const cadkit::BlockRecord *model = db.layout_block(*db.model_layout());
    ASSERT_NE(model, nullptr);
    if (model->entities.size() != 1) continue;
    const std::vector<cadkit::Vec2> along = trace(model->entities[0]);
    if (along.empty()) continue;
    SCOPED_TRACE(name);
    const cadkit::LayoutPicture pic =
        cadkit::draw_layout(db, *db.model_layout(), cadkit::light_background_palette(), 1.02);
    // The smaller ratio makes the whole view fit: a view of 200 by 100 on 400 by 300 pixels gives
    // min(2, 3) = 2.
    const double scale = std::min(W / pic.view.width, H / pic.view.height);
    std::vector<cadkit::Vec2> px;
    // The view's centre goes to the raster's centre, and y is subtracted because rows count
    // downwards. At scale 2 a point 10 units above the centre lands on row 150 - 20 = 130.
    for (const cadkit::Vec2 &p : along)
      px.push_back({W / 2.0 + (p.x - pic.view.cx) * scale, H / 2.0 - (p.y - pic.view.cy) * scale});
    auto distance = [&](double x, double y) {
      double best = 1e300;
      for (const cadkit::Vec2 &p : px) best = std::min(best, std::hypot(x - p.x, y - p.y));
      return best;
    };
    Raster r;
    ASSERT_EQ(decode(name, 0, r), 0);
    // The bounds are tested first, so neighbours beyond the edge count as blank and are never
    // fetched. Any colour but pure white is ink, which depends on the white background set above.
    auto ink = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && r.pixel(x, y) != 0xFFFFFF; };
    int inked = 0, astray = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (!ink(x, y)) continue;
        ++inked;
        // Measured from the pixel's centre; 2.5 pixels leaves room for line width and rounding.
        if (distance(x + 0.5, y + 0.5) > 2.5) ++astray;
      }
    int bare = 0;
    for (const cadkit::Vec2 &p : px) {
      bool near = false;
      // The reverse check: every traced point needs ink within the 5 by 5 pixels around it, so a
      // gap in the stroke shows up.
      for (int dy = -2; dy <= 2 && !near; ++dy)
        for (int dx = -2; dx <= 2 && !near; ++dx) near = ink(int(p.x) + dx, int(p.y) + dy);
      bare += !near;
    }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(astray, 0);
    EXPECT_EQ(bare, 0);
    ++checked;
  }
  // Samples are skipped in two places above, so this makes sure enough of them were really
  // examined.
  EXPECT_GT(checked, 20);
}

TEST_F(DwgSampleExports, SvgAndPdfOfEverySamplePassTheCheckers) {
  if (!have("xmllint") || !have("qpdf")) GTEST_SKIP() << "xmllint or qpdf missing";
  // The process id in the folder name keeps test runs at the same time from overwriting each
  // other's files.
  const std::string out = cadtest::binary_dir() + "/cad_tests/dwg." + std::to_string(long(getpid()));
  ASSERT_EQ(std::system(("mkdir -p '" + out + "'").c_str()), 0);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    for (int format : {102, 101}) {
      Source src(sample(name));
      // status starts at 1 so that the 0 expected below must have been written by the call.
      int size = 0, status = 1;
      void *block = plugin.Convert_dwg(&src, format, &size, &status, nullptr, 0);
      ASSERT_NE(block, nullptr) << status;
      EXPECT_EQ(status, 0);
      const std::string path = out + "/" + name + (format == 102 ? ".svg" : ".pdf");
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the checker opens it and the block can be freed.
      std::ofstream(path, std::ios::binary).write(static_cast<const char *>(block), size);
      IMGLOW_global_free(block);
      std::string report;
      const int rc = run(format == 102 ? "xmllint --noout '" + path + "' 2>&1" : "qpdf --check '" + path + "' 2>&1",
                         &report);
      EXPECT_EQ(rc, 0) << report;
      EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
      if (format == 102) {
        // With --noout, xmllint prints nothing for a well-formed file, so any text at all is a
        // complaint.
        EXPECT_EQ(report, "");
      }
    }
  }
}

}  // namespace
