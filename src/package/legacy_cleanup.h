// Removes the traces of the earlier edition (driver older than 2.0), which an
// older setup program of its own made; no uninstaller of that edition is run.
#pragma once

#include "sys/result_codes.h"

// 0 when no earlier edition is found or its traces are gone (also when its own
// registry key cannot be deleted); 306 when a key cannot be enumerated or deleted.
ResultCode RemoveLegacyEdition();
