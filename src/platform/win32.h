// The one include for system calls. Windows builds get the real API; the native
// build gets the simulated subset in sim/, which declares the same names.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/sim/win32_api.h"
#endif
