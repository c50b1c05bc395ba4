// Removes the installed driver package, and with RunMode::UninstallWithZenta
// also the ZENTA USB driver that the package installs beside it.
#pragma once

#include "package/run_mode.h"
#include "sys/result_codes.h"

// 0, 108 (a later edition is installed instead: nothing runs), 305 (ZENTA
// driver removal failed), 306 (package removal failed), 1618 (another
// installation is under way) or the code of a failed step (1001).
ResultCode RunUninstall(RunMode runMode, bool writeLog);

// The Windows Installer removal through the package's registered uninstall
// command; 0, 306 or 1618.
ResultCode UninstallPackage(bool writeLog);
