/*
 * Fetches the request's ServerVariables dictionary, then looks the name up in it; a failure at
 * either step is raised against the interface that reported it.
 */
#include "server_variable.h"

#include "comframe/raise.h"

namespace asppage {

comframe::Variant ServerVariable(IRequest* request, std::u16string_view name) {
  comframe::ComPtr<IRequestDictionary> variables;
  comframe::Check(request->get_ServerVariables(variables.GetAddressOf()), request, __uuidof(IRequest));
  if (!variables) portable::Raise(portable::kObjectRequired);
  comframe::Variant key(name), value;
  comframe::Check(variables->get_Item(*key.Get(), value.Put()), variables.Get(), __uuidof(IRequestDictionary));
  return value;
}

}  // namespace asppage
