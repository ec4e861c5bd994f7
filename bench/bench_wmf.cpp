// WMF playback against libwmf's bitmap device: one generated metafile of
// 5,000 records (lines, polygons and text, the mix clip-art and office
// drawings carry) played into a 1600 x 1200 picture by both, each run
// several times on one core; prints both median times and the ratio.
// Run pinned: taskset -c 2 build/release/bench/bench_wmf [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

#ifdef KORV_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/gd.h>
#endif

namespace {

constexpr int kWidth = 1600, kHeight = 1200, kRecords = 5000;

// Collects the file's bytes little-endian, and along the way the record count and the size in
// words of the largest record, which the header needs at the end.
struct Writer {
  std::vector<uint8_t> b;
  int records = 0;
  uint32_t largest = 0;
  // Only the low 16 bits are kept, so a signed value passed through a cast comes out in two's
  // complement: -64 is stored as 0xFFC0.
  void w16(uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void w32(uint32_t v) {
    w16(v & 0xFFFF);
    w16(v >> 16);
  }
  // A record's size counts 16-bit words including its own head: two for the size and one for the
  // function, so {0, 0} gives 5. Parameters are written in the order given, and WMF wants most of
  // them reversed, hence y before x in the calls below.
  void rec(uint16_t function, const std::vector<int> &words) {
    w32(uint32_t(3 + words.size()));
    largest = std::max(largest, uint32_t(3 + words.size()));
    w16(function);
    for (int v : words) w16(uint32_t(v) & 0xFFFF);
    ++records;
  }
};

// A placeable metafile: four pens, four brushes and a font, then lines,
// five-point polygons and short strings until 5,000 records are written.
std::vector<uint8_t> make_metafile() {
  Writer w;
  w.w32(0x9AC6CDD7u), w.w16(0);
  for (int v : {0, 0, kWidth, kHeight}) w.w16(uint32_t(v));
  w.w16(96), w.w32(0);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten words before it, so it has to come after all of them are
  // written.
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(w.b[i] | w.b[i + 1] << 8);
  w.w16(sum);
  // The file size (byte 28) and the largest record (byte 34) are zero for now and patched once the
  // records exist. The object count of 9 must match the four pens, four brushes and one font
  // created below.
  w.w16(1), w.w16(9), w.w16(0x0300), w.w32(0), w.w16(9), w.w32(0), w.w16(0);
  w.rec(0x020B, {0, 0});
  // Four logical units to a pixel, so the 64-unit font height below comes to 16 pixels.
  w.rec(0x020C, {kHeight * 4, kWidth * 4});
  w.rec(0x0102, {1});  // transparent text background
  const uint32_t colours[4] = {0x000000, 0x0000C0, 0x00A000, 0xC00000};
  // Created objects take the lowest free slot, which makes the pens 0 to 3, the brushes 4 to 7 and
  // the font 8. The select records rely on this order.
  for (int i = 0; i < 4; ++i) w.rec(0x02FA, {0, 1 + 4 * i, 0, int(colours[i] & 0xFFFF), int(colours[i] >> 16)});
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = 0x40A0F0u ^ (0x305010u * uint32_t(i));
    w.rec(0x02FC, {0, int(c & 0xFFFF), int(c >> 16), 0});
  }
  std::vector<int> font = {-64, 0, 0, 0, 400, 0, 0, 0, 0};
  const char face[] = "Arial";
  // The face name fills 32 bytes, two characters a word with the first in the low byte; the bound
  // of 6 takes in the terminating zero of the name.
  for (int i = 0; i < 16; ++i)
    font.push_back(uint8_t(i * 2 < 6 ? face[i * 2] : 0) | (i * 2 + 1 < 6 ? face[i * 2 + 1] : 0) << 8);
  w.rec(0x02FB, font);
  w.rec(0x012D, {8});
  uint32_t seed = 12345;
  // A fixed seed gives the same file on every run. The low 8 bits are dropped because they repeat
  // with short periods in such a generator.
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(range));
  };
  const int W = kWidth * 4, H = kHeight * 4;
  // Each pass writes seven records and the limit is tested only between passes: 13 setup records
  // and 713 passes make 5,004, and the end record 5,005.
  for (int i = 0; w.records < kRecords - 1; ++i) {
    w.rec(0x012D, {i % 4});
    w.rec(0x012D, {4 + i % 4});
    const int x = next(W), y = next(H);
    w.rec(0x0214, {y, x});
    w.rec(0x0213, {next(H), next(W)});
    std::vector<int> poly = {5};
    for (int k = 0; k < 5; ++k) {
      poly.push_back(std::min(W - 1, x + next(600)));
      poly.push_back(std::min(H - 1, y + next(600)));
    }
    w.rec(0x0324, poly);
    w.rec(0x0209, {int(colours[i % 4] & 0xFFFF), int(colours[i % 4] >> 16)});
    // String length, four words of two characters, then y and x. The length must agree with the
    // eight characters packed here.
    w.rec(0x0521, {8, 'H' | 'e' << 8, 'l' | 'l' << 8, 'o' | ' ' << 8, '4' | '2' << 8, next(H), next(W)});
  }
  w.rec(0, {});
  // The size leaves out the 22-byte placeable header, which is not part of the metafile proper.
  const uint32_t words = uint32_t(w.b.size() - 22) / 2;
  for (int i = 0; i < 4; ++i) w.b[28 + i] = uint8_t(words >> (8 * i));
  for (int i = 0; i < 4; ++i) w.b[34 + i] = uint8_t(w.largest >> (8 * i));
  return w.b;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Sorts its own copy. An even count yields the upper of the two middle values; an empty vector is
