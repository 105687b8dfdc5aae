// The page's lists of acceptable and unacceptable file extensions, and the check of an uploaded
// file's extension against them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace upload {

struct ExtensionList {
  std::vector<std::u16string> entries;
  bool inForce = false;  // a list that is not in force is ignored, whatever it holds
};

// The extension that a name's short (8.3) alias carries: Windows drops the spaces and keeps the
// first three characters, so pwn.asp1 is also reachable as PWN~1.ASP, which IIS runs as a page.
std::u16string ShortAliasExtension(std::u16string_view extension);

// Empty when the extension is accepted, otherwise the refusal fragment for the page.
// An acceptable list in force admits only its entries, matched exactly (case-sensitive, no trimming,
// so ".jpg" never matches "jpg"). An unacceptable list in force then refuses its entries whatever
// their letter case, since on Windows ASP and asp are the same kind of file, and refuses them as
// well when they are the extension of the name's short alias.
std::u16string CheckExtension(std::u16string_view extension, const ExtensionList& acceptable,
                              const ExtensionList& unacceptable, Upcase upcase);

// Empty, or the same refusal for the extension of the name that the content is about to be written
// under, when an unacceptable list in force refuses it (or its short alias): a page may build
// TargetFileName from what the client sent. An acceptable list judges the client's name alone, since
// pages rename on purpose.
std::u16string CheckTargetExtension(std::u16string_view targetFileName, const ExtensionList& unacceptable,
                                    Upcase upcase);

}  // namespace upload
