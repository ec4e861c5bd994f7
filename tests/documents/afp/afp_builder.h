// Print streams for the AFP tests, written structured field by structured
// field: pages, text (PTOCA control sequences), code pages and font
// resources, Map Coded Font formats 1 and 2, graphics (GOCA orders), IOCA
// and IM images, bar codes, overlays, page segments and medium maps.
//
// Every number is big-endian, names are 8 EBCDIC characters padded with
// EBCDIC blanks. A builder either puts 0x5A before every field (the usual
// form) or writes bare fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace afp_test {

using Bytes = std::vector<uint8_t>;

// ---- Byte helpers -------------------------------------------------------------

inline void put(Bytes &b, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(value >> (8 * i)));
}
inline void put(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be24(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) put(b, p);
  return b;
}

// Code page 037 for the printable ASCII characters 0x20 to 0x7E.
inline uint8_t ebcdic(char c) {
  static const uint8_t table[95] = {
      0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
      0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
      0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
      0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
      0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
      0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1};
  const unsigned u = uint8_t(c);
  return u >= 0x20 && u < 0x7F ? table[u - 0x20] : 0x40;
}
inline Bytes ebcdic(const std::string &s) {
  Bytes b;
  for (char c : s) b.push_back(ebcdic(c));
  return b;
}
// An 8-character resource name (longer names are cut).
inline Bytes name8(const std::string &s) {
  Bytes b = ebcdic(s.substr(0, 8));
  b.resize(8, 0x40);
  return b;
}
// A name of 8 bytes X'FF' (no name).
inline Bytes no_name() { return Bytes(8, 0xFF); }
// UTF-16BE of an ASCII string.
inline Bytes utf16(const std::string &s) {
  Bytes b;
  for (char c : s) put(b, uint8_t(c), 2);
  return b;
}

// ---- Structured-field identifiers ------------------------------------------------
enum : uint32_t {
  BDT = 0xD3A8A8, EDT = 0xD3A9A8,  // document
  BNG = 0xD3A8AD, ENG = 0xD3A9AD,  // named page group
  BPG = 0xD3A8AF, EPG = 0xD3A9AF,  // page
  BAG = 0xD3A8C9, EAG = 0xD3A9C9,  // active environment group
  BRG = 0xD3A8C6, ERG = 0xD3A9C6,  // resource group
  BRS = 0xD3A8CE, ERS = 0xD3A9CE,  // resource
  BMO = 0xD3A8DF, EMO = 0xD3A9DF,  // overlay
  BPS = 0xD3A85F, EPS = 0xD3A95F,  // page segment
  BFM = 0xD3A8CD, EFM = 0xD3A9CD,  // form map
  BMM = 0xD3A8CC, EMM = 0xD3A9CC,  // medium map
  IMM = 0xD3ABCC,                  // invoke medium map
  MMO = 0xD3B1DF,                  // map medium overlay
  MPO = 0xD3ABD8,                  // map page overlay
  MMC = 0xD3A788,                  // medium modification control
  PGD = 0xD3A6AF,                  // page descriptor
  OAP = 0xD3AC6B, OBD = 0xD3A66B,  // object area position, descriptor
  MCF1 = 0xD3B18A, MCF2 = 0xD3AB8A, MDR = 0xD3ABC3,
  BPT = 0xD3A89B, EPT = 0xD3A99B, PTD = 0xD3B19B, PTX = 0xD3EE9B,
  BCP = 0xD3A887, ECP = 0xD3A987, CPD = 0xD3A687, CPI = 0xD38C87,
  BFN = 0xD3A889, EFN = 0xD3A989, FND = 0xD3A689,  // font character set
  BCF = 0xD3A88A, ECF = 0xD3A98A, CFI = 0xD38C8A,  // coded font
  BGR = 0xD3A8BB, EGR = 0xD3A9BB, GDD = 0xD3A6BB, GAD = 0xD3EEBB,
  BBC = 0xD3A8EB, EBC = 0xD3A9EB, BDD = 0xD3A6EB, BDA = 0xD3EEEB,
  BIM = 0xD3A8FB, EIM = 0xD3A9FB, IDD = 0xD3A6FB, IPD = 0xD3EEFB, MIO = 0xD3ABFB,
  BII = 0xD3A87B, EII = 0xD3A97B, IID = 0xD3A67B, IOC = 0xD3A77B, ICP = 0xD3AC7B,
  IRD = 0xD3EE7B,
  IPS = 0xD3AF5F, IPO = 0xD3AFD8, IOB = 0xD3AFC3,
  NOP = 0xD3EEEE,
};

