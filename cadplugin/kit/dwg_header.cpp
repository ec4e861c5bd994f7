// The header variables and the classes of a binary drawing, and the framing
// both sections share.
#include <cmath>
#include <cstdio>

#include "cadplugin/kit/dwg_internal.h"
#include "cadplugin/kit/kit_error.h"

namespace cadkit {
namespace dwg {

namespace {

constexpr size_t kSentinel = 16;
constexpr int kMaxClasses = 4096;

// Tells whether a section carries a second 4-byte word after its size. From 2010 on this goes by
// maintenance number, so 3 means no and 4 means yes; 2018 has the word whatever the number.
bool long_sizes(const Sections &file) {
  return file.version == Version::kR2018 ||
         (int(file.version) >= int(Version::kR2010) && file.maintenance > 3);
}

}  // namespace

std::string handle_text(uint64_t handle) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(handle));
  return buf;
}

BitReader framed_data(const Section &section, const Sections &file) {
  // The data starts 20 bytes in, or 24 with the second size word, which is stepped over without
  // being read.
  const size_t head = kSentinel + 4 + (long_sizes(file) ? 4 : 0);
  if (!section.present() || section.size < head) throw KitError(KitResult::kTruncated, "section");
  const uint32_t size = load_le32(section.data + kSentinel);
  const size_t room = section.size - head;
  // A stated size larger than the section is cut to what is there: 500 stated in a 120-byte
  // section with a 20-byte head gives 100 bytes.
  return BitReader(section.data + head, size < room ? size : room, file.version);
}

// Works backwards from the record's last bit on a copy, so the caller's reader does not move. With
// base 100 and bitsize 1000 the flag is bit 1099 and the size word starts at 1083; a length of 200
// puts the texts in bits 883 to 1082, and 883 is returned.
uint64_t locate_strings(const BitReader &record, uint64_t base, uint64_t bitsize, BitReader *strings) {
  *strings = BitReader(nullptr, 0, record.version());
  if (bitsize == 0 || base + bitsize > record.limit()) return base + bitsize;
  BitReader r = record;
  uint64_t end = base + bitsize - 1;
  r.seek(end);
  if (!r.B()) return end;
  // The subtraction is unsigned, so it is tested first; otherwise end could wrap past zero or land
  // before base.
  if (end < base + 16) throw KitError(KitResult::kBadValue, "string stream");
  end -= 16;
  r.seek(end);
  uint64_t length = r.RS();
  // A set top bit means a second word, stored before the first, holds the bits from 15 up: 0x8005
  // with a high word of 2 gives 5 + 65536 = 65541.
  if (length & 0x8000) {
    if (end < base + 16) throw KitError(KitResult::kBadValue, "string stream");
    end -= 16;
    r.seek(end);
    const uint64_t high = r.RS();
    length = (length & 0x7FFF) | (high << 15);
  }
  if (length > end - base) throw KitError(KitResult::kBadValue, "string stream");
  const uint64_t start = end - length;
  *strings = record;
  strings->set_limit(end);
  strings->seek(start);
  return start;
}

