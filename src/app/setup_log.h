// setup.log: one record appended for each failing run, in the ANSI code page.
#pragma once

#include <string>

#include "sys/result_codes.h"

// Appends the record for `code` to setup.log in the current folder. A file that
// another copy holds is waited for, about two seconds at most; one that cannot
// be opened or written drops the record silently: the run's exit code stands
// without it.
void WriteSetupLog(ResultCode code);

// The local time as "MM/DD/YYYY hh:mm:ss".
std::wstring FormatTimestamp();
