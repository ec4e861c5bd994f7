// Memory and file streams, the process-wide I/O hooks, scrambling of stream
// traffic and temporary-file streams.
#include "core/stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/file.h"
#include "core/memory.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

// Key byte used when the key's bytes sum to 0 (a zero byte would not scramble).
constexpr uint8_t kFallbackScrambleByte = 0x5A;
// Largest block a growable stream grows to: the entries that hand such a
// block back report its length as an int.
constexpr int64_t kGrowableLimit = 0x7FFFFFFF;
// Chunk through which scrambled data goes to a file.
constexpr int kScrambleChunk = 4096;

// The key byte in force, 0 when scrambling is off.
std::atomic<int> g_scramble_byte{0};

std::atomic<StreamReadHook> g_read_hook{nullptr};
std::atomic<StreamWriteHook> g_write_hook{nullptr};
std::atomic<StreamSeekHook> g_seek_hook{nullptr};

void xor_bytes(uint8_t *bytes, size_t n, uint8_t key) {
  for (size_t i = 0; i < n; ++i) bytes[i] ^= key;
}

void xor_copy(uint8_t *dst, const uint8_t *src, size_t n, uint8_t key) {
  for (size_t i = 0; i < n; ++i) dst[i] = src[i] ^ key;
}

// Result code of a negative platform file result (-errno).
int os_failure(int64_t result) {
  int error = static_cast<int>(-result);
  if (error == EFAULT || error == EIO) return IMG_ERR_IO_FAULT;
  int code = file_error_code(error);
  return code != 0 ? code : IMG_ERR_IO_FAULT;
}

// ---- Memory kind ----------------------------------------------------------

int memstream_read(StreamRecord *s, void *buffer, int count) {
  if (count <= 0 || s->block == nullptr) return 0;
  if (s->position < 0 || s->position >= s->capacity) return 0;
  int64_t left = s->capacity - s->position;
  int n = left < count ? static_cast<int>(left) : count;
  uint8_t *dst = static_cast<uint8_t *>(buffer);
  std::memcpy(dst, s->block + s->position, static_cast<size_t>(n));
  s->position += n;
  uint8_t key = static_cast<uint8_t>(stream_scramble_key());
  if (key != 0) xor_bytes(dst, static_cast<size_t>(n), key);
  return n;
}

// Grows a growable block so that `needed` bytes fit; false (nothing
// changed) when the allocator cannot give the new size.
bool memstream_grow(StreamRecord *s, int64_t needed) {
  int64_t missing = needed - s->capacity;
  int64_t steps = missing / s->growth_step + (missing % s->growth_step != 0 ? 1 : 0);
  int64_t grown = 0, new_capacity = 0;
  if (__builtin_mul_overflow(steps, s->growth_step, &grown)) return false;
  if (__builtin_add_overflow(s->capacity, grown, &new_capacity)) return false;
  if (static_cast<uint64_t>(new_capacity) > static_cast<uint64_t>(plat_global_max_size()))
    return false;
  // Every caller is told the size of a grown block as an int.
  if (new_capacity > kGrowableLimit) {
    if (needed > kGrowableLimit) return false;
    new_capacity = kGrowableLimit;
  }
  void *block = mem_realloc(s->block, static_cast<size_t>(new_capacity));
  if (block == nullptr) return false;
  s->block = static_cast<uint8_t *>(block);
  // The grown area is cleared so that a later gap never shows stale memory.
  std::memset(s->block + s->capacity, 0, static_cast<size_t>(new_capacity - s->capacity));
  s->capacity = new_capacity;
  return true;
}

int memstream_write(StreamRecord *s, const void *buffer, int count) {
  if (count <= 0 || s->block == nullptr || s->position < 0) return 0;
  int64_t end = 0;
  if (__builtin_add_overflow(s->position, static_cast<int64_t>(count), &end)) return -1;
  if (end > s->capacity && s->growth_step > 0 && !memstream_grow(s, end)) return -1;
  if (s->position >= s->capacity) return 0;
  int64_t left = s->capacity - s->position;
  int n = left < count ? static_cast<int>(left) : count;
  uint8_t *dst = s->block + s->position;
  uint8_t key = static_cast<uint8_t>(stream_scramble_key());
  if (key != 0)
    xor_copy(dst, static_cast<const uint8_t *>(buffer), static_cast<size_t>(n), key);
  else
    std::memcpy(dst, buffer, static_cast<size_t>(n));
  s->position += n;
  if (s->position > s->high_water) s->high_water = s->position;
  return n;
}

int64_t memstream_seek(StreamRecord *s, int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = s->position; break;
    case 2: base = s->capacity; break;
    default: return IMG_ERR_IO_FAULT;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return IMG_ERR_IO_FAULT;
  s->position = target;
  return target;
}

// ---- File kind ------------------------------------------------------------

