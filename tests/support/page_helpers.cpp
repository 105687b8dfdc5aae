// The page-independent helpers of page.h: bodies, files and calls through the virtual table.

#include <cstring>

#include "page.h"

namespace testing_support {

// Makes request bodies, handles scratch files and wraps calls on UploadFile so that a test can
// compare plain strings and bytes. MultipartBody collects parts in a byte buffer, and Finish or
// Unfinished returns a copy of it with a different ending. The file helpers report failure through
// empty results or not at all, while the call wrappers turn a failed HRESULT into marker text, a
// test failure or their return value.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::wstring WideOf(const std::string& text) {
  std::wstring wide;
  // Going through unsigned char keeps high bytes positive: 0xE9 becomes U+00E9, where a signed
  // char would be extended to 0xFFE9.
  for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

MultipartBody& MultipartBody::Raw(const std::string& text) {
  body_.insert(body_.end(), text.begin(), text.end());
  return *this;
}

MultipartBody& MultipartBody::Field(const std::string& name, const std::string& value) {
  // Name and value go in unescaped, so a quote in the name ends it early.
  return Raw("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n");
}

MultipartBody& MultipartBody::File(const std::string& field, const std::string& fileName, const Bytes& content,
                                   const std::string& contentType) {
  Raw("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName +
      "\"\r\nContent-Type: " + contentType + "\r\n\r\n");
  // The content is copied as bytes, so NULs and line breaks in it survive.
  body_.insert(body_.end(), content.begin(), content.end());
  return Raw("\r\n");
}

Bytes MultipartBody::Finish() const {
  Bytes body = body_;
  // With boundary X this is --X-- and CR LF. It goes into the copy, so parts can still be added to
  // the builder afterwards.
  std::string end = "--" + boundary_ + "--\r\n";
  body.insert(body.end(), end.begin(), end.end());
  return body;
}

Bytes MultipartBody::Unfinished() const {
  Bytes body = body_;
  // Cuts two bytes whatever they are; that is the CR LF after Field or File, but the end of the
  // text after Raw. The size check keeps the unsigned subtraction from wrapping.
  if (body.size() >= 2) body.resize(body.size() - 2);  // no CR LF after the last content either
  return body;
}

TempDirectory::TempDirectory() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  // Shared by all instances, so that together with the process id each directory gets a new
  // number, starting at 1.
  static long counter = 0;
  for (;;) {
    path_ = std::wstring(base) + L"qptest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"\\";
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    // Only a name already taken is worth another number; any other error would repeat forever. The
    // path is then set without a directory behind it.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

TempDirectory::~TempDirectory() {
  for (const std::wstring& name : FilesIn(path_)) {
    std::wstring file = path_ + name;
    // DeleteFileW refuses read-only files, so the attributes are reset first.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(file.c_str());
  }
  RemoveDirectoryW(path_.c_str());
}

std::vector<std::wstring> FilesIn(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // The pattern is appended directly, so `directory` must end with a backslash. Subdirectories are
  // listed too, by bare name.
  const comframe::UniqueFind search(FindFirstFileW((directory + L"*").c_str(), &found));
  if (!search) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search.Get(), &found));
  return names;
}

Bytes ReadFileBytes(const std::wstring& path) {
  Bytes bytes;
  const comframe::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  // A file that can't be opened gives the same empty result as an empty file.
  if (!file) return bytes;
  std::uint8_t buffer[65536];
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop: 70000 bytes arrive
  // as 65536, 4464, then 0.
  while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
    bytes.insert(bytes.end(), buffer, buffer + read);
  return bytes;
}

void WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
  // CREATE_ALWAYS empties an existing file, so no old bytes remain behind shorter new ones.
  const comframe::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// True for directories as well.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring CallUpload(_UploadFile* upload, bool asString, VARIANT* returned) {
  // The holder takes the content when the caller passes no `returned`, and frees it on return.
  comframe::Variant flag = Owned(BooleanVariant(asString)), holder = Owned(MissingVariant());
  comframe::Bstr result;
  HRESULT hr = upload->UploadFile(flag.Get(), returned ? returned : holder.Get(), result.Put());
  // The code is printed as a signed decimal, so E_FAIL reads <failed -2147467259> and can't be
  // mistaken for the empty text of a stored upload.
  return SUCCEEDED(hr) ? Text(result.Get()) : L"<failed " + std::to_wstring(hr) + L">";
}

std::wstring CallInitialise(_UploadFile* upload) {
  comframe::Bstr result;
  HRESULT hr = upload->Initialise(result.Put());
  return SUCCEEDED(hr) ? Text(result.Get()) : L"<failed>";
}

void SetText(_UploadFile* upload, HRESULT (STDMETHODCALLTYPE _UploadFile::*put)(BSTR*), const std::wstring& text) {
  comframe::Variant variable = OwnedText(text);
  // `put` is a pointer to a member such as &_UploadFile::put_TargetPath, called through the
  // interface pointer.
  EXPECT_EQ(S_OK, (upload->*put)(&V_BSTR(variable.Get())));
}

std::wstring GetText(_UploadFile* upload, HRESULT (STDMETHODCALLTYPE _UploadFile::*get)(BSTR*)) {
  comframe::Bstr value;
  EXPECT_EQ(S_OK, (upload->*get)(value.Put()));
  return Text(value.Get());
}

HRESULT SetList(_UploadFile* upload, bool acceptable, const std::vector<std::wstring>& items) {
  std::vector<VARIANT> texts;
  for (const std::wstring& item : items) texts.push_back(TextVariant(item));
  return SetListOfVariants(upload, acceptable, std::move(texts));
}

HRESULT SetListOfVariants(_UploadFile* upload, bool acceptable, std::vector<VARIANT> items) {
  // The array owns the items from here on, so they are freed whether or not the call succeeds.
  comframe::Variant list = Owned(ArrayVariant(std::move(items)));
  SAFEARRAY** array = &V_ARRAY(list.Get());
  return acceptable ? upload->AcceptableExtensions(array) : upload->UnacceptableExtensions(array);
}

}  // namespace testing_support
