/*
 * Turns the text of an .asp page into one script: text outside <% %> becomes Response.Write
 * statements, code is copied through, and included files are expanded where they are named. The
 * language is settled first, since the way literals are written depends on it. Compiler then walks
 * the text and hands its pieces in order to ScriptWriter, which appends to the script and notes
 * for each script line the file and line it came from. Those notes let PlaceOf turn a line of the
 * script back into a place in the page. Syntax errors leave as PageSyntaxError.
 */
#include "page_compiler.h"

#include <cwctype>
#include <utility>

namespace asphost {

namespace {

constexpr std::wstring_view kOpen = L"<%";
constexpr std::wstring_view kClose = L"%>";
constexpr std::wstring_view kCommentOpen = L"<!--";
constexpr std::wstring_view kCommentClose = L"-->";
constexpr int kDeepestInclude = 16;  // deeper is a file that includes itself

bool SameLetters(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at)
    if (std::towlower(a[at]) != std::towlower(b[at])) return false;
  return true;
}

// A VBScript string literal of one line of text: quotes doubled, a stray carriage return spelled out.
std::wstring VBScriptQuoted(std::wstring_view text) {
  std::wstring quoted = L"\"";
  for (wchar_t character : text) {
    // The text say "hi" comes out as "say ""hi""". A raw carriage return would end the script line
    // inside the literal, so it is joined on as vbCr.
    if (character == L'"') quoted += L"\"\"";
    else if (character == L'\r') quoted += L"\" & vbCr & \"";
    else quoted += character;
  }
  return quoted + L"\"";
}

// A JScript string literal: backslashes and quotes escaped, control characters and the two
// characters JScript takes for line ends written as escapes.
std::wstring JScriptQuoted(std::wstring_view text) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring quoted = L"\"";
  for (wchar_t character : text) {
    if (character == L'"' || character == L'\\') {
      quoted += L'\\';
      quoted += character;
    } else if (character < 0x20 || character == 0x2028 || character == 0x2029) {
      quoted += L"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) quoted += digits[(character >> shift) & 0xF];
    } else {
      quoted += character;
    }
  }
  return quoted + L"\"";
}

// Builds the script and its table of places together. The rule to keep is one entry in places for
// each line of the script: whatever adds a line break to the script must add a place too, or the
// errors after it are reported at the wrong line.
class ScriptWriter {
 public:
  explicit ScriptWriter(ScriptLanguage language) { page_.language = language; }

  // Code as written, each of its line breaks moving on to the next line of its file.
  void Code(std::wstring_view code, PagePlace place) {
    StartLine(place);
    for (wchar_t character : code) {
      page_.script += character;
      if (character == L'\n') {
        ++place.line;
        page_.places.push_back(place);
      }
    }
  }

  // One statement per line of the text, so that script lines follow the file's.
  void Literal(std::wstring_view text, PagePlace place) {
    while (!text.empty()) {
      std::size_t end = text.find(L'\n');
      bool lineBreak = end != std::wstring_view::npos;
      std::wstring_view piece = text.substr(0, end);
      // Files with \n and files with \r\n line ends both send \r\n, because the ending is written
      // anew by Write.
      if (lineBreak && !piece.empty() && piece.back() == L'\r') piece.remove_suffix(1);
      if (!piece.empty() || lineBreak) Code(Write(piece, lineBreak), place);
      text = lineBreak ? text.substr(end + 1) : std::wstring_view();
      ++place.line;
    }
  }

  void Expression(std::wstring_view expression, const PagePlace& place) {
    if (page_.language == ScriptLanguage::kJScript) Code(L"Response.Write(" + std::wstring(expression) + L");", place);
    else Code(L"Response.Write (" + std::wstring(expression) + L")", place);
  }

  // Moves the result out, so nothing may be written afterwards.
  CompiledPage Finish() { return std::move(page_); }

 private:
  std::wstring Write(std::wstring_view piece, bool lineBreak) const {
    // JScript takes the line break into the literal as escapes. A VBScript literal cannot hold
    // one, so vbCrLf is joined on, and a blank line becomes just Response.Write vbCrLf.
    if (page_.language == ScriptLanguage::kJScript)
      return L"Response.Write(" + JScriptQuoted(std::wstring(piece) + (lineBreak ? L"\r\n" : L"")) + L");";
    std::wstring written = piece.empty() ? L"" : VBScriptQuoted(piece);
    if (lineBreak) written += written.empty() ? L"vbCrLf" : L" & vbCrLf";
    return L"Response.Write " + written;
  }

  void StartLine(const PagePlace& place) {
    if (!page_.places.empty()) page_.script += L"\r\n";
    page_.places.push_back(place);
  }

  CompiledPage page_;
};

// Counts \n alone, as ScriptWriter does, so that both agree on line numbers.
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
  // When anything but blanks follows on the line, the position comes back unchanged and those
  // blanks are output.
  return end < page.size() && page[end] == L'\n' ? end + 1 : at;
}

