// The parts of a PDF/A-1b document that every one of our documents shares:
// the sRGB output profile and the XMP metadata packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An ICC version 2 display profile of sRGB IEC61966-2.1 (D50 colorants, a
// 1024-entry tone curve).
const std::vector<uint8_t> &pdf_srgb_profile();
// The profile as ASCIIHex text: each byte as two lower-case digits and a
// blank, closed by '>'.
const std::string &pdf_srgb_profile_hex();
// The XMP packet of our documents, lines ended by CR LF, without the last
// line end; with `claim` it identifies the document as PDF/A-1b.
const std::string &pdf_xmp_packet(bool claim);
// The creator and producer our documents name in their Info dictionary.
constexpr const char *PDF_CREATOR = "Corvane Software";
constexpr const char *PDF_PRODUCER = "korvex64";
// The packet of a document with an Info dictionary: its creator tool,
// producer and dates (the XMP date text), as that dictionary gives them.
std::string pdf_xmp_packet_dated(const char *date, bool claim);
