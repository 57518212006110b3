// Names of the C run time that Windows compilers declare in <string.h> beside the standard
// ones, for the programs built on the simulated platform.
#pragma once

#include <stddef.h>
#include <string.h>

// Compare after changing 'A'-'Z' to lower case, byte by byte as the "C" locale does: <0, 0
// or >0 as with strcmp. _strnicmp looks at no more than `count` bytes.
WINSIM_API int _stricmp(const char* string1, const char* string2);
WINSIM_API int _strnicmp(const char* string1, const char* string2, size_t count);