std::map<int, ClassDef> read_classes(const Sections &file) {
  std::map<int, ClassDef> classes;
  BitReader d = framed_data(file.classes, file);
  const Version v = file.version;
  // Before 2004 no highest class number is read, so the loop runs until fewer than 64 bits are
  // left or a record fails. In the later layout a failed read reaches the caller instead.
  if (int(v) < int(Version::kR2004)) {
    try {
      for (int i = 0; i < kMaxClasses && d.left() >= 8 * 8; ++i) {
        ClassDef c;
        c.number = d.BS();
        (void)d.BS();  // proxy flags
        (void)d.TV(file.codepage);
        (void)d.TV(file.codepage);
        c.dxf_name = d.TV(file.codepage);
        (void)d.B();
        const uint16_t item = d.BS();
        c.entity = item == 0x1F2;
        // Numbers below 500 belong to the fixed types and are dropped; a number given twice keeps
        // its last record.
        if (c.number >= 500) classes[c.number] = c;
      }
    } catch (const KitError &) {
      // A short last record: the classes read so far stand.
    }
    return classes;
  }
  BitReader strings = d;
  if (int(v) >= int(Version::kR2007)) {
    // Taken before the size is read, because the size counts from its own first bit.
    const uint64_t base = d.pos();
    const uint64_t bits = d.RL();
    const uint64_t end = locate_strings(d, base, bits, &strings);
    d.set_limit(end);
  }
  const int max_number = d.BS();
  (void)d.RC();
  (void)d.RC();
  (void)d.B();
  // Unused texts must still be read, since from 2007 on each one moves the string stream to the
  // next.
  auto text = [&]() { return int(v) >= int(Version::kR2007) ? strings.TU() : d.TV(file.codepage); };
  for (int i = 0; i < kMaxClasses; ++i) {
    ClassDef c;
    c.number = d.BS();
    (void)d.BS();  // proxy flags
    (void)text();
    (void)text();
    c.dxf_name = text();
    (void)d.B();
    c.entity = d.BS() == 0x1F2;
    (void)d.BL();  // instances
    (void)d.BL();  // release
    (void)d.BL();  // maintenance release
    (void)d.BL();
    (void)d.BL();
    if (c.number >= 500) classes[c.number] = c;
    // Tested after the record is stored, so the class with the highest number is kept. If it never
    // comes, kMaxClasses or a failed read ends the loop.
    if (c.number >= max_number) break;
  }
  return classes;
}

namespace {

// Reads the header variables in file order. From 2007 on texts are in
// their own stream and handles in theirs: the data stream holds neither.
class HeaderVars {
 public:
  HeaderVars(const Sections &file, Database &db) : file_(file), db_(db), v_(int(file.version)) {}

  // The variables are bit-packed without names or lengths, so each must be read in turn even when
  // its value is dropped: one field too many or too few shifts everything after it. The numbers
  // compared with v_ are release codes, such as 1015 for 2000 and 1021 for 2007.
  void run() {
    d_ = framed_data(file_.header, file_);
    if (v_ >= 1021) {
      const uint64_t base = d_.pos();
      const uint64_t bits = d_.RL();
      BitReader ignored;
      const uint64_t end = locate_strings(d_, base, bits, &ignored);
      d_.set_limit(end);
    }
    if (v_ >= 1027) (void)d_.BLL();  // required releases
    for (int i = 0; i < 4; ++i) (void)d_.BD();
    for (int i = 0; i < 4; ++i) tv();
    (void)d_.BL();
    (void)d_.BL();
    if (v_ <= 1014) (void)d_.BS();
    if (v_ < 1018) h();  // current viewport entity header
    bits(2);             // DIMASO, DIMSHO
    if (v_ <= 1014) bits(1);
    bits(7);             // PLINEGEN ... LIMCHECK
    if (v_ <= 1014) bits(1);
    if (v_ >= 1018) bits(1);
    bits(4);             // USRTIMER, SKPOLY, ANGDIR, SPLFRAME
    if (v_ <= 1014) bits(2);
    bits(2);             // MIRRTEXT, WORLDVIEW
    if (v_ <= 1014) bits(1);
    db_.tilemode = d_.B() ? 1 : 0;
    db_.header["$TILEMODE"] = {double(db_.tilemode)};
    bits(2);             // PLIMCHECK, VISRETAIN
    if (v_ <= 1014) bits(1);
    bits(2);             // DISPSILH, PELLIPSE
    (void)d_.BS();       // PROXYGRAPHICS
    if (v_ <= 1014) (void)d_.BS();
    for (int i = 0; i < 5; ++i) (void)d_.BS();  // TREEDEPTH, LUNITS ... AUPREC
    if (v_ <= 1014) (void)d_.BS();
    (void)d_.BS();  // ATTMODE
    if (v_ <= 1014) (void)d_.BS();
    (void)d_.BS();  // PDMODE
    if (v_ <= 1014) (void)d_.BS();
    if (v_ >= 1018) for (int i = 0; i < 3; ++i) (void)d_.BL();
    for (int i = 0; i < 19; ++i) (void)d_.BS();  // USERI1 ... TEXTQLTY
    keep("$LTSCALE", d_.BD());
    keep("$TEXTSIZE", d_.BD());
    for (int i = 0; i < 19; ++i) (void)d_.BD();  // TRACEWID ... CELTSCALE
    tv();                                        // MENUNAME
    for (int i = 0; i < 4; ++i) (void)d_.BL();   // TDCREATE, TDUPDATE
    if (v_ >= 1018) for (int i = 0; i < 3; ++i) (void)d_.BL();
    for (int i = 0; i < 4; ++i) (void)d_.BL();   // TDINDWG, TDUSRTIMER
    cmc();                                       // CECOLOR
    (void)d_.H();                                // HANDSEED, always in the data
    for (int i = 0; i < 3; ++i) h();             // CLAYER, TEXTSTYLE, CELTYPE
    if (v_ >= 1021) h();                         // CMATERIAL
    h();                                         // DIMSTYLE
    h();                                         // CMLSTYLE
    if (v_ >= 1015) (void)d_.BD();               // PSVPSCALE
    // Paper space comes first, as $PINSBASE, $PEXTMIN and so on, then model space in the same
    // layout, as $INSBASE.
    space("$P");
    space("$");
    // Both branches must end right before DIMSCALE, which is read next for every release.
    if (v_ >= 1015) {
      tv();  // DIMPOST
      tv();  // DIMAPOST
    } else {
      bits(11);                                  // DIMTOL ... DIMSOXD
      (void)d_.RC();
      (void)d_.RC();
      bits(2);
      (void)d_.RC();
      (void)d_.RC();
      (void)d_.RC();
      bits(1);
      for (int i = 0; i < 4; ++i) (void)d_.RC();
      for (int i = 0; i < 6; ++i) (void)d_.BS();
      h();                                       // DIMTXSTY
    }
    keep("$DIMSCALE", d_.BD());
    keep("$DIMASZ", d_.BD());
  }

