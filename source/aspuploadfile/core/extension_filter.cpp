#include "core/extension_filter.h"

#include <algorithm>

#include "core/fragments.h"

namespace upload {
namespace {

bool ListsExactly(const ExtensionList& list, std::u16string_view extension) {
  return std::find(list.entries.begin(), list.entries.end(), extension) != list.entries.end();
}

bool ListsInAnyCase(const ExtensionList& list, std::u16string_view extension, Upcase upcase) {
  const std::u16string wanted = Upcased(extension, upcase);
  return std::any_of(list.entries.begin(), list.entries.end(),
                     [&](const std::u16string& entry) { return Upcased(entry, upcase) == wanted; });
}

}  // namespace

std::u16string CheckExtension(std::u16string_view extension, const ExtensionList& acceptable,
                              const ExtensionList& unacceptable, Upcase upcase) {
  bool accepted = true;
  if (acceptable.inForce) accepted = ListsExactly(acceptable, extension);
  if (unacceptable.inForce && ListsInAnyCase(unacceptable, extension, upcase)) accepted = false;
  return accepted ? std::u16string() : ExtensionRefusal(extension);
}

}  // namespace upload
