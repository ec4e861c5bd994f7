// A memory stream over a copy of a string, for the text tests.
#pragma once

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/stream.h"

class TextStream {
 public:
  explicit TextStream(const std::string &text) {
    block_ = mem_alloc(text.size() > 0 ? text.size() : 1);
    std::memcpy(block_, text.data(), text.size());
    stream_ = stream_open(block_, STREAM_MEMORY, 0);
    if (stream_) stream_->capacity = int64_t(text.size());
  }
  ~TextStream() {
    if (stream_) stream_open(stream_, 0, 0);
    mem_free(block_);
  }
  TextStream(const TextStream &) = delete;
  TextStream &operator=(const TextStream &) = delete;
  StreamRecord *get() { return stream_; }

 private:
  void *block_;
  StreamRecord *stream_;
};
