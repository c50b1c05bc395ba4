// The Windows Installer's command lines: the install run, the repair before a
// removal with the ZENTA driver, and the removal. msiexec.exe is always the one
// in the system folder.
#pragma once

#include <string>

#include "sys/process_runner.h"

struct InstallOptions {
    bool silent = false;        // " /qn"
    bool writeLog = false;      // " /l* setupAllLog.log"
    bool enableRepair = false;  // " ENABLEREPAIR=1"
};

// False when the system folder cannot be read.
bool BuildInstallCommand(const std::wstring& packagePath, const InstallOptions& options, ChildCommand& command);
bool BuildRepairCommand(const std::wstring& packagePath, ChildCommand& command);
// The registered uninstall command behind the system folder, its first "/I"
// turned into "/x"; false also when it holds no "/I".
bool BuildRemovalCommand(const std::wstring& registered, bool writeLog, ChildCommand& command);
