// The sRGB output profile and the XMP packet of our PDF/A documents.
#include "documents/pdf/pdf_pdfa.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Builds the two constant parts of a PDF/A document in memory: an ICC profile, assembled byte by
// byte, and an XMP packet, joined from text lines. Small helpers append big-endian numbers and
// signatures, the tag functions use them to make one data block each, and build_profile places
// those blocks behind a header and a tag table. The profile, its hex text and the undated packets
// are built on first use and kept in function statics; a dated packet is made anew on each call.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// Grows the vector first, because put32 only overwrites bytes that already exist.
void append32(std::vector<uint8_t> &b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

void append16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Copies exactly four characters without a terminator, so shorter names carry a blank, as in "XYZ
// ".
void append_sig(std::vector<uint8_t> &b, const char *sig) { b.insert(b.end(), sig, sig + 4); }

// Signed fixed point with 16 fraction bits: 1.0 becomes 0x00010000 and 0.9642 rounds to 63190, or
// 0xF6D6. Going through int32_t keeps the two's complement bits of a negative value.
uint32_t s15f16(double v) { return uint32_t(int32_t(std::lround(v * 65536.0))); }

std::vector<uint8_t> xyz_tag(double x, double y, double z) {
  std::vector<uint8_t> t;
  append_sig(t, "XYZ ");
  append32(t, 0);
  append32(t, s15f16(x));
  append32(t, s15f16(y));
  append32(t, s15f16(z));
  return t;
}

std::vector<uint8_t> desc_tag(const char *text) {
  std::vector<uint8_t> t;
  append_sig(t, "desc");
  append32(t, 0);
  // The count includes the closing zero: the 17 characters of "sRGB IEC61966-2.1" give 18.
  uint32_t n = uint32_t(std::strlen(text) + 1);
  append32(t, n);
  t.insert(t.end(), text, text + n);
  append32(t, 0);  // Unicode language
  append32(t, 0);  // Unicode count
  append16(t, 0);  // ScriptCode code
  t.push_back(0);  // ScriptCode count
  // The ScriptCode text is a fixed 67-byte field that has to be present even when its count is 0.
  t.resize(t.size() + 67, 0);
  return t;
}

std::vector<uint8_t> text_tag(const char *text) {
  std::vector<uint8_t> t;
  append_sig(t, "text");
  append32(t, 0);
  t.insert(t.end(), text, text + std::strlen(text) + 1);
  return t;
}

std::vector<uint8_t> curve_tag() {
  constexpr int N = 1024;
  std::vector<uint8_t> t;
  append_sig(t, "curv");
  append32(t, 0);
  append32(t, N);
  for (int i = 0; i < N; ++i) {
    // Dividing by N - 1 makes the last x exactly 1, so the table runs from 0 to 65535. Entries 0
    // to 41 fall on the straight part of the curve, as 41 / 1023 is about 0.0401; from 42 on the
    // power applies.
    double x = double(i) / (N - 1);
    double y = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    append16(t, uint16_t(std::lround(y * 65535.0)));
  }
  return t;
}

std::vector<uint8_t> build_profile() {
  struct Tag {
    const char *sig;
    std::vector<uint8_t> data;
    // The shared tag must stand earlier in the list, since its offset and size are copied in the
    // same pass. Index 6 is "rTRC", so inserting a tag before it means changing the 6 in both
    // other curves.
    int shared;  // index of the tag whose data this one shares, or -1
  };
  std::vector<Tag> tags = {
      {"desc", desc_tag("sRGB IEC61966-2.1"), -1},
      {"cprt", text_tag("No copyright, use freely"), -1},
      {"wtpt", xyz_tag(0.9642, 1.0, 0.8249), -1},
      {"rXYZ", xyz_tag(0.4360747, 0.2225045, 0.0139322), -1},
      {"gXYZ", xyz_tag(0.3850649, 0.7168786, 0.0971045), -1},
      {"bXYZ", xyz_tag(0.1430804, 0.0606169, 0.7141733), -1},
      {"rTRC", curve_tag(), -1},
      {"gTRC", {}, 6},
      {"bTRC", {}, 6},
  };
  std::vector<uint8_t> p(128, 0);
  append32(p, uint32_t(tags.size()));
  size_t table = p.size();
  // Reserves the table before any data, 12 bytes a tag: with nine tags the data starts at 128 + 4
  // + 108 = 240.
  p.resize(p.size() + 12 * tags.size(), 0);
  std::vector<uint32_t> offsets(tags.size()), sizes(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].shared >= 0) {
      offsets[i] = offsets[size_t(tags[i].shared)];
      sizes[i] = sizes[size_t(tags[i].shared)];
    } else {
      while (p.size() % 4) p.push_back(0);
      // The offset is taken after padding to four bytes, while the size leaves padding out: "cprt"
      // starts at 348 with 33 bytes, and "wtpt" follows at 384, not 381.
      offsets[i] = uint32_t(p.size());
      sizes[i] = uint32_t(tags[i].data.size());
      p.insert(p.end(), tags[i].data.begin(), tags[i].data.end());
    }
    std::memcpy(&p[table + 12 * i], tags[i].sig, 4);
    put32(p, table + 12 * i + 4, offsets[i]);
    put32(p, table + 12 * i + 8, sizes[i]);
  }
  while (p.size() % 4) p.push_back(0);
  // The total size goes in last, once the final padding is done.
  put32(p, 0, uint32_t(p.size()));
  put32(p, 8, 0x02100000);
  std::memcpy(&p[12], "mntrRGB XYZ ", 12);
  // A constant rather than the clock, so the profile has the same bytes in each run.
  const uint16_t date[6] = {2026, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    p[24 + 2 * i] = uint8_t(date[i] >> 8);
    p[25 + 2 * i] = uint8_t(date[i]);
  }
  std::memcpy(&p[36], "acsp", 4);
  put32(p, 64, 0);  // perceptual
  // The illuminant in the header repeats the values of the "wtpt" tag; change them together.
  put32(p, 68, s15f16(0.9642));
  put32(p, 72, s15f16(1.0));
  put32(p, 76, s15f16(0.8249));
  return p;
}

}  // namespace

