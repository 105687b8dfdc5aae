// One fuzz run over the request-text logic: takes arbitrary bytes as a request body, drives every
// core function over it and aborts with a message when an invariant breaks. Shared by the libFuzzer
// target and by the deterministic driver that ctest runs under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace upload::fuzz {

void FuzzOne(const std::uint8_t* data, std::size_t size);

}  // namespace upload::fuzz