// Reads the text in front, token by token, for the directive and include syntax.
class Scanner {
 public:
  explicit Scanner(std::wstring_view text) : text_(text) {}

  void SkipSpace() {
    while (!text_.empty() && std::iswspace(text_.front())) text_.remove_prefix(1);
  }
  // Moves on only when the word matches, in any letter case; otherwise the text stays as it was.
  bool Take(std::wstring_view word) {
    if (text_.size() < word.size() || !SameLetters(text_.substr(0, word.size()), word)) return false;
    text_.remove_prefix(word.size());
    return true;
  }
  // A value: in double quotes, or up to the next space.
  std::optional<std::wstring_view> Value() {
    if (Take(L"\"")) {
      std::size_t end = text_.find(L'"');
      if (end == std::wstring_view::npos) return std::nullopt;
      std::wstring_view value = text_.substr(0, end);
      text_.remove_prefix(end + 1);
      return value;
    }
    // A % ends an unquoted value too, and an empty one is refused, while "" in quotes is a valid
    // empty value.
    std::size_t end = 0;
    while (end < text_.size() && !std::iswspace(text_[end]) && text_[end] != L'%') ++end;
    if (end == 0) return std::nullopt;
    std::wstring_view value = text_.substr(0, end);
    text_.remove_prefix(end);
    return value;
  }
  // NAME = VALUE
  std::optional<std::pair<std::wstring_view, std::wstring_view>> Attribute() {
    // A failure may leave part of the text already consumed, so callers stop at the first one
    // instead of trying something else.
    SkipSpace();
    std::size_t end = 0;
    while (end < text_.size() && std::iswalpha(text_[end])) ++end;
    if (end == 0) return std::nullopt;
    std::wstring_view name = text_.substr(0, end);
    text_.remove_prefix(end);
    SkipSpace();
    if (!Take(L"=")) return std::nullopt;
    SkipSpace();
    std::optional<std::wstring_view> value = Value();
    if (!value) return std::nullopt;
    return std::make_pair(name, *value);
  }
  std::size_t Left() const { return text_.size(); }

 private:
  // A view, as are the names and values handed out: the scanned text must outlive them.
  std::wstring_view text_;
};

struct IncludeDirective {
  bool isVirtual;
  std::wstring path;
  std::size_t length;  // of the whole directive, <!-- to -->
};

// An include directive at the start of `text`, which starts with <!--.
std::optional<IncludeDirective> IncludeAt(std::wstring_view text) {
  std::size_t close = text.find(kCommentClose);
  if (close == std::wstring_view::npos) return std::nullopt;
  Scanner scanner(text.substr(kCommentOpen.size(), close - kCommentOpen.size()));
  scanner.SkipSpace();
  if (!scanner.Take(L"#include")) return std::nullopt;
  std::optional<std::pair<std::wstring_view, std::wstring_view>> attribute = scanner.Attribute();
  if (!attribute) return std::nullopt;
  bool isVirtual = SameLetters(attribute->first, L"virtual");
  if (!isVirtual && !SameLetters(attribute->first, L"file")) return std::nullopt;
  scanner.SkipSpace();
  // Anything left after the one attribute makes this an ordinary comment, which is sent to the
  // client as text.
  if (scanner.Left() != 0) return std::nullopt;
  return IncludeDirective{isVirtual, std::wstring(attribute->second), close + kCommentClose.size()};
}

// The value of the directive's attribute `wanted`, in any letter case.
std::optional<std::wstring_view> AttributeOf(std::wstring_view directive, std::wstring_view wanted) {
  Scanner scanner(directive);
  // The first match wins, and reading ends at the first thing that is not NAME = VALUE, so
  // attributes behind it are not seen.
  while (auto attribute = scanner.Attribute())
    if (SameLetters(attribute->first, wanted)) return attribute->second;
  return std::nullopt;
}

// The language a <%@ %> directive names; VBScript when it names none.
ScriptLanguage LanguageOf(std::wstring_view directive, const PagePlace& place) {
  if (std::optional<std::wstring_view> language = AttributeOf(directive, L"language")) {
    std::wstring_view name = *language;
    if (SameLetters(name, L"VBScript") || SameLetters(name, L"VBS")) return ScriptLanguage::kVBScript;
    if (SameLetters(name, L"JScript") || SameLetters(name, L"JavaScript")) return ScriptLanguage::kJScript;
    throw PageSyntaxError{place, L"The language '" + std::wstring(name) + L"' is not VBScript or JScript."};
  }
  return ScriptLanguage::kVBScript;
}

// The inside of the directive that comes before any script, and where it opens.
std::optional<std::pair<std::wstring_view, std::size_t>> PageDirective(std::wstring_view page) {
  std::size_t open = page.find(kOpen);
  // Only the first <% of the page is looked at; a directive after another block does not set the
  // language or the code page.
  if (open == std::wstring_view::npos || open + 2 >= page.size() || page[open + 2] != L'@') return std::nullopt;
  std::size_t close = page.find(kClose, open);
  if (close == std::wstring_view::npos) return std::nullopt;  // reported by the compiler
  return std::make_pair(page.substr(open + 3, close - open - 3), open);
}