// Orientations of text and object areas (I-axis or X, then B-axis or Y).
constexpr uint32_t ORIENT_0 = 0x00002D00, ORIENT_90 = 0x2D005A00, ORIENT_180 = 0x5A008700,
                   ORIENT_270 = 0x87000000;

// Repeating groups, each after its 2-byte length (which counts itself).
inline Bytes with_lengths(const std::vector<Bytes> &groups) {
  Bytes d;
  for (const Bytes &g : groups) {
    put(d, uint32_t(g.size() + 2), 2);
    put(d, g);
  }
  return d;
}

// ---- The stream ---------------------------------------------------------------------

class AfpBuilder {
 public:
  explicit AfpBuilder(bool introducers = true) : introducers_(introducers) {}

  // One field: its length counts the 8 bytes of the introducer and the data.
  AfpBuilder &field(uint32_t id, const Bytes &data = {}, uint8_t flag = 0) {
    if (introducers_) out_.push_back(0x5A);
    put(out_, uint32_t(data.size() + 8), 2);
    put(out_, id, 3);
    out_.push_back(flag);
    put(out_, 0, 2);
    put(out_, data);
    return *this;
  }
  // A begin or end field holding only a name.
  AfpBuilder &named(uint32_t id, const std::string &name) { return field(id, name8(name)); }
  // Bytes as they are (line ends, damage).
  AfpBuilder &raw(const Bytes &bytes) {
    put(out_, bytes);
    return *this;
  }
  AfpBuilder &append(const AfpBuilder &other) { return raw(other.bytes()); }

  // Begin Document; a code page number puts the character-set triplet
  // X'01' at data offset 10.
  AfpBuilder &begin_document(const std::string &name = "DOC00001", int code_page = -1) {
    Bytes d = name8(name);
    if (code_page >= 0) put(d, cat({{0, 0, 0x06, 0x01}, be16(0xFFFF), be16(uint32_t(code_page))}));
    return field(BDT, d);
  }
  AfpBuilder &end_document() { return named(EDT, "DOC00001"); }
  AfpBuilder &begin_page(const std::string &name = "PAGE0001", uint8_t flag = 0) {
    return field(BPG, name8(name), flag);
  }
  AfpBuilder &end_page() { return named(EPG, "PAGE0001"); }

  // Page Descriptor: units per 10 inches on both axes and the size in them.
  AfpBuilder &page_descriptor(int units, int width, int height) {
    return field(PGD, cat({{0, 0}, be16(units), be16(units), be24(width), be24(height), {0, 0, 0}}));
  }
  // Object Area Position: the offset of the next object, in page units.
  AfpBuilder &object_area_position(int x, int y, uint32_t orientation = ORIENT_0) {
    return field(OAP, cat({{0x01, 0x17}, be24(x), be24(y), be16(orientation >> 16), be16(orientation),
                           {0}, be24(0), be24(0), be16(0), be16(0x2D00), {0x01}}));
  }
  // Object Area Descriptor: a measurement triplet X'4B' (units per 10
  // inches) and a size triplet X'4C'.
  AfpBuilder &object_area_descriptor(int units, int width, int height) {
    return field(OBD, cat({{0x03, 0x43, 0x01}, {0x08, 0x4B, 0, 0}, be16(units), be16(units),
                           {0x09, 0x4C, 0x02}, be24(width), be24(height)}));
  }

