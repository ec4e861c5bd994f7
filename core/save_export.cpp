// The exported save entries: by file name, by open handle and into memory.
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/memory.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "platform/file_replace.h"
#include "platform/platform.h"

namespace {

// ---- Memory streams that notice short writes ------------------------------

// A writer that meets a full block may still report success; the memory
// entries watch the stream's writes so that such a save fails.
struct WriteWatch {
  StreamRecord *stream = nullptr;
  StreamWriteOp inner = nullptr;
  bool short_write = false;
  bool out_of_memory = false;
};
thread_local WriteWatch *t_watch = nullptr;

int watched_write(StreamRecord *s, const void *buffer, int count) {
  WriteWatch *w = t_watch;
  int put = w->inner(s, buffer, count);
  if (s == w->stream && put != count) {
    w->short_write = true;
    if (put < 0 && put == IMG_ERR_NO_MEMORY) w->out_of_memory = true;
  }
  return put;
}

// Runs a save on a memory stream: the writer's error, IMG_ERR_NO_MEMORY when
// a growable block could not grow, IMG_ERR_WRITE when a fixed block was too
// small, else the writer's result.
template <typename Save>
int save_watched(StreamRecord *s, Save save) {
  WriteWatch watch;
  watch.stream = s;
  watch.inner = s->write_op;
  WriteWatch *outer = t_watch;
  t_watch = &watch;
  s->write_op = watched_write;
  int rc = save();
  s->write_op = watch.inner;
  t_watch = outer;
  if (rc < 0) return rc;
  if (watch.out_of_memory) return IMG_ERR_NO_MEMORY;
  if (watch.short_write) return IMG_ERR_WRITE;
  return rc;
}

void release_record(StreamRecord *s) { stream_open(s, 0, 0); }

// ---- Files ---------------------------------------------------------------

int save_to_handle(int handle, intptr_t file, int code) {
  StreamRecord *s = stream_open(nullptr, STREAM_FILE + 2, file);
  if (!s) return IMG_ERR_NO_MEMORY;
  int rc = save_slot_to_stream(handle, s, code, false);
  release_record(s);
  return rc;
}

bool file_exists(const char *path) { return file_open(path, 3) >= 0; }

struct SlotSave {
  int handle;
  int code;
};

int save_slot_write(StreamRecord *stream, void *user) {
  const SlotSave *job = static_cast<const SlotSave *>(user);
  return save_slot_to_stream(job->handle, stream, job->code, false);
}

int save_append(int handle, const char *path, int code) {
  SlotSave job{handle, code};
  return save_file_append(path, save_slot_write, &job);
}

// Creates a file that did not exist; removed again when the save fails.
int save_create(int handle, const char *path, int code) {
  intptr_t file = file_open(path, 2);
  if (file < 0) return IMG_ERR_CREATE;
  int rc = save_to_handle(handle, file, code);
  if (plat_close_handle(file) == 0 && rc >= 0) rc = IMG_ERR_WRITE;
  if (rc < 0) plat_file_delete(path);
  return rc;
}

// Replaces an existing file: the image goes to a new file beside it, which
// is renamed over the old one only when the save succeeded, so a failed
// save leaves the old file as it was. The old file is held open (locked)
// meanwhile, so one that cannot be opened for writing is refused as before.
int save_replace(int handle, const char *path, int code) {
  intptr_t old_file = file_open(path, 1);
  if (old_file < 0) return IMG_ERR_CREATE;
  std::string target = plat_file_resolve(path);
  std::string aside;
  intptr_t file = plat_file_create_beside(target.c_str(), &aside);
  if (file < 0) {
    plat_close_handle(old_file);
    return IMG_ERR_CREATE;
  }
  plat_file_copy_mode(old_file, file);
  int rc = save_to_handle(handle, file, code);
  if (plat_close_handle(file) == 0 && rc >= 0) rc = IMG_ERR_WRITE;
  if (rc >= 0 && plat_file_rename(aside.c_str(), target.c_str()) < 0) rc = IMG_ERR_CREATE;
  if (rc < 0) plat_file_delete(aside.c_str());
  plat_close_handle(old_file);
  return rc;
}

int save_by_name(int handle, const char *path, int code) {
  if (slot_check(handle) < 0) return IMG_ERR_HANDLE;
  if (code == -1) code = save_code_of_path(path);
  if (!save_code_has_writer(code)) return IMG_ERR_UNKNOWN;
  if (path == nullptr || *path == 0) return IMG_ERR_CREATE;
  if (!file_exists(path)) return save_create(handle, path, code);
  if (save_code_is_multipage(code)) return save_append(handle, path, code);
  return save_replace(handle, path, code);
}

// ---- Memory ----------------------------------------------------------------

void report(int *bytes_out, int *error_out, int64_t bytes, int error) {
  if (bytes_out) *bytes_out = int(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes);
  if (error_out) *error_out = error;
}

int64_t estimate_for(int handle, int code, int64_t *growth) {
  const ImageSlot *slot = slot_get(handle);
  int64_t size = 0;
  save_mem_estimate(slot->crop_width > 0 ? slot->crop_width : slot->width,
                    slot->crop_height > 0 ? slot->crop_height : slot->height, slot->dib->bits,
                    code, &size, growth);
  return size;
}

// Saves into a new growable stream and hands back its block.
void *save_to_new_block(int handle, int code, int64_t size, int64_t growth, const void *existing,
                        uint32_t existing_length, int *bytes_out, int *error_out) {
  int64_t initial = size > int64_t(existing_length) ? size : int64_t(existing_length);
  StreamRecord *s = stream_open_growable(size_t(initial), growth);
  if (!s) {
    report(bytes_out, error_out, 0, IMG_ERR_NO_MEMORY);
    return nullptr;
  }
  if (existing) {
    std::memcpy(s->block, existing, existing_length);
    s->high_water = existing_length;
  }
  int rc = save_watched(s, [&] { return save_slot_to_stream(handle, s, code, true); });
  void *block = s->block;
  int64_t bytes = s->high_water;
  release_record(s);
  if (rc < 0) {
    mem_free(block);
    report(bytes_out, error_out, 0, rc);
    return nullptr;
  }
  report(bytes_out, error_out, bytes, 0);
  return block;
}

int save_into_caller_block(void *block, int code, const BitmapHeaderBlock *header,
                           RowSource source, SaveFrame *frame, int handle) {
  uint32_t length = 0;
  int rc = mem_caller_block_length(block, &length);
  if (rc < 0) return rc;
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  if (!s) return IMG_ERR_NO_MEMORY;
  rc = save_watched(s, [&] {
    return header ? save_dispatch(s, header, code, source, frame)
                  : save_slot_to_stream(handle, s, code, true);
  });
  int64_t bytes = header ? s->position : s->high_water;
  release_record(s);
  if (rc < 0) return rc;
  // The length is the result: a save that passed 2 GiB cannot be told.
  return bytes > 0x7FFFFFFF ? IMG_ERR_WRITE : int(bytes);
}

}  // namespace

