// Content probes of the formats that plug-ins decode: PDF, JPEG 2000, the
// Office Open XML and OpenDocument packages, and HTML.
#include <cstring>

#include "core/plugin_probes.h"
#include "core/stream.h"

namespace {

constexpr size_t kMsoLastOffset = 60;
constexpr size_t kHtmlProbeBytes = 1000;

bool begins_with(const ProbeInput &in, const void *prefix, size_t n) {
  return in.bytes != nullptr && in.length >= n && std::memcmp(in.bytes, prefix, n) == 0;
}

bool has_at(const ProbeInput &in, size_t offset, const char *text) {
  const size_t n = std::strlen(text);
  return in.bytes != nullptr && in.length >= offset + n &&
         std::memcmp(in.bytes + offset, text, n) == 0;
}

uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// `pattern` is lower case; letters of `text` match either case, all other
// characters exactly.
bool same_text(const uint8_t *text, const char *pattern, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(text[i]) != static_cast<uint8_t>(pattern[i])) return false;
  return true;
}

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

// Up to kHtmlProbeBytes from the start of the data: through the stream when
// there is one (left rewound), else from the probe buffer.
size_t read_html_head(const ProbeInput &in, uint8_t *out) {
  if (in.stream == nullptr) {
    const size_t n = in.length < kHtmlProbeBytes ? in.length : kHtmlProbeBytes;
    if (in.bytes != nullptr && n > 0) std::memcpy(out, in.bytes, n);
    return in.bytes != nullptr ? n : 0;
  }
  stream_seek(in.stream, 0, 0);
  size_t total = 0;
  while (total < kHtmlProbeBytes) {
    const int got = stream_read(in.stream, out + total, static_cast<int>(kHtmlProbeBytes - total));
    if (got <= 0) break;
    total += static_cast<size_t>(got) <= kHtmlProbeBytes - total ? static_cast<size_t>(got)
                                                                  : kHtmlProbeBytes - total;
  }
  stream_seek(in.stream, 0, 0);
  return total;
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
  if (in.bytes == nullptr || in.length < 4) return false;
  for (size_t i = 0; i + 4 <= in.length; ++i)
    if (std::memcmp(in.bytes + i, "%PDF", 4) == 0) return true;
  return false;
}

// The JP2 signature box, or a raw codestream's start-of-codestream marker.
bool jp2_detect(const ProbeInput &in) {
  static const uint8_t kBox[6] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50};
  static const uint8_t kCodestream[2] = {0xFF, 0x4F};
  return begins_with(in, kBox, 6) || begins_with(in, kCodestream, 2);
}

// A ZIP local header whose "version needed" high byte (byte 5) is 0.
bool ooxml_zip_detect(const ProbeInput &in) {
  static const uint8_t kZip[4] = {0x50, 0x4B, 0x03, 0x04};
  return begins_with(in, kZip, 4) && in.length >= 6 && in.bytes[5] == 0;
}

// "mso-" starting at an offset from 0 to 60 (Office XML and MHTML documents).
bool mso_xml_detect(const ProbeInput &in) {
  if (in.bytes == nullptr) return false;
  for (size_t i = 0; i <= kMsoLastOffset && i + 4 <= in.length; ++i)
    if (std::memcmp(in.bytes + i, "mso-", 4) == 0) return true;
  return false;
}

// A ZIP whose first entry name (offset 30) is "mimetype" or "styles.xml".
bool odf_detect(const ProbeInput &in) {
  return begins_with(in, "PK", 2) && (has_at(in, 30, "mimetype") || has_at(in, 30, "styles.xml"));
}

// An HTML tag or doctype among the first 1000 bytes, NUL bytes dropped; a
// "smart_document" doctype seen first refuses.
bool html_detect(const ProbeInput &in) {
  uint8_t raw[kHtmlProbeBytes];
  uint8_t text[kHtmlProbeBytes];
  const size_t count = strip_nul_bytes(raw, read_html_head(in, raw), text);
  for (size_t i = 0; i < count; ++i) {
    if (doctype_ends_at(text, i, "smart_document")) return false;
    if (html_tag_ends_at(text, i)) return true;
    if (doctype_ends_at(text, i, "html")) return true;
  }
  return false;
}
