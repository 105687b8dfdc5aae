// What the upload tests share: the fragments written out in full (pages receive them byte for
// byte), calls of UploadFile with arguments of any kind, and a page run from a directory of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page.h"

namespace upload_tests {

using namespace testing_support;

// ----- the fragments -----

inline const std::wstring kHeaderA =
    L"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" COLOR=\"red\" SIZE=3> ";
inline const std::wstring kHeaderB =
    L"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
inline const std::wstring kHeaderC =
    L"<CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
inline const std::wstring kHeaderD =
    L"<BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
inline const std::wstring kHeaderExtension =
    L"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\" COLOR=\"red\" SIZE=3>";
inline const std::wstring kTail = L"</FONT><hr width=75%></CENTER><BR>";
inline const std::wstring kErrorLead = L"An error has occured in QPUploadFile.dll: <B>";

inline const std::wstring kSizeLimit =
    kHeaderA +
    L"<B>Message is greater than 500K and cannot be processed.<br>Zip the file first or use another file "
    L"transmission utility</B>" +
    kTail;
inline const std::wstring kMissingHolder =
    kHeaderA +
    L"<B>You have requested the file to be returned as a string, but not supplied a variable to hold the "
    L"file!</B>" +
    kTail;
inline const std::wstring kNoFormInput = kHeaderB + L"<B>Form input for file not found</B>" + kTail;
inline const std::wstring kNoFile = kHeaderB + L"<B>No file has been requested</B>" + kTail;

// `description` as it appears in the page, already escaped.
inline std::wstring ErrorFragment(const std::wstring& description) {
  return kHeaderD + kErrorLead + description + L"</B>" + kTail;
}

// `extension` as it appears in the page, already escaped.
inline std::wstring ExtensionRefusal(const std::wstring& extension) {
  return kHeaderExtension + L"<B>" + extension + L" file extension " + extension + L" is not allowed.</B>" + kTail;
}

inline std::wstring SizeRefusal(const std::wstring& clientName, long length, long maximum) {
  return kHeaderC + L"<B>File length of " + clientName + L"[" + std::to_wstring(length) +
         L" bytes] is larger than<BR>than maximum allowed [" + std::to_wstring(maximum) + L" bytes].</B>" + kTail;
}

// An error fragment whose description (whatever its words) holds no markup of its own: every
// < > " ' is escaped, and every & starts one of the five entities.
inline ::testing::AssertionResult IsEscapedErrorFragment(const std::wstring& text) {
  const std::wstring lead = kHeaderD + kErrorLead, end = L"</B>" + kTail;
  if (text.size() < lead.size() + end.size() || text.compare(0, lead.size(), lead) != 0 ||
      text.compare(text.size() - end.size(), end.size(), end) != 0)
    return ::testing::AssertionFailure() << "not an error fragment: [" << ::testing::PrintToString(text) << "]";
  const std::wstring description = text.substr(lead.size(), text.size() - lead.size() - end.size());
  if (description.empty()) return ::testing::AssertionFailure() << "an error fragment without a description";
  for (std::size_t at = 0; at < description.size(); ++at) {
    wchar_t c = description[at];
    if (c == L'<' || c == L'>' || c == L'"' || c == L'\'')
      return ::testing::AssertionFailure() << "unescaped markup in the description: " << ::testing::PrintToString(description);
    if (c == L'&') {
      bool entity = false;
      for (const wchar_t* name : {L"&amp;", L"&lt;", L"&gt;", L"&quot;", L"&#39;"})
        entity = entity || description.compare(at, wcslen(name), name) == 0;
      if (!entity) return ::testing::AssertionFailure() << "a bare & in the description: " << ::testing::PrintToString(description);
    }
  }
  return ::testing::AssertionSuccess();
}

// ----- calls -----

// UploadFile with both arguments as given (nullptr passes no pointer at all). The call itself must
// succeed: every outcome is a text for the page.
inline std::wstring UploadWith(_UploadFile* upload, VARIANT* asString, VARIANT* holder) {
  comframe::Bstr result;
  HRESULT hr = upload->UploadFile(asString, holder, result.Put());
  EXPECT_EQ(S_OK, hr) << "UploadFile answers with a text, never an error";
  return Text(result.Get());
}

// UploadFile(True, holder): the result, and the content when the holder received a text.
inline std::wstring UploadAsString(_UploadFile* upload, std::wstring* content) {
  comframe::Variant flag = Owned(BooleanVariant(true)), holder;
  std::wstring result = UploadWith(upload, flag.Get(), holder.Get());
  if (content) {
    EXPECT_EQ(result.empty() ? VT_BSTR : VT_EMPTY, V_VT(holder.Get())) << "the holder's type";
    *content = V_VT(holder.Get()) == VT_BSTR ? Text(V_BSTR(holder.Get())) : L"<no text>";
  }
  return result;
}

inline void SetMaxFileSize(_UploadFile* upload, LONG size) {
  EXPECT_EQ(S_OK, upload->put_MaxFileSize(&size));
}

inline std::wstring TargetFileNameOf(_UploadFile* upload) { return GetText(upload, &_UploadFile::get_TargetFileName); }
inline std::wstring TargetPathOf(_UploadFile* upload) { return GetText(upload, &_UploadFile::get_TargetPath); }

// The text that bytes come back as: each byte one character of the ANSI code page.
inline std::wstring AnsiTextOf(const Bytes& bytes) {
  std::wstring text;
  for (std::uint8_t byte : bytes) {
    wchar_t c = 0;
    char narrow = static_cast<char>(byte);
    EXPECT_EQ(1, MultiByteToWideChar(CP_ACP, 0, &narrow, 1, &c, 1));
    text.push_back(c);
  }
  return text;
}

inline Bytes Repeated(std::size_t count, char c) { return Bytes(count, static_cast<std::uint8_t>(c)); }

// A body holding one file part and nothing else.
inline Bytes OneFile(const std::string& fileName, const Bytes& content) {
  return MultipartBody().File("upload", fileName, content).Finish();
}

// A page whose script runs from a temporary directory of its own (PATH_TRANSLATED = dir\receive.asp).
struct PageInDirectory {
  explicit PageInDirectory(const Bytes& body) : page(body, directory.Path() + L"receive.asp") {}
  TempDirectory directory;
  Page page;
  const std::wstring& Dir() const { return directory.Path(); }
  std::vector<std::wstring> Files() const { return FilesIn(directory.Path()); }
};

}  // namespace upload_tests