// not allowed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The copy into the block is made before the clock starts, and the picture is deleted after it
// stops, so neither is timed.
double time_ours(const std::vector<uint8_t> &file) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  const auto t = std::chrono::steady_clock::now();
  const int slot = IMG_decompress_bitmap_mem(block, 0);
  const double s = seconds_since(t);
  if (slot < 0) {
    std::fprintf(stderr, "our decode failed: %d\n", slot);
    std::exit(1);
  }
  IMG_delete_bitmap(slot);
  mem_free(block);
  return s;
}

#ifdef KORV_HAVE_LIBWMF
// libwmf's gd device into an image of the same size.
double time_libwmf(std::vector<uint8_t> file) {
  // The clock runs from creating the API to destroying it; the by-value copy of the file is made
  // before that.
  const auto t = std::chrono::steady_clock::now();
  wmfAPI *api = nullptr;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_gd_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
    std::fprintf(stderr, "libwmf: no API\n");
    std::exit(1);
  }
  wmf_gd_t *gd = WMF_GD_GetData(api);
  gd->type = wmf_gd_image;
  wmfD_Rect bbox;
  if (wmf_mem_open(api, file.data(), long(file.size())) != wmf_E_None ||
      wmf_scan(api, 0, &bbox) != wmf_E_None) {
    std::fprintf(stderr, "libwmf: cannot read the metafile\n");
    std::exit(1);
  }
  // The scan supplies the bounds, and the device needs them together with the pixel size before
  // playback starts.
  gd->bbox = bbox;
  gd->width = kWidth;
  gd->height = kHeight;
  if (wmf_play(api, 0, &bbox) != wmf_E_None || !gd->gd_image) {
    std::fprintf(stderr, "libwmf: play failed\n");
    std::exit(1);
  }
  wmf_mem_close(api);
  wmf_api_destroy(api);
  return seconds_since(t);
}
#endif

}  // namespace

int main(int argc, char **argv) {
  // A count below 5, or text that is no number, becomes 5.
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  const std::vector<uint8_t> file = make_metafile();
  if (const char *out = std::getenv("KORV_BENCH_WMF_OUT")) {
    if (FILE *f = std::fopen(out, "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
  }
  std::vector<double> ours, theirs;
  time_ours(file);  // fonts and caches warm for both
  for (int i = 0; i < runs; ++i) ours.push_back(time_ours(file));
#ifdef KORV_HAVE_LIBWMF
  time_libwmf(file);
  for (int i = 0; i < runs; ++i) theirs.push_back(time_libwmf(file));
  const double a = median(ours), b = median(theirs);
  std::printf("wmf 5000 records %dx%d: ours %.2f ms, libwmf %.2f ms, ratio %.3f (median of %d)\n", kWidth,
              kHeight, a * 1e3, b * 1e3, a / b, runs);
#else
  std::printf("wmf 5000 records %dx%d: ours %.2f ms, libwmf not built in (median of %d)\n", kWidth, kHeight,
              median(ours) * 1e3, runs);
#endif
  return 0;
}
