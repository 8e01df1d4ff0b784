// What every export definition starts with: C linkage, visible from the library, and the
// calling convention of the public header (cdecl on 32-bit Windows).
#ifndef BUFKIT_EXPORTS_EXPORT_H
#define BUFKIT_EXPORTS_EXPORT_H

#include "bufkit.h"

#define BUFKIT_EXPORT extern "C" BUFKIT_API

#endif
