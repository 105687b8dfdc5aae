// The check of a client's file name: a name is plain exactly when the independent statement of
// an unsafe name says it is not, the header yields it without any folder, and the ways a name is
// usually dressed up (a trailing dot or space, ;.jpg) never make a plain name of a refused one.
// The same name as a page's TargetFileName stays inside the target exactly when the independent
// statement says it does not lead out, and no prefix that climbs or roots it lets it pass. The
// form's numbered names give back their numbers, an absolute path never stays inside a target, and
// a description's name shows no control character.
//
// Input: a flags byte, then the name (bytes as characters, or pairs of bytes as UTF-16 units).
#include <cstddef>
#include <cstdint>

#include "core/file_names.h"
#include "core/file_part.h"
#include "core/form_names.h"
#include "fuzz_support.h"

namespace upload::fuzz {

using form::NumberOfNumberedName;
using form::NumberedName;

namespace {

u16string NameFrom(std::string_view bytes, bool units, const ByteChars& chars) {
  if (!units) return Widened(bytes, chars);
  u16string name;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    name += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) << 8 | static_cast<std::uint8_t>(bytes[i + 1]));
  return name;
}

void CheckPlain(u16string_view name) {
  const bool plain = IsPlainFileName(name);
  FUZZ_CHECK(plain == !IsUnsafeName(name));
  if (!plain) return;
  const u16string whole(name);
  FUZZ_CHECK(!IsPlainFileName(whole + u"."));
  FUZZ_CHECK(!IsPlainFileName(whole + u" "));
  FUZZ_CHECK(!IsPlainFileName(whole + u"::$DATA"));
  FUZZ_CHECK(!IsPlainFileName(whole + u";.jpg"));
  FUZZ_CHECK(!IsPlainFileName(u"..\\" + whole));
  if (name.size() <= 251) FUZZ_CHECK(IsPlainFileName(whole + u".jpg"));
}

// The name as a page's TargetFileName, alone and inside the forms a client would dress it in.
void CheckInsideTarget(u16string_view name) {
  const bool inside = StaysInsideTarget(name);
  FUZZ_CHECK(inside == !LeavesTarget(name));
  FUZZ_CHECK(StaysInsideTarget(u"sub\\" + u16string(name)) == inside);
  FUZZ_CHECK(StaysInsideTarget(u16string(name) + u"/x.jpg") == inside);
  for (u16string_view lead : {u"..\\", u"../", u"\\", u"C:", u"C:\\", u"\\\\?\\", u"\\\\server\\share\\"})
    FUZZ_CHECK(!StaysInsideTarget(u16string(lead) + u16string(name)));
  FUZZ_CHECK(!StaysInsideTarget(u16string(name) + u":stream"));
  if (IsPlainFileName(name)) FUZZ_CHECK(inside);
}

void CheckExtension(u16string_view name) {
  const u16string extension = ExtensionOf(name);
  FUZZ_CHECK(extension.find(u'.') == npos);
  if (name.find(u'.') == npos) {
    FUZZ_CHECK(extension.empty());
  } else {
    FUZZ_CHECK(ContainsAt(name, name.size() - extension.size() - 1, u"." + extension));
  }
}

// The name as a browser sends it, with a client folder before it: the header gives back what
// follows the last separator.
void CheckHeader(u16string_view name) {
  const u16string path = u"C:\\client\\" + u16string(name);
  const u16string text = u"-B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + path + u"\"\r\n\r\nx\r\n-B--";
  if (path.find(u"\r\n") != npos) return;  // the line would end inside the name
  FileHeader header;
  const HeaderOutcome outcome = FindFileHeader(text, header);
  const u16string expected = path.substr(path.find_last_of(u"\\/") + 1);
  FUZZ_CHECK(outcome == (expected.empty() ? HeaderOutcome::NoFile : HeaderOutcome::Found));
  FUZZ_CHECK(header.clientName == expected);
  FUZZ_CHECK(header.clientName.find_first_of(u"\\/") == npos);
}

// The numbered names of the name, and the name read as a listing's entry beside x.txt.
void CheckNumbered(u16string_view name) {
  FUZZ_CHECK(NumberOfNumberedName(name, name) == 0);
  for (unsigned number : {2u, 37u, 9999u}) FUZZ_CHECK(NumberOfNumberedName(name, NumberedName(name, number)) == number);
  const unsigned listed = NumberOfNumberedName(u"x.txt", name);
  if (listed != 0) FUZZ_CHECK(EqualsIgnoringAsciiCase(NumberedName(u"x.txt", listed), name));
  if (IsAbsolutePath(name)) FUZZ_CHECK(!StaysInsideTarget(name));
  const u16string shown = ShowingControls(name);
  for (char16_t unit : shown) FUZZ_CHECK(unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F));
  if (shown.size() == name.size()) FUZZ_CHECK(shown == name);
}

}  // namespace

void FuzzOne(Reader& in) {
  const std::uint8_t flags = in.Byte();
  u16string name = NameFrom(in.Rest(), in.Bit(flags, 0), CharsFor(in.Bit(flags, 1)));
  if (in.Bit(flags, 2) && !name.empty()) {
    while (name.size() < 250) name += name;  // around the longest name
  }
  CheckPlain(name);
  CheckInsideTarget(name);
  CheckExtension(name);
  CheckHeader(name);
  CheckNumbered(name);
}

}  // namespace upload::fuzz