int filestream_read(StreamRecord *s, void *buffer, int count) {
  if (count <= 0) return 0;
  int got = plat_file_read(s->file_handle, buffer, static_cast<size_t>(count));
  if (got < 0) return os_failure(got);
  uint8_t key = static_cast<uint8_t>(stream_scramble_key());
  if (key != 0) xor_bytes(static_cast<uint8_t *>(buffer), static_cast<size_t>(got), key);
  return got;
}

int filestream_write_scrambled(StreamRecord *s, const uint8_t *src, int count, uint8_t key) {
  uint8_t chunk[kScrambleChunk];
  int done = 0;
  while (done < count) {
    int n = count - done < kScrambleChunk ? count - done : kScrambleChunk;
    xor_copy(chunk, src + done, static_cast<size_t>(n), key);
    int put = plat_file_write(s->file_handle, chunk, static_cast<size_t>(n));
    if (put < 0) return os_failure(put);
    done += put;
    if (put < n) break;  // short write: report what went out
  }
  return done;
}

int filestream_write(StreamRecord *s, const void *buffer, int count) {
  if (count <= 0) return 0;
  uint8_t key = static_cast<uint8_t>(stream_scramble_key());
  if (key != 0)
    return filestream_write_scrambled(s, static_cast<const uint8_t *>(buffer), count, key);
  int put = plat_file_write(s->file_handle, buffer, static_cast<size_t>(count));
  return put < 0 ? os_failure(put) : put;
}

int64_t filestream_seek(StreamRecord *s, int64_t offset, int origin) {
  int64_t at = plat_file_seek(s->file_handle, offset, origin);
  return at < 0 ? os_failure(at) : at;
}

StreamRecord *new_record() {
  StreamRecord *s = static_cast<StreamRecord *>(mem_alloc(sizeof(StreamRecord)));
  if (s != nullptr) std::memset(s, 0, sizeof *s);
  return s;
}

StreamRecord *new_memory_record(void *block, int64_t capacity) {
  StreamRecord *s = new_record();
  if (s == nullptr) return nullptr;
  s->kind = STREAM_MEMORY;
  s->file_handle = -1;
  s->block = static_cast<uint8_t *>(block);
  s->capacity = capacity;
  s->read_op = memstream_read;
  s->write_op = memstream_write;
  s->seek_op = memstream_seek;
  return s;
}

StreamRecord *new_file_record(intptr_t file_handle) {
  StreamRecord *s = new_record();
  if (s == nullptr) return nullptr;
  s->kind = STREAM_FILE;
  s->file_handle = file_handle;
  s->read_op = filestream_read;
  s->write_op = filestream_write;
  s->seek_op = filestream_seek;
  return s;
}

bool is_memory(const StreamRecord *s) { return s->kind == STREAM_MEMORY; }

}  // namespace

// ---- Scrambling and hooks -------------------------------------------------

int IMG_set_encrypt(int on, int key) {
  uint32_t k = static_cast<uint32_t>(key);
  uint8_t byte = static_cast<uint8_t>((k & 0xFF) + ((k >> 8) & 0xFF) + ((k >> 16) & 0xFF) + (k >> 24));
  if (byte == 0) byte = kFallbackScrambleByte;
  g_scramble_byte.store(on ? byte : 0);
  return 0;
}

int stream_scramble_key() { return g_scramble_byte.load(std::memory_order_relaxed); }

void stream_set_hooks(StreamReadHook read, StreamWriteHook write, StreamSeekHook seek) {
  g_read_hook.store(read);
  g_write_hook.store(write);
  g_seek_hook.store(seek);
}

// ---- Opening --------------------------------------------------------------

StreamRecord *stream_open(void *block, int kind, intptr_t file_handle) {
  if (kind == 0) {
    mem_free(block);
    return nullptr;
  }
  if (kind != STREAM_MEMORY) return new_file_record(file_handle);
  uint32_t length = 0;
  if (mem_caller_block_length(block, &length) != 0) return nullptr;
  return new_memory_record(block, length);
}

StreamRecord *stream_open_mem(void *block, int flag) {
  if (flag == 0) {
    mem_free(block);
    return nullptr;
  }
  if (block == nullptr) return nullptr;
  uint32_t length = 0;
  std::memcpy(&length, static_cast<const uint8_t *>(block) - sizeof length, sizeof length);
  if (length == 0) return nullptr;
  return new_memory_record(block, length);
}

StreamRecord *stream_open_growable(size_t initial, int64_t growth_step) {
  if (growth_step < 0) return nullptr;
  void *block = mem_alloc_zeroed(initial > 0 ? initial : 1);
  if (block == nullptr) return nullptr;
  StreamRecord *s = new_memory_record(block, static_cast<int64_t>(initial));
  if (s == nullptr) {
    mem_free(block);
    return nullptr;
  }
  s->growth_step = growth_step;
  return s;
}

// ---- Traffic --------------------------------------------------------------

