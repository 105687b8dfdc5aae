// Turns an .asp page into the VBScript that runs it: literal text becomes Response.Write
// statements, <%= expr %> becomes Response.Write (expr), <% code %> stays as it is, and <%@ %>
// directives are dropped. Each piece starts a script line of its own (so that a literal never
// joins a block If's line), and the page line of every script line is kept for error reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace asphost {

struct CompiledPage {
  std::wstring script;
  std::vector<int> pageLines;  // the page's line (from 1) of each script line (from 0)

  int PageLineOf(unsigned long scriptLine) const;
};

// A <% without its %>.
struct PageSyntaxError {
  int line;
  std::wstring description;
};

CompiledPage CompilePage(std::wstring_view page);  // throws PageSyntaxError

}  // namespace asphost
