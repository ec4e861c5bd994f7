// The save road: extension map, file safety, crop rectangles, row sources,
// memory entries, lookup tables and page append routing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "core/run_rows.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"

using namespace save_fixture;

namespace {

int g_rows_left = 0;
int stop_after_rows(intptr_t, int) { return g_rows_left-- > 0 ? 0 : IMG_ERR_STOPPED; }

void stop_status_bar_after(int rows) {
  g_rows_left = rows;
  IMG_set_statusbar(0, stop_after_rows, 1);
}

std::vector<std::string> folder_entries(const std::string &folder) {
  std::vector<std::string> names;
  DIR *d = opendir(folder.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

std::vector<uint8_t> save_mem(int handle, int code, int *error) {
  int bytes = 0;
  void *block = IMG_save_mem(handle, 0, 0, code, &bytes, error);
  std::vector<uint8_t> out;
  if (block) out.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + bytes);
  IMGLOW_global_free(block);
  return out;
}

// The pixels of a saved bare bitmap (code 48) against the slot's crop.
void expect_bare_equals_crop(const std::vector<uint8_t> &bare, int handle, int x0, int y0, int w,
                             int h) {
  ASSERT_GE(bare.size(), 40u);
  BitmapHeaderBlock saved;
  std::memset(&saved, 0, sizeof saved);
  std::memcpy(&saved, bare.data(), std::min(bare.size(), sizeof saved));
  ASSERT_EQ(saved.width, w);
  ASSERT_EQ(saved.height, h);
  const uint8_t *pixels = bare.data() + 40 + dib_palette_bytes(saved.bits);
  ASSERT_GE(bare.size(), size_t(pixels - bare.data()) + size_t(dib_bytes_per_line(w, saved.bits)) * h);
  const BitmapHeaderBlock *dib = slot_dib(handle);
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!(pixel_rgb(&saved, pixels, x, y) ==
            pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x0 + x, y0 + y)))
        ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

void set_crop(int handle, int x, int y, int w, int h) {
  ImageSlot *slot = slot_get(handle);
  slot->crop_x = x;
  slot->crop_y = y;
  slot->crop_width = w;
  slot->crop_height = h;
}

}  // namespace

TEST(SaveRoad, ExtensionMap) {
  struct Row {
    const char *path;
    int code;
  } const rows[] = {
      {"scan.tif", 0},      {"scan.tiff", 0},    {"pic.iff", 26},     {"a/b.c/pic.bmp", 1},
      {"x.pcx", 2},         {"x.tga", 3},        {"x.gif", 4},        {"x.wpg", 5},
      {"x.wmf", 6},         {"x.dcx", 11},       {"x.jpg", 13},       {"x.jpeg", 13},
      {"x.pct", 15},        {"x.eps", 14},       {"x.cal", 18},       {"x.ico", 25},
      {"x.clp", 27},        {"x.xbm", 20},       {"x.xpm", 35},       {"x.xwd", 36},
      {"x.ras", 37},        {"x.psd", 41},       {"x.imt", 42},       {"x.btr", 29},
      {"x.png", 43},        {"x.ica", 24},       {"x.mca", 49},       {"x.pcl", 57},
      {"x.jed", 56},        {"x.sct", 60},       {"x.afp", 74},
      {"SCAN.TIF", -1},     {"x.Bmp", -1},       {"x.tif.txt", -1},   {"pngfile", -1},
      {"", -1},             {"a", -1},           {"ab", -1},          {".", -1},
      {"x.", -1},           {"dir.bmp/file", -1}, {"x.bmpx", -1},
  };
  for (const Row &r : rows) EXPECT_EQ(save_code_of_path(r.path), r.code) << r.path;
  EXPECT_EQ(save_code_of_path(nullptr), -1);
}

TEST(SaveRoad, ExtensionCodeDrivesTheSave) {
  std::string folder = temp_folder("extension");
  int handle = make_slot(8, 4, 24);
  EXPECT_EQ(IMG_save_bitmap(handle, (folder + "/UPPER.BMP").c_str(), -1), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_save_bitmap(handle, (folder + "/no_extension").c_str(), -1), IMG_ERR_UNKNOWN);
  EXPECT_TRUE(folder_entries(folder).empty());
  ASSERT_EQ(IMG_save_bitmap(handle, (folder + "/lower.bmp").c_str(), -1), 0);
  EXPECT_EQ(read_file(folder + "/lower.bmp").substr(0, 2), "BM");
  ASSERT_EQ(IMG_save_bitmapU(handle, (L"" + std::wstring(folder.begin(), folder.end()) + L"/wide.bmp").c_str(), -1), 0);
  EXPECT_EQ(read_file(folder + "/wide.bmp"), read_file(folder + "/lower.bmp"));
  IMG_delete_bitmap(handle);
}

