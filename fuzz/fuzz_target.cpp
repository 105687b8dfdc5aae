// libFuzzer entry point (clang only). Run, for example:
//   build/native-clang/fuzz/uploadcore_fuzzer -dict=fuzz/upload.dict -max_len=4096 corpus/
#include <cstddef>
#include <cstdint>

#include "fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  upload::fuzz::FuzzOne(data, size);
  return 0;
}