int save_file_append(const char *path, int (*write)(StreamRecord *stream, void *user), void *user) {
  intptr_t file = file_open(path, 1);
  if (file < 0) return IMG_ERR_CREATE;
  int64_t old_length = plat_file_seek(file, 0, 2);
  int rc = IMG_ERR_IO_FAULT;
  StreamRecord *s = stream_open(nullptr, STREAM_FILE + 2, file);
  if (!s) rc = IMG_ERR_NO_MEMORY;
  else if (old_length >= 0 && plat_file_seek(file, 0, 0) == 0) rc = write(s, user);
  if (s) release_record(s);
  if (rc < 0 && old_length >= 0) plat_file_truncate(file, old_length);
  plat_close_handle(file);
  return rc;
}

extern "C" {

KORV_API int IMG_save_bitmap(int handle, const char *path, int code) {
  return save_by_name(handle, path, code);
}

KORV_API int IMG_save_bitmapU(int handle, const wchar_t *path, int code) {
  if (slot_check(handle) < 0) return IMG_ERR_HANDLE;
  std::string name;
  if (path == nullptr || !plat_wide_to_utf8(path, &name)) {
    if (code == -1 || !save_code_has_writer(code)) return IMG_ERR_UNKNOWN;
    return IMG_ERR_CREATE;
  }
  return save_by_name(handle, name.c_str(), code);
}

KORV_API int IMG_save_bitmap_fd(int handle, intptr_t file, int code) {
  if (slot_check(handle) < 0) return IMG_ERR_HANDLE;
  return save_to_handle(handle, file, code);
}

KORV_API int IMG_save_bitmap_mem(int handle, void *block, int code) {
  if (slot_check(handle) < 0) return IMG_ERR_HANDLE;
  return save_into_caller_block(block, code, nullptr, nullptr, nullptr, handle);
}

KORV_API void *IMG_save_mem(int handle, int size, int growth, int code, int *bytes_out,
                            int *error_out) {
  if (slot_check(handle) < 0) {
    report(bytes_out, error_out, 0, IMG_ERR_HANDLE);
    return nullptr;
  }
  int64_t initial = size, step = growth;
  if (size <= 0) {
    int64_t estimated_growth = 0;
    initial = estimate_for(handle, code, &estimated_growth);
    if (growth <= 0) step = estimated_growth;
  } else if (growth <= 0) {
    step = 0;  // a fixed block of the caller's size
  }
  return save_to_new_block(handle, code, initial, step, nullptr, 0, bytes_out, error_out);
}

KORV_API void *IMG_save_mem_page(int handle, void *block, int growth, int code, int *bytes_out,
                                 int *error_out) {
  if (slot_check(handle) < 0) {
    report(bytes_out, error_out, 0, IMG_ERR_HANDLE);
    return nullptr;
  }
  uint32_t length = 0;
  int rc = mem_caller_block_length(block, &length);
  if (rc < 0) {
    report(bytes_out, error_out, 0, rc);
    return nullptr;
  }
  int64_t estimated_growth = 0;
  int64_t size = estimate_for(handle, code, &estimated_growth);
  int64_t step = growth > 0 ? growth : estimated_growth;
  bool keep = save_code_is_multipage(code);
  void *result = save_to_new_block(handle, code, keep ? int64_t(length) : size, step,
                                   keep ? block : nullptr, keep ? length : 0, bytes_out, error_out);
  if (result) mem_free(block);
  return result;
}

KORV_API int IMGLOW_save_bitmap(intptr_t file, const BitmapHeaderBlock *header, int code,
                                RowSource source, SaveFrame *frame) {
  StreamRecord *s = stream_open(nullptr, STREAM_FILE + 2, file);
  if (!s) return IMG_ERR_NO_MEMORY;
  int rc = save_dispatch(s, header, code, source, frame);
  release_record(s);
  return rc;
}

KORV_API int IMGLOW_save_bitmap_mem(void *block, const BitmapHeaderBlock *header, int code,
                                    RowSource source, SaveFrame *frame) {
  if (header == nullptr) return IMG_ERR_BAD_DATA;
  return save_into_caller_block(block, code, header, source, frame, 0);
}

}  // extern "C"
