// The body capture: TotalBytes, the size limit, BinaryRead, the first line, and the request text
// built through the string accumulator, one append per body byte.
#include <array>

#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "core/capture.h"
#include "core/fragments.h"
#include "upload_file.h"

namespace qpupload {

using comframe::Error;

namespace {

constexpr LONG kLargestBody = 512000;

// The one-character texts of the 256 byte values, made once per capture instead of once per byte.
class ByteTexts {
 public:
  ByteTexts() {
    const comframe::ByteChars& chars = comframe::AnsiByteChars().Chars();
    for (std::size_t byte = 0; byte < texts_.size(); ++byte)
      texts_[byte] = comframe::Bstr(std::u16string_view(&chars[byte], 1));
  }
  BSTR operator[](std::uint8_t byte) const { return texts_[byte].Get(); }

 private:
  std::array<comframe::Bstr, 256> texts_;
};

ComPtr<IStringAccumulator> NewAccumulator() {
  ComPtr<IStringAccumulator> accumulator;
  HRESULT hr = CoCreateInstance(CLSID_StringAccumulator, nullptr, CLSCTX_INPROC_SERVER, IID_IStringAccumulator,
                                reinterpret_cast<void**>(accumulator.GetAddressOf()));
  if (hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE) comframe::Raise(comframe::kCannotCreateObject);
  comframe::Check(hr);
  return accumulator;
}

// The bytes of a Variant holding a one-dimensional byte array.
struct BodyView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

BodyView ViewBody(const VARIANT& body) {
  const VARIANT& value = comframe::Dereferenced(body);
  if (V_VT(&value) == VT_EMPTY) return {};  // a host may answer a read of nothing with nothing
  if (V_VT(&value) != (VT_ARRAY | VT_UI1)) comframe::Raise(comframe::kTypeMismatch);
  SAFEARRAY* array = V_ARRAY(&value);
  if (!array || SafeArrayGetDim(array) != 1) return {};
  return {static_cast<const std::uint8_t*>(array->pvData), array->rgsabound[0].cElements};
}

}  // namespace

std::u16string UploadFileObject::Capture() {
  try {
    return CaptureSteps();
  } catch (...) {
    return comframe::NumberAndDescription(comframe::CaughtError());
  }
}

std::u16string UploadFileObject::CaptureSteps() {
  if (!request_) comframe::Raise(comframe::kObjectRequired);
  LONG total = 0;
  comframe::Check(request_->get_TotalBytes(&total), request_.Get(), __uuidof(IRequest));
  totalBytes_ = comframe::Variant(total);
  bodySize_ = total;
  if (bodySize_ > kLargestBody) return upload::SizeLimitFragment();

  // The count goes by reference: the Request object leaves the number of bytes it read in it.
  comframe::Variant body;
  comframe::Check(request_->BinaryRead(totalBytes_.Get(), body.Put()), request_.Get(), __uuidof(IRequest));
  bodyBytes_ = std::move(body);
  textBytes_ = nullptr;
  BodyView bytes = ViewBody(*bodyBytes_.Get());

  upload::ScanFirstLine(bytes.data, bytes.size, comframe::AnsiByteChars().Chars(), firstLine_);
  std::int32_t count = TotalByteCount();
  if (count > 0 && static_cast<std::size_t>(count) > bytes.size) comframe::Raise(comframe::kSubscriptOutOfRange);
  AppendRequestText(bytes.data, count);
  return {};
}

void UploadFileObject::AppendRequestText(const std::uint8_t* body, std::int32_t count) {
  ComPtr<IStringAccumulator> accumulator = NewAccumulator();
  requestText_.Reset();
  const IID& iid = IID_IStringAccumulator;
  if (count > 1) accumulator->Reserve(count - 1);
  ByteTexts texts;
  for (std::int32_t position = 1; position < count; ++position) {
    HRESULT hr = accumulator->Append(texts[body[position]]);
    if (FAILED(hr)) comframe::Check(hr, accumulator.Get(), iid);
  }
  comframe::Check(accumulator->TakeText(requestText_.Put()), accumulator.Get(), iid);
  textBytes_ = count > 1 ? body + 1 : nullptr;
}

bool UploadFileObject::Captured() const {
  comframe::Variant number;
  if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(totalBytes_.Get()), 0, VT_R8))) return false;
  return V_R8(number.Get()) > 0;
}

std::int32_t UploadFileObject::TotalByteCount() const {
  comframe::Variant number;
  if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(totalBytes_.Get()), 0, VT_I4))) comframe::Raise(comframe::kOverflow);
  return V_I4(number.Get());
}

std::u16string UploadFileObject::CaptureIfNeeded() {
  if (Captured()) return {};
  comframe::Bstr result;
  comframe::Check(Self()->Initialise(result.Put()), Self(), __uuidof(_UploadFile));
  return std::u16string(result.View());
}

}  // namespace qpupload
