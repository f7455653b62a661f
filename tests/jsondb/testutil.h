#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/tempdir.h"

namespace jsondb::testing {

/// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  std::string path(std::string_view name) const { return (dir_ / name).string(); }

  testsupport::TempDir tmp_;
  const std::filesystem::path& dir_ = tmp_.path();
};

/// One record in the file layout, built independently of the store's encoder:
/// key and value lengths as big-endian 32-bit numbers, then the bytes.
inline std::string rec(std::string_view fullKey, std::string_view value) {
  std::string out;
  for (uint32_t n : {static_cast<uint32_t>(fullKey.size()), static_cast<uint32_t>(value.size())}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
  }
  out.append(fullKey);
  out.append(value);
  return out;
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace jsondb::testing
