/*
 * Decides whether a file extension is refused under the page's two lists and returns the refusal
 * text, or an empty string when it passes. The client's extension is tested against both lists,
 * the target name's against the unacceptable one alone, and both paths share the same denial test.
 */
#include "core/extension_filter.h"

#include <algorithm>

#include "core/file_names.h"
#include "core/fragments.h"

namespace upload {
namespace {

bool ListsExactly(const ExtensionList& list, std::u16string_view extension) {
  return std::find(list.entries.begin(), list.entries.end(), extension) != list.entries.end();
}

bool ListsInAnyCase(const ExtensionList& list, std::u16string_view extension, Upcase upcase) {
  // Both sides go through the same upcase, so the entries may be stored in any case.
  const std::u16string wanted = Upcased(extension, upcase);
  return std::any_of(list.entries.begin(), list.entries.end(),
                     [&](const std::u16string& entry) { return Upcased(entry, upcase) == wanted; });
}

// Refused by a list in force in any letter case, itself or as its short alias.
bool Denies(const ExtensionList& unacceptable, std::u16string_view extension, Upcase upcase) {
  if (!unacceptable.inForce) return false;
  // For asp1 the alias is asp, so a list holding asp refuses it. An alias equal to the extension
  // is not looked up twice.
  const std::u16string alias = ShortAliasExtension(extension);
  return ListsInAnyCase(unacceptable, extension, upcase) ||
         (alias != extension && ListsInAnyCase(unacceptable, alias, upcase));
}

}  // namespace

std::u16string ShortAliasExtension(std::u16string_view extension) {
  std::u16string alias;
  for (char16_t unit : extension) {
    if (unit == u' ') continue;
    alias += unit;
    if (alias.size() == 3) break;
  }
  return alias;
}

std::u16string CheckExtension(std::u16string_view extension, const ExtensionList& acceptable,
                              const ExtensionList& unacceptable, Upcase upcase) {
  bool accepted = true;
  if (acceptable.inForce) accepted = ListsExactly(acceptable, extension);
  // Comes last and can only withdraw acceptance, so an extension on both lists is refused.
  if (Denies(unacceptable, extension, upcase)) accepted = false;
  return accepted ? std::u16string() : ExtensionRefusal(extension);
}

std::u16string CheckTargetExtension(std::u16string_view targetFileName, const ExtensionList& unacceptable,
                                    Upcase upcase) {
  // Any folder part is cut off first, so a dot in a folder name is not taken for the extension's.
  const std::u16string extension = ExtensionOf(LastSegment(targetFileName));
  return Denies(unacceptable, extension, upcase) ? ExtensionRefusal(extension) : std::u16string();
}

}  // namespace upload
