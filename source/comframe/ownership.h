// RAII owners for the automation types: a BSTR, a VARIANT and a SAFEARRAY each free themselves.
// Interface pointers use Microsoft::WRL::ComPtr.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <string_view>
#include <utility>

namespace comframe {

using Microsoft::WRL::ComPtr;

// Takes over the one reference that a new object starts with (mingw's ComPtr::Attach would add a
// second one).
template <class Interface>
ComPtr<Interface> Adopt(Interface* fresh) {
  ComPtr<Interface> owner;
  *owner.GetAddressOf() = fresh;
  return owner;
}

inline std::u16string_view View(BSTR text) {
  return {reinterpret_cast<const char16_t*>(text), text ? SysStringLen(text) : 0u};
}

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(other.Detach()) {}
  Bstr& operator=(Bstr&& other) noexcept { Reset(other.Detach()); return *this; }
  ~Bstr() { SysFreeString(text_); }

  BSTR Get() const { return text_; }
  BSTR* Put() { Reset(); return &text_; }
  BSTR Detach() { return std::exchange(text_, nullptr); }
  void Reset(BSTR text = nullptr) { SysFreeString(std::exchange(text_, text)); }
  std::u16string_view View() const { return comframe::View(text_); }

 private:
  BSTR text_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&value_); }
  explicit Variant(std::u16string_view text);
  explicit Variant(LONG number) { VariantInit(&value_); V_VT(&value_) = VT_I4; V_I4(&value_) = number; }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept : value_(other.Detach()) {}
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(&value_);
      value_ = other.Detach();
    }
    return *this;
  }
  ~Variant() { VariantClear(&value_); }

  VARIANT* Get() { return &value_; }
  const VARIANT* Get() const { return &value_; }
  VARIANT* Put() { VariantClear(&value_); return &value_; }
  VARIANT Detach() { VARIANT out = value_; VariantInit(&value_); return out; }

 private:
  VARIANT value_;
};

class SafeArray {
 public:
  SafeArray() = default;
  explicit SafeArray(SAFEARRAY* array) : array_(array) {}
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  ~SafeArray() { if (array_) SafeArrayDestroy(array_); }

  SAFEARRAY* Get() const { return array_; }
  SAFEARRAY** Put() { Reset(); return &array_; }
  SAFEARRAY* Detach() { return std::exchange(array_, nullptr); }
  void Reset(SAFEARRAY* array = nullptr) {
    if (array_) SafeArrayDestroy(array_);
    array_ = array;
  }

 private:
  SAFEARRAY* array_ = nullptr;
};

// Keeps a SAFEARRAY's data locked for the lifetime of the owner.
class ArrayAccess {
 public:
  explicit ArrayAccess(SAFEARRAY* array);
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  ~ArrayAccess() { if (data_) SafeArrayUnaccessData(array_); }
  void* Data() const { return data_; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

}  // namespace comframe
