// Checks that decide whether the program may run at all.
#pragma once

#include "sys/result_codes.h"

// 0, or the code of the first failing check: 101 another copy runs, 102 an
// unsupported Windows version, 103 64-bit Windows, 104 no administrator rights,
// 105 a COM port of the driver is held open.
// The copies meet at a mutex that this copy keeps until it ends. Where Windows
// has private namespaces (Vista and later) it lives in one that only
// Administrators can make and only Administrators and SYSTEM can open, so one
// copy finds another across sessions; elsewhere, under the plain name, an
// object a standard program put there first does not stop the run, which then
// goes on without the mutex.
ResultCode CheckPreconditions();
