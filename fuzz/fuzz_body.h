// One fuzz run over the request-text logic: takes arbitrary bytes as a request body, drives every
// core function over it and aborts with a message when an invariant breaks. Shared by the libFuzzer
// target and by the deterministic driver that ctest runs under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace upload::fuzz {

// splitmix64: cheap, well-spread, deterministic numbers for both the run and the driver.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

void FuzzOne(const std::uint8_t* data, std::size_t size);

}  // namespace upload::fuzz
