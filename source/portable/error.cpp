#include "error.h"

#include <new>

namespace portable {

std::u16string_view StandardDescription(std::int32_t number) {
  switch (number) {
    case kInvalidArgument: return u"Invalid procedure call or argument";
    case kOverflow: return u"Overflow";
    case kOutOfMemory: return u"Out of memory";
    case kSubscriptOutOfRange: return u"Subscript out of range";
    case kTypeMismatch: return u"Type mismatch";
    case kInternalError: return u"Internal error";
    case kBadFileNameOrNumber: return u"Bad file name or number";
    case kFileNotFound: return u"File not found";
    case kFileAlreadyOpen: return u"File already open";
    case kDeviceIoError: return u"Device I/O error";
    case kFileAlreadyExists: return u"File already exists";
    case kDiskFull: return u"Disk full";
    case kTooManyFiles: return u"Too many files";
    case kPermissionDenied: return u"Permission denied";
    case kPathFileAccessError: return u"Path/File access error";
    case kPathNotFound: return u"Path not found";
    case kObjectRequired: return u"Object required";
    case kInvalidUseOfNull: return u"Invalid use of Null";
    case kCannotCreateObject: return u"ActiveX component can't create object";
    default: return {};
  }
}

void Raise(std::int32_t number) { throw Error{number, {}, std::u16string(StandardDescription(number))}; }

void Raise(std::int32_t number, std::u16string description) {
  throw Error{number, {}, std::move(description)};
}

Error CaughtError() {
  try {
    throw;
  } catch (const Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return Error{kOutOfMemory, {}, std::u16string(StandardDescription(kOutOfMemory))};
  } catch (...) {
    return Error{kInternalError, {}, std::u16string(StandardDescription(kInternalError))};
  }
}

std::u16string Decimal(std::int64_t value) {
  std::u16string digits;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), u'-');
  return digits;
}

std::u16string NumberAndDescription(const Error& error) {
  return Decimal(error.number) + u":" + error.description;
}

}  // namespace portable
