// Probe inputs for the probe tests: the 1024-byte buffer exactly as
// detection fills it (the bytes read, spaces up to byte 256, zeros after),
// and small memory or file streams over test data.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/probe.h"
#include "core/stream.h"
#include "tests/probe_test_util.h"

namespace docprobe {

using probetest::MemoryStream;
using probetest::ProbeBuffer;

inline std::vector<uint8_t> bytes_of(const std::string &text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The file's bytes, at most `limit` of them.
inline std::vector<uint8_t> read_file(const std::string &path, size_t limit = 1u << 20) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> out(limit);
  in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(limit));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

inline std::string data_path(const char *name) {
  return std::string(KORV_TEST_DATA) + "/docprobe/" + name;
}

// One row of a probe's table: the data, how many bytes of it count as read
// (kAll: all of it), and whether the probe must accept.
const size_t kAll = std::string::npos;

struct Case {
  const char *name;
  std::vector<uint8_t> data;
  size_t length;
  bool accept;
};

template <typename Probe>
void run_cases(Probe probe, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    ProbeBuffer buffer(c.data, c.length);
    EXPECT_EQ(probe(buffer.input()), c.accept) << c.name;
  }
}

}  // namespace docprobe
