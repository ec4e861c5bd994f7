// The compound-file sniffer over files built by a small in-test writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_probes.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/core/compound_writer.h"

namespace {

// A caller's block (length word in front) holding `bytes`, with a stream.
struct MemoryFile {
  std::vector<uint8_t> storage;
  StreamRecord *stream = nullptr;
  explicit MemoryFile(const std::vector<uint8_t> &bytes) : storage(4 + bytes.size()) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    std::memcpy(storage.data(), &n, 4);
    std::memcpy(storage.data() + 4, bytes.data(), bytes.size());
    stream = stream_open(storage.data() + 4, STREAM_MEMORY, 0);
  }
  ~MemoryFile() { stream_close_file(stream); }
};

std::string sniff(const std::vector<uint8_t> &bytes, int *rc = nullptr) {
  MemoryFile file(bytes);
  char name[8] = "junk";
  int result = ole2_sniff_type(file.stream, name, sizeof name);
  if (rc != nullptr) *rc = result;
  return name;
}

CompoundSpec spec_with(int shift, std::vector<std::string> names) {
  CompoundSpec spec;
  spec.shift = shift;
  spec.names = std::move(names);
  return spec;
}

// Class id of a FlashPix image object as stored (56616000-C154-11CE-8553-00AA00A1F95B).
const uint8_t kFlashPixClass[16] = {0x00, 0x60, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                                    0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};

}  // namespace

TEST(Ole2Sniff, NamesTheDocumentByItsStreamsAtBothSectorSizes) {
  struct Case {
    const char *stream;
    const char *type;
  };
  const Case cases[] = {
      {"WordDocument", "doc"},        {"1Table", "doc"},
      {"0Table", "doc"},              {"Workbook", "xls"},
      {"WorkBook", "xls"},            {"WORKBOOK", "xls"},
      {"Book", "xls"},                {"__nameid_version1.0", "msg"},
      {"EncryptedPackage", "cff"},    {"Resolution 0000", "fpx"},
      {"D$gn~H", "dgn"},               {"PowerPoint Document", "ppt"},
      {"\x05SummaryInformation", ""}, {"Contents", ""},
      {"Workboo", ""},                {"Table", ""},                  {"Dgn~H", ""},
  };
  for (int shift : {9, 12}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.stream) + " shift " + std::to_string(shift));
      int rc = 1;
      EXPECT_EQ(sniff(make_compound(spec_with(shift, {"Root Entry", c.stream})), &rc), c.type);
      EXPECT_EQ(rc, 0);
    }
  }
}

TEST(Ole2Sniff, FirstMatchingEntryDecides) {
  EXPECT_EQ(sniff(make_compound(spec_with(9, {"Root Entry", "PowerPoint Document", "WordDocument"}))),
            "ppt");
  EXPECT_EQ(sniff(make_compound(spec_with(9, {"Root Entry", "Pictures", "Workbook", "1Table"}))),
            "xls");
}

TEST(Ole2Sniff, FollowsTheDirectoryChainAcrossSectors) {
  // Nine entries: with 512-byte sectors the match sits in the third
  // directory sector; with 4096-byte ones all share the first.
  std::vector<std::string> names = {"Root Entry", "a", "b", "c", "d", "e", "f", "g", "WordDocument"};
  for (int shift : {9, 12}) {
    CompoundSpec spec = spec_with(shift, names);
    spec.free_sectors = 3;  // the directory does not start right after the table
    EXPECT_EQ(sniff(make_compound(spec)), "doc") << shift;
  }
}

TEST(Ole2Sniff, UnknownCompoundFileIsFlashPixOnlyByItsMarks) {
  EXPECT_EQ(sniff(make_compound(spec_with(9, {"Root Entry", "Contents", "Data"}))), "");
  CompoundSpec by_class = spec_with(9, {"Root Entry", "Contents"});
  std::memcpy(by_class.root_class, kFlashPixClass, 16);
  EXPECT_EQ(sniff(make_compound(by_class)), "fpx");
  EXPECT_EQ(sniff(make_compound(spec_with(12, {"Root Entry", "\x05Image Contents"}))), "fpx");
  EXPECT_EQ(sniff(make_compound(spec_with(9, {"Root Entry", "Data Object Store 000001"}))), "fpx");
  // The class id counts on the root entry only.
  CompoundSpec class_on_stream = spec_with(9, {"Root Entry", "Contents"});
  std::vector<uint8_t> file = make_compound(class_on_stream);
  std::memcpy(&file[(class_on_stream.shift == 9 ? 512 : 4096) * 2 + 128 + 0x50], kFlashPixClass, 16);
  EXPECT_EQ(sniff(file), "");
}

