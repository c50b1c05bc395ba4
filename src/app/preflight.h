// Checks that decide whether the program may run at all.
#pragma once

#include "sys/result_codes.h"

// 0, or the code of the first failing check: 101 another copy runs, 102 an
// unsupported Windows version, 103 64-bit Windows, 104 no administrator rights,
// 105 a COM port of the driver is held open.
ResultCode CheckPreconditions();

bool IsOsVersion50();
bool IsOsVersion51();
bool IsOsVersion52();
bool IsOsVersion6x();
bool IsWow64();
bool IsUserAdmin();
