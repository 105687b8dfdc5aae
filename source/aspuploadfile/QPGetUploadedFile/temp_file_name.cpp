// The name of a new temporary file, from the system's ANSI temporary-file services of kernel32,
// looked up by name at their first use.
#include <cstdint>
#include <string>

#include "comframe/codepage.h"
#include "get_uploaded_file.h"
#include "portable/error.h"

namespace qpstore {

namespace {

using TempPathService = DWORD(WINAPI*)(DWORD, LPSTR);
using TempFileNameService = UINT(WINAPI*)(LPCSTR, LPCSTR, UINT, LPSTR);

constexpr DWORD kDirectoryBufferSize = 512;
constexpr std::size_t kNameBufferSize = 576;
constexpr std::int32_t kDllFunctionNotFound = 453;

template <class Service>
Service LookUp(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC entry = kernel ? GetProcAddress(kernel, name) : nullptr;
  if (!entry) portable::Raise(kDllFunctionNotFound, u"Specified DLL function not found");
  return reinterpret_cast<Service>(reinterpret_cast<void*>(entry));
}

// Looked up once; every later call goes straight to the service.
TempPathService GetTempPathService() {
  static const TempPathService service = LookUp<TempPathService>("GetTempPathA");
  return service;
}
TempFileNameService GetTempFileNameService() {
  static const TempFileNameService service = LookUp<TempFileNameService>("GetTempFileNameA");
  return service;
}

}  // namespace

std::u16string CreateTempFileName(std::u16string& prefix) {
  // The buffers stay in the code page's bytes between the two requests: converting them to
  // UTF-16 and back in between gives the same bytes.
  char directory[kDirectoryBufferSize] = {};
  auto length = static_cast<std::int32_t>(GetTempPathService()(kDirectoryBufferSize, directory));
  // The empty text is the only sign of a failed request: the caller's open of it fails in turn.
  if (length <= 0 || length >= static_cast<std::int32_t>(kDirectoryBufferSize)) return {};

  std::string systemPrefix = comframe::EncodeText(prefix, CP_ACP);
  char name[kNameBufferSize] = {};
  UINT unique = GetTempFileNameService()(directory, systemPrefix.c_str(), 0, name);
  prefix = comframe::DecodeBytes(systemPrefix, CP_ACP);
  if (unique == 0) return {};

  std::string_view bytes(name, kNameBufferSize);
  std::size_t end = bytes.find('\0');
  if (end == std::string_view::npos) portable::Raise(portable::kInvalidArgument);
  return comframe::DecodeBytes(bytes.substr(0, end), CP_ACP);
}

}  // namespace qpstore