TEST(SaveRoad, FailedSaveLeavesAnExistingFileAsItWas) {
  std::string folder = temp_folder("replace");
  std::string path = folder + "/old.bmp";
  const std::string old_bytes = "the old file's bytes";
  int bilevel = make_slot(40, 30, 1);
  int colour = make_slot(40, 30, 24);
  struct Failure {
    const char *name;
    int handle, code, stop_after, want;
  } const failures[] = {
      {"refused depth", bilevel, 12, -1, IMG_ERR_DEPTH},
      {"stopped before the first row", colour, 1, 0, IMG_ERR_STOPPED},
      {"stopped half way", colour, 1, 15, IMG_ERR_STOPPED},
      {"unknown code", colour, 17, -1, IMG_ERR_UNKNOWN},
  };
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.name);
    write_file(path, old_bytes);
    chmod(path.c_str(), 0640);
    if (f.stop_after >= 0) stop_status_bar_after(f.stop_after);
    EXPECT_EQ(IMG_save_bitmap(f.handle, path.c_str(), f.code), f.want);
    IMG_set_statusbar(0, nullptr, 0);
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"old.bmp"});
  }
  // A save that succeeds replaces the file and keeps its permissions.
  ASSERT_EQ(IMG_save_bitmap(colour, path.c_str(), 1), 0);
  EXPECT_EQ(read_file(path).substr(0, 2), "BM");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"old.bmp"});
  // Through a link the file linked to is replaced, not the link.
  std::string link = folder + "/link.bmp";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(IMG_save_bitmap(bilevel, link.c_str(), 1), 0);
  struct stat lst;
  ASSERT_EQ(lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  IMG_delete_bitmap(bilevel);
  IMG_delete_bitmap(colour);
}

TEST(SaveRoad, FailedCreateRemovesTheNewFile) {
  std::string folder = temp_folder("create");
  int handle = make_slot(20, 10, 8);
  stop_status_bar_after(4);
  EXPECT_EQ(IMG_save_bitmap(handle, (folder + "/new.bmp").c_str(), 1), IMG_ERR_STOPPED);
  IMG_set_statusbar(0, nullptr, 0);
  EXPECT_TRUE(folder_entries(folder).empty());
  EXPECT_EQ(IMG_save_bitmap(handle, (folder + "/missing/dir/x.bmp").c_str(), 1), IMG_ERR_CREATE);
  IMG_delete_bitmap(handle);
}

TEST(SaveRoad, FileThatCannotBeOpenedForWritingIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  std::string folder = temp_folder("readonly");
  std::string path = folder + "/locked.bmp";
  write_file(path, "keep");
  chmod(path.c_str(), 0444);
  int handle = make_slot(4, 4, 24);
  EXPECT_EQ(IMG_save_bitmap(handle, path.c_str(), 1), IMG_ERR_CREATE);
  EXPECT_EQ(read_file(path), "keep");
  IMG_delete_bitmap(handle);
}

TEST(SaveRoad, FailedAppendCutsTheFileBack) {
  std::string folder = temp_folder("append");
  std::string path = folder + "/pages.bin";
  write_file(path, "first page");
  auto append = [](StreamRecord *s, void *fail) {
    stream_seek(s, 0, 2);
    stream_write(s, "second page", 11);
    return *static_cast<bool *>(fail) ? IMG_ERR_WRITE : 0;
  };
  bool fail = true;
  EXPECT_EQ(save_file_append(path.c_str(), append, &fail), IMG_ERR_WRITE);
  EXPECT_EQ(read_file(path), "first page");
  fail = false;
  EXPECT_EQ(save_file_append(path.c_str(), append, &fail), 0);
  EXPECT_EQ(read_file(path), "first pagesecond page");
  EXPECT_EQ(save_file_append((folder + "/absent").c_str(), append, &fail), IMG_ERR_CREATE);
}

TEST(SaveRoad, CropRectangleIsWrittenFromItsFirstPixel) {
  struct Crop {
    int bits;
    int x, y, w, h;
  } const crops[] = {
      {24, 10, 20, 30, 40}, {8, 10, 20, 30, 40}, {32, 1, 2, 3, 4},  {16, 5, 0, 7, 3},
      {1, 3, 2, 20, 5},     {1, 9, 1, 17, 3},    {4, 3, 1, 11, 4},  {4, 0, 0, 64, 64},
      {1, 0, 0, 64, 64},    {24, 63, 63, 1, 1},
  };
  for (const Crop &c : crops) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.x << "," << c.y);
    int handle = make_slot(64, 64, c.bits, c.bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    set_crop(handle, c.x, c.y, c.w, c.h);
    int error = 0;
    std::vector<uint8_t> bare = save_mem(handle, 48, &error);
    ASSERT_EQ(error, 0);
    expect_bare_equals_crop(bare, handle, c.x, c.y, c.w, c.h);
    IMG_delete_bitmap(handle);
  }
}

