// ICC colour profiles: the parsed model of one profile, its tag records, and
// the functions that read a profile, make the default model and prepare the
// matrix of a conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t icc_sig(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

constexpr uint32_t ICC_SPACE_RGB = icc_sig('R', 'G', 'B', ' ');
constexpr uint32_t ICC_SPACE_CMYK = icc_sig('C', 'M', 'Y', 'K');
constexpr uint32_t ICC_SPACE_GRAY = icc_sig('G', 'R', 'A', 'Y');
constexpr uint32_t ICC_PCS_XYZ = icc_sig('X', 'Y', 'Z', ' ');
constexpr uint32_t ICC_PCS_LAB = icc_sig('L', 'a', 'b', ' ');

constexpr uint32_t ICC_TYPE_LUT8 = icc_sig('m', 'f', 't', '1');
constexpr uint32_t ICC_TYPE_LUT16 = icc_sig('m', 'f', 't', '2');
constexpr uint32_t ICC_TYPE_LUT_AB = icc_sig('m', 'A', 'B', ' ');
constexpr uint32_t ICC_TYPE_LUT_BA = icc_sig('m', 'B', 'A', ' ');
constexpr uint32_t ICC_TYPE_CURVE = icc_sig('c', 'u', 'r', 'v');
constexpr uint32_t ICC_TYPE_PARA = icc_sig('p', 'a', 'r', 'a');
constexpr uint32_t ICC_TYPE_XYZ = icc_sig('X', 'Y', 'Z', ' ');

constexpr size_t ICC_HEADER_BYTES = 128;
// Largest profile this library reads (the size field may claim up to 4 GiB).
constexpr uint32_t ICC_MAX_PROFILE = 64u << 20;

// The profile header with its numeric fields in host order.
struct IccHeader {
  uint32_t size;          // 0 for a default model
  uint32_t cmm;
  uint32_t version;       // major version in the top byte
  uint32_t device_class;
  uint32_t color_space;
  uint32_t pcs;
  uint16_t date_time[6];
  uint32_t signature;     // "acsp"
  uint32_t platform;
  uint32_t flags;
  uint32_t manufacturer;
  uint32_t model;
  uint32_t attributes_low;
  uint8_t attributes_high[4];  // as stored
  uint8_t intent[4];           // as stored
  float illuminant[3];         // X, Y, Z
  uint32_t creator;
  uint8_t tail[44];            // bytes 84 to 127 as stored
};

// The tags a model keeps, one slot each; others are passed over.
enum IccTagSlot {
  ICC_A2B0, ICC_A2B1, ICC_A2B2, ICC_BXYZ, ICC_BTRC, ICC_B2A0, ICC_B2A1, ICC_B2A2, ICC_CALT,
  ICC_TARG, ICC_CHAD, ICC_CHRM, ICC_CLRO, ICC_CLRT, ICC_CPRT, ICC_CRDI, ICC_DMND, ICC_DMDD,
  ICC_DEVS, ICC_GAMT, ICC_KTRC, ICC_GXYZ, ICC_GTRC, ICC_LUMI, ICC_MEAS, ICC_BKPT, ICC_WTPT,
  ICC_NCL2, ICC_RESP, ICC_PRE0, ICC_PRE1, ICC_PRE2, ICC_DESC, ICC_PSEQ, ICC_PSD0, ICC_PSD1,
  ICC_PSD2, ICC_PSD3, ICC_PS2S, ICC_PS2I, ICC_RXYZ, ICC_RTRC, ICC_SCRD, ICC_SCRN, ICC_TECH,
  ICC_BFD, ICC_VUED, ICC_VIEW, ICC_TAG_SLOTS
};

// Signature of a tag slot, and the slot of a signature (-1 when not kept).
uint32_t icc_slot_signature(int slot);
int icc_slot_of(uint32_t signature);

