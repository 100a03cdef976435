// A small stand-in for libFuzzer where the target cannot be built with clang (libstdc++ 12's
// <expected> needs a newer clang than this machine has): it runs LLVMFuzzerTestOneInput, built with
// AddressSanitizer and UndefinedBehaviorSanitizer by g++, on seeds and on random mutations of them
// for a bounded time. No coverage guidance, so it is broad rather than deep.
// Usage: driver SECONDS SEED_FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SECONDS SEED_FILE...\n", argv[0]);
    return 2;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
  std::vector<std::vector<std::uint8_t>> pool;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    pool.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::mt19937_64 rng(std::random_device{}());
  std::uint64_t runs = 0;
  for (auto& seed : pool) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  while (std::chrono::steady_clock::now() < until) {
    auto input = pool[rng() % pool.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const auto at = input.empty() ? 0 : rng() % input.size();
      switch (rng() % 5) {
        case 0: if (!input.empty()) input[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: if (!input.empty()) input[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
        case 3: if (!input.empty()) input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 4: if (!input.empty()) input[at] = static_cast<std::uint8_t>(std::array{0, 1, 0x7f, 0x80, 0xff}[rng() % 5]); break;
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
    if (input.size() < 4096 && rng() % 16 == 0) pool.push_back(std::move(input));  // keep some for depth
    ++runs;
  }
  std::printf("%llu runs, no failure\n", static_cast<unsigned long long>(runs));
  return 0;
}