const std::vector<uint8_t> &pdf_srgb_profile() {
  static const std::vector<uint8_t> profile = build_profile();
  return profile;
}

const std::string &pdf_srgb_profile_hex() {
  static const std::string hex = [] {
    std::string out;
    char two[4];
    for (uint8_t b : pdf_srgb_profile()) {
      // Two digits, a blank and the terminator fill the four bytes of the buffer exactly.
      std::snprintf(two, sizeof two, "%02x ", b);
      out += two;
    }
    out += ">";
    return out;
  }();
  return hex;
}

namespace {

// The packet; with a date it also names the creator tool, the producer
// and the creation and modification dates of the Info dictionary, which it
// must match.
std::string build_packet(bool claim, const char *date) {
  std::vector<std::string> lines = {
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
      "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">",
  };
  // The first argument is a whole xmlns attribute; the closing ">" is added here. An empty
  // property list still gives a valid, empty description.
  auto description = [&lines](const char *ns, std::initializer_list<std::string> properties) {
    lines.push_back("      <rdf:Description rdf:about=\"\"");
    lines.push_back(std::string("            ") + ns + ">");
    for (const std::string &p : properties) lines.push_back("         " + p);
    lines.push_back("      </rdf:Description>");
  };
  // A null date selects the undated form, which carries fixed times and names no creator or
  // producer.
  if (date == nullptr) {
    description("xmlns:pdfx=\"http://ns.adobe.com/pdfx/1.3/\"", {});
    const std::string fixed = "2010-03-25T11:20:09-04:00";
    description("xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"",
                {"<xap:ModifyDate>" + fixed + "</xap:ModifyDate>",
                 "<xap:CreateDate>" + fixed + "</xap:CreateDate>",
                 "<xap:MetadataDate>" + fixed + "</xap:MetadataDate>"});
  } else {
    // The prefix differs from the undated form's, but both are bound to the same namespace. The
    // date is inserted unchanged, so it must already be in XMP form.
    description("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"",
                {std::string("<xmp:CreatorTool>") + PDF_CREATOR + "</xmp:CreatorTool>",
                 std::string("<xmp:CreateDate>") + date + "</xmp:CreateDate>",
                 std::string("<xmp:ModifyDate>") + date + "</xmp:ModifyDate>",
                 std::string("<xmp:MetadataDate>") + date + "</xmp:MetadataDate>"});
    description("xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"",
                {std::string("<pdf:Producer>") + PDF_PRODUCER + "</pdf:Producer>"});
  }
  description("xmlns:dc=\"http://purl.org/dc/elements/1.1/\"", {"<dc:format>application/pdf</dc:format>"});
  if (claim)
    description("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"",
                {"<pdfaid:part>1</pdfaid:part>", "<pdfaid:conformance>B</pdfaid:conformance>"});
  lines.push_back("   </rdf:RDF>");
  lines.push_back("</x:xmpmeta>");
  lines.push_back("<?xpacket end=\"w\"?>");
  std::string out;
  // The line end goes before each line but the first, so the packet has none at its end;
  // PdfTail::line supplies it.
  for (const std::string &line : lines) out += (out.empty() ? "" : "\r\n") + line;
  return out;
}

}  // namespace

const std::string &pdf_xmp_packet(bool claim) {
  // Both variants are built on the first call, whichever is asked for, and the returned reference
  // stays valid afterwards.
  static const std::string with_claim = build_packet(true, nullptr), without = build_packet(false, nullptr);
  return claim ? with_claim : without;
}

std::string pdf_xmp_packet_dated(const char *date, bool claim) { return build_packet(claim, date); }