// The page's language, from its directive.
ScriptLanguage PageLanguage(std::wstring_view page, const std::wstring& name) {
  auto directive = PageDirective(page);
  if (!directive) return ScriptLanguage::kVBScript;
  return LanguageOf(directive->first, {name, 1 + LineBreaksIn(page.substr(0, directive->second))});
}

// Included files are walked by the same object with the same writer, so their output lands in the
// script at the point of the include. The finder is held by reference and must outlive the
// compiler.
class Compiler {
 public:
  Compiler(ScriptLanguage language, const IncludeFinder& findInclude) : writer_(language), findInclude_(findInclude) {}

  void File(std::wstring_view text, const std::wstring& name, int depth) {
    PagePlace place{name, 1};
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t open = text.find(kOpen, at);
      // The search stops at the next <%, so a <!-- inside script code is not taken for an include.
      std::size_t comment = text.substr(0, open).find(kCommentOpen, at);
      std::optional<IncludeDirective> include;
      // Comments that are no includes are stepped over and stay part of the literal text.
      while (comment != std::wstring_view::npos && !(include = IncludeAt(text.substr(comment))))
        comment = text.substr(0, open).find(kCommentOpen, comment + 1);
      std::size_t next = include ? comment : open;
      std::wstring_view literal = text.substr(at, next == std::wstring_view::npos ? next : next - at);
      writer_.Literal(literal, place);
      // place.line must match the position in the text before the include or block is handled,
      // since both report errors at it.
      place.line += LineBreaksIn(literal);
      if (next == std::wstring_view::npos) break;
      if (include) {
        Include(*include, place, depth);
        at = next + include->length;
      } else {
        at = Script(text, open, place);
      }
    }
  }

  CompiledPage Finish() { return writer_.Finish(); }

 private:
  // The <% %> block at `open`; gives where the text goes on.
  std::size_t Script(std::wstring_view text, std::size_t open, PagePlace& place) {
    std::size_t start = open + kOpen.size();
    // The first %> closes the block, even one inside a string or a comment of the script.
    std::size_t close = text.find(kClose, start);
    if (close == std::wstring_view::npos) throw PageSyntaxError{place, L"A <% has no closing %>."};
    std::wstring_view inside = text.substr(start, close - start);
    std::size_t after = close + kClose.size();
    // A directive block writes nothing here; its attributes were read before the walk began. The
    // lines it spans, with the swallowed line break, still count.
    if (!inside.empty() && inside.front() == L'@') {
      std::size_t next = SkipLineBreakAfterDirective(text, after);
      place.line += LineBreaksIn(text.substr(open, next - open));
      return next;
    }
    if (!inside.empty() && inside.front() == L'=') writer_.Expression(inside.substr(1), place);
    else writer_.Code(inside, place);
    // Counted only after writing, because the writer needs the line where the block opens.
    place.line += LineBreaksIn(inside);
    return after;
  }

  void Include(const IncludeDirective& include, const PagePlace& place, int depth) {
    // The page itself has depth 0, so sixteen includes may nest and the seventeenth throws.
    // Without this limit a file that includes itself would recurse until the stack ran out.
    if (depth >= kDeepestInclude)
      throw PageSyntaxError{place, L"Includes nest too deeply at '" + include.path + L"' (a file that includes itself?)."};
    // The including file's name goes along so that a "file" path can be resolved from that file's
    // directory.
    std::optional<IncludedFile> found = findInclude_(place.file, include.isVirtual, include.path);
    if (!found)
      throw PageSyntaxError{place, L"The include file '" + include.path + L"' was not found within the site."};
    File(found->text, found->name, depth + 1);
  }

  ScriptWriter writer_;
  const IncludeFinder& findInclude_;
};

}  // namespace

// Script lines count from 0 here. A line past the end gives the last place, and an empty script
// gives a default place.
PagePlace CompiledPage::PlaceOf(unsigned long scriptLine) const {
  if (places.empty()) return {};
  return scriptLine < places.size() ? places[scriptLine] : places.back();
}

// Needs only the directive to be readable, so it can run before the page is decoded. The value
// comes back as written, without a check that it is a number.
std::optional<std::wstring> DirectiveCodePage(std::wstring_view page) {
  auto directive = PageDirective(page);
  std::optional<std::wstring_view> codePage = directive ? AttributeOf(directive->first, L"codepage") : std::nullopt;
  if (!codePage) return std::nullopt;
  return std::wstring(*codePage);
}

CompiledPage CompilePage(std::wstring_view page, const std::wstring& name, const IncludeFinder& findInclude) {
  // The page's own directive decides the language for the included files as well; theirs are
  // skipped unread. An unknown language throws here, before any output is built.
  Compiler compiler(PageLanguage(page, name), findInclude);
  compiler.File(page, name, 0);
  return compiler.Finish();
}

}  // namespace asphost