  // ---- Text ----
  // Presentation Text Descriptor (format 2): units per 10 inches, size, and
  // initial text conditions (control sequences, with their 2B D3 prefix).
  AfpBuilder &text_descriptor(int units, int width, int height, const Bytes &conditions = {}) {
    return field(PTD, cat({{0, 0}, be16(units), be16(units), be24(width), be24(height), {0, 0}, conditions}));
  }
  // Begin Presentation Text, the text data fields, End Presentation Text.
  AfpBuilder &text_object(const std::vector<Bytes> &data) {
    named(BPT, "PT000001");
    for (const Bytes &d : data) field(PTX, d);
    return named(EPT, "PT000001");
  }
  AfpBuilder &text_object(const Bytes &data) { return text_object(std::vector<Bytes>{data}); }

  // ---- Fonts and code pages ----
  // Map Coded Font format 2: one repeating group per entry of triplets.
  AfpBuilder &map_coded_font2(const std::vector<Bytes> &groups) { return field(MCF2, with_lengths(groups)); }
  // Map Coded Font format 1: groups of 28 bytes (or 30 with a rotation).
  struct Mcf1Group {
    int local_id;
    Bytes coded_font, code_page, char_set;  // 8 bytes each (name8 or no_name)
  };
  AfpBuilder &map_coded_font1(const std::vector<Mcf1Group> &groups, bool with_rotation = false) {
    Bytes d = {uint8_t(with_rotation ? 30 : 28), 0, 0, 0};
    for (const Mcf1Group &g : groups) {
      put(d, cat({{uint8_t(g.local_id), 0, 0, 0}, g.coded_font, g.code_page, g.char_set}));
      if (with_rotation) put(d, 0, 2);
    }
    return field(MCF1, d);
  }
  // Map Data Resource: groups of triplets (see mdr_font_group).
  AfpBuilder &map_data_resource(const std::vector<Bytes> &groups) { return field(MDR, with_lengths(groups)); }
  // An inline code page: Begin, Descriptor (code point count at data offset
  // 34), Index of 10-byte groups (character identifier, flag, code point), End.
  struct CodePoint {
    std::string gcgid;
    uint8_t code;
  };
  AfpBuilder &code_page(const std::string &name, const std::vector<CodePoint> &points) {
    named(BCP, name);
    Bytes cpd = cat({ebcdic("CODE PAGE FROM THE TEST BUILDER "), {0, 8}});
    put(cpd, uint32_t(points.size()), 4);
    put(cpd, cat({name8("NOCHAR00"), {0, 0}}));
    field(CPD, cpd);
    Bytes cpi;
    for (const CodePoint &p : points) put(cpi, cat({name8(p.gcgid), {0, p.code}}));
    field(CPI, cpi);
    return named(ECP, name);
  }
  // A coded font resource: Begin Coded Font, Coded Font Index (character
  // set and code page names), a Font Descriptor, End.
  AfpBuilder &coded_font_resource(const std::string &name, const std::string &char_set,
                                  const std::string &code_page, const std::string &typeface,
                                  int weight_class, int size_tenths_pt, bool italic = false,
                                  bool underline = false) {
    named(BCF, name);
    field(CFI, cat({name8(char_set), name8(code_page), {0, 0, 0, 0}}));
    field(FND, font_descriptor(typeface, weight_class, size_tenths_pt, italic, underline));
    return named(ECF, name);
  }
  // The data of a Font Descriptor: 32-character typeface, weight class, the
  // nominal size at data offset 36 (tenths of a point) and the flag byte at
  // 64 (0x80 italic, 0x40 underline).
  static Bytes font_descriptor(const std::string &typeface, int weight_class, int size, bool italic,
                               bool underline) {
    Bytes d = ebcdic(typeface.substr(0, 32));
    d.resize(32, 0x40);
    d.push_back(uint8_t(weight_class));  // 32
    d.push_back(5);                      // 33 width class
    put(d, 0, 2);                        // 34
    put(d, uint32_t(size), 2);           // 36
    d.resize(38 + 26, 0);
    d.push_back(uint8_t((italic ? 0x80 : 0) | (underline ? 0x40 : 0)));
    d.resize(80, 0);
    return d;
  }

