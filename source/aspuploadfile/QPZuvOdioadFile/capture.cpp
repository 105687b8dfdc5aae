// The body capture: TotalBytes, the size limit, BinaryRead, the first line, and a new string
// accumulator for the request text, which builds it, the body's bytes appended in one call, when a
// call first needs it.
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/ownership.h"
#include "comframe/raise.h"
#include "core/body_chars.h"
#include "core/fragments.h"
#include "string_accumulator.h"
#include "upload_file.h"

namespace qpupload {

using portable::Error;

namespace {

constexpr LONG kLargestBody = 512000;

std::wstring ServerKeyName(REFCLSID clsid) {
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return L"CLSID\\" + std::wstring(text) + L"\\InprocServer32";
}

// The server key of the class last asked about, kept open: while it stays, one query of the open
// key answers, where opening and closing it again are two calls into the registry (each a round trip
// to Wine's server). A deleted key answers the query with an error and is then looked up afresh, so
// the answer is always whether the key is there now.
class OpenServerKey {
 public:
  bool Registered(REFCLSID clsid) {
    AcquireSRWLockShared(&lock_);
    const bool stays = key_ && IsEqualCLSID(clsid, clsid_) && StillThere(key_.Get());
    ReleaseSRWLockShared(&lock_);
    if (stays) return true;
    AcquireSRWLockExclusive(&lock_);
    HKEY opened = nullptr;
    const bool found = RegOpenKeyExW(HKEY_CLASSES_ROOT, ServerKeyName(clsid).c_str(),
                                     0, KEY_READ, &opened) == ERROR_SUCCESS;
    key_.Reset(found ? opened : nullptr);
    clsid_ = clsid;
    ReleaseSRWLockExclusive(&lock_);
    return found;
  }

 private:
  static bool StillThere(HKEY key) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
  }

  SRWLOCK lock_ = SRWLOCK_INIT;
  comframe::UniqueKey key_;
  CLSID clsid_{};
};

// Whether this bitness's view of the registry names an in-process server for the class.
bool ServerRegistered(REFCLSID clsid) {
  static OpenServerKey key;
  return key.Registered(clsid);
}

// A new instance for each capture, of the class that this library serves for the accumulator's
// class identifier, made by the library itself once that identifier is found registered: one key
// looked up, where CoCreateInstance reads about nine.
ComPtr<IStringAccumulator> NewAccumulator() {
  if (!ServerRegistered(CLSID_StringAccumulator)) portable::Raise(portable::kCannotCreateObject);
  ComPtr<IStringAccumulator> accumulator;
  comframe::Check(StringAccumulator::Create(IID_PPV_ARGS(accumulator.GetAddressOf())));
  return accumulator;
}

// Reads the whole body. The count goes by reference: the Request object leaves the number of bytes
// it read in it.
CapturedBody ReadBody(IRequest* request, VARIANT* count) {
  CapturedBody body;
  comframe::Check(request->BinaryRead(count, body.bytes.Put()), request, __uuidof(IRequest));
  return body;
}

// The body's bytes, and its first line scanned on from where `body.firstLine` ends.
void ScanBody(CapturedBody& body) {
  const std::string_view bytes = comframe::BytesOf(*body.bytes.Get());
  body.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  body.size = bytes.size();
  upload::ScanFirstLine(body.data, body.size, comframe::AnsiByteChars().Chars(), body.firstLine);
}

// The request text's length: one less than the count that the read left, which it cannot exceed.
std::size_t TextLengthOf(std::int32_t count, std::size_t size) {
  if (count > 0 && static_cast<std::size_t>(count) > size) portable::Raise(portable::kSubscriptOutOfRange);
  return count > 1 ? static_cast<std::size_t>(count) - 1 : 0;
}

SAFEARRAY* ArrayOf(const CapturedBody& body) { return V_ARRAY(&comframe::Dereferenced(*body.bytes.Get())); }

}  // namespace

std::u16string UploadFileObject::Capture() {
  try {
    return CaptureSteps();
  } catch (...) {
    return portable::NumberAndDescription(portable::CaughtError());
  }
}

std::u16string UploadFileObject::CaptureSteps() {
  if (!request_) portable::Raise(portable::kObjectRequired);
  LONG total = 0;
  comframe::Check(request_->get_TotalBytes(&total), request_.Get(), __uuidof(IRequest));
  totalBytes_ = comframe::Variant(total);
  if (total > kLargestBody) return upload::SizeLimitFragment();

  CapturedBody next = ReadBody(request_.Get(), totalBytes_.Get());
  next.firstLine = capture_.firstLine;
  try {
    ScanBody(next);
    next.textLength = TextLengthOf(TotalByteCount(), next.size);
    next.accumulator = NewAccumulator();
  } catch (...) {
    // A failure keeps what the steps before it did: the first line as far as it was scanned.
    capture_.firstLine = std::move(next.firstLine);
    throw;
  }
  capture_ = std::move(next);
  return {};
}

std::u16string_view UploadFileObject::RequestText() {
  if (!capture_.accumulator) return capture_.text.View();
  const ComPtr<IStringAccumulator> accumulator = std::move(capture_.accumulator);
  try {
    capture_.text = RequestTextOf(accumulator.Get(), capture_);
  } catch (...) {
    // No request text once the accumulator has begun one: the capture keeps its first line only.
    capture_ = CapturedBody{{}, nullptr, 0, std::move(capture_.firstLine), 0, nullptr, {}};
    throw;
  }
  return capture_.text.View();
}

TextBuffer UploadFileObject::RequestTextOf(IStringAccumulator* accumulator, const CapturedBody& body) {
  const IID& iid = IID_IStringAccumulator;
  if (body.textLength > 0) {
    const auto length = static_cast<LONG>(body.textLength);
    comframe::Check(accumulator->Reserve(length), accumulator, iid);
    comframe::Check(accumulator->AppendByteChars(ArrayOf(body), 1, length), accumulator, iid);
  }
  BSTR text = nullptr;
  comframe::Check(accumulator->TakeText(&text), accumulator, iid);
  return TextBuffer::Claim(text);
}

bool UploadFileObject::Captured() const {
  comframe::Variant number;
  if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(totalBytes_.Get()), 0, VT_R8))) return false;
  return V_R8(number.Get()) > 0;
}

std::int32_t UploadFileObject::TotalByteCount() const {
  comframe::Variant number;
  if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(totalBytes_.Get()), 0, VT_I4))) portable::Raise(portable::kOverflow);
  return V_I4(number.Get());
}

std::u16string UploadFileObject::CaptureIfNeeded() {
  if (Captured()) return {};
  comframe::Bstr result;
  comframe::Check(Self()->Initialise(result.Put()), Self(), __uuidof(_UploadFile));
  return std::u16string(result.View());
}

}  // namespace qpupload
