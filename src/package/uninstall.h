// Removes the installed driver package (RunMode 4), and with RunMode 5 also the
// ZENTA USB driver that the package installs beside it.
#pragma once

#include "sys/result_codes.h"

// 0, 305 (ZENTA driver removal failed), 306 (package removal failed) or the
// code of a failed step (1001).
ResultCode RunUninstall(int runMode, bool writeLog);

// The Windows Installer removal through the package's registered uninstall
// command; 0 or 306.
ResultCode UninstallPackage(bool writeLog);
