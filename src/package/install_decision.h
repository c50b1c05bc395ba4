// The install entry for every mode but the uninstalls: what is installed
// decides between a fresh install, an upgrade and a refusal.
#pragma once

#include "package/detection.h"
#include "package/run_mode.h"
#include "sys/result_codes.h"

ResultCode RunInstall(RunMode runMode, int pxPort, int vkPort, bool writeLog);

// Installs where there is nothing to upgrade; after an interactive first
// install it opens the port assignment tool and returns the tool's exit code.
// `after` gets the facts read after the package's run.
ResultCode InstallFresh(RunMode runMode, bool writeLog, const DriverFacts& before, DriverFacts& after);
