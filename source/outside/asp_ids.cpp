// The ASP identifiers are in no import library: defined here, once.
#include <initguid.h>

#include "asp_host.h"
