// What the form library's tests share: a substitute host with a multipart body, a started form,
// its files and fields, and the check of an error the library raised.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QPUploadForm.h"
#include "asp_objects.h"
#include "comframe/ownership.h"
#include "page.h"

namespace form_tests {

using namespace testing_support;
using comframe::Bstr;
using comframe::Variant;

// The array ends in a NUL, so its text length is sizeof kBoundary - 1; delimiter lines in a body
// put two more hyphens before it.
inline constexpr char kBoundary[] = "----WebKitFormBoundaryH5vX1q2ZpRk9aWmT";

inline ComPtr<IUploadForm> NewForm() {
  ComPtr<IUploadForm> form;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Form, nullptr, CLSCTX_INPROC_SERVER, IID_IUploadForm,
                                   reinterpret_cast<void**>(form.GetAddressOf())));
  return form;
}

struct Host {
  // An empty contentType selects the multipart header with kBoundary; to send no header at all, a
  // test erases CONTENT_TYPE through Settings().
  explicit Host(const Bytes& body, std::optional<LONG> shortReads = {}, std::wstring contentType = L"") {
    host::HostSettings settings;
    settings.body = body;
    settings.consumeBody = true;  // as IIS: each read goes on where the last stopped
    settings.shortReadLimit = shortReads;
    settings.serverVariables[L"CONTENT_TYPE"] =
        contentType.empty() ? L"multipart/form-data; boundary=" + std::wstring(kBoundary, kBoundary + sizeof kBoundary - 1)
                            : contentType;
    page = host::MakeContext(std::move(settings));
  }
  ComPtr<IUploadForm> Start() {
    ComPtr<IUploadForm> form = NewForm();
    EXPECT_EQ(S_OK, form->OnStartPage(page.context.Get()));
    return form;
  }
  // Refers to the page's own state, since the local settings were moved away, so a change made
  // after Start still counts for a later Read.
  host::HostSettings& Settings() { return page.state->settings; }
  host::HostContext page;
};

// The product alone would repeat every 256 bytes; the shifted term makes neighbouring blocks
// differ. With seed 9 the first bytes are 0x09, 0x8A and 0x0F.
inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<std::uint8_t>((at * 131) ^ (at >> 8) ^ seed);
  return bytes;
}

// The first call only counts the units and the second converts. The explicit length leaves out a
// terminating NUL, and empty input gives length 0 and so an empty text.
inline std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

template <class Interface>
ComPtr<Interface> As(const VARIANT& value) {
  // QueryInterface adds a reference of its own, so the result outlives the VARIANT; a value that
  // is not VT_DISPATCH records a failure and gives null.
  ComPtr<Interface> wanted;
  EXPECT_EQ(VT_DISPATCH, V_VT(&value));
  if (V_VT(&value) == VT_DISPATCH && V_DISPATCH(&value))
    V_DISPATCH(&value)->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(wanted.GetAddressOf()));
  return wanted;
}

inline ComPtr<IUploadedFile> FileAt(IUploadForm* form, LONG index) {
  Variant result;
  // Positions count from 1; a LONG key selects by position, where a text key selects by field
  // name.
  Variant key(index);
  EXPECT_EQ(S_OK, form->Files(*key.Get(), result.Put()));
  return As<IUploadedFile>(*result.Get());
}

inline std::wstring Got(IUploadedFile* file, HRESULT (STDMETHODCALLTYPE IUploadedFile::*get)(BSTR*)) {
  Bstr text;
  EXPECT_EQ(S_OK, (file->*get)(text.Put()));
  return Text(text.Get());
}

inline std::wstring FieldText(IUploadForm* form, const wchar_t* name) {
  Variant key = OwnedText(name);
  Variant value;
  EXPECT_EQ(S_OK, form->Item(*key.Get(), value.Put()));
  return TextOf(*value.Get());
}

// Raised as a COM error of the library: the number, the source, a description.
// Answers the description.
inline std::wstring ExpectRaised(HRESULT hr, LONG number, const char* what) {
  EXPECT_EQ(static_cast<HRESULT>(0x800A0000 + number), hr) << what;
  ThreadError error = TakeThreadError();
  EXPECT_TRUE(error.present) << what;
  EXPECT_EQ(L"QPUploadForm", error.source) << what;
  EXPECT_FALSE(error.description.empty()) << what;
  return error.description;
}

}  // namespace form_tests
