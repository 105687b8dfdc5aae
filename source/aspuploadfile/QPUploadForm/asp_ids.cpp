// The ASP identifiers are in no import library: define them here, once.
#include <initguid.h>

#include "asp_host.h"
