// The steps of the scan one by one, each against a plain statement of what it must give, also for
// positions, delimiters and ranges that no real scan would pass it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file_part.h"
#include "fuzz_support.h"

namespace upload::fuzz {

// The first line read from the second byte to the first CR LF, or the capture's error without one;
// firstLine is left empty then.
void CheckFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, u16string& firstLine);
void CheckDelimiter(u16string_view firstLine, u16string_view delimiter);
void CheckHeader(u16string_view text, HeaderOutcome outcome, const FileHeader& header);
// LocateContent and then TakeContent, for any position, delimiter and count.
void CheckContent(u16string_view text, std::int32_t fileNamePos, u16string_view delimiter, std::int32_t totalBytes);
void CheckTaken(u16string_view text, const ContentRange& range);
// Text from outside comes back escaped, and only so, in every fragment that shows it.
void CheckFragments(u16string_view outside, std::int64_t length, std::int64_t maximum);

}  // namespace upload::fuzz
