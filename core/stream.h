// StreamRecord: the one I/O source every reader and writer uses, over an
// open file or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

typedef int (*StreamReadOp)(StreamRecord *s, void *buffer, int count);
typedef int (*StreamWriteOp)(StreamRecord *s, const void *buffer, int count);
typedef int64_t (*StreamSeekOp)(StreamRecord *s, int64_t offset, int origin);

enum StreamKind { STREAM_FILE = 0, STREAM_MEMORY = 1 };

struct StreamRecord {
  int64_t position;     // memory kind: current byte position
  int64_t capacity;     // memory kind: bytes in the block
  intptr_t file_handle; // file kind: OS handle
  int32_t kind;         // STREAM_MEMORY or STREAM_FILE
  int64_t high_water;   // memory kind: highest position a write reached
  int64_t growth_step;  // memory kind: growth when a write passes the end; 0 = fixed
  uint8_t *block;       // memory kind: the block
  StreamReadOp read_op;
  StreamWriteOp write_op;
  StreamSeekOp seek_op;
};

// Process-wide replacements of the OS read, write and seek calls. Memory
// streams pass their block as the handle to the read and write hooks.
typedef int (*StreamReadHook)(intptr_t handle, void *buffer, int count);
typedef int (*StreamWriteHook)(intptr_t handle, const void *buffer, int count);
typedef int64_t (*StreamSeekHook)(intptr_t handle, int64_t offset, int origin);
void stream_set_hooks(StreamReadHook read, StreamWriteHook write, StreamSeekHook seek);

// Capacity given to a caller's block whose length is unbounded by the rule.
constexpr int64_t STREAM_UNBOUNDED = 0x70000000;
constexpr int IO_BLOCK_SIZE = 50000;

// kind 0: releases `block` (a record) and returns null; kind 1: memory stream
// over block; other kinds: file stream over file_handle.
StreamRecord *stream_open(void *block, int kind, intptr_t file_handle);
// flag 0 releases the record; otherwise a memory stream whose capacity is the
// 32-bit word before the block.
StreamRecord *stream_open_mem(void *block, int flag);
// A growable memory stream over a new block of `initial` bytes.
StreamRecord *stream_open_growable(size_t initial, int64_t growth_step);

int stream_read(StreamRecord *s, void *buffer, int count);
// Reads until n bytes have arrived or the data ends: the count read.
int64_t stream_read_full(StreamRecord *s, void *buffer, int64_t n);
// The same from absolute offset `at`; 0 when the seek fails.
int64_t stream_read_full_at(StreamRecord *s, int64_t at, void *buffer, int64_t n);
// The next bytes of a plain memory stream where they lie: at most n, their
// count in *got, the position moved past them. Null (*got 0, nothing moved)
// for a file stream, a scrambled or hooked one, or none left: read then.
// Valid while the stream's block is.
const uint8_t *stream_view(StreamRecord *s, int64_t n, int64_t *got);
int stream_write(StreamRecord *s, const void *buffer, int count);
int64_t stream_seek(StreamRecord *s, int64_t offset, int origin);
int64_t stream_size(StreamRecord *s);
int64_t stream_extent(StreamRecord *s);
// Bytes the stream holds from offset `at` on (0 when `at` lies past its end),
// or -1 when its extent is unknown: what a reader may compare with what a
// header claims before anything is allocated.
int64_t stream_bytes_from(StreamRecord *s, int64_t at);
int stream_close_file(StreamRecord *s);
int stream_is_memory(const StreamRecord *s);
// mode 0: creates a temporary file "img..." in the temporary folder and
// writes its full name into path (size bytes); mode 1: opens path for
// reading. The stream, or null with *error set to a negative code.
StreamRecord *stream_open_temp(char *path, size_t size, int mode, int *error);

// Scrambling of all stream traffic (IMG_set_encrypt).
int stream_scramble_key();  // the key byte in force, 0 when off

// A stream record released when the scope ends; a file stream leaves its
// handle open.
class ScopedStream {
 public:
  explicit ScopedStream(StreamRecord *s) : s_(s) {}
  ~ScopedStream() {
    if (s_) stream_open(s_, 0, 0);
  }
  ScopedStream(const ScopedStream &) = delete;
  ScopedStream &operator=(const ScopedStream &) = delete;
  StreamRecord *get() const { return s_; }
  // A memory stream over a caller's block (by the block length rule), and a
  // file stream over a caller's handle; null when there is none.
  static StreamRecord *over_block(void *block) {
    return block ? stream_open(block, STREAM_MEMORY, 0) : nullptr;
  }
  static StreamRecord *over_handle(intptr_t handle) { return stream_open(nullptr, 2, handle); }

 private:
  StreamRecord *s_;
};