TEST(Ole2Sniff, CyclicChainsEndCleanly) {
  std::vector<std::string> names = {"Root Entry", "a", "b", "c", "d", "e", "f", "g", "h"};
  CompoundSpec cyclic = spec_with(9, names);
  cyclic.cyclic = true;
  EXPECT_EQ(sniff(make_compound(cyclic)), "");
  CompoundSpec self = spec_with(9, names);
  self.self_loop = true;
  EXPECT_EQ(sniff(make_compound(self)), "");
  // A name in the second sector of a looping chain is still found.
  names.back() = "Workbook";
  cyclic.names = names;
  EXPECT_EQ(sniff(make_compound(cyclic)), "xls");
}

TEST(Ole2Sniff, LargeTableUsesExtensionSectors) {
  // More than 109 table sectors: the directory's links live in a table
  // sector that only the extension chain lists.
  CompoundSpec spec = spec_with(9, {"Root Entry", "a", "b", "c", "d", "PowerPoint Document"});
  spec.free_sectors = 110 * 128;
  std::vector<uint8_t> file = make_compound(spec);
  ASSERT_GT(file.size(), 110u * 128 * 512);
  EXPECT_EQ(sniff(file), "ppt");
}

TEST(Ole2Sniff, DamagedHeadersAndTablesAreRefusedWithoutHarm) {
  std::vector<uint8_t> good = make_compound(spec_with(9, {"Root Entry", "a", "b", "c", "WordDocument"}));
  // Sector sizes other than 512 and 4096.
  for (uint8_t shift : {0, 7, 10, 16, 31, 255}) {
    std::vector<uint8_t> f = good;
    f[30] = shift;
    EXPECT_EQ(sniff(f), "") << int(shift);
  }
  // A 4096-byte sector size on a file laid out in 512-byte sectors does not
  // find the 512-byte directory.
  {
    std::vector<uint8_t> f = good;
    f[30] = 12;
    EXPECT_EQ(sniff(f), "");
  }
  // Absurd table counts, directory start and extension chain.
  for (size_t field : {size_t(0x2C), size_t(0x48)}) {
    std::vector<uint8_t> f = good;
    compound_writer::put32(f, field, 0xFFFFFFF0u);
    EXPECT_EQ(sniff(f), "doc") << field;
  }
  {
    std::vector<uint8_t> f = good;
    compound_writer::put32(f, 0x44, 1);  // extension chain into the directory
    compound_writer::put32(f, 0x2C, 500);
    EXPECT_EQ(sniff(f), "doc");
  }
  for (uint32_t start : {0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFFu, 1000u}) {
    std::vector<uint8_t> f = good;
    compound_writer::put32(f, 0x30, start);
    EXPECT_EQ(sniff(f), "") << start;
  }
  // Header only, or cut inside the directory before the matching entry.
  EXPECT_EQ(sniff(std::vector<uint8_t>(good.begin(), good.begin() + 512)), "");
  EXPECT_EQ(sniff(std::vector<uint8_t>(good.begin(), good.begin() + 300)), "");
  EXPECT_EQ(sniff(std::vector<uint8_t>(good.begin(), good.end() - 600)), "");
  // A name length beyond the name field.
  {
    std::vector<uint8_t> f = good;
    compound_writer::put16(f, 2 * 512 + 4 * 128 + 0x40, 0xFFFF);
    EXPECT_EQ(sniff(f), "doc");
  }
  EXPECT_EQ(ole2_sniff_type(nullptr, nullptr, 0), 0);
}

TEST(Ole2Probes, SignaturesOfCompoundRtfAndWpg) {
  auto probe = [](bool (*fn)(const ProbeInput &), std::vector<uint8_t> bytes) {
    uint8_t buffer[PROBE_BUFFER_SIZE] = {};
    std::memset(buffer, ' ', 256);
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return fn(ProbeInput{buffer, bytes.size(), nullptr});
  };
  EXPECT_TRUE(probe(ole2_detect, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1}));
  EXPECT_FALSE(probe(ole2_detect, {0xD0, 0xCF, 0x11, 0xE0, 0xA1}));
  EXPECT_FALSE(probe(ole2_detect, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB2}));
  EXPECT_TRUE(probe(rtf_detect, {'{', '\\', 'r', 't', 'f'}));
  EXPECT_FALSE(probe(rtf_detect, {'{', '\\', 'r', 't'}));
  EXPECT_FALSE(probe(rtf_detect, {'{', '\\', 'R', 't', 'f', '1'}));
  EXPECT_TRUE(probe(wpg_detect, {0xFF, 'W', 'P', 'C'}));
  EXPECT_TRUE(probe(wpg_detect, {0x00, 'W', 'P', 'C'}));
  EXPECT_FALSE(probe(wpg_detect, {0xFF, 'W', 'P'}));
  EXPECT_FALSE(probe(wpg_detect, {'W', 'P', 'C', ' '}));
  EXPECT_FALSE(probe(wpg_detect, {}));
}
