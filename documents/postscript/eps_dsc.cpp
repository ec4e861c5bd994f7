// DSC comments of EPS files: the text after "%%Name".
#include <cstring>
#include <string>
#include <vector>

#include "core/image_info.h"
#include "core/stream.h"
#include "documents/postscript/eps_scan.h"

namespace {
// Looks up a DSC comment by name in the first 10000 bytes of the PostScript section. The buffer
// works both ways: it brings the name in and takes the text out. A result of 1 with an empty
// buffer can also mean there was nothing to read; when the name does not occur, the buffer keeps
// it.
constexpr int64_t kScanned = 10000;
}

extern "C" int eps_get_dsc_comment(StreamRecord *stream, int, int *, char *buffer, int size) {
  if (!stream || !buffer || size <= 0) return IMG_ERR_BAD_DATA;
  const size_t name_length = strnlen(buffer, size_t(size));
  // A name without a terminator inside the buffer is refused.
  if (name_length == size_t(size)) return IMG_ERR_BAD_DATA;
  const std::string name(buffer, name_length);
  EpsSections at;
  if (eps_locate(stream, 0, &at) < 0 || at.postscript_end <= at.postscript) {
    // An empty stream has no comment to look for.
    buffer[0] = 0;
    return 1;
  }
  std::vector<char> text(static_cast<size_t>(kScanned));
  int64_t want = at.postscript_end - at.postscript;
  if (want > kScanned) want = kScanned;
  const int64_t got = stream_read_full_at(stream, at.postscript, text.data(), want);
  if (got <= 0) {
    buffer[0] = 0;
    return 1;
  }
  const char *t = text.data();
  const size_t n = size_t(got);
  for (size_t p = 0; p + 2 + name_length <= n; ++p) {
    if (t[p] != '%' || t[p + 1] != '%' || std::memcmp(t + p + 2, name.data(), name_length) != 0)
      continue;
    size_t q = p + 2 + name_length;
    while (q < n && (t[q] == ':' || t[q] == ' ' || t[q] == '\t')) ++q;
    // One byte is kept for the terminator, so a longer value is cut to size - 1 characters.
    size_t out = 0;
    while (q < n && t[q] != '\r' && t[q] != '\n' && out + 1 < size_t(size)) buffer[out++] = t[q++];
    buffer[out] = 0;
    return 1;
  }
  return IMG_ERR_NOT_FOUND;
}
