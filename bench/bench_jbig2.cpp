// JBIG2 decoding of an A4 page at 300 dpi (2480 x 3508) of synthetic text:
// the page as one generic region (template 0), and as a symbol dictionary
// with a text region placing its glyphs, each decoded by our reader and,
// side by side, by jbig2dec's library from the same bytes. The files come
// from the test encoder.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/jbig2_encoder.h"

#ifdef KORV_HAVE_JBIG2DEC
extern "C" {
#include <jbig2.h>
}
#endif

namespace {

using namespace jbig2_test;

constexpr int kWidth = 2480, kHeight = 3508;

// Glyphs of 14-24 x 30 pixels: a stem, a bowl or a bar, and a serif.
std::vector<Bits> glyphs() {
  std::mt19937 rng(2480);
  std::vector<Bits> out;
  for (int i = 0; i < 90; ++i) {
    const int w = 14 + int(rng() % 11), h = 30;
    Bits b(w, h);
    const int stem = int(rng() % uint32_t(w - 3));
    for (int y = 2; y < h - 2; ++y)
      for (int k = 0; k < 3; ++k) b.set(stem + k, y, 1);
    const int shape = int(rng() % 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int dx = 2 * x - w, dy = 2 * y - h;
        const int r2 = dx * dx + dy * dy;
        if (shape == 0 && r2 < w * w && r2 > (w - 6) * (w - 6)) b.set(x, y, 1);
        if (shape == 1 && (y == h / 2 || y == h / 2 + 1 || y == h / 2 + 2)) b.set(x, y, 1);
        if (shape == 2 && std::abs(x * h - y * w) < 2 * h) b.set(x, y, 1);
      }
    for (int x = 0; x < w; ++x) b.set(x, h - 2, b.get(x, h - 2) | (x % 5 == 0));
    out.push_back(std::move(b));
  }
  return out;
}

// Words of glyphs on lines 50 pixels apart between one-inch margins.
std::vector<Instance> words(const std::vector<Bits> &g) {
  std::mt19937 rng(3508);
  std::vector<Instance> in;
  for (int t = 300; t + 30 < kHeight - 300; t += 50) {
    int s = 300;
    while (s + 30 < kWidth - 300) {
      const int letters = 2 + int(rng() % 8);
      for (int k = 0; k < letters && s + 30 < kWidth - 300; ++k) {
        Instance n;
        n.id = uint32_t(rng() % g.size());
        n.s = s;
        n.t = t;
        in.push_back(n);
        s += g[n.id].w + 2;
      }
      s += 22;
    }
  }
  return in;
}

struct Files {
  std::vector<uint8_t> generic, text;
};

const Files &files() {
  static const Files f = [] {
    const std::vector<Bits> g = glyphs();
    const std::vector<Instance> in = words(g);
    TextParams tp;
    tp.w = kWidth;
    tp.h = kHeight;
    Bits page;
    const std::vector<uint8_t> text = text_region(tp, 0, 0, 0, g, in, &page);
    std::vector<SymbolDef> defs;
    for (const Bits &b : g) defs.push_back({b});
    // Height classes must hold equal heights; all glyphs share one.
    const std::vector<uint8_t> dict =
        symbol_dictionary({}, {}, defs, std::vector<bool>(g.size(), true));
    const std::vector<uint8_t> info = page_information(kWidth, kHeight, 0, 0);
    Files out;
    out.text = file_of({{1, 48, {}, info}, {2, 0, {}, dict}, {3, 6, {2}, text}},
                       Organisation::Sequential);
    out.generic = file_of(
        {{1, 48, {}, info}, {2, 38, {}, generic_region(page, 0, 0, 0, nominal_generic(0))}},
        Organisation::Sequential);
    return out;
  }();
  return f;
}

const std::vector<uint8_t> &file(int which) { return which ? files().text : files().generic; }

// ---- Ours ------------------------------------------------------------------------

struct Sink {
  int rows = 0;
  static int header(const BitmapHeaderBlock *, void *) { return 0; }
  static int line(const uint8_t *row, void *user, int, int) {
    ++static_cast<Sink *>(user)->rows;
    benchmark::DoNotOptimize(row[0]);
    return 0;
  }
};

void BM_decode_ours(benchmark::State &state) {
  const std::vector<uint8_t> &f = file(int(state.range(0)));
  StreamRecord *s = stream_open_growable(f.size(), 1 << 20);
  stream_write(s, f.data(), int(f.size()));
  for (auto _ : state) {
    stream_seek(s, 0, 0);
    Sink sink;
    const int rc = jbig2_read(0, Sink::line, &sink, Sink::header, s);
    if (rc < 0 || sink.rows != kHeight) state.SkipWithError("decode failed");
  }
  stream_open(s, 0, 0);
  state.counters["bytes"] = double(f.size());
}
BENCHMARK(BM_decode_ours)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);

#ifdef KORV_HAVE_JBIG2DEC

// ---- jbig2dec --------------------------------------------------------------------

void quiet(void *, const char *, Jbig2Severity, uint32_t) {}

void BM_decode_jbig2dec(benchmark::State &state) {
  const std::vector<uint8_t> &f = file(int(state.range(0)));
  for (auto _ : state) {
    Jbig2Ctx *ctx = jbig2_ctx_new(nullptr, Jbig2Options(0), nullptr, quiet, nullptr);
    jbig2_data_in(ctx, f.data(), f.size());
    jbig2_complete_page(ctx);
    Jbig2Image *img = jbig2_page_out(ctx);
    if (!img || img->height != uint32_t(kHeight)) state.SkipWithError("decode failed");
    if (img) {
      benchmark::DoNotOptimize(img->data[0]);
      jbig2_release_page(ctx, img);
    }
    jbig2_ctx_free(ctx);
  }
  state.counters["bytes"] = double(f.size());
}
BENCHMARK(BM_decode_jbig2dec)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);

#endif

}  // namespace