TEST(SaveRoad, RunRowSlotsSaveLikeTheirPackedRows) {
  struct Crop {
    int x, y, w, h;
  } const crops[] = {{0, 0, 61, 9}, {3, 2, 20, 5}, {8, 0, 53, 9}, {60, 8, 1, 1}};
  for (const Crop &c : crops) {
    SCOPED_TRACE(testing::Message() << "crop at " << c.x << "," << c.y << " width " << c.w);
    int packed = make_slot(61, 9, 1);
    int runs = make_slot(61, 9, 1);
    ASSERT_EQ(IMG_dib_to_runs(runs), 0);
    set_crop(packed, c.x, c.y, c.w, c.h);
    set_crop(runs, c.x, c.y, c.w, c.h);
    int e1 = 0, e2 = 0;
    std::vector<uint8_t> a = save_mem(packed, 48, &e1), b = save_mem(runs, 48, &e2);
    ASSERT_EQ(e1, 0);
    ASSERT_EQ(e2, 0);
    expect_bare_equals_crop(a, packed, c.x, c.y, c.w, c.h);
    expect_bare_equals_crop(b, packed, c.x, c.y, c.w, c.h);
    IMG_delete_bitmap(packed);
    IMG_delete_bitmap(runs);
  }
}

TEST(SaveRoad, RunSourceCutsRowsToTheCrop) {
  // Row 0: black 0-9 and 30-49 of 60; row 1 white.
  int handle = make_slot(60, 2, 1);
  BitmapHeaderBlock *dib = slot_dib(handle);
  for (int x = 0; x < 60; ++x) {
    put_sample(dib, x, 0, (x < 10 || (x >= 30 && x < 50)) ? 0 : 1);
    put_sample(dib, x, 1, 1);
  }
  int deep = make_slot(60, 1, 24);
  BitmapHeaderBlock *deep_dib = slot_dib(deep);
  for (int x = 0; x < 60; ++x) put_sample(deep_dib, x, 0, (x >= 20 && x < 25) ? 0 : 0xFFFFFF);
  ASSERT_EQ(IMG_dib_to_runs(handle), 0);
  struct Case {
    int handle, x, w, row;
    std::vector<int32_t> positions;  // after the length word
  } const cases[] = {
      {handle, 0, 60, 0, {0, 10, 30, 50, 60, 60, 60, 60}},
      {handle, 5, 40, 0, {0, 5, 25, 40, 40, 40, 40}},  // starts inside a black run
      {handle, 10, 20, 0, {20, 20, 20, 20}},           // all white window
      {handle, 35, 25, 0, {0, 15, 25, 25, 25, 25}},
      {handle, 0, 60, 1, {60, 60, 60, 60}},
      {deep, 0, 60, 0, {20, 25, 60, 60, 60, 60}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.x << "+" << c.w << " row " << c.row);
    set_crop(c.handle, c.x, 0, c.w, slot_get(c.handle)->height);
    SaveJob job;
    ASSERT_EQ(save_job_begin(&job, c.handle, 10, false), 0);
    EXPECT_EQ(job.source, save_row_fetch_runs);
    std::vector<int32_t> buffer(size_t(save_run_buffer_bytes(c.w)) / 4, -7);
    int bytes = job.source(&job.frame, reinterpret_cast<uint8_t *>(buffer.data()), c.row,
                           dib_bytes_per_line(c.w, job.header->bits));
    save_job_end(&job);
    ASSERT_GT(bytes, 4);
    std::vector<int32_t> got(buffer.begin() + 1, buffer.begin() + bytes / 4);
    // A record as long as the packed row carries a spare word.
    if (bytes == dib_bytes_per_line(c.w, 1) + 4) got.pop_back();
    EXPECT_EQ(got, c.positions);
    EXPECT_EQ(buffer[0], c.handle == deep ? 0 : bytes);
  }
  IMG_delete_bitmap(handle);
  IMG_delete_bitmap(deep);
}

