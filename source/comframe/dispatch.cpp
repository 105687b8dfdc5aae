#include "dispatch.h"

#include <memory>
#include <vector>

#include "module.h"
#include "ownership.h"
#include "raise.h"

namespace comframe::dispatch {

namespace {

// A FUNCDESC borrowed from a type information, released on every way out.
class FunctionDescription {
 public:
  FunctionDescription(ITypeInfo* info, DISPID id, WORD flags) : info_(info) {
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return;
    UINT count = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (UINT index = 0; index < count && !description_; ++index) {
      FUNCDESC* candidate = nullptr;
      if (FAILED(info->GetFuncDesc(index, &candidate))) continue;
      if (candidate->memid == id && (candidate->invkind & flags)) description_ = candidate;
      else info->ReleaseFuncDesc(candidate);
    }
  }
  FunctionDescription(const FunctionDescription&) = delete;
  FunctionDescription& operator=(const FunctionDescription&) = delete;
  ~FunctionDescription() { if (description_) info_->ReleaseFuncDesc(description_); }
  const FUNCDESC* operator->() const { return description_; }
  explicit operator bool() const { return description_ != nullptr; }

 private:
  ITypeInfo* info_;
  FUNCDESC* description_ = nullptr;
};

// Arguments copied for a call, and the temporaries that by-value arguments of by-reference
// parameters point to; all freed afterwards.
class ArgumentCopies {
 public:
  // One block: the copies first, then as many temporaries.
  explicit ArgumentCopies(const DISPPARAMS& params) : values_(2 * params.cArgs), params_(params) {
    for (VARIANT& value : values_) VariantInit(&value);
    params_.rgvarg = values_.data();
  }
  ~ArgumentCopies() {
    for (VARIANT& value : values_) VariantClear(&value);
  }
  VARIANT* Values() { return values_.data(); }
  VARIANT* Temporaries() { return values_.data() + values_.size() / 2; }
  DISPPARAMS* Params() { return &params_; }

