// A server variable of the page's Request, as both upload libraries read the request's own facts.
#pragma once

#include <string_view>

#include "asp_host.h"
#include "comframe/ownership.h"

namespace asppage {

// The value the host gives for the name (a string, or Empty for one it does not know); a host
// failure raises with the host's error, a host without the collection raises 424.
comframe::Variant ServerVariable(IRequest* request, std::u16string_view name);

}  // namespace asppage
