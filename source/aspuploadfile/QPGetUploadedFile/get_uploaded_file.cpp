#include "get_uploaded_file.h"

#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "comframe/wide.h"
#include "winfiles/file_errors.h"
#include "winfiles/output_file.h"

namespace qpstore {

namespace {

constexpr char16_t kStoreErrorText[] = u"qpGetUploadedFile.GetUploadFile Error:";

// The application server of the calling thread: made at the thread's first activation and shared
// by every object activated on it afterwards. Never released, as it lives as long as the thread.
IMTxAS* ThreadAppServer() {
  thread_local IMTxAS* server = nullptr;
  if (!server)
    CoCreateInstance(CLSID_AppServer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&server));
  return server;
}

std::uint64_t TicksOf(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The file that the naming step made, opened for writing. Windows' service always makes a new empty
// file; Wine's hands back a name that is taken already once every name is, and that file belongs
// to someone else: it is left as it is, and the store refused. New means not written before the
// naming step began, give or take the 2 s to which the coarsest file system (FAT) rounds.
winfiles::OutputFile OpenMadeFile(const std::u16string& path, const FILETIME& namingBegan) {
  constexpr std::uint64_t kTwoSeconds = 2 * 10'000'000ull;
  comframe::UniqueFile file(CreateFileW(comframe::Wide(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) winfiles::RaiseFileError(GetLastError());
  if (GetLastError() != ERROR_ALREADY_EXISTS) return winfiles::OutputFile(std::move(file));
  BY_HANDLE_FILE_INFORMATION information{};
  const bool made = GetFileInformationByHandle(file.Get(), &information) && information.nFileSizeHigh == 0 &&
                    information.nFileSizeLow == 0 &&
                    TicksOf(information.ftLastWriteTime) + kTwoSeconds >= TicksOf(namingBegan);
  if (!made) portable::Raise(portable::kFileAlreadyExists);
  return winfiles::OutputFile(std::move(file));
}

}  // namespace

STDMETHODIMP GetUploadedFileObject::GetUploadFile(VARIANT vFileData, VARIANT* strFilePathName, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return comframe::Method(this, [&] { *result = comframe::Bstr(Store(vFileData, strFilePathName)).Detach(); });
}

// Every failure after the copy of the data ends in the store error text and the abort vote, with
// the file closed first; none reaches the caller as an error. A text string is not copied but
// written from where it stands: the caller's value lives for the call, and the path is assigned
// only after the write.
std::u16string GetUploadedFileObject::Store(const VARIANT& data, VARIANT* pathHolder) {
  const VARIANT& value = comframe::Dereferenced(data);
  const bool isText = V_VT(&value) == VT_BSTR;
  comframe::Variant copy;
  if (!isText) comframe::Check(VariantCopyInd(copy.Put(), const_cast<VARIANT*>(&data)));
  std::u16string failure;
  try {
    // Data with no text form (Null, an object) fails here, before any file is made.
    const std::u16string other = isText ? std::u16string() : comframe::TextOf(*copy.Get());
    std::u16string prefix = u"QP";
    FILETIME namingBegan;
    GetSystemTimeAsFileTime(&namingBegan);
    std::u16string path = CreateTempFileName(prefix);
    winfiles::OutputFile file = OpenMadeFile(path, namingBegan);
    file.Write(comframe::ToAnsiBytes(isText ? comframe::View(V_BSTR(&value)) : std::u16string_view(other)));
    file.Close();
    if (!pathHolder) portable::Raise(E_POINTER);
    comframe::AssignText(pathHolder, path);
    VoteComplete();
    return {};
  } catch (...) {
    failure = kStoreErrorText + portable::NumberAndDescription(portable::CaughtError());
  }
  VoteAbort();
  return failure;
}

void GetUploadedFileObject::VoteComplete() {
  if (context_) context_->SetComplete();
}

void GetUploadedFileObject::VoteAbort() {
  if (context_) context_->SetAbort();
}

HRESULT GetUploadedFileObject::ObjectControl_Activate() {
  comframe::KeepAlive<GetUploadedFileObject> keep(this);
  IMTxAS* server = ThreadAppServer();
  comframe::ComPtr<ObjectContext> context;
  if (server && SUCCEEDED(server->GetObjectContext(context.GetAddressOf())) && context) context_ = context;
  return S_OK;
}

HRESULT GetUploadedFileObject::ObjectControl_Deactivate() {
  comframe::KeepAlive<GetUploadedFileObject> keep(this);
  context_.Reset();
  return S_OK;
}

VARIANT_BOOL GetUploadedFileObject::ObjectControl_CanBePooled() {
  comframe::KeepAlive<GetUploadedFileObject> keep(this);
  return VARIANT_FALSE;  // a deactivated object is destroyed, never reused
}

}  // namespace qpstore
