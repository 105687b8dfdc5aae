// A page of the substitute ASP host for the tests: a request with a body, its TotalBytes and its
// server variables, and an UploadFile started on it. Counts what the component calls on the host.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com_test.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text);

// Multipart bodies, built as a browser sends them.
class MultipartBody {
 public:
  explicit MultipartBody(std::string boundary = "----QPTestBoundary7MA4YWxk") : boundary_(std::move(boundary)) {}
  MultipartBody& Field(const std::string& name, const std::string& value);
  // `fileName` goes between the quotes as it stands.
  MultipartBody& File(const std::string& field, const std::string& fileName, const Bytes& content,
                      const std::string& contentType = "application/octet-stream");
  MultipartBody& Raw(const std::string& text);
  Bytes Finish() const;  // with the closing delimiter
  Bytes Unfinished() const;  // cut short: no closing delimiter, no CR LF after the last content
  const std::string& Boundary() const { return boundary_; }

 private:
  std::string boundary_;
  Bytes body_;
};

struct PageSettings {
  Bytes body;
  bool overrideTotalBytes = false;
  LONG totalBytes = 0;  // what TotalBytes reports when overridden
  std::map<std::wstring, std::wstring> serverVariables;
  bool requestWithoutInterface = false;  // the context's Request is an object without IRequest
  std::optional<LONG> shortReadLimit;    // BinaryRead gives at most this many bytes
  bool twoDimensionalRead = false;       // BinaryRead answers a two-dimensional array of the bytes
  // A failing HRESULT makes that host member fail, with an error object of the host's.
  HRESULT totalBytesFailure = S_OK;
  HRESULT binaryReadFailure = S_OK;
  HRESULT serverVariablesFailure = S_OK;
  HRESULT itemFailure = S_OK;
  // The Response's CodePage property; unset: the Response has none.
  std::optional<LONG> codePage;
  HRESULT codePageFailure = S_OK;
};

class Page {
 public:
  explicit Page(PageSettings settings);
  explicit Page(const Bytes& body, const std::wstring& pathTranslated = L"");
  ~Page();

  IDispatch* Context() const;           // the scripting context, as a page's host hands it over
  ComPtr<_UploadFile> StartUpload();     // a new UploadFile after OnStartPage(context)

  void SetBody(const Bytes& body);      // for the next read
  long TotalBytesCalls() const;
  long BinaryReadCalls() const;
  long ServerVariablesCalls() const;
  long ItemCalls() const;
  long CodePageCalls() const;           // reads of Response.CodePage
  void SetCodePage(std::optional<LONG> codePage, HRESULT failure = S_OK);  // from the next read on
  // References held on the page's objects by others than the page itself.
  long ContextReferences() const;
  long RequestReferences() const;
  long ResponseReferences() const;

 private:
  struct Impl;
  Impl* impl_;
};

// A temporary directory of its own, removed with everything in it.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  const std::wstring& Path() const { return path_; }  // ends with a backslash

 private:
  std::wstring path_;
};

Bytes ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const Bytes& bytes);
bool FileExists(const std::wstring& path);
std::vector<std::wstring> FilesIn(const std::wstring& directory);

// UploadFile called through the virtual table; the content comes back in `returned` when asked.
std::wstring CallUpload(_UploadFile* upload, bool asString = false, VARIANT* returned = nullptr);
std::wstring CallInitialise(_UploadFile* upload);
void SetText(_UploadFile* upload, HRESULT (STDMETHODCALLTYPE _UploadFile::*put)(BSTR*), const std::wstring& text);
std::wstring GetText(_UploadFile* upload, HRESULT (STDMETHODCALLTYPE _UploadFile::*get)(BSTR*));
HRESULT SetList(_UploadFile* upload, bool acceptable, const std::vector<std::wstring>& items);
// The same with items as given (for items without a text form); the call takes them over.
HRESULT SetListOfVariants(_UploadFile* upload, bool acceptable, std::vector<VARIANT> items);

// The content of a file part's bytes as they come back: one character per byte.
std::wstring WideOf(const std::string& text);

}  // namespace testing_support
