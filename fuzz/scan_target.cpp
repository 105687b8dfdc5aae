// The whole scan of an upload: a request body with random settings (extension lists, maximum size,
// the page's target name and path, a failing host), either as raw bytes or as a well-formed body
// that the target builds from its input and so knows the answer for. Each scan of the request text
// is made once more on the body's bytes, and must give and leave the same.
//
// Input: 9 bytes of settings, then the body (raw) or the pieces to build it from.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/file_names.h"
#include "core/fragments.h"
#include "core/upload_scan.h"
#include "fuzz_support.h"
#include "multipart.h"
#include "portable/error.h"
#include "scan_steps.h"

namespace upload::fuzz {
namespace {

constexpr char16_t kPageName[] = u"x.dat";
constexpr char16_t kPagePath[] = u"D:\\uploads\\";
constexpr char16_t kPageDirectory[] = u"C:\\site\\";
constexpr char16_t kUnreached[] = u"<unreached>";
constexpr std::int32_t kHostError = 424;

const char16_t* const kListWords[] = {u"jpg", u"gif", u"txt", u"", u"JPG", u"asp", u"exe", u"Asp"};

ExtensionList ListFrom(bool inForce, std::uint8_t picks) {
  ExtensionList list;
  list.inForce = inForce;
  for (int bit = 0; bit < 8; ++bit) {
    if ((picks >> bit) & 1) list.entries.emplace_back(kListWords[bit]);
  }
  return list;
}

struct Settings {
  bool built, wide, targetNameSet, targetPathSet, hostFails, countFromValue;
  ExtensionList acceptable, unacceptable;
  std::int32_t maxFileSize, value;
};

Settings ReadSettings(Reader& in) {
  Settings s{};
  const std::uint8_t flags = in.Byte(), sizeChoice = in.Byte(), small = in.Byte();
  const std::uint8_t acceptablePicks = in.Byte(), unacceptablePicks = in.Byte();
  s.value = in.Int32();
  s.built = in.Bit(flags, 0);
  s.wide = in.Bit(flags, 1);
  s.acceptable = ListFrom(in.Bit(flags, 2), acceptablePicks);
  s.unacceptable = ListFrom(in.Bit(flags, 3), unacceptablePicks);
  s.targetNameSet = in.Bit(flags, 4);
  s.targetPathSet = in.Bit(flags, 5);
  s.hostFails = in.Bit(flags, 6);
  s.countFromValue = in.Bit(flags, 7);
  switch (sizeChoice % 8) {
    case 4: s.maxFileSize = small % 64; break;
    case 5: s.maxFileSize = -1 - small % 2; break;
    case 6: s.maxFileSize = s.value; break;
    default: s.maxFileSize = 0; break;
  }
  return s;
}

// What the page would see from the lists, put plainly.
bool ExtensionAccepted(u16string_view extension, const Settings& s, Upcase upcase) {
  bool accepted = !s.acceptable.inForce;
  for (const u16string& entry : s.acceptable.entries) accepted = accepted || (s.acceptable.inForce && entry == extension);
  if (s.unacceptable.inForce) {
    // The short alias's extension: the first three units that are not spaces.
    u16string alias;
    for (char16_t unit : extension) {
      if (unit != u' ' && alias.size() < 3) alias += unit;
    }
    for (const u16string& entry : s.unacceptable.entries) {
      const u16string folded = Upcased(entry, upcase);
      if (folded == Upcased(extension, upcase) || folded == Upcased(alias, upcase)) accepted = false;
    }
  }
  return accepted;
}

struct Run {
  UploadState state;
  UploadDecision decision;
  bool raised = false;
  portable::Error error;
  int countAsked = 0, directoryAsked = 0;
};

Run Scan(u16string_view text, u16string_view firstLine, const Settings& s, std::int32_t totalBytes) {
  Run run;
  run.state.targetFileName = s.targetNameSet ? kPageName : u"";
  run.state.targetPath = s.targetPathSet ? kPagePath : u"";
  run.state.targetPathSet = s.targetPathSet;
  run.state.delimiter = kUnreached;
  const UploadRules rules{s.acceptable, s.unacceptable, s.maxFileSize, UpcaseFor(s.wide)};
  const UploadSources sources{[&] {
                                ++run.countAsked;
                                return totalBytes;
                              },
                              [&]() -> u16string {
                                ++run.directoryAsked;
                                if (s.hostFails) throw portable::Error{kHostError, u"host", u"<no PATH_TRANSLATED>"};
                                return kPageDirectory;
                              },
                              {}};
  try {
    run.decision = ScanUpload(text, firstLine, rules, run.state, sources);
  } catch (const portable::Error& error) {
    run.raised = true;
    run.error = error;
  }
  return run;
}

// The same scan on the body's bytes, which the component makes when the request text is not to be
// seen: everything it gives and leaves must be what the scan of the text does, the content as the
// bytes of its characters.
void CheckBytesAgree(std::string_view body, u16string_view firstLine, const Settings& s, std::int32_t totalBytes,
                     const Run& byText, u16string_view text) {
  const ByteChars& chars = CharsFor(s.wide);
  const std::string_view bytes = body.empty() ? body : body.substr(1);
  const std::string_view firstLineBytes = bytes.substr(0, firstLine.size());
  FUZZ_CHECK(Widened(firstLineBytes, chars) == firstLine);
  UploadState state;
  state.targetFileName = s.targetNameSet ? kPageName : u"";
  state.targetPath = s.targetPathSet ? kPagePath : u"";
  state.targetPathSet = s.targetPathSet;
  state.delimiter = kUnreached;
  int countAsked = 0, directoryAsked = 0;
  const auto widen = [&](std::string_view stretch) { return Widened(stretch, chars); };
  const ByteUploadSources sources{[&] {
                                    ++countAsked;
                                    return totalBytes;
                                  },
                                  [&]() -> u16string {
                                    ++directoryAsked;
                                    if (s.hostFails) throw portable::Error{kHostError, u"host", u"<no PATH_TRANSLATED>"};
                                    return kPageDirectory;
                                  },
                                  widen, widen};
  const UploadRules rules{s.acceptable, s.unacceptable, s.maxFileSize, UpcaseFor(s.wide)};
  UploadDecisionOf<char> decision;
  bool raised = false;
  portable::Error error;
  try {
    decision = ScanUpload(bytes, firstLineBytes, rules, state, sources);
  } catch (const portable::Error& caught) {
    raised = true;
    error = caught;
  }
  FUZZ_CHECK(raised == byText.raised);
  if (raised) FUZZ_CHECK(error.number == byText.error.number && error.description == byText.error.description);
  FUZZ_CHECK(state.targetFileName == byText.state.targetFileName && state.targetPath == byText.state.targetPath);
  FUZZ_CHECK(state.delimiter == byText.state.delimiter);
  FUZZ_CHECK(countAsked == byText.countAsked && directoryAsked == byText.directoryAsked);
  if (raised) return;
  FUZZ_CHECK(decision.refusal == byText.decision.refusal);
  const ContentRange& range = byText.decision.range;
  FUZZ_CHECK(decision.range.start == range.start && decision.range.end == range.end &&
             decision.range.length == range.length);
  FUZZ_CHECK(Widened(decision.content, chars) == byText.decision.content);
  if (!decision.content.empty()) FUZZ_CHECK(decision.content.data() - bytes.data() == byText.decision.content.data() - text.data());
}

// The invariants of every scan, whatever the body.
void CheckAnyScan(u16string_view text, u16string_view firstLine, const Settings& s, const Run& run) {
  FileHeader header;
  const HeaderOutcome found = FindFileHeader(text, header);
  const std::optional<u16string> delimiter = ContentDelimiter(text, firstLine);
  if (!text.empty() && text.front() == u'-') FUZZ_CHECK(delimiter == DelimiterOf(firstLine));
  // Text other than CR LF lines before the first delimiter line: refused as no file.
  const HeaderOutcome outcome = found == HeaderOutcome::Found && !delimiter ? HeaderOutcome::NoFile : found;
  const u16string& name = header.clientName;
  const bool clientNamed = !s.targetNameSet && outcome == HeaderOutcome::Found;
  const bool badName = clientNamed && IsUnsafeName(name);
  const bool extensionPassed =
      outcome == HeaderOutcome::Found && !badName && ExtensionAccepted(ExtensionOf(name), s, UpcaseFor(s.wide));

  // The state it leaves, from the step that sets each on.
  FUZZ_CHECK(run.state.targetFileName == (s.targetNameSet ? kPageName : clientNamed && !badName ? name : u""));
  FUZZ_CHECK(run.state.delimiter == (extensionPassed ? *delimiter : kUnreached));
  FUZZ_CHECK(run.countAsked == (extensionPassed ? 1 : 0));
  FUZZ_CHECK(run.directoryAsked <= (extensionPassed && !s.targetPathSet ? 1 : 0));
  const bool directoryGiven = run.directoryAsked == 1 && !s.hostFails;
  FUZZ_CHECK(run.state.targetPath == (s.targetPathSet ? kPagePath : directoryGiven ? kPageDirectory : u""));

  if (run.raised) {
    // Refused names, a host failure, and the arithmetic of a malformed body; nothing else.
    const std::int32_t n = run.error.number;
    FUZZ_CHECK(n == portable::kBadFileNameOrNumber || n == kHostError || n == portable::kInvalidArgument ||
               n == portable::kOverflow);
    FUZZ_CHECK((n == portable::kBadFileNameOrNumber) == badName);
    FUZZ_CHECK(n != kHostError || run.directoryAsked == 1);
    FUZZ_CHECK(!ErrorFragment(run.error.description).empty());
    return;
  }
  FUZZ_CHECK(!badName);
  const u16string& refusal = run.decision.refusal;
  switch (outcome) {
    case HeaderOutcome::NoFormInput: FUZZ_CHECK(refusal == NoFormInputFragment()); return;
    case HeaderOutcome::NoFile: FUZZ_CHECK(refusal == NoFileFragment()); return;
    case HeaderOutcome::Found: break;
  }
  if (!extensionPassed) {
    FUZZ_CHECK(refusal == ExtensionRefusal(ExtensionOf(name)));
    return;
  }
  const ContentRange& range = run.decision.range;
  if (!refusal.empty()) {
    FUZZ_CHECK(s.maxFileSize != 0 && range.length > s.maxFileSize);
    FUZZ_CHECK(refusal == SizeFragment(name, range.length, s.maxFileSize));
    return;
  }
  FUZZ_CHECK(s.maxFileSize == 0 || range.length <= s.maxFileSize);

  // The content lies inside the request text, where the range says.
  const u16string_view content = run.decision.content;
  FUZZ_CHECK(range.start >= 1 && range.length >= 0);
  FUZZ_CHECK(content.size() <= static_cast<std::size_t>(range.length));
  const std::size_t from = static_cast<std::size_t>(range.start) - 1;
  if (!content.empty()) FUZZ_CHECK(from + content.size() <= text.size() && text.substr(from, content.size()) == content);
  FUZZ_CHECK(content.size() == static_cast<std::size_t>(range.length) || from + content.size() >= text.size());

  // The name it would be written under holds no way out of the target directory.
  const u16string& written = run.state.targetFileName;
  if (!s.targetNameSet) {
    FUZZ_CHECK(!written.empty() && written.size() <= 255);
    for (char16_t unit : written) FUZZ_CHECK(unit >= 0x20 && u16string_view(u"\\/:*?\"<>|;").find(unit) == npos);
    FUZZ_CHECK(written.back() != u'.' && written.back() != u' ');
  }
}

// Numbers and slices for the single steps, drawn from the body itself.
class Draws {
 public:
  explicit Draws(std::string_view body) : random_(static_cast<std::uint32_t>(std::hash<std::string_view>()(body))) {}
  // Any 32-bit value, often a small or a boundary one.
  std::int32_t Int32() {
    switch (random_() % 4) {
      case 0: return static_cast<std::int32_t>(random_() << 16 ^ random_());
      case 1: return INT32_MAX - static_cast<std::int32_t>(random_() % 3);
      case 2: return INT32_MIN + static_cast<std::int32_t>(random_() % 3);
      default: return static_cast<std::int32_t>(random_() % 64) - 8;
    }
  }
  // At most 64 units, so that the plain searches of the checks stay quick on a long text.
  u16string_view Slice(u16string_view text) {
    const std::size_t from = random_() % (text.size() + 1);
    return text.substr(from, random_() % (std::min<std::size_t>(text.size() - from, 64) + 1));
  }

