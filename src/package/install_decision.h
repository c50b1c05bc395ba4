// The install entry for RunMode 0 to 3.
#pragma once

#include "app/result_codes.h"

ResultCode RunInstall(int runMode, int pxPort, int vkPort, bool writeLog);
