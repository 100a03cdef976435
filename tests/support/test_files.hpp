#pragma once
// Small file helpers that many tests share.
#include <cstddef>
#include <filesystem>
#include <string>

namespace bq::test {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// `n` bytes of repeatable noise: the same seed gives the same bytes.
std::string random_bytes(std::size_t n, unsigned seed = 7);

}  // namespace bq::test