 private:
  void bits(int n) {
    for (int i = 0; i < n; ++i) (void)d_.B();
  }
  void tv() {
    if (v_ < 1021) (void)d_.TV(file_.codepage);
  }
  void h() {
    if (v_ < 1021) (void)d_.H();
  }
  void cmc() {
    (void)d_.BS();
    if (v_ < 1018) return;
    (void)d_.BL();
    const uint8_t flags = d_.RC();
    if (flags & 1) tv();
    if (flags & 2) tv();
  }
  void keep(const char *name, double value) {
    // A value that is not finite or reaches 1e12 is dropped, leaving any earlier entry for the
    // name untouched.
    if (std::isfinite(value) && std::fabs(value) < 1e12) db_.header[name] = {value};
  }
  void keep_point(const std::string &name, const Vec3 &p) {
    // One bad coordinate drops the whole point. Size is not limited here, so an extent of 1e20 is
    // stored as read.
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) db_.header[name] = {p.x, p.y, p.z};
  }
  // The block of one space: insertion base, extents, limits, elevation and
  // its coordinate system.
  void space(const std::string &prefix) {
    keep_point(prefix + "INSBASE", d_.BD3());
    keep_point(prefix + "EXTMIN", d_.BD3());
    keep_point(prefix + "EXTMAX", d_.BD3());
    // Declarators are initialised left to right, so the lower corner is read first.
    const Vec2 lo = d_.RD2(), hi = d_.RD2();
    keep_point(prefix + "LIMMIN", {lo.x, lo.y, 0});
    keep_point(prefix + "LIMMAX", {hi.x, hi.y, 0});
    (void)d_.BD();  // ELEVATION
    for (int i = 0; i < 3; ++i) (void)d_.BD3();
    h();  // UCSNAME
    if (v_ >= 1015) {
      h();
      (void)d_.BS();
      h();
      for (int i = 0; i < 6; ++i) (void)d_.BD3();
    }
  }

  const Sections &file_;
  Database &db_;
  const int v_;
  BitReader d_;
};

}  // namespace

void read_header_vars(const Sections &file, Database &db) {
  HeaderVars vars(file, db);
  try {
    // A header section that is absent or too short also ends in the handler below, as
    // framed_data() throws inside run().
    vars.run();
  } catch (const KitError &) {
    // A header that ends early: the variables read so far stand.
  }
}

}  // namespace dwg
}  // namespace cadkit