int stream_read(StreamRecord *s, void *buffer, int count) {
  if (s == nullptr || count < 0) return 0;
  if (count > 0 && buffer == nullptr) return 0;
  StreamReadHook hook = g_read_hook.load();
  if (hook != nullptr)
    return hook(is_memory(s) ? reinterpret_cast<intptr_t>(s->block) : s->file_handle, buffer, count);
  if (s->read_op != nullptr) return s->read_op(s, buffer, count);
  return is_memory(s) ? memstream_read(s, buffer, count) : filestream_read(s, buffer, count);
}

const uint8_t *stream_view(StreamRecord *s, int64_t n, int64_t *got) {
  *got = 0;
  if (s == nullptr || n <= 0 || !is_memory(s) || s->block == nullptr) return nullptr;
  // Only where a read would copy the bytes as they are.
  if (g_read_hook.load() != nullptr || s->read_op != memstream_read || stream_scramble_key() != 0)
    return nullptr;
  if (s->position < 0 || s->position >= s->capacity) return nullptr;
  const uint8_t *at = s->block + s->position;
  *got = std::min(n, s->capacity - s->position);
  s->position += *got;
  return at;
}

int stream_write(StreamRecord *s, const void *buffer, int count) {
  if (s == nullptr || count < 0) return 0;
  if (count > 0 && buffer == nullptr) return 0;
  StreamWriteHook hook = g_write_hook.load();
  if (hook != nullptr)
    return hook(is_memory(s) ? reinterpret_cast<intptr_t>(s->block) : s->file_handle, buffer, count);
  if (s->write_op != nullptr) return s->write_op(s, buffer, count);
  return is_memory(s) ? memstream_write(s, buffer, count) : filestream_write(s, buffer, count);
}

int64_t stream_seek(StreamRecord *s, int64_t offset, int origin) {
  if (s == nullptr) return 0;
  if (!is_memory(s)) {
    StreamSeekHook hook = g_seek_hook.load();
    if (hook != nullptr) return hook(s->file_handle, offset, origin);
  }
  if (s->seek_op != nullptr) return s->seek_op(s, offset, origin);
  return is_memory(s) ? memstream_seek(s, offset, origin) : filestream_seek(s, offset, origin);
}

// End of a file stream, found by seeking there and back.
static int64_t file_end(StreamRecord *s) {
  int64_t here = stream_seek(s, 0, 1);
  if (here < 0) return here;
  int64_t end = stream_seek(s, 0, 2);
  stream_seek(s, here, 0);
  return end;
}

int64_t stream_size(StreamRecord *s) {
  if (s == nullptr) return 0;
  return is_memory(s) ? s->high_water : file_end(s);
}

int64_t stream_extent(StreamRecord *s) {
  if (s == nullptr) return 0;
  if (!is_memory(s)) return file_end(s);
  return g_seek_hook.load() != nullptr ? s->high_water : s->capacity;
}

int64_t stream_bytes_from(StreamRecord *s, int64_t at) {
  const int64_t extent = stream_extent(s);
  if (extent <= 0) return -1;
  return extent > at ? extent - at : 0;
}

int stream_close_file(StreamRecord *s) {
  if (s == nullptr) return 0;
  int result = is_memory(s) ? 1 : plat_close_handle(s->file_handle);
  mem_free(s);
  return result;
}

int stream_is_memory(const StreamRecord *s) { return s != nullptr && is_memory(s) ? 1 : 0; }

// ---- Temporary files ------------------------------------------------------

StreamRecord *stream_open_temp(char *path, size_t size, int mode, int *error) {
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  *error = 0;
  if (mode != 0 && mode != 1) {
    *error = -1;  // unknown mode
    return nullptr;
  }
  if (path == nullptr || (mode == 0 && size == 0)) {
    *error = IMG_ERR_BAD_NAME;
    return nullptr;
  }
  intptr_t handle;
  if (mode == 0) {
    handle = plat_temp_file_create("img", path, size);
    if (handle < 0) {
      int code = file_error_code(static_cast<int>(-handle));
      *error = code != 0 ? code : IMG_ERR_CREATE;
      return nullptr;
    }
  } else {
    handle = file_open(path, 0);
    if (handle < 0) {
      *error = static_cast<int>(handle);
      return nullptr;
    }
  }
  StreamRecord *s = new_file_record(handle);
  if (s == nullptr) {
    plat_close_handle(handle);
    *error = IMG_ERR_NO_MEMORY;
  }
  return s;
}

int64_t stream_read_full(StreamRecord *s, void *buffer, int64_t n) {
  auto *out = static_cast<uint8_t *>(buffer);
  int64_t got = 0;
  while (got < n) {
    const int ask = static_cast<int>(n - got < (int64_t(1) << 30) ? n - got : int64_t(1) << 30);
    const int r = stream_read(s, out + got, ask);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

int64_t stream_read_full_at(StreamRecord *s, int64_t at, void *buffer, int64_t n) {
  if (s == nullptr || at < 0 || stream_seek(s, at, 0) != at) return 0;
  return stream_read_full(s, buffer, n);
}
