// Content probes of the formats that plug-ins decode: PDF, JPEG 2000, the
// Office Open XML and OpenDocument packages, and HTML.
#include <cstring>

#include "core/memory.h"
#include "core/plugin_probes.h"
#include "core/stream.h"

namespace {

constexpr size_t kMsoLastOffset = 60;
constexpr size_t kHtmlProbeBytes = 1000;

// ZIP records.
const uint8_t kZipLocal[4] = {0x50, 0x4B, 0x03, 0x04};
const uint8_t kZipCentral[4] = {0x50, 0x4B, 0x01, 0x02};
const uint8_t kZipEnd[4] = {0x50, 0x4B, 0x05, 0x06};
const uint8_t kZipDescriptor[4] = {0x50, 0x4B, 0x07, 0x08};
constexpr size_t kZipLocalSize = 30;
constexpr size_t kZipCentralSize = 46;
constexpr size_t kZipEndSize = 22;
constexpr size_t kZipMaxComment = 0xFFFF;
constexpr uint32_t kZipMaxDirectory = 4u << 20;  // central directories larger than this are refused
constexpr uint16_t kZipHasDescriptor = 0x0008;
// The part every Office Open XML package holds.
const char kContentTypesPart[] = "[Content_Types].xml";

size_t bytes_read(const ProbeInput &in) {
  if (in.bytes == nullptr) return 0;
  return in.length < PROBE_BUFFER_SIZE ? in.length : PROBE_BUFFER_SIZE;
}

bool begins_with(const ProbeInput &in, const void *prefix, size_t n) {
  return bytes_read(in) >= n && std::memcmp(in.bytes, prefix, n) == 0;
}

bool has_at(const ProbeInput &in, size_t offset, const char *text) {
  const size_t n = std::strlen(text);
  return bytes_read(in) >= offset + n && std::memcmp(in.bytes + offset, text, n) == 0;
}

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// `pattern` is lower case; letters of `text` match either case, all other
// characters exactly.
bool same_text(const uint8_t *text, const char *pattern, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(text[i]) != ascii_lower(static_cast<uint8_t>(pattern[i]))) return false;
  return true;
}

bool same_name(const uint8_t *name, size_t length, const char *wanted) {
  return length == std::strlen(wanted) && same_text(name, wanted, length);
}

// ---- ZIP entry names ------------------------------------------------------

// Walks the local headers that lie in the probe buffer. 1: an entry named
// `wanted` was seen; 0: the buffer ends (or the walk cannot go on) first.
bool local_headers_hold(const ProbeInput &in, const char *wanted) {
  const size_t n = bytes_read(in);
  uint64_t at = 0;
  while (at + kZipLocalSize <= n && std::memcmp(in.bytes + at, kZipLocal, 4) == 0) {
    const uint8_t *h = in.bytes + at;
    const uint16_t flags = le16(h + 6);
    const uint32_t packed = le32(h + 18);
    const uint16_t name_length = le16(h + 26);
    const uint16_t extra_length = le16(h + 28);
    if (at + kZipLocalSize + name_length > n) return false;
    if (same_name(h + kZipLocalSize, name_length, wanted)) return true;
    // With a trailing descriptor the local size may be unknown.
    if ((flags & kZipHasDescriptor) != 0 && packed == 0) return false;
    at += kZipLocalSize + name_length + extra_length + static_cast<uint64_t>(packed);
    if ((flags & kZipHasDescriptor) != 0) {
      const bool signed_descriptor = at + 4 <= n && std::memcmp(in.bytes + at, kZipDescriptor, 4) == 0;
      at += signed_descriptor ? 16 : 12;
    }
  }
  return false;
}

