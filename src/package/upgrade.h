// Installs over an older driver, after removing the earlier edition's traces
// when the driver is older than version 2.
#pragma once

#include "package/detection.h"
#include "package/run_mode.h"
#include "sys/result_codes.h"

// `before` holds the facts read before; `after` gets those read after the
// package's run.
ResultCode InstallUpgrade(RunMode runMode, bool writeLog, const DriverFacts& before, DriverFacts& after);
