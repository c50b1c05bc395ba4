// Removes the traces of the earlier edition (driver older than 2.0), which an
// older setup program of its own made; no uninstaller of that edition is run.
//
// Its folders come from the machine's registry only: the program folder from
// the tool's App Paths "Path" as stored, the Start-menu and the installer
// cache folders below GetCommonProgramsFolder and GetProgramFilesFolder, whose
// variables resolve from machine values, never from the environment the
// caller handed this program. A folder that cannot be known that way is left
// alone; the registry traces still go.
#pragma once

#include "sys/result_codes.h"

// 0 when no earlier edition is found or its traces are gone (also when its own
// registry key cannot be deleted); 306 when a key cannot be enumerated or deleted.
ResultCode RemoveLegacyEdition();