// Every record starts with the type signature and the reserved word.
struct IccTagRecord {
  uint32_t type = 0;
  uint32_t reserved = 0;
  virtual ~IccTagRecord() = default;
};

// 'curv' (count 0 identity, 1 a gamma, more a table) or 'para'.
struct IccCurve : IccTagRecord {
  uint32_t count = 0;
  float gamma = 1.0f;
  std::vector<uint16_t> entries;
  uint16_t function = 0;  // parametric: function type 0 to 4
  float params[7] = {};   // g, a, b, c, d, e, f
};

// lut8, lut16, lutAtoB and lutBtoA. Tables and grid values of 8-bit luts
// are kept widened to 16 bits (v x 257).
struct IccLut : IccTagRecord {
  uint8_t inputs = 0, outputs = 0;
  uint8_t grid[16] = {};  // grid points per input (all equal for lut8/16)
  double matrix[9] = {};  // lut8/16: 3 x 3; lutAtoB/BtoA: see matrix12
  uint32_t input_entries = 0, output_entries = 0;  // lut16 table lengths
  std::vector<uint16_t> input_tables;   // inputs x input_entries
  std::vector<uint16_t> clut;           // grid product x outputs
  std::vector<uint16_t> output_tables;  // outputs x output_entries
  // lutAtoB / lutBtoA
  uint32_t offsets[5] = {};  // B curves, matrix, M curves, CLUT, A curves
  float matrix12[12] = {};
  uint8_t precision = 0;  // CLUT bytes per value
  std::vector<IccCurve> a_curves, m_curves, b_curves;
};

struct IccXYZ : IccTagRecord {
  double xyz[3] = {};
};

// 'text' and 'desc': the bytes after the type header as stored.
struct IccText : IccTagRecord {
  std::vector<uint8_t> bytes;
};

struct IccMluc : IccTagRecord {
  uint32_t record_count = 0, record_size = 0;
  uint16_t language = 0, country = 0;
  uint32_t length = 0, offset = 0;
};

struct IccDateTime : IccTagRecord {
  uint16_t values[6] = {};
};

struct IccFloatArray : IccTagRecord {
  std::vector<float> values;
};

struct IccChromaticity : IccTagRecord {
  uint16_t channels = 0, colorant = 0;
  std::vector<float> xy;  // x, y per channel
};

struct IccColorantOrder : IccTagRecord {
  uint32_t count = 0;
  std::vector<uint8_t> order;
};

struct IccColorant {
  char name[32];
  uint16_t pcs[3];
};

struct IccColorantTable : IccTagRecord {
  uint32_t count = 0;
  std::vector<IccColorant> entries;
};

struct IccCrdInfo : IccTagRecord {
  std::vector<uint8_t> product;       // with its terminating zero, as counted
  std::vector<uint8_t> crd_names[4];  // rendering intents 0 to 3
};

struct IccDeviceSetting {
  uint32_t signature = 0, value_size = 0, count = 0;
  std::vector<uint8_t> data;
};

struct IccDeviceCombination {
  std::vector<IccDeviceSetting> settings;
};

struct IccDevicePlatform {
  uint32_t platform = 0;
  std::vector<IccDeviceCombination> combinations;
};

struct IccDeviceSettings : IccTagRecord {
  std::vector<IccDevicePlatform> platforms;
};

struct IccMeasurement : IccTagRecord {
  uint32_t observer = 0;
  float backing[3] = {};
  uint32_t geometry = 0;
  float flare = 0;
  uint32_t illuminant = 0;
};

struct IccNamedColor {
  char root[32];
  uint16_t pcs[3];
  std::vector<uint16_t> device;
};

struct IccNamedColors : IccTagRecord {
  uint32_t vendor_flag = 0, count = 0, device_coords = 0;
  char prefix[32] = {}, suffix[32] = {};
  std::vector<IccNamedColor> colors;
};

struct IccSequenceEntry {
  uint32_t manufacturer = 0, model = 0;
  uint64_t attributes = 0;
  uint32_t technology = 0;
};

