// The ASP identifiers are in no import library. Defined as selectany, so a program that also
// defines them elsewhere links all the same.
#include <initguid.h>

#include "asp_host.h"