TEST(SaveRoad, RowSourceChoice) {
  struct Choice {
    int code, bits;
    bool memory, runs;
  } const choices[] = {
      {10, 24, false, true}, {42, 1, false, true},  {42, 1, true, false}, {64, 24, false, false},
      {64, 1, false, true},  {64, 24, true, true},  {59, 1, true, true},  {59, 8, true, false},
      {92, 1, false, true},  {92, 1, true, false},  {1, 1, false, false}, {0, 1, false, false},
  };
  for (const Choice &c : choices)
    EXPECT_EQ(save_code_uses_runs(c.code, c.bits, c.memory), c.runs)
        << "code " << c.code << " bits " << c.bits << (c.memory ? " memory" : " file");
  for (int code : {0, 7, 49, 57, 92}) EXPECT_TRUE(save_code_is_multipage(code)) << code;
  for (int code : {1, 12, 13, 43, 48}) EXPECT_FALSE(save_code_is_multipage(code)) << code;
}

TEST(SaveRoad, MemoryEstimates) {
  struct Estimate {
    int width, height, bits, code;
    int64_t size, growth;
  } const estimates[] = {
      {1000, 1000, 24, 13, 250000, 50000}, {1000, 1000, 24, 1, 1000000, 200000},
      {1000, 1000, 24, 59, 200000, 40000}, {1000, 1000, 1, 59, 12800, 2560},
      {1000, 1000, 1, 10, 12800, 2560},    {10, 10, 24, 1, 5000, 1000},
  };
  for (const Estimate &e : estimates) {
    int64_t size = 0, growth = 0;
    save_mem_estimate(e.width, e.height, e.bits, e.code, &size, &growth);
    EXPECT_EQ(size, e.size) << e.code;
    EXPECT_EQ(growth, e.growth) << e.code;
  }
}

TEST(SaveRoad, MemoryEntries) {
  int handle = make_slot(16, 8, 24);
  const int file_bytes = 54 + 48 * 8;
  // The caller's fixed block: enough room, then too little.
  uint8_t *block = static_cast<uint8_t *>(IMGLOW_global_alloc(4096));
  EXPECT_EQ(IMG_save_bitmap_mem(handle, block, 1), file_bytes);
  EXPECT_EQ(block[0], 'B');
  IMGLOW_global_free(block);
  int bytes = -1, error = 1;
  EXPECT_EQ(IMG_save_mem(handle, 100, 0, 1, &bytes, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_WRITE);
  // A small block that grows.
  void *grown = IMG_save_mem(handle, 100, 64, 1, &bytes, &error);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(bytes, file_bytes);
  // A page save into the caller's block: a failure leaves it as it was.
  std::vector<uint8_t> before(static_cast<uint8_t *>(grown), static_cast<uint8_t *>(grown) + bytes);
  int bilevel = make_slot(16, 8, 1);
  EXPECT_EQ(IMG_save_mem_page(bilevel, grown, 0, 12, &bytes, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_DEPTH);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(grown), static_cast<uint8_t *>(grown) + before.size()), before);
  void *page = IMG_save_mem_page(bilevel, grown, 0, 1, &bytes, &error);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(bytes, 54 + 8 + 4 * 8);
  IMGLOW_global_free(page);
  IMG_delete_bitmap(bilevel);
  IMG_delete_bitmap(handle);
}

TEST(SaveRoad, BadHandlesAndUnknownCodes) {
  int bytes = 0, error = 0;
  uint8_t *block = static_cast<uint8_t *>(IMGLOW_global_alloc(64));
  for (int bad : {-1, 99, 5000, 10000}) {
    EXPECT_EQ(IMG_save_bitmap(bad, "x.bmp", 1), IMG_ERR_HANDLE);
    EXPECT_EQ(IMG_save_bitmapU(bad, L"x.bmp", 1), IMG_ERR_HANDLE);
    EXPECT_EQ(IMG_save_bitmap_fd(bad, 1, 1), IMG_ERR_HANDLE);
    EXPECT_EQ(IMG_save_bitmap_mem(bad, block, 1), IMG_ERR_HANDLE);
    EXPECT_EQ(IMG_save_mem(bad, 0, 0, 1, &bytes, &error), nullptr);
    EXPECT_EQ(error, IMG_ERR_HANDLE);
    EXPECT_EQ(IMG_save_mem_page(bad, block, 0, 1, &bytes, &error), nullptr);
    EXPECT_EQ(error, IMG_ERR_HANDLE);
  }
  int handle = make_slot(4, 4, 8);
  for (int code : {-1, 17, 46, 100, 208}) {
    EXPECT_EQ(IMG_save_bitmap_mem(handle, block, code), IMG_ERR_UNKNOWN) << code;
    EXPECT_FALSE(save_code_has_writer(code));
  }
  IMGLOW_global_free(block);
  IMG_delete_bitmap(handle);
}

