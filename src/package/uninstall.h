// The uninstall entry for RunMode 4 and 5.
#pragma once

#include "app/result_codes.h"

ResultCode RunUninstall(int runMode, bool writeLog);