 private:
  std::minstd_rand random_;
};

void CheckSteps(std::string_view body, u16string_view text, u16string_view firstLine) {
  Draws draws(body);
  CheckDelimiter(firstLine, DelimiterOf(firstLine));
  FileHeader header;
  CheckHeader(text, FindFileHeader(text, header), header);
  CheckContent(text, header.fileNamePos, DelimiterOf(firstLine), static_cast<std::int32_t>(body.size()));
  CheckContent(text, draws.Int32(), draws.Slice(text), draws.Int32());
  CheckTaken(text, ContentRange{draws.Int32(), draws.Int32(), draws.Int32()});
  CheckFragments(draws.Slice(text), draws.Int32(), draws.Int32());
  CheckFragments(header.clientName, static_cast<std::int64_t>(body.size()), -1);
}

void ScanRaw(std::string_view body, const Settings& s) {
  const ByteChars& chars = CharsFor(s.wide);
  const u16string text = RequestTextOf(body, chars);
  u16string firstLine;  // empty when the body has no CR LF: the capture fails, the scan goes on
  CheckFirstLine(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), chars, firstLine);
  CheckSteps(body, text, firstLine);
  const std::int32_t totalBytes = s.countFromValue ? s.value : static_cast<std::int32_t>(body.size());
  const Run run = Scan(text, firstLine, s, totalBytes);
  CheckAnyScan(text, firstLine, s, run);
  CheckBytesAgree(body, firstLine, s, totalBytes, run, text);
}

// Bytes for a boundary: any but CR and LF, which would end the first line early.
std::string BoundaryFrom(Reader& in) {
  std::string boundary(in.Bytes(in.Byte() % 48));
  for (char& c : boundary) {
    if (c == '\r' || c == '\n') c = '~';
  }
  return boundary;
}

Field FieldFrom(Reader& in) {
  Field field;
  field.name = in.Bytes(in.Byte() % 12);
  field.value = in.Bytes(in.Byte() % 48);
  return field;
}

Form FormFrom(Reader& in) {
  Form form;
  const std::uint8_t style = in.Byte(), seed = in.Byte();
  switch (style % 4) {
    case 0: form.boundary = ChromiumBoundary(seed); break;
    case 1: form.boundary = CurlBoundary(seed); break;
    case 2: form.boundary = FirefoxBoundary(seed); break;
    default: form.boundary = BoundaryFrom(in); break;
  }
  for (int n = in.Byte() % 3; n > 0; --n) form.before.push_back(FieldFrom(in));
  FileField file;
  file.name = in.Bytes(in.Byte() % 8);
  const std::uint8_t pathLength = in.Byte();
  file.clientPath = in.Bytes(pathLength % 64);
  if (pathLength >= 200) file.clientPath += std::string(pathLength, 'n');  // around the longest name
  file.contentType = in.Byte() % 2 ? "application/octet-stream" : "";
  const std::size_t contentLength = static_cast<std::size_t>(in.Byte()) << 4 | in.Byte() % 16;
  file.content = in.Bytes(contentLength);
  form.file = file;
  form.finished = in.Byte() % 4 != 0;
  if (form.finished) {
    for (int n = in.Byte() % 2; n > 0; --n) form.after.push_back(FieldFrom(in));
  }
  return form;
}

// Whether the pieces of the built body stand where the scan looks for them: the first filename=,
// its value on its own line and the first quote and CR LF after it, the first blank line after it, and the first delimiter after
// the content. A field, a name or a content can hold any of these and take their place.
bool WellFormed(const Form& form, const Multipart& m) {
  const std::string& body = m.body;
  const std::string delimiter = "-" + form.boundary;
  if (body.find("filename=", 1) != m.fileNameKey) return false;
  if (form.file->clientPath.find("\r\n") != std::string::npos) return false;  // the value ends on its line
  if (body.find("\"\r\n", m.fileNameKey) != m.closingQuote) return false;
  if (body.find("\r\n\r\n", m.fileNameKey) != m.headersEnd) return false;
  const std::size_t found = body.find(delimiter, m.contentStart);
  return form.finished ? found == m.nextDelimiter + 1 : found == std::string::npos;
}

void ScanBuilt(Reader& in, const Settings& s) {
  const Form form = FormFrom(in);
  const Multipart m = Build(form);
  ScanRaw(m.body, s);
  if (!WellFormed(form, m)) return;

  const ByteChars& chars = CharsFor(s.wide);
  const u16string text = RequestTextOf(m.body, chars);
  u16string firstLine;
  ScanFirstLine(reinterpret_cast<const std::uint8_t*>(m.body.data()), m.body.size(), chars, firstLine);
  const Run run = Scan(text, firstLine, s, static_cast<std::int32_t>(m.body.size()));
  CheckBytesAgree(m.body, firstLine, s, static_cast<std::int32_t>(m.body.size()), run, text);

  // The answer known from the pieces.
  const std::string& path = form.file->clientPath;
  const std::size_t lastSeparator = path.find_last_of("\\/");
  const u16string name = Widened(lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1), chars);
  const u16string content = Widened(form.file->content, chars);
  const auto length = static_cast<std::int32_t>(content.size() + (form.finished ? 0 : 1));
  const bool badName = !s.targetNameSet && IsUnsafeName(name);
  if (name.empty()) {
    FUZZ_CHECK(!run.raised && run.decision.refusal == NoFileFragment());
  } else if (badName) {
    FUZZ_CHECK(run.raised && run.error.number == portable::kBadFileNameOrNumber);
  } else if (!ExtensionAccepted(ExtensionOf(name), s, UpcaseFor(s.wide))) {
    FUZZ_CHECK(!run.raised && run.decision.refusal == ExtensionRefusal(ExtensionOf(name)));
  } else if (s.hostFails && !s.targetPathSet) {
    FUZZ_CHECK(run.raised && run.error.number == kHostError);
  } else if (s.maxFileSize != 0 && length > s.maxFileSize) {
    FUZZ_CHECK(!run.raised && run.decision.refusal == SizeFragment(name, length, s.maxFileSize));
  } else {
    FUZZ_CHECK(!run.raised && run.decision.refusal.empty());
    FUZZ_CHECK(run.decision.content == content);
    FUZZ_CHECK(run.decision.range.length == length);
    FUZZ_CHECK(run.state.targetFileName == (s.targetNameSet ? kPageName : name));
  }
}

}  // namespace

void FuzzOne(Reader& in) {
  const Settings settings = ReadSettings(in);
  if (settings.built) {
    ScanBuilt(in, settings);
  } else {
    ScanRaw(in.Rest(), settings);
  }
}

}  // namespace upload::fuzz
