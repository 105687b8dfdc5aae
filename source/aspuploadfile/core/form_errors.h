// The errors that the form library raises of its own, with their numbers and descriptions. Plain C++:
// raised as portable::Error, which the COM shell reports with the library's source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "portable/error.h"

namespace form {

enum FormErrorNumber : std::int32_t {
  kBodyTooLarge = 32001,
  kNotMultipart = 32002,
  kMalformedBody = 32003,
  kPartHeaderTooLong = 32004,
  kTooManyParts = 32005,
  kFieldTooLarge = 32006,
  kFileTooLarge = 32007,
  kExtensionRefused = 32008,
  kFileNameRefused = 32009,
  kFileExists = 32010,
  kReadTwice = 32011,
  kNotRead = 32012,
};

// Descriptions quote names that came from the client: their control characters are shown as \xHH.
[[noreturn]] inline void RaiseFormError(FormErrorNumber number, std::u16string_view description) {
  portable::Raise(number, upload::ShowingControls(description));
}

}  // namespace form