TEST(SaveRoad, LowLevelEntriesUseTheCallersRows) {
  BitmapHeaderBlock header;
  std::memset(&header, 0, sizeof header);
  header.size = 40;
  header.width = 3;
  header.height = 2;
  header.planes = 1;
  header.bits = 24;
  SaveFrame frame;
  std::memset(&frame, 0, sizeof frame);
  RowSource rows = [](SaveFrame *, uint8_t *buffer, int row, int length) {
    std::memset(buffer, row == 0 ? 0x11 : 0x22, size_t(length));
    return 0;
  };
  uint8_t *block = static_cast<uint8_t *>(IMGLOW_global_alloc(256));
  ASSERT_EQ(IMGLOW_save_bitmap_mem(block, &header, 48, rows, &frame), 40 + 12 * 2);
  EXPECT_EQ(block[40], 0x22);  // bottom row first
  EXPECT_EQ(block[52], 0x11);
  EXPECT_EQ(IMGLOW_save_bitmap_mem(block, &header, 17, rows, &frame), IMG_ERR_UNKNOWN);
  IMGLOW_global_free(block);
}

TEST(SaveRoad, LookupTableShapesSamplesOrPalette) {
  // Gamma 50 maps 128 to 64 (x squared).
  int colour = make_slot(4, 2, 24);
  BitmapHeaderBlock *dib = slot_dib(colour);
  std::memset(dib_pixels(dib), 128, size_t(dib_bytes_per_line(4, 24)) * 2);
  slot_get(colour)->gamma = 50;
  int error = 0;
  std::vector<uint8_t> bare = save_mem(colour, 48, &error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(bare[40], 64);
  EXPECT_EQ(bare[40 + 11], 64);
  EXPECT_EQ(dib_pixels(dib)[0], 128);  // the slot is not changed

  int palette = make_slot(6, 2, 4);
  std::vector<uint8_t> plain = save_mem(palette, 48, &error);
  slot_get(palette)->gamma = 50;
  std::vector<uint8_t> shaped = save_mem(palette, 48, &error);
  ASSERT_EQ(plain.size(), shaped.size());
  EXPECT_NE(std::vector<uint8_t>(plain.begin() + 40, plain.begin() + 104),
            std::vector<uint8_t>(shaped.begin() + 40, shaped.begin() + 104));
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 104, plain.end()),
            std::vector<uint8_t>(shaped.begin() + 104, shaped.end()));
  uint8_t table[256];
  slot_build_display_lut(slot_get(palette), table);
  EXPECT_EQ(shaped[40 + 4 * 3 + 2], table[slot_dib(palette)->palette[3].red]);
  IMG_delete_bitmap(colour);
  IMG_delete_bitmap(palette);
}

TEST(PageAppend, RoutesByTypeAndLeavesNoWreck) {
  std::string folder = temp_folder("page_append");
  auto block_of = [](const std::string &bytes) {
    void *b = IMGLOW_global_alloc(bytes.size());
    std::memcpy(b, bytes.data(), bytes.size());
    return b;
  };
  void *neither = block_of("GIF89a not a page");
  void *pdf = block_of("%PDF-1.4 a page");
  void *tiff = block_of(std::string("II*\0\x08\0\0\0", 8));
  std::string fresh = folder + "/fresh";
  EXPECT_EQ(IMGLOW_append_page(fresh.c_str(), neither), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_append_page(fresh.c_str(), pdf), IMG_ERR_PDF_PLUGIN);
  EXPECT_TRUE(folder_entries(folder).empty());
  // An existing BMP is neither: its type decides, not the block's bytes.
  int handle = make_slot(4, 4, 24);
  std::string bmp = folder + "/image.bmp";
  ASSERT_EQ(IMG_save_bitmap(handle, bmp.c_str(), 1), 0);
  std::string before = read_file(bmp);
  EXPECT_EQ(IMGLOW_append_page(bmp.c_str(), tiff), IMG_ERR_UNKNOWN);
  EXPECT_EQ(read_file(bmp), before);
  EXPECT_EQ(IMGLOW_append_page(nullptr, tiff), IMG_ERR_BAD_NAME);

  int size = 0;
  EXPECT_EQ(IMGLOW_extract_page((folder + "/absent").c_str(), 0, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_extract_page(bmp.c_str(), 0, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_extract_page_mem(pdf, 0, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_PDF_PLUGIN);
  IMGLOW_global_free(neither);
  IMGLOW_global_free(pdf);
  IMGLOW_global_free(tiff);
  IMG_delete_bitmap(handle);
}
