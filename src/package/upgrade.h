// Installs over an older driver, after removing the earlier edition's traces
// when the driver is older than version 2.
#pragma once

#include "package/run_mode.h"
#include "sys/result_codes.h"

ResultCode InstallUpgrade(RunMode runMode, bool writeLog);
