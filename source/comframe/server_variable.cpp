#include "server_variable.h"

#include "raise.h"

namespace comframe {

Variant ServerVariable(IRequest* request, std::u16string_view name) {
  ComPtr<IRequestDictionary> variables;
  Check(request->get_ServerVariables(variables.GetAddressOf()), request, __uuidof(IRequest));
  if (!variables) portable::Raise(portable::kObjectRequired);
  Variant key(name), value;
  Check(variables->get_Item(*key.Get(), value.Put()), variables.Get(), __uuidof(IRequestDictionary));
  return value;
}

}  // namespace comframe
