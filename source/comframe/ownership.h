// RAII owners: one template for handles of every kind (SAFEARRAYs, files, registry keys...), and
// owners for a BSTR and a VARIANT. Interface pointers use Microsoft::WRL::ComPtr.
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

// One owner for a handle of any kind, in the manner of WIL's unique_any: `Traits` names the handle
// type, the value that holds nothing, and how to close one.
template <class Traits>
class UniqueAny {
 public:
  using Handle = typename Traits::Handle;

  UniqueAny() = default;
  explicit UniqueAny(Handle handle) : handle_(handle) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept : handle_(other.Detach()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept { Reset(other.Detach()); return *this; }
  ~UniqueAny() { Reset(); }

  Handle Get() const { return handle_; }
  Handle* Put() { Reset(); return &handle_; }
  Handle Detach() { return std::exchange(handle_, Traits::None()); }
  void Reset(Handle handle = Traits::None()) {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::None()) Traits::Close(old);
  }
  explicit operator bool() const { return handle_ != Traits::None(); }

 private:
  Handle handle_ = Traits::None();
};

// Traits for UniqueAny: the handle type, its "nothing" value, and its close function.
template <class T, T (*none)(), auto close>
struct HandleTraits {
  using Handle = T;
  static Handle None() { return none(); }
  static void Close(Handle handle) { close(handle); }
};

template <class T>
constexpr T NullHandle() { return nullptr; }
inline HANDLE InvalidHandle() { return INVALID_HANDLE_VALUE; }

using SafeArray = UniqueAny<HandleTraits<SAFEARRAY*, NullHandle<SAFEARRAY*>, SafeArrayDestroy>>;
using UniqueFile = UniqueAny<HandleTraits<HANDLE, InvalidHandle, CloseHandle>>;  // CreateFile and the like
using UniqueHandle = UniqueAny<HandleTraits<HANDLE, NullHandle<HANDLE>, CloseHandle>>;  // processes, threads
using UniqueFind = UniqueAny<HandleTraits<HANDLE, InvalidHandle, FindClose>>;
using UniqueKey = UniqueAny<HandleTraits<HKEY, NullHandle<HKEY>, RegCloseKey>>;
using UniqueLibrary = UniqueAny<HandleTraits<HMODULE, NullHandle<HMODULE>, FreeLibrary>>;

// Keeps a SAFEARRAY's data locked for the lifetime of the owner.
class ArrayAccess {
 public:
  explicit ArrayAccess(SAFEARRAY* array);
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  ~ArrayAccess() { if (locked_) SafeArrayUnaccessData(array_); }
  void* Data() const { return data_; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;  // may be null for an empty array, which is locked all the same
  bool locked_ = false;
};

}  // namespace comframe