struct IccProfileSequence : IccTagRecord {
  uint32_t count = 0;
  std::vector<IccSequenceEntry> profiles;
};

struct IccData : IccTagRecord {
  uint32_t flag = 0;  // 0 text, 1 binary
  std::vector<uint8_t> bytes;
};

struct IccResponseMeasure {
  uint32_t signature = 0;
  std::vector<uint32_t> counts;  // per channel
  std::vector<float> pcs;        // X, Y, Z per channel
  std::vector<uint16_t> device;  // response pairs of all channels in order
  std::vector<float> measured;
};

struct IccResponseCurves : IccTagRecord {
  uint16_t channels = 0, measure_count = 0;
  std::vector<IccResponseMeasure> measures;
};

struct IccScreening : IccTagRecord {
  uint32_t flags = 0, channels = 0;
  std::vector<float> values;  // frequency, angle, spot shape per channel
};

struct IccSignature : IccTagRecord {
  uint32_t signature = 0;
};

struct IccUcrBg : IccTagRecord {
  std::vector<uint16_t> ucr, bg;
  std::vector<uint8_t> description;
};

struct IccViewing : IccTagRecord {
  float illuminant[3] = {}, surround[3] = {};
  uint32_t illuminant_type = 0;
};

struct IccEvalTables;

struct IccProfileModel {
  IccHeader header{};
  IccTagRecord *tags[ICC_TAG_SLOTS] = {};
  double matrix[9] = {};
  IccEvalTables *tables = nullptr;  // made by the prepare functions

  IccProfileModel() = default;
  ~IccProfileModel();
  IccProfileModel(const IccProfileModel &) = delete;
  IccProfileModel &operator=(const IccProfileModel &) = delete;
};

// Drops every tag record and table; the model is zeroed again.
void icc_model_clear(IccProfileModel *model);
void icc_drop_tables(IccProfileModel *model);

// Reads `length` bytes of a profile into a zeroed model. 0, or
// IMG_ERR_BAD_DATA when the header or the tag table does not fit, a tag lies
// outside the profile, or a tag the transform reads is malformed (other
// malformed tags are passed over). When memory runs out, reading stops and
// the tags read so far stay.
int icc_parse_profile(const uint8_t *profile, size_t length, IccProfileModel *model);

// The default model for an image of `bits` per pixel without a profile: RGB
// colorants for 24 to 32 bits (32-bit BGRx included: pass compression 200),
// CMYK without data otherwise.
int icc_default_model(IccProfileModel *model, int bits, uint32_t compression = 0);

int icc_prepare_source(IccProfileModel *model);
// 1; -1 for a colorant or lut matrix that cannot be inverted; 2 when B2A0 is
// a lutAtoB/lutBtoA; 0 with neither B2A0 nor rXYZ.
int icc_prepare_destination(IccProfileModel *model);

// 3 for RGB, 4 for CMYK, 0 otherwise.
int icc_channel_count(const IccProfileModel *model);

// The header's size field, -1 for a null pointer.
extern "C" int icc_profile_size(const void *profile);

// Typed access to a slot: the record when it has that type, else null.
const IccCurve *icc_curve_tag(const IccProfileModel *model, int slot);
const IccLut *icc_lut_tag(const IccProfileModel *model, int slot);
const IccXYZ *icc_xyz_tag(const IccProfileModel *model, int slot);

// Reads one tag's bytes (type signature first) into the record slot, the
// reader chosen by the type; a type without a reader keeps nothing. false
// when the bytes are malformed for their type.
bool icc_read_tag(IccProfileModel *model, int slot, const uint8_t *bytes, uint32_t size);

class IccBytes;
// A 'curv' or 'para' curve at the reader's position (left after it).
bool icc_read_curve(IccBytes &in, IccCurve *curve);
// lut8, lut16, lutAtoB and lutBtoA tags.
bool icc_read_lut(IccBytes &in, IccLut *lut);
