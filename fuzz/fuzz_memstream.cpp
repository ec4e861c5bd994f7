// Runs a little program of stream operations over a memory stream and checks
// the stream against a plain model of the same block.
//
// Input: byte 0 capacity, byte 1 growth step / block kind, byte 2 key, then
// operations of 4 bytes each: opcode, argument byte, two bytes of a 16-bit
// argument.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// Writes past this position are skipped so growth stays small.
constexpr int64_t kMaxModelPosition = 1 << 22;

#define CHECK(cond)                   \
  do {                                \
    if (!(cond)) std::abort();        \
  } while (0)

// What the block should hold: raw (scrambled) bytes, as the stream stores them.
struct Model {
  std::vector<uint8_t> raw;
  int64_t position = 0, high_water = 0, step = 0;
  uint8_t key = 0;

  int64_t capacity() const { return static_cast<int64_t>(raw.size()); }

  int read(uint8_t *out, int count) {
    if (position >= capacity()) return 0;
    int64_t left = capacity() - position;
    int n = left < count ? static_cast<int>(left) : count;
    for (int i = 0; i < n; ++i) out[i] = raw[static_cast<size_t>(position + i)] ^ key;
    position += n;
    return n;
  }

  int write(const uint8_t *in, int count) {
    if (count == 0) return 0;
    int64_t end = position + count;
    if (end > capacity() && step > 0) {
      int64_t steps = (end - capacity() + step - 1) / step;
      raw.resize(static_cast<size_t>(capacity() + steps * step), 0);
    }
    if (position >= capacity()) return 0;
    int64_t left = capacity() - position;
    int n = left < count ? static_cast<int>(left) : count;
    for (int i = 0; i < n; ++i) raw[static_cast<size_t>(position + i)] = in[i] ^ key;
    position += n;
    if (position > high_water) high_water = position;
    return n;
  }

  int64_t seek(int64_t offset, int origin) {
    int64_t base = origin == 0 ? 0 : origin == 1 ? position : capacity();
    if (origin < 0 || origin > 2 || base + offset < 0) return IMG_ERR_IO_FAULT;
    position = base + offset;
    return position;
  }
};

void check_state(const StreamRecord *s, const Model &m) {
  CHECK(s->position >= 0);
  CHECK(s->position == m.position);
  CHECK(s->capacity == m.capacity());
  CHECK(s->high_water == m.high_water);
  CHECK(s->high_water <= s->capacity);
}

void set_key(Model *m, uint8_t key_arg) {
  IMG_set_encrypt(key_arg != 0, key_arg);
  m->key = static_cast<uint8_t>(stream_scramble_key());
}

void run(const uint8_t *data, size_t size) {
  if (size < 3) return;
  const int64_t capacity = 1 + data[0] * 4;
  const int64_t step = (data[1] & 0x7F) * 8;
  const bool caller_block = step == 0 && (data[1] & 0x80) != 0;

  Model m;
  m.raw.assign(static_cast<size_t>(capacity), 0);
  m.step = step;
  set_key(&m, data[2]);

  std::vector<uint8_t> caller;
  StreamRecord *s = nullptr;
  if (step > 0) {
    s = stream_open_growable(static_cast<size_t>(capacity), step);
  } else if (caller_block) {
    // A caller's block with its length in the word in front.
    caller.assign(static_cast<size_t>(4 + capacity), 0);
    uint32_t word = static_cast<uint32_t>(capacity);
    std::memcpy(caller.data(), &word, 4);
    s = stream_open_mem(caller.data() + 4, 1);
  } else {
    void *block = mem_alloc(static_cast<size_t>(capacity));
    if (block != nullptr) std::memset(block, 0, static_cast<size_t>(capacity));
    s = stream_open(block, STREAM_MEMORY, 0);
    if (s == nullptr) mem_free(block);
  }
  if (s == nullptr) return;

  std::vector<uint8_t> buffer(4096), expected(4096);
  uint8_t fill = 0;
  for (size_t at = 3; at + 4 <= size; at += 4) {
    const uint8_t op = data[at], small = data[at + 1];
    const uint16_t wide = static_cast<uint16_t>(data[at + 2] | (data[at + 3] << 8));
    switch (op % 6) {
      case 0: {  // write
        int count = wide % 2048;
        if (m.position + count > kMaxModelPosition) break;
        for (int i = 0; i < count; ++i) buffer[static_cast<size_t>(i)] = fill++;
        const std::vector<uint8_t> before(buffer.begin(), buffer.begin() + count);
        int want = m.write(buffer.data(), count);
        int got = stream_write(s, buffer.data(), count);
        CHECK(got == want);
        CHECK(got <= count);
        CHECK(std::equal(before.begin(), before.end(), buffer.begin()));  // caller's bytes intact
        break;
      }
      case 1: {  // read
        int count = wide % 2048;
        int want = m.read(expected.data(), count);
        int got = stream_read(s, buffer.data(), count);
        CHECK(got == want);
        CHECK(got >= 0 && got <= count);
        CHECK(std::memcmp(buffer.data(), expected.data(), static_cast<size_t>(got)) == 0);
        break;
      }
      case 2: {  // seek
        int origin = (small & 3) == 3 ? (small >> 2) - 32 : small & 3;
        int64_t offset = static_cast<int16_t>(wide) * static_cast<int64_t>(1 + (small >> 6));
        int64_t want = m.seek(offset, origin);
        int64_t got = stream_seek(s, offset, origin);
        CHECK(got == want);
        break;
      }
      case 3:  // sizes
        CHECK(stream_size(s) == m.high_water);
        CHECK(stream_extent(s) == m.capacity());
        CHECK(stream_is_memory(s) == 1);
        break;
      case 4:  // scrambling on or off; the block keeps its raw bytes
        set_key(&m, small);
        break;
      case 5:  // whole block against the model
        CHECK(std::memcmp(s->block, m.raw.data(), m.raw.size()) == 0);
        break;
    }
    check_state(s, m);
  }
  CHECK(std::memcmp(s->block, m.raw.data(), m.raw.size()) == 0);

  if (!caller_block) mem_free(s->block);
  stream_open(s, 0, 0);
  IMG_set_encrypt(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  run(data, size);
  return 0;
}
