// IMGLOW_get_filetype and its forms: the format code of a file, an open
// handle or a memory block, by content.
#include <cstring>
#include <wchar.h>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/tone_probes.h"
#include "core/detect.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/probe.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr size_t kTypeNameSize = 8;

// A file stream whose offset 0 is where the handle stood when detection
// began, so that every probe and refinement judges the same data.
struct BasedStream {
  StreamRecord record;  // first member: a BasedStream* is a StreamRecord*
  int64_t base;
  StreamSeekOp inner_seek;
};

int64_t based_seek(StreamRecord *s, int64_t offset, int origin) {
  BasedStream *b = reinterpret_cast<BasedStream *>(s);
  int64_t at = 0;
  if (origin == 0) {
    if (offset < 0 || __builtin_add_overflow(offset, b->base, &at)) return IMG_ERR_IO_FAULT;
    at = b->inner_seek(s, at, 0);
  } else {
    at = b->inner_seek(s, offset, origin);
  }
  if (at < 0) return at;
  if (at < b->base) {
    b->inner_seek(s, b->base, 0);
    return IMG_ERR_IO_FAULT;
  }
  return at - b->base;
}

// Detects the stream's data and maps the type name to its reported code.
int detect_code(StreamRecord *stream, bool from_memory) {
  char name[kTypeNameSize];
  uint8_t probe[PROBE_BUFFER_SIZE];
  size_t length = 0;
  int rc = detect_file_type_probe(stream, name, sizeof name, probe, &length);
  if (rc < 0) return rc;
  ProbeInput in{probe, length, stream};
  int code = filetype_code_of(name, in, from_memory);
  stream_seek(stream, 0, 0);
  return code;
}

}  // namespace

int filetype_code_of(const char *name, const ProbeInput &in, bool from_memory) {
  if (std::strcmp(name, "tif") == 0) {
    stream_seek(in.stream, 0, 0);
    return tiff_file_type(in.stream);
  }
  if (std::strcmp(name, "bmp") == 0) return bmp_get_filetype(in);
  if (std::strcmp(name, "gif") == 0) return from_memory ? gif_get_filetype(in) : 4;
  if (std::strcmp(name, "cff") == 0) return from_memory ? IMG_ERR_UNKNOWN : IMG_ERR_COMPOUND;
  return format_code_of_name(name);
}

extern "C" {

KORV_API int IMGLOW_get_filetype_fd(intptr_t file) {
  StreamRecord *opened = stream_open(nullptr, 2, file);
  if (opened == nullptr) return IMG_ERR_NO_MEMORY;
  int64_t start = stream_seek(opened, 0, 1);
  if (start < 0) {
    mem_free(opened);  // the handle stays the caller's
    return static_cast<int>(start);
  }
  BasedStream based;
  based.record = *opened;
  based.base = start;
  based.inner_seek = opened->seek_op;
  based.record.seek_op = based_seek;
  int code = detect_code(&based.record, false);
  stream_seek(opened, start, 0);
  mem_free(opened);
  return code;
}

KORV_API int IMGLOW_get_filetype(const char *path) {
  if (path == nullptr) return IMG_ERR_OPEN;
  intptr_t handle = file_open(path, 0);
  if (handle < 0) return IMG_ERR_OPEN;
  int code = IMGLOW_get_filetype_fd(handle);
  plat_close_handle(handle);
  return code;
}

KORV_API int IMGLOW_get_filetypeU(const wchar_t *path) {
  if (path == nullptr) return IMG_ERR_OPEN;
  intptr_t handle = file_open_w(path, 0);
  if (handle < 0) return IMG_ERR_OPEN;
  int code = IMGLOW_get_filetype_fd(handle);
  plat_close_handle(handle);
  return code;
}

KORV_API int IMGLOW_get_filetype_mem(void *block) {
  uint32_t length = 0;
  int rc = mem_caller_block_length(block, &length);
  if (rc < 0) return rc;
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  if (stream == nullptr) return IMG_ERR_NO_MEMORY;
  int code = detect_code(stream, true);
  stream_close_file(stream);
  return code;
}

}  // extern "C"