 private:
  std::vector<VARIANT> values_;
  DISPPARAMS params_;
};

// Fills the exception information from the thread's error object; returns DISP_E_EXCEPTION.
HRESULT ExceptionFromErrorObject(HRESULT hr, EXCEPINFO* exception) {
  if (exception) {
    *exception = EXCEPINFO{};
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
      info->GetSource(&exception->bstrSource);
      info->GetDescription(&exception->bstrDescription);
      info->GetHelpFile(&exception->bstrHelpFile);
      info->GetHelpContext(&exception->dwHelpContext);
    }
    exception->scode = hr;
  }
  return DISP_E_EXCEPTION;
}

bool IsVararg(const FunctionDescription& function) { return function->cParamsOpt == -1; }

bool HasRetval(const FunctionDescription& function) {
  return function->cParams > 0 &&
         (function->lprgelemdescParam[function->cParams - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
}

// A property put only reads its argument. A script variable arrives as a reference to a Variant,
// which Wine's Invoke refuses for typed by-reference parameters: pass the value it refers to.
HRESULT InvokePut(ITypeInfo* info, void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                  EXCEPINFO* exception, UINT* argError) {
  ArgumentCopies copies(*params);
  for (UINT index = 0; index < params->cArgs; ++index) {
    HRESULT hr = VariantCopyInd(&copies.Values()[index], &params->rgvarg[index]);
    if (FAILED(hr)) return hr;
  }
  return info->Invoke(instance, id, flags, copies.Params(), result, exception, argError);
}

// The type that a by-reference parameter points to, or VT_EMPTY for any other parameter.
VARTYPE ReferencedType(const FunctionDescription& function, UINT parameter) {
  constexpr VARTYPE kNone = VT_EMPTY;
  if (parameter >= static_cast<UINT>(function->cParams)) return kNone;
  const TYPEDESC& type = function->lprgelemdescParam[parameter].tdesc;
  return type.vt == VT_PTR && type.lptdesc ? type.lptdesc->vt : kNone;
}

bool IsMissingArgument(const VARIANT& value) {
  return V_VT(&value) == VT_ERROR && V_ERROR(&value) == DISP_E_PARAMNOTFOUND;
}

// A script variable arrives as a reference to a Variant, which Wine's Invoke refuses for a typed
// by-reference parameter (IDispatch**, say). Point straight into the variable when it holds that
// type, so that what the member writes reaches the script; otherwise pass a copy of its value.
// A value (a literal, a variable in parentheses, any JScript argument) for a Variant reference goes
// into a temporary that is passed instead: what the member writes there reaches nobody.
HRESULT InvokeMethod(const FunctionDescription& function, ITypeInfo* info, void* instance, DISPID id, WORD flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  ArgumentCopies copies(*params);
  for (UINT index = 0; index < params->cArgs; ++index) {
    VARIANT& given = params->rgvarg[index];
    VARIANT& passed = copies.Values()[index];
    VARTYPE wanted = VT_EMPTY;
    if (index >= params->cNamedArgs) wanted = ReferencedType(function, params->cArgs - 1 - index);
    bool typedReference = wanted != VT_EMPTY && wanted != VT_VARIANT && wanted != VT_USERDEFINED;
    VARIANT* variable = V_VT(&given) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(&given) : nullptr;
    if (wanted == VT_VARIANT && !(V_VT(&given) & VT_BYREF) && !IsMissingArgument(given)) {
      VARIANT& temporary = copies.Temporaries()[index];
      HRESULT hr = VariantCopy(&temporary, &given);
      if (FAILED(hr)) return hr;
      V_VT(&passed) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&passed) = &temporary;
    } else if (typedReference && variable && V_VT(variable) == wanted) {
      V_VT(&passed) = VT_BYREF | wanted;
      V_BYREF(&passed) = &V_I8(variable);  // the value's place in the variable, whatever its type
    } else if (typedReference && variable) {
      HRESULT hr = VariantCopyInd(&passed, &given);
      if (FAILED(hr)) return hr;
    } else {
      HRESULT hr = VariantCopy(&passed, &given);  // references stay references
      if (FAILED(hr)) return hr;
    }
  }
  return info->Invoke(instance, id, flags, copies.Params(), result, exception, argError);
}

// A method whose only parameter is a parameter array: gather every argument, in the caller's
// order, into a one-dimensional array of Variants with lower bound 0 (empty for no argument) and
// call the member directly. Wine's Invoke miscounts such calls.
HRESULT InvokeVararg(const FunctionDescription& function, void* instance, DISPPARAMS* params,
                     EXCEPINFO* exception) {
  if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  SAFEARRAYBOUND bound{params->cArgs, 0};
  SafeArray gathered(SafeArrayCreate(VT_VARIANT, 1, &bound));
  if (!gathered.Get()) return E_OUTOFMEMORY;
  for (LONG index = 0; index < static_cast<LONG>(params->cArgs); ++index) {
    VARIANT item;
    VariantInit(&item);
    HRESULT hr = VariantCopyInd(&item, &params->rgvarg[params->cArgs - 1 - index]);
    if (SUCCEEDED(hr)) hr = SafeArrayPutElement(gathered.Get(), &index, &item);
    VariantClear(&item);
    if (FAILED(hr)) return hr;
  }
  SAFEARRAY* array = gathered.Detach();
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BYREF | VT_ARRAY | VT_VARIANT;
  V_ARRAYREF(&argument) = &array;
  VARTYPE type = V_VT(&argument);
  VARIANT* arguments[] = {&argument};
  VARIANT returned;
  VariantInit(&returned);
  HRESULT hr = DispCallFunc(instance, function->oVft, CC_STDCALL, VT_ERROR, 1, &type, arguments, &returned);
  gathered.Reset(array);
  if (FAILED(hr)) return hr;
  HRESULT called = V_ERROR(&returned);
  return FAILED(called) ? ExceptionFromErrorObject(called, exception) : S_OK;
}

}  // namespace

HRESULT GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT GetTypeInfo(REFIID dual, UINT index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return NoThrow([&] {
    *info = TypeInfoOf(dual);
    (*info)->AddRef();
    return S_OK;
  });
}

HRESULT GetIDsOfNames(REFIID dual, LPOLESTR* names, UINT count, DISPID* ids) {
  return NoThrow([&] { return DispGetIDsOfNames(TypeInfoOf(dual), names, count, ids); });
}

HRESULT Invoke(void* instance, REFIID dual, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* exception, UINT* argError) {
  if (!params) return E_INVALIDARG;
  return NoThrow([&] {
    ITypeInfo* info = TypeInfoOf(dual);
    FunctionDescription function(info, id, flags);
    if (function && IsVararg(function) && function->cParams == 1 && !HasRetval(function))
      return InvokeVararg(function, instance, params, exception);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
      return InvokePut(info, instance, id, flags, params, result, exception, argError);
    if (function && (flags & DISPATCH_METHOD))
      return InvokeMethod(function, info, instance, id, flags, params, result, exception, argError);
    return info->Invoke(instance, id, flags, params, result, exception, argError);
  });
}

}  // namespace comframe::dispatch
