// The one place that installs the embedded package through msiexec.exe.
#pragma once

#include "package/run_mode.h"
#include "sys/result_codes.h"

// 0 on success (msiexec.exe's 1602, the user's cancel, included), 1001 or 206
// from the repair case, or msiexec.exe's own exit code.
ResultCode InstallPackage(RunMode runMode, bool writeLog);
