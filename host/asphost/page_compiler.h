// Turns an .asp page into the one script that runs it, in the page's language (VBScript unless its
// <%@ Language="JScript" %> directive says otherwise): literal text becomes Response.Write
// statements, <%= expr %> becomes Response.Write (expr), <% code %> stays as it is, directives are
// dropped, and <!--#include file="..." --> (or virtual="...") brings in another file in its place.
// Each piece starts a script line of its own (so that a literal never joins a block If's line),
// and the file and line of every script line are kept for error reports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asphost {

enum class ScriptLanguage { kVBScript, kJScript };

// A place in the page or one of its includes: the file's name as the page's author knows it (its
// URL path) and the line, from 1.
struct PagePlace {
  std::wstring file;
  int line = 1;
};

struct CompiledPage {
  ScriptLanguage language = ScriptLanguage::kVBScript;
  std::wstring script;
  std::vector<PagePlace> places;  // of each script line (from 0)

  PagePlace PlaceOf(unsigned long scriptLine) const;
};

// A page that cannot be turned into a script: a <% without its %>, an unknown language, an
// include that cannot be read.
struct PageSyntaxError {
  PagePlace place;
  std::wstring description;
};

// The text of an included file and its name for reports; nothing when it cannot be had.
struct IncludedFile {
  std::wstring text;
  std::wstring name;
};
// Finds an include: `from` is the name of the file holding the directive, `isVirtual` tells a
// virtual= path (from the site's root) from a file= one (beside that file).
using IncludeFinder =
    std::function<std::optional<IncludedFile>(const std::wstring& from, bool isVirtual, std::wstring_view path)>;

// The CodePage that the page's directive (a <%@ %> before any script) names, as written, in any
// letter case and beside Language; nothing when it names none. The page may be its bytes, each
// as one character: the directive is ASCII in every code page that pages are written in.
std::optional<std::wstring> DirectiveCodePage(std::wstring_view page);

// Throws PageSyntaxError.
CompiledPage CompilePage(std::wstring_view page, const std::wstring& name, const IncludeFinder& findInclude);

}  // namespace asphost