  // ---- Graphics ----
  // Begin Graphics, OAP, a Graphics Data Descriptor with its window
  // (graphics units per 10 inches and the window in them), the orders in
  // Graphics Data fields (split as given), End Graphics.
  struct Window {
    int units = 14400;
    int left = 0, right = 1440, bottom = 0, top = 1440;
  };
  static Bytes graphics_descriptor(const Window &w, int extra_parameters = 0) {
    Bytes d;
    for (int i = 0; i < extra_parameters; ++i) put(d, {0xF7, 0x00});
    put(d, cat({{0xF7, 0x07, 0xB0, 0, 0, 0x02, 0, 0x01, 0}}));
    put(d, cat({{0xF6, 0x12, 0x50, 0, 0, 0}, be16(w.units), be16(w.units), be16(w.units),
                be16(uint16_t(w.left)), be16(uint16_t(w.right)), be16(uint16_t(w.bottom)),
                be16(uint16_t(w.top))}));
    return d;
  }
  AfpBuilder &graphics(int x, int y, const Window &w, const std::vector<Bytes> &order_fields) {
    named(BGR, "GRA00001");
    object_area_position(x, y);
    field(GDD, graphics_descriptor(w));
    for (const Bytes &f : order_fields) field(GAD, f);
    return named(EGR, "GRA00001");
  }

  // ---- Bar codes ----
  // Bar Code Data Descriptor: units, type, module width (1/1000 inch) and
  // element height (in the units); Bar Code Data: flag, X and Y offsets,
  // the EBCDIC data.
  AfpBuilder &bar_code(int x, int y, int units, int type, int module_width, int element_height,
                       const std::string &data, uint32_t orientation = ORIENT_0) {
    named(BBC, "BAR00001");
    object_area_position(x, y, orientation);
    field(BDD, cat({{0, 0}, be16(units), be16(units), be16(2000), be16(1000), {0, 0},
                    {uint8_t(type), 0, 0, 0, 0, uint8_t(module_width)}, be16(element_height)}));
    field(BDA, cat({{0}, be16(0), be16(0), ebcdic(data)}));
    return named(EBC, "BAR00001");
  }

  // ---- Images ----
  // An IOCA image object: Begin, OBD, OAP, Map Image Object (mapping
  // option), IDD (with an optional bilevel colour X'F6'), the IOCA content
  // in Image Picture Data fields, End.
  struct ImageArea {
    int units = 14400;
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t orientation = ORIENT_0;
    int mapping = 0x10;  // 0x10 scale to fit, 0x50 replicate
    int colour = -1;     // named colour of a bilevel image, -1 none
  };
  AfpBuilder &image_object(const std::string &name, const ImageArea &a, const Bytes &content) {
    named(BIM, name);
    object_area_descriptor(a.units, a.width, a.height);
    object_area_position(a.x, a.y, a.orientation);
    field(MIO, {0x00, 0x05, 0x03, 0x04, uint8_t(a.mapping)});
    Bytes idd = cat({{0}, be16(a.units), be16(a.units), be16(1), be16(1)});
    if (a.colour >= 0) put(idd, cat({{0xF6, 0x04}, be16(0), be16(uint32_t(a.colour))}));
    field(IDD, idd);
    for (size_t at = 0; at < content.size(); at += 8000) {
      const size_t n = content.size() - at < 8000 ? content.size() - at : 8000;
      field(IPD, Bytes(content.begin() + long(at), content.begin() + long(at + n)));
    }
    return named(EIM, name);
  }
  // An IM image: Begin, Image Input Descriptor (units, size, colour), one
  // cell per raster with an Image Cell Position when `cells` asks, End.
  struct ImCell {
    int x = 0, y = 0, width = 0, height = 0;  // offset and size, in the units
    int fill_width = 0xFFFF, fill_height = 0xFFFF;
    bool with_position = true;
    Bytes rows;  // (width + 7) / 8 bytes per row, set bits drawn
  };
  AfpBuilder &im_image(int units, int width, int height, int colour, const std::vector<ImCell> &cells,
                       int offset_x = 0, int offset_y = 0) {
    named(BII, "IMI00001");
    field(IOC, cat({be24(offset_x), be24(offset_y), be16(0), be16(0x2D00), {0, 0, 0, 0, 0, 0}}));
    field(IID, cat({Bytes(12, 0), {0, 0}, be16(units), be16(units), be16(width), be16(height), Bytes(6, 0),
                    be16(width), be16(height), {0, 0}, be16(colour)}));
    for (const ImCell &c : cells) {
      if (c.with_position)
        field(ICP, cat({be16(c.x), be16(c.y), be16(c.width), be16(c.height), be16(c.fill_width),
                        be16(c.fill_height)}));
      field(IRD, c.rows);
    }
    return named(EII, "IMI00001");
  }

