#include "page_compiler.h"

#include <utility>

namespace asphost {

namespace {

constexpr std::wstring_view kOpen = L"<%";
constexpr std::wstring_view kClose = L"%>";

// A VBScript string literal of one line of text: quotes doubled, a stray carriage return spelled out.
std::wstring Quoted(std::wstring_view text) {
  std::wstring quoted = L"\"";
  for (wchar_t character : text) {
    if (character == L'"') quoted += L"\"\"";
    else if (character == L'\r') quoted += L"\" & vbCr & \"";
    else quoted += character;
  }
  return quoted + L"\"";
}

class ScriptWriter {
 public:
  // Code as written, each of its line breaks moving on to the next page line.
  void Code(std::wstring_view code, int line) {
    StartLine(line);
    for (wchar_t character : code) {
      page_.script += character;
      if (character == L'\n') page_.pageLines.push_back(++line);
    }
  }

  // One statement per line of the text, so that script lines follow the page's.
  void Literal(std::wstring_view text, int line) {
    while (!text.empty()) {
      std::size_t end = text.find(L'\n');
      bool lineBreak = end != std::wstring_view::npos;
      std::wstring_view piece = text.substr(0, end);
      if (lineBreak && !piece.empty() && piece.back() == L'\r') piece.remove_suffix(1);
      std::wstring written = piece.empty() ? L"" : Quoted(piece);
      if (lineBreak) written += written.empty() ? L"vbCrLf" : L" & vbCrLf";
      if (!written.empty()) Code(L"Response.Write " + written, line);
      text = lineBreak ? text.substr(end + 1) : std::wstring_view();
      ++line;
    }
  }

  void Expression(std::wstring_view expression, int line) {
    Code(L"Response.Write (" + std::wstring(expression) + L")", line);
  }

  CompiledPage Finish() { return std::move(page_); }

 private:
  void StartLine(int line) {
    if (!page_.pageLines.empty()) page_.script += L"\r\n";
    page_.pageLines.push_back(line);
  }

  CompiledPage page_;
};

int LineBreaksIn(std::wstring_view text) {
  int count = 0;
  for (wchar_t character : text) count += character == L'\n';
  return count;
}

// The line break that ends a directive's line is not page output, so that Option Explicit can
// still come first.
std::size_t SkipLineBreakAfterDirective(std::wstring_view page, std::size_t at) {
  std::size_t end = at;
  while (end < page.size() && (page[end] == L' ' || page[end] == L'\t' || page[end] == L'\r')) ++end;
  return end < page.size() && page[end] == L'\n' ? end + 1 : at;
}

}  // namespace

int CompiledPage::PageLineOf(unsigned long scriptLine) const {
  if (pageLines.empty()) return 1;
  return scriptLine < pageLines.size() ? pageLines[scriptLine] : pageLines.back();
}

CompiledPage CompilePage(std::wstring_view page) {
  ScriptWriter writer;
  int line = 1;
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t open = page.find(kOpen, at);
    std::wstring_view text = page.substr(at, open == std::wstring_view::npos ? std::wstring_view::npos : open - at);
    writer.Literal(text, line);
    line += LineBreaksIn(text);
    if (open == std::wstring_view::npos) break;

    std::size_t start = open + kOpen.size();
    std::size_t close = page.find(kClose, start);
    if (close == std::wstring_view::npos) throw PageSyntaxError{line, L"A <% has no closing %>."};
    std::wstring_view inside = page.substr(start, close - start);
    at = close + kClose.size();
    if (!inside.empty() && inside.front() == L'@') {
      std::size_t next = SkipLineBreakAfterDirective(page, at);
      line += LineBreaksIn(page.substr(open, next - open));
      at = next;
      continue;
    }
    if (!inside.empty() && inside.front() == L'=') writer.Expression(inside.substr(1), line);
    else writer.Code(inside, line);
    line += LineBreaksIn(inside);
  }
  return writer.Finish();
}

}  // namespace asphost
