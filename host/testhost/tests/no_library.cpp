// The test program serves no classes; the frame's objects still ask for the library's description.
#include "comframe/module.h"

const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const GUID noLibrary{};
  static const LibraryDescription none{noLibrary, 0, 0, {}, {}};
  return none;
}