  // ---- Overlays, page segments, resources ----
  // Include Page Overlay: name, 3-byte X and Y (page units), orientation.
  AfpBuilder &include_overlay(const std::string &name, int x, int y, uint32_t orientation = 0) {
    return field(IPO, cat({name8(name), be24(x), be24(y), be16(orientation >> 16), {0}}));
  }
  // The same with the 8 name bytes as given (an ASCII name, damage).
  AfpBuilder &include_overlay(const Bytes &raw_name, int x, int y) {
    Bytes name = raw_name;
    name.resize(8, ' ');
    return field(IPO, cat({name, be24(x), be24(y), {0, 0, 0}}));
  }
  // Include Object: name, 2 more bytes, then position and orientation.
  AfpBuilder &include_object(const std::string &name, int x, int y, uint32_t orientation = 0) {
    return field(IOB, cat({name8(name), {0, 0x92}, be24(x), be24(y), be16(orientation >> 16), {0},
                           Bytes(16, 0)}));
  }
  // Include Page Segment: name, X and Y offsets (page units).
  AfpBuilder &include_page_segment(const std::string &name, int x, int y) {
    return field(IPS, cat({name8(name), be24(x), be24(y)}));
  }
  AfpBuilder &begin_resource_group() { return named(BRG, "RES00001"); }
  AfpBuilder &end_resource_group() { return named(ERG, "RES00001"); }
  AfpBuilder &begin_resource(const std::string &name) { return named(BRS, name); }
  AfpBuilder &end_resource(const std::string &name) { return named(ERS, name); }
  AfpBuilder &begin_overlay(const std::string &name) { return named(BMO, name); }
  AfpBuilder &end_overlay(const std::string &name) { return named(EMO, name); }

  // ---- Medium maps ----
  AfpBuilder &begin_form_map() { return named(BFM, "FORMMAP1"); }
  AfpBuilder &end_form_map() { return named(EFM, "FORMMAP1"); }
  AfpBuilder &begin_medium_map(const std::string &name) { return named(BMM, name); }
  AfpBuilder &end_medium_map(const std::string &name) { return named(EMM, name); }
  AfpBuilder &invoke_medium_map(const std::string &name) { return named(IMM, name); }
  // Map Medium Overlay: the group length and 3 bytes, then 12-byte groups
  // (local identifier, flags, 2 bytes, the name).
  AfpBuilder &map_medium_overlay(const std::vector<std::string> &names) {
    Bytes d = {0x0C, 0, 0, 0};
    uint8_t id = 1;
    for (const std::string &n : names) put(d, cat({{id++, 0, 0, 0}, name8(n)}));
    return field(MMO, d);
  }
  // Map Page Overlay: 18-byte groups (length, the name in a fully
  // qualified name triplet, a local identifier triplet).
  AfpBuilder &map_page_overlay(const std::vector<std::string> &names) {
    Bytes d;
    uint8_t id = 1;
    for (const std::string &n : names)
      put(d, cat({{0, 0x12, 0x0C, 0x02, 0x84, 0x00}, name8(n), {0x04, 0x24, 0x02, id++}}));
    return field(MPO, d);
  }
  // Medium Modification Control selecting overlays by number (from 1).
  AfpBuilder &medium_modification_control(const std::vector<int> &selected) {
    Bytes d = {0x01, 0xFF};
    for (int n : selected) put(d, {0xF2, uint8_t(n)});
    return field(MMC, d);
  }