// Reads n bytes at `at` through the stream; true when all arrived.
bool read_exact(StreamRecord *s, int64_t at, uint8_t *out, size_t n) {
  return stream_read_full_at(s, at, out, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
}

struct ZipDirectory {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint16_t entries = 0;
};

// Finds the end-of-central-directory record in the last 64 KiB + 22 bytes.
bool find_zip_directory(StreamRecord *s, ZipDirectory *dir) {
  const int64_t extent = stream_extent(s);
  if (extent < static_cast<int64_t>(kZipEndSize)) return false;
  const int64_t tail_max = static_cast<int64_t>(kZipEndSize + kZipMaxComment);
  const size_t tail = static_cast<size_t>(extent < tail_max ? extent : tail_max);
  const int64_t tail_start = extent - static_cast<int64_t>(tail);
  uint8_t *bytes = static_cast<uint8_t *>(mem_alloc(tail));
  if (bytes == nullptr) return false;
  bool found = false;
  if (read_exact(s, tail_start, bytes, tail)) {
    for (size_t i = tail - kZipEndSize + 1; i-- > 0;) {
      const uint8_t *e = bytes + i;
      if (std::memcmp(e, kZipEnd, 4) != 0) continue;
      if (i + kZipEndSize + le16(e + 20) > tail) continue;  // comment runs past the end
      dir->entries = le16(e + 10);
      dir->size = le32(e + 12);
      dir->offset = le32(e + 16);
      const uint64_t end_at = static_cast<uint64_t>(tail_start) + i;
      found = static_cast<uint64_t>(dir->offset) + dir->size <= end_at;
      break;
    }
  }
  mem_free(bytes);
  return found;
}

// Looks for an entry named `wanted` in the central directory at the end of
// the stream's data.
bool central_directory_holds(StreamRecord *s, const char *wanted) {
  ZipDirectory dir;
  if (!find_zip_directory(s, &dir) || dir.size == 0 || dir.size > kZipMaxDirectory) return false;
  uint8_t *cd = static_cast<uint8_t *>(mem_alloc(dir.size));
  if (cd == nullptr) return false;
  bool found = false;
  if (read_exact(s, dir.offset, cd, dir.size)) {
    size_t at = 0;
    for (unsigned k = 0; k < dir.entries && at + kZipCentralSize <= dir.size; ++k) {
      const uint8_t *h = cd + at;
      if (std::memcmp(h, kZipCentral, 4) != 0) break;
      const size_t name_length = le16(h + 28);
      if (at + kZipCentralSize + name_length > dir.size) break;
      if (same_name(h + kZipCentralSize, name_length, wanted)) {
        found = true;
        break;
      }
      at += kZipCentralSize + name_length + le16(h + 30) + le16(h + 32);
    }
  }
  mem_free(cd);
  return found;
}

// ---- HTML -----------------------------------------------------------------

// "<!doctype", any one character, then `name`, the whole ending at `end`.
bool doctype_ends_at(const uint8_t *text, size_t end, const char *name) {
  const size_t name_length = std::strlen(name);
  const size_t total = 10 + name_length;
  if (end + 1 < total) return false;
  const uint8_t *start = text + end + 1 - total;
  return same_text(start, "<!doctype", 9) && same_text(start + 10, name, name_length);
}

bool html_tag_ends_at(const uint8_t *text, size_t end) {
  if (end < 4) return false;
  const uint8_t *start = text + end - 4;
  return same_text(start, "<html", 5) || same_text(start, "<head", 5) ||
         same_text(start, "<body", 5);
}

// Keeps the non-zero bytes, so that UTF-16 text reads as ASCII.
size_t strip_nul_bytes(const uint8_t *in, size_t n, uint8_t *out) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (in[i] != 0) out[kept++] = in[i];
  return kept;
}

}  // namespace

// "%PDF" anywhere in the bytes read.
bool pdf_detect(const ProbeInput &in) {
  const size_t n = bytes_read(in);
  for (size_t i = 0; i + 4 <= n; ++i)
    if (std::memcmp(in.bytes + i, "%PDF", 4) == 0) return true;
  return false;
}

// The JP2 signature box, or a raw codestream's start-of-codestream marker.
bool jp2_detect(const ProbeInput &in) {
  static const uint8_t kBox[6] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50};
  static const uint8_t kCodestream[2] = {0xFF, 0x4F};
  return begins_with(in, kBox, 6) || begins_with(in, kCodestream, 2);
}

// A ZIP local header whose "version needed" high byte (byte 5) is 0, and a
// package that holds "[Content_Types].xml": seen among the local headers in
// the buffer, else in the central directory read through the stream. Other
// ZIP files (OpenDocument packages among them) are left to later probes.
bool ooxml_zip_detect(const ProbeInput &in) {
  if (!begins_with(in, kZipLocal, 4) || bytes_read(in) < 6 || in.bytes[5] != 0) return false;
  if (local_headers_hold(in, kContentTypesPart)) return true;
  return in.stream != nullptr && central_directory_holds(in.stream, kContentTypesPart);
}

// "mso-" starting at an offset from 0 to 60 (Office XML and MHTML documents).
bool mso_xml_detect(const ProbeInput &in) {
  const size_t n = bytes_read(in);
  for (size_t i = 0; i <= kMsoLastOffset && i + 4 <= n; ++i)
    if (std::memcmp(in.bytes + i, "mso-", 4) == 0) return true;
  return false;
}

// A ZIP whose first entry name (offset 30) is "mimetype" or "styles.xml".
bool odf_detect(const ProbeInput &in) {
  return begins_with(in, "PK", 2) && (has_at(in, 30, "mimetype") || has_at(in, 30, "styles.xml"));
}

// An HTML tag or doctype among the first 1000 bytes, NUL bytes dropped; a
// "smart_document" doctype seen first refuses. The probe buffer holds all
// 1000 of them, so the stream is not needed.
bool html_detect(const ProbeInput &in) {
  const size_t n = bytes_read(in) < kHtmlProbeBytes ? bytes_read(in) : kHtmlProbeBytes;
  uint8_t text[kHtmlProbeBytes];
  const size_t count = n > 0 ? strip_nul_bytes(in.bytes, n, text) : 0;
  for (size_t i = 0; i < count; ++i) {
    if (doctype_ends_at(text, i, "smart_document")) return false;
    if (html_tag_ends_at(text, i)) return true;
    if (doctype_ends_at(text, i, "html")) return true;
  }
  return false;
}
