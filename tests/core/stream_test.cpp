#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/file.h"
#include "core/memory.h"
#include "tests/core/caller_block.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {


// Every test leaves the process-wide state (hooks, scrambling) as it found it.
class StreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    stream_set_hooks(nullptr, nullptr, nullptr);
    IMG_set_encrypt(0, 0);
    for (StreamRecord *s : grown_) mem_free(s->block);
    for (StreamRecord *s : open_) stream_close_file(s);
    for (void *b : blocks_) mem_free(b);
    for (const std::string &name : files_) ::unlink(name.c_str());
  }
  StreamRecord *keep(StreamRecord *s) {
    if (s != nullptr) open_.push_back(s);
    return s;
  }
  void *block(size_t n) {
    void *b = mem_alloc(n);
    blocks_.push_back(b);
    return b;
  }
  // A growable stream; its block is released with the record.
  StreamRecord *growable(size_t initial, int64_t step) {
    StreamRecord *s = keep(stream_open_growable(initial, step));
    if (s != nullptr) grown_.push_back(s);
    return s;
  }
  std::vector<StreamRecord *> open_, grown_;
  std::vector<void *> blocks_;
  std::vector<std::string> files_;
};

// ---- Opening ----------------------------------------------------------------

TEST_F(StreamTest, MemoryStreamCapacityComesFromTheBlockLength) {
  StreamRecord *s = keep(stream_open(block(1000), STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 1000);
  EXPECT_EQ(s->position, 0);
  EXPECT_EQ(s->high_water, 0);
  EXPECT_EQ(s->growth_step, 0);
  EXPECT_EQ(stream_is_memory(s), 1);
  EXPECT_NE(mem_size(s), 0u) << "records come from mem_alloc";

  CallerBlock fifty(50);
  StreamRecord *t = keep(stream_open(fifty.block(), STREAM_MEMORY, 0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->capacity, 50);
  EXPECT_EQ(t->block, fifty.block());
}

TEST_F(StreamTest, MemoryStreamOverABlockOfUnknownLengthIsRefused) {
  CallerBlock unknown(0);
  EXPECT_EQ(stream_open(unknown.block(), STREAM_MEMORY, 0), nullptr);
  EXPECT_EQ(stream_open(block(0), STREAM_MEMORY, 0), nullptr);
  EXPECT_EQ(stream_open(nullptr, STREAM_MEMORY, 0), nullptr);
  EXPECT_EQ(stream_open_mem(unknown.block(), 1), nullptr);
  EXPECT_EQ(stream_open_mem(nullptr, 1), nullptr);
}

TEST_F(StreamTest, OpenMemUsesTheWordInFrontAndFlagZeroReleases) {
  CallerBlock fifty(50);
  StreamRecord *s = stream_open_mem(fifty.block(), 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 50);
  EXPECT_EQ(stream_is_memory(s), 1);
  EXPECT_EQ(stream_open_mem(s, 0), nullptr);
  EXPECT_EQ(mem_size(s), 0u) << "record released";

  StreamRecord *t = stream_open(block(10), STREAM_MEMORY, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(stream_open(t, 0, 0), nullptr);
  EXPECT_EQ(mem_size(t), 0u);
}

TEST_F(StreamTest, OtherKindsGiveAFileStreamOverTheHandle) {
  StreamRecord *s = stream_open(nullptr, 7, 1234);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, STREAM_FILE);
  EXPECT_EQ(s->file_handle, 1234);
  EXPECT_EQ(stream_is_memory(s), 0);
  stream_open(s, 0, 0);
}

TEST_F(StreamTest, NullRecordGivesZeroEverywhere) {
  char buf[4];
  EXPECT_EQ(stream_read(nullptr, buf, 4), 0);
  EXPECT_EQ(stream_write(nullptr, buf, 4), 0);
  EXPECT_EQ(stream_seek(nullptr, 0, 0), 0);
  EXPECT_EQ(stream_size(nullptr), 0);
  EXPECT_EQ(stream_extent(nullptr), 0);
  EXPECT_EQ(stream_close_file(nullptr), 0);
  EXPECT_EQ(stream_is_memory(nullptr), 0);
}

// ---- Memory traffic ---------------------------------------------------------

TEST_F(StreamTest, ReadsStopAtCapacity) {
  uint8_t *b = static_cast<uint8_t *>(block(100));
  for (int i = 0; i < 100; ++i) b[i] = static_cast<uint8_t>(i);
  StreamRecord *s = keep(stream_open(b, STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  uint8_t buf[10] = {};
  EXPECT_EQ(stream_seek(s, s->capacity - 4, 0), 96);
  EXPECT_EQ(stream_read(s, buf, 10), 4);
  EXPECT_EQ(buf[0], 96);
  EXPECT_EQ(buf[3], 99);
  EXPECT_EQ(stream_read(s, buf, 10), 0);
  EXPECT_EQ(stream_read(s, buf, -5), 0);
  EXPECT_EQ(stream_seek(s, 500, 0), 500) << "positions past capacity are allowed";
  EXPECT_EQ(stream_read(s, buf, 10), 0);
  EXPECT_EQ(s->position, 500);
}

TEST_F(StreamTest, FixedBlockWritesAreCutAtTheEnd) {
  StreamRecord *s = keep(stream_open(block(8), STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_write(s, "0123456789", 10), 8);
  EXPECT_EQ(s->position, 8);
  EXPECT_EQ(s->high_water, 8);
  EXPECT_EQ(std::memcmp(s->block, "01234567", 8), 0);
  EXPECT_EQ(stream_write(s, "x", 1), 0);
  EXPECT_EQ(stream_write(s, "x", -1), 0);
  EXPECT_EQ(stream_size(s), 8);
}

TEST_F(StreamTest, GrowableStreamGrowsByWholeSteps) {
  StreamRecord *s = growable(4096, 4096);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(stream_write(s, data.data(), 10000), 10000);
  EXPECT_EQ(s->capacity, 12288);
  EXPECT_EQ(s->position, 10000);
  EXPECT_EQ(s->high_water, 10000);
  EXPECT_EQ(mem_size(s->block), 12288u);
  EXPECT_EQ(std::memcmp(s->block, data.data(), data.size()), 0);
  EXPECT_EQ(stream_size(s), 10000);
  EXPECT_EQ(stream_extent(s), 12288);
  EXPECT_EQ(stream_seek(s, 0, 2), 12288) << "end is the capacity, not the high water";
}

TEST_F(StreamTest, GrowthLeavesNoUninitialisedGap) {
  StreamRecord *s = growable(16, 16);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(stream_write(s, "abcd", 4), 4);
  ASSERT_EQ(stream_seek(s, 100, 0), 100);
  ASSERT_EQ(stream_write(s, "wxyz", 4), 4);
  EXPECT_EQ(s->capacity, 112);
  EXPECT_EQ(s->high_water, 104);
  for (int i = 4; i < 100; ++i) ASSERT_EQ(s->block[i], 0) << "byte " << i;
  // A later gap inside the grown area is clean too.
  ASSERT_EQ(stream_seek(s, 110, 0), 110);
  ASSERT_EQ(stream_write(s, "!", 1), 1);
  for (int i = 104; i < 110; ++i) ASSERT_EQ(s->block[i], 0) << "byte " << i;
}

TEST_F(StreamTest, FailedGrowthReturnsMinusOneAndKeepsEverything) {
  StreamRecord *s = growable(16, 16);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(stream_write(s, "hello", 5), 5);
  uint8_t *before = s->block;
  const int64_t far = static_cast<int64_t>(plat_global_max_size()) - 10;
  ASSERT_EQ(stream_seek(s, far, 0), far);
  char big[100] = {};
  EXPECT_EQ(stream_write(s, big, 100), -1);
  EXPECT_EQ(s->block, before);
  EXPECT_EQ(s->capacity, 16);
  EXPECT_EQ(s->high_water, 5);
  EXPECT_EQ(s->position, far);
  ASSERT_EQ(stream_seek(s, 0, 0), 0);
  char back[5];
  ASSERT_EQ(stream_read(s, back, 5), 5);
  EXPECT_EQ(std::memcmp(back, "hello", 5), 0);
}

// The entries that hand a grown block back report its length as an int: a
// growable stream stops at 2 GiB - 1 instead of growing past what they can
// report.
TEST_F(StreamTest, GrowableStreamStopsAtTwoGigabytes) {
  StreamRecord *s = growable(16, 16);
  ASSERT_NE(s, nullptr);
  const int64_t limit = 0x7FFFFFFF;
  ASSERT_EQ(stream_seek(s, limit - 4, 0), limit - 4);
  char data[8] = {};
  EXPECT_EQ(stream_write(s, data, 8), -1);
  EXPECT_EQ(s->capacity, 16);
}

TEST_F(StreamTest, GrowthStepThatOverflowsFails) {
  StreamRecord *s = growable(16, INT64_MAX);
  ASSERT_NE(s, nullptr);
  char data[32] = {};
  EXPECT_EQ(stream_write(s, data, 32), -1);
  EXPECT_EQ(s->capacity, 16);
  EXPECT_EQ(s->position, 0);
  EXPECT_EQ(s->high_water, 0);
}

TEST_F(StreamTest, MemorySeekTable) {
  StreamRecord *s = keep(stream_open(block(100), STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  struct Case {
    int64_t start, offset;
    int origin;
    int64_t result, position_after;
  } cases[] = {
      {0, 40, 0, 40, 40},
      {40, 5, 1, 45, 45},
      {40, -40, 1, 0, 0},
      {40, -41, 1, IMG_ERR_IO_FAULT, 40},
      {40, -1, 0, IMG_ERR_IO_FAULT, 40},
      {40, 0, 2, 100, 100},
      {40, -101, 2, IMG_ERR_IO_FAULT, 40},
      {40, 10, 2, 110, 110},
      {40, 1, 3, IMG_ERR_IO_FAULT, 40},
      {40, 1, -1, IMG_ERR_IO_FAULT, 40},
      {INT64_MAX - 1, 5, 1, IMG_ERR_IO_FAULT, INT64_MAX - 1},
      {40, INT64_MAX, 2, IMG_ERR_IO_FAULT, 40},
  };
  for (const Case &c : cases) {
    s->position = c.start;
    EXPECT_EQ(stream_seek(s, c.offset, c.origin), c.result)
        << c.start << " " << c.offset << " " << c.origin;
    EXPECT_EQ(s->position, c.position_after);
  }
}

// ---- Scrambling -------------------------------------------------------------

TEST_F(StreamTest, KeyByteIsTheLowByteOfTheKeySum) {
  struct Case {
    int on, key, byte;
  } cases[] = {
      {1, 0x01020304, 10},
      {1, 0x000000FF, 0xFF},
      {1, static_cast<int>(0xFFFFFFFFu), 0xFC},
      {1, 0, 0x5A},
      {1, 0x01FF0000, 0x5A},
      {1, 0x00008080, 0x5A},
      {0, 0x01020304, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IMG_set_encrypt(c.on, c.key), 0);
    EXPECT_EQ(stream_scramble_key(), c.byte) << std::hex << c.key;
  }
}

TEST_F(StreamTest, ScrambledMemoryWriteLeavesTheCallersBufferAlone) {
  IMG_set_encrypt(1, 0x01020304);
  const uint8_t key = 10;
  StreamRecord *s = keep(stream_open(block(64), STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  static const char kText[] = "scramble me";  // read-only storage
  ASSERT_EQ(stream_write(s, kText, 11), 11);
  EXPECT_STREQ(kText, "scramble me");
  for (int i = 0; i < 11; ++i) EXPECT_EQ(s->block[i], static_cast<uint8_t>(kText[i] ^ key));
  ASSERT_EQ(stream_seek(s, 0, 0), 0);
  char back[12] = {};
  ASSERT_EQ(stream_read(s, back, 11), 11);
  EXPECT_STREQ(back, "scramble me");

  // The flag is read at every call: with scrambling off the raw bytes show.
  IMG_set_encrypt(0, 0);
  ASSERT_EQ(stream_seek(s, 0, 0), 0);
  ASSERT_EQ(stream_read(s, back, 11), 11);
  EXPECT_EQ(static_cast<uint8_t>(back[0]), static_cast<uint8_t>('s' ^ key));
}

TEST_F(StreamTest, ScrambledWriteCutShortAtTheEndOfAFixedBlock) {
  IMG_set_encrypt(1, 0);
  StreamRecord *s = keep(stream_open(block(4), STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(stream_write(s, "ABCDEF", 6), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->block[i], static_cast<uint8_t>("ABCD"[i] ^ 0x5A));
}

TEST_F(StreamTest, ScrambledGrowableWriteStillGrows) {
  IMG_set_encrypt(1, 7);
  StreamRecord *s = growable(8, 8);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> data(50, 0x11);
  ASSERT_EQ(stream_write(s, data.data(), 50), 50);
  EXPECT_EQ(s->capacity, 56);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(s->block[i], 0x11 ^ 7);
  EXPECT_EQ(data[0], 0x11);
}

// ---- Hooks ------------------------------------------------------------------

struct HookLog {
  intptr_t read_handle = 0, write_handle = 0, seek_handle = 0;
  int reads = 0, writes = 0, seeks = 0;
  std::vector<uint8_t> written;
};
HookLog g_log;

int read_hook(intptr_t handle, void *buffer, int count) {
  g_log.read_handle = handle;
  ++g_log.reads;
  std::memset(buffer, 'h', static_cast<size_t>(count));
  return count;
}
int write_hook(intptr_t handle, const void *buffer, int count) {
  g_log.write_handle = handle;
  ++g_log.writes;
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  g_log.written.assign(p, p + count);
  return count - 1;
}
int64_t seek_hook(intptr_t handle, int64_t offset, int origin) {
  g_log.seek_handle = handle;
  ++g_log.seeks;
  return origin == 2 ? 4242 : offset;
}

TEST_F(StreamTest, HooksSeeTheBlockOfMemoryStreamsAndPositionStays) {
  g_log = HookLog();
  IMG_set_encrypt(1, 3);  // hooks bypass scrambling
  StreamRecord *s = keep(stream_open(block(32), STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(stream_write(s, "abcd", 4), 4);
  stream_set_hooks(read_hook, write_hook, seek_hook);

  char buf[6] = {};
  EXPECT_EQ(stream_read(s, buf, 5), 5);
  EXPECT_STREQ(buf, "hhhhh");
  EXPECT_EQ(g_log.read_handle, reinterpret_cast<intptr_t>(s->block));
  EXPECT_EQ(stream_write(s, "xyz", 3), 2) << "the hook's result";
  EXPECT_EQ(g_log.write_handle, reinterpret_cast<intptr_t>(s->block));
  EXPECT_EQ(std::string(g_log.written.begin(), g_log.written.end()), "xyz");
  EXPECT_EQ(s->position, 4);

  // Memory seeks never use the hook; the extent becomes the high water.
  EXPECT_EQ(stream_seek(s, 0, 2), 32);
  EXPECT_EQ(g_log.seeks, 0);
  EXPECT_EQ(stream_extent(s), 4);
  EXPECT_EQ(stream_size(s), 4);
}

TEST_F(StreamTest, SeekHookServesFileStreams) {
  g_log = HookLog();
  stream_set_hooks(nullptr, nullptr, seek_hook);
  StreamRecord *s = stream_open(nullptr, 2, 77);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_seek(s, 12, 0), 12);
  EXPECT_EQ(g_log.seek_handle, 77);
  EXPECT_EQ(stream_size(s), 4242);
  EXPECT_EQ(stream_extent(s), 4242);
  stream_open(s, 0, 0);
}

// ---- File streams -------------------------------------------------------------

std::string read_whole(const std::string &name) {
  std::string out;
  FILE *f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST_F(StreamTest, TempStreamsHaveUniqueNamesInTheTempFolder) {
  char a[512], b[512];
  int err = 99;
  StreamRecord *sa = keep(stream_open_temp(a, sizeof a, 0, &err));
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(err, 0);
  files_.push_back(a);
  StreamRecord *sb = keep(stream_open_temp(b, sizeof b, 0, &err));
  ASSERT_NE(sb, nullptr);
  files_.push_back(b);
  std::string prefix = plat_temp_folder();
  if (prefix.back() != '/') prefix += '/';
  prefix += "img";
  EXPECT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
  EXPECT_STRNE(a, b);
  EXPECT_EQ(stream_is_memory(sa), 0);
}

TEST_F(StreamTest, TempStreamModeOneReopensAndBadModesFail) {
  char name[512];
  int err = 0;
  StreamRecord *w = stream_open_temp(name, sizeof name, 0, &err);
  ASSERT_NE(w, nullptr);
  files_.push_back(name);
  ASSERT_EQ(stream_write(w, "temp data", 9), 9);
  EXPECT_NE(stream_close_file(w), 0);

  StreamRecord *r = keep(stream_open_temp(name, sizeof name, 1, &err));
  ASSERT_NE(r, nullptr);
  char back[10] = {};
  EXPECT_EQ(stream_read(r, back, 9), 9);
  EXPECT_STREQ(back, "temp data");

  EXPECT_EQ(stream_open_temp(name, sizeof name, 2, &err), nullptr);
  EXPECT_EQ(err, -1);
  char missing[] = "/nonexistent-folder-for-streams/x";
  EXPECT_EQ(stream_open_temp(missing, sizeof missing, 1, &err), nullptr);
  EXPECT_EQ(err, IMG_ERR_OPEN);
  char tiny[4];
  EXPECT_EQ(stream_open_temp(tiny, sizeof tiny, 0, &err), nullptr);
  EXPECT_EQ(err, IMG_ERR_BAD_NAME) << "name does not fit";
}

TEST_F(StreamTest, ScrambledFileTrafficRoundTrips) {
  IMG_set_encrypt(1, 0x20);
  char name[512];
  int err = 0;
  StreamRecord *s = keep(stream_open_temp(name, sizeof name, 0, &err));
  ASSERT_NE(s, nullptr);
  files_.push_back(name);
  // More than one chunk of the scrambling buffer.
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  const std::string original = data;
  ASSERT_EQ(stream_write(s, data.data(), static_cast<int>(data.size())), 10000);
  EXPECT_EQ(data, original);

  std::string raw = read_whole(name);
  ASSERT_EQ(raw.size(), 10000u);
  for (size_t i = 0; i < raw.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(raw[i]), static_cast<uint8_t>(original[i] ^ 0x20)) << i;

  ASSERT_EQ(stream_seek(s, 100, 0), 100);
  EXPECT_EQ(stream_size(s), 10000);
  EXPECT_EQ(stream_extent(s), 10000);
  EXPECT_EQ(stream_seek(s, 0, 1), 100) << "size restores the position";
  char back[26];
  ASSERT_EQ(stream_read(s, back, 26), 26);
  EXPECT_EQ(std::string(back, 26), original.substr(100, 26));
}

TEST_F(StreamTest, FileErrorsAreMapped) {
  // A handle that is not open gives EBADF.
  StreamRecord *s = stream_open(nullptr, 2, 999999);
  ASSERT_NE(s, nullptr);
  char buf[4] = {};
  EXPECT_EQ(stream_read(s, buf, 4), IMG_ERR_HANDLE);
  EXPECT_EQ(stream_write(s, buf, 4), IMG_ERR_HANDLE);
  IMG_set_encrypt(1, 1);
  EXPECT_EQ(stream_write(s, buf, 4), IMG_ERR_HANDLE);
  EXPECT_LT(stream_seek(s, 0, 0), 0);
  EXPECT_EQ(stream_close_file(s), 0);

  char name[512];
  int err = 0;
  StreamRecord *t = keep(stream_open_temp(name, sizeof name, 0, &err));
  ASSERT_NE(t, nullptr);
  files_.push_back(name);
  EXPECT_EQ(stream_seek(t, -5, 0), IMG_ERR_IO_FAULT) << "EINVAL";
  EXPECT_EQ(stream_seek(t, 0, 9), IMG_ERR_IO_FAULT);
}

// ---- Views ------------------------------------------------------------------

TEST_F(StreamTest, ViewsGiveMemoryInPlaceOnlyWhereAReadWouldCopyItAsItIs) {
  auto *b = static_cast<uint8_t *>(block(10));
  std::memcpy(b, "0123456789", 10);
  StreamRecord *s = keep(stream_open(b, STREAM_MEMORY, 0));
  ASSERT_NE(s, nullptr);
  int64_t got = -1;
  EXPECT_EQ(stream_view(s, 4, &got), b);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(s->position, 4);
  EXPECT_EQ(stream_view(s, 100, &got), b + 4) << "what is left";
  EXPECT_EQ(got, 6);
  EXPECT_EQ(stream_view(s, 1, &got), nullptr) << "at the end";
  EXPECT_EQ(got, 0);

  // Scrambled or hooked reads do not give the bytes as they lie: no view,
  // the position stays.
  ASSERT_EQ(stream_seek(s, 2, 0), 2);
  IMG_set_encrypt(1, 5);
  EXPECT_EQ(stream_view(s, 4, &got), nullptr);
  EXPECT_EQ(s->position, 2);
  IMG_set_encrypt(0, 0);
  stream_set_hooks(read_hook, nullptr, nullptr);
  EXPECT_EQ(stream_view(s, 4, &got), nullptr);
  EXPECT_EQ(got, 0);
  stream_set_hooks(nullptr, nullptr, nullptr);

  StreamRecord *f = keep(stream_open(nullptr, 2, 77));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(stream_view(f, 4, &got), nullptr) << "a file stream";
}

}  // namespace