  const Bytes &bytes() const { return out_; }
  bool write(const std::string &path) const {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  bool introducers_;
  Bytes out_;
};

// A one-page document around `body`: Begin Document, Begin Page, a Page
// Descriptor of `units` per 10 inches, the body, End Page, End Document.
inline AfpBuilder one_page(const AfpBuilder &body, int units = 14400, int width = 12240,
                           int height = 15840, bool introducers = true) {
  AfpBuilder b(introducers);
  b.begin_document().begin_page().page_descriptor(units, width, height).append(body);
  return std::move(b.end_page().end_document());
}

// ---- Map Coded Font format 2 triplets ----------------------------------------------
namespace mcf {
inline Bytes local_id(int id) { return {0x04, 0x24, 0x05, uint8_t(id)}; }
inline Bytes coded_font_name(const std::string &n) { return cat({{0x0C, 0x02, 0x8E, 0x00}, name8(n)}); }
inline Bytes char_set_name(const std::string &n) { return cat({{0x0C, 0x02, 0x86, 0x00}, name8(n)}); }
inline Bytes code_page_name(const std::string &n) { return cat({{0x0C, 0x02, 0x85, 0x00}, name8(n)}); }
// The GRID: character set, code page, typeface (FGID) and font width
// (1/1440 inch).
inline Bytes grid(int gcsgid, int cpgid, int fgid, int fw) {
  return cat({{0x0C, 0x02, 0x84, 0x00}, be16(gcsgid), be16(cpgid), be16(fgid), be16(fw)});
}
// Font Descriptor Specification: weight, width, height (1/1440 inch).
inline Bytes font_size(int height_1440) {
  return cat({{0x14, 0x1F, 0x05, 0x05}, be16(height_1440), be16(height_1440), {0, 0, 0, 0},
              Bytes(8, 0)});
}
}  // namespace mcf

// A Map Data Resource group of a data-object font: a reference name
// (UTF-16), its vertical size (1/1440 inch) and encoding (1 Unicode).
inline Bytes mdr_font_group(const std::string &reference, int vfs_1440, int encoding) {
  Bytes name = utf16(reference);
  return cat({{uint8_t(name.size() + 4), 0x02, 0xDE, 0x00}, name,
              {0x10, 0x8B, 0x00, 0x00}, be16(vfs_1440), {0, 0, 0, 0, 0, 0}, be16(encoding), {0, 0}});
}

// ---- PTOCA control sequences ------------------------------------------------------
// Sequences are collected and written after one 2B D3 prefix each, or as one
// chain (odd function types) after a single prefix.
class TextData {
 public:
  TextData &seq(uint8_t type, const Bytes &params) {
    items_.push_back({type, params});
    return *this;
  }
  TextData &amb(int y) { return seq(0xD2, be16(y)); }   // Absolute Move Baseline
  TextData &ami(int x) { return seq(0xC6, be16(x)); }   // Absolute Move Inline
  TextData &rmi(int dx) { return seq(0xC8, be16(uint16_t(dx))); }
  TextData &rmb(int dy) { return seq(0xD4, be16(uint16_t(dy))); }
  TextData &sim(int x) { return seq(0xC0, be16(x)); }   // Set Inline Margin
  TextData &sbi(int d) { return seq(0xD0, be16(d)); }   // Set Baseline Increment
  TextData &bln() { return seq(0xD8, {}); }             // Begin Line
  TextData &scfl(int id) { return seq(0xF0, {uint8_t(id)}); }
  TextData &stc(int colour) { return seq(0x74, be16(colour)); }
  TextData &sto(uint32_t orientation) { return seq(0xF6, cat({be16(orientation >> 16), be16(orientation)})); }
  TextData &trn(const std::string &ascii) { return seq(0xDA, ebcdic(ascii)); }
  TextData &trn_bytes(const Bytes &b) { return seq(0xDA, b); }
  TextData &rps(int count, const std::string &s) { return seq(0xEE, cat({be16(count), ebcdic(s)})); }
  // Rules: signed length, and with a thickness the 3-byte form.
  TextData &drawi(int length, int thickness = -1) { return rule(0xE4, length, thickness); }
  TextData &drawb(int length, int thickness = -1) { return rule(0xE6, length, thickness); }
  TextData &setx_rgb(int r, int g, int b) {
    return seq(0x80, cat({{0, 0x01}, Bytes(4, 0), {8, 8, 8, 0}, {uint8_t(r), uint8_t(g), uint8_t(b)}}));
  }
  TextData &nop() { return seq(0xF8, {}); }
  // Text outside control sequences (EBCDIC).
  TextData &text(const std::string &ascii) {
    items_.push_back({0, ebcdic(ascii), true});
    return *this;
  }

