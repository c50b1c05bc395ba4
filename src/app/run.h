// The spine of every run: options, pre-flight checks, one package operation,
// then message box and setup log for a failing code.
#pragma once

#include <string>

#include "sys/result_codes.h"

// Runs the program for the command line that follows its own name; the result
// is the process exit code.
ResultCode RunSetup(const std::wstring& commandLine);
