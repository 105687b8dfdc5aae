// The one error type of both libraries: a number, a source and a description. Plain C++ (no Windows
// headers), so that the request-text logic can raise it and still build natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portable {

// Numbers of the errors that the libraries detect without a text of their own.
enum StandardError : std::int32_t {
  kInvalidArgument = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kTypeMismatch = 13,
  kInternalError = 51,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kObjectRequired = 91,
  kInvalidUseOfNull = 94,
  kCannotCreateObject = 429,
};

struct Error {
  std::int32_t number = 0;       // 1..65535, or a failing HRESULT as it stands
  std::u16string source;         // empty: the raising object's own source is used
  std::u16string description;
};

// The description that goes with a standard error number (empty for an unknown number).
std::u16string_view StandardDescription(std::int32_t number);

// Raises a standard error with its usual description.
[[noreturn]] void Raise(std::int32_t number);
[[noreturn]] void Raise(std::int32_t number, std::u16string description);

// The error that the exception being handled stands for: an Error as it is, a failed allocation as
// the out-of-memory error, anything else as the internal error. Call it only inside a catch block.
Error CaughtError();

// "number:description", the plain error text that callers of the libraries receive.
std::u16string NumberAndDescription(const Error& error);

std::u16string Decimal(std::int64_t value);

}  // namespace portable