  // Each sequence after its own prefix.
  Bytes bytes() const { return emit(false); }
  // The sequences (up to the first plain text) chained after one prefix.
  Bytes chained() const { return emit(true); }

 private:
  struct Item {
    uint8_t type;
    Bytes params;
    bool plain = false;
  };
  TextData &rule(uint8_t type, int length, int thickness) {
    Bytes p = be16(uint16_t(length));
    if (thickness >= 0) put(p, cat({be16(thickness), {0}}));
    return seq(type, p);
  }
  Bytes emit(bool chain) const {
    Bytes b;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item &it = items_[i];
      if (it.plain) {
        put(b, it.params);
        continue;
      }
      const bool first = i == 0 || items_[i - 1].plain || !chain;
      const bool more = chain && i + 1 < items_.size() && !items_[i + 1].plain;
      if (first) put(b, {0x2B, 0xD3});
      b.push_back(uint8_t(it.params.size() + 2));
      b.push_back(uint8_t(more ? it.type | 1 : it.type & 0xFE));
      put(b, it.params);
    }
    return b;
  }
  std::vector<Item> items_;
};

// ---- GOCA orders --------------------------------------------------------------------
// Coordinates are signed 2-byte values in graphics units; angles are
// degrees, written as 1/65536 fixed point.
class Orders {
 public:
  Orders &raw(const Bytes &b) {
    put(out_, b);
    return *this;
  }
  Orders &begin_segment() { return raw(cat({{0x70, 0x0C}, ebcdic("0001"), Bytes(8, 0)})); }
  Orders &set_color(int c) { return raw({0x0A, uint8_t(c)}); }
  Orders &set_extended_color(int c) { return raw(cat({{0x26, 0x02}, be16(c)})); }
  Orders &set_process_rgb(int r, int g, int b) {
    return raw(cat({{0xB2, 0x0D, 0x00, 0x01}, Bytes(4, 0), {8, 8, 8, 0}, {uint8_t(r), uint8_t(g), uint8_t(b)}}));
  }
  Orders &set_process_cmyk(int c, int m, int y, int k) {
    return raw(cat({{0xB2, 0x0E, 0x00, 0x04}, Bytes(4, 0), {8, 8, 8, 8},
                    {uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k)}}));
  }
  Orders &set_pattern(int p) { return raw({0x28, uint8_t(p)}); }
  Orders &set_line_width(int w) { return raw({0x19, uint8_t(w)}); }
  Orders &set_position(int x, int y) { return raw(cat({{0x21, 0x04}, xy(x, y)})); }
  Orders &set_arc_params(int p, int q, int r, int s) {
    return raw(cat({{0x22, 0x08}, xy(p, q), xy(r, s)}));
  }
  // Line at given position through the points (the first is the start).
  Orders &line(const std::vector<std::pair<int, int>> &points) { return poly(0xC1, points); }
  // Line at current position to the points.
  Orders &line_on(const std::vector<std::pair<int, int>> &points) { return poly(0x81, points); }
  // Relative line from a start point (or the current one) by signed bytes.
  Orders &rel_line(int x, int y, const std::vector<std::pair<int, int>> &deltas) {
    Bytes d = xy(x, y);
    for (auto [dx, dy] : deltas) put(d, {uint8_t(int8_t(dx)), uint8_t(int8_t(dy))});
    return with_length(0xE1, d);
  }
  Orders &rel_line_on(const std::vector<std::pair<int, int>> &deltas) {
    Bytes d;
    for (auto [dx, dy] : deltas) put(d, {uint8_t(int8_t(dx)), uint8_t(int8_t(dy))});
    return with_length(0xA1, d);
  }
  // Partial arc from a start point round a centre.
  Orders &partial_arc(int x, int y, int cx, int cy, double start, double sweep) {
    return with_length(0xE3, cat({xy(x, y), arc_group(cx, cy, start, sweep)}));
  }
  Orders &partial_arc_on(int cx, int cy, double start, double sweep) {
    return with_length(0xA3, arc_group(cx, cy, start, sweep));
  }
  Orders &box(int x0, int y0, int x1, int y1) { return with_length(0xC0, cat({{0x20, 0}, xy(x0, y0), xy(x1, y1)})); }
  Orders &begin_area(bool boundary) { return raw({0x68, uint8_t(boundary ? 0xC2 : 0x80)}); }
  Orders &end_area() { return raw({0x60, 0x00}); }
  Orders &end_prolog() { return raw({0x3E, 0x00}); }
  Orders &nop() { return raw({0x00}); }
  Orders &end() { return raw({0x71, 0x00}); }

  const Bytes &bytes() const { return out_; }

 private:
  static Bytes xy(int x, int y) { return cat({be16(uint16_t(x)), be16(uint16_t(y))}); }
  static Bytes fixed(double degrees) {
    Bytes b;
    put(b, uint32_t(int32_t(degrees * 65536.0)), 4);
    return b;
  }
  static Bytes arc_group(int cx, int cy, double start, double sweep) {
    return cat({xy(cx, cy), be16(0x0100), fixed(start), fixed(sweep)});
  }
  Orders &with_length(uint8_t code, const Bytes &d) {
    out_.push_back(code);
    out_.push_back(uint8_t(d.size()));
    return raw(d);
  }
  Orders &poly(uint8_t code, const std::vector<std::pair<int, int>> &points) {
    Bytes d;
    for (auto [x, y] : points) put(d, xy(x, y));
    return with_length(code, d);
  }
  Bytes out_;
};

// ---- IOCA content -------------------------------------------------------------------
// An uncompressed image segment: Begin Segment, Begin Image Content, Image
// Size (resolution in units per 10 inches), Encoding (none), Data Element
// Size, the rows (top first, rows padded to whole bytes), End Image Content,
// End Segment. For 1-bit images a set bit is black.
inline Bytes ioca_content(int width, int height, int bits, const Bytes &rows, int resolution = 2000) {
  Bytes b = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  put(b, cat({be16(resolution), be16(resolution), be16(width), be16(height)}));
  put(b, {0x95, 0x02, 0x03, 0x01, 0x96, 0x01, uint8_t(bits)});
  for (size_t at = 0; at < rows.size() || at == 0; at += 30000) {
    const size_t n = rows.size() - at < 30000 ? rows.size() - at : 30000;
    put(b, {0xFE, 0x92});
    put(b, uint32_t(n), 2);
    b.insert(b.end(), rows.begin() + long(at), rows.begin() + long(at + n));
    if (rows.empty()) break;
  }
  put(b, {0x93, 0x00, 0x71, 0x00});
  return b;
}

}  // namespace afp_test
