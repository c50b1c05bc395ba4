// The install entry for RunMode 0 to 3: what is installed decides between a
// fresh install, an upgrade and a refusal.
#pragma once

#include "sys/result_codes.h"

ResultCode RunInstall(int runMode, int pxPort, int vkPort, bool writeLog);

// Installs where there is nothing to upgrade; after an interactive first
// install it opens the port assignment tool and returns the tool's exit code.
ResultCode InstallFresh(int runMode, bool writeLog);
