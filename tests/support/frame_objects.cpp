// The test programs build their substitute host objects on the same COM frame as the libraries;
// a test program serves no classes of its own.
#include <initguid.h>

#include "asp_host.h"
#include "comframe/module.h"

const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const GUID noLibrary{};
  static const LibraryDescription none{noLibrary, 0, 0, {}, {}};
  return none;
}
