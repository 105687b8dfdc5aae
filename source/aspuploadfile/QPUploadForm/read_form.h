// How the library's own objects reach what a form has read: an interface of this library alone,
// answered by the form and never registered, so that a form from elsewhere is told apart.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <memory>

#include "form_data.h"

namespace qpform {

struct IReadForm : public IUnknown {
  // S_OK and the data once Read has succeeded; S_FALSE and nothing before.
  virtual HRESULT STDMETHODCALLTYPE ReadFormData(std::shared_ptr<FormData>* data) = 0;
};

}  // namespace qpform

__CRT_UUID_DECL(qpform::IReadForm, 0xd56c3491, 0x843f, 0x42cc, 0x9a, 0x4b, 0x52, 0xba, 0xcf, 0x9b, 0x26, 0xc0)
