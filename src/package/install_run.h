// The one place that installs the embedded package through msiexec.exe.
#pragma once

#include "package/detection.h"
#include "package/extraction.h"
#include "package/run_mode.h"
#include "package/temp_dir.h"
#include "sys/result_codes.h"

// What the install run hands msiexec.exe, laid down and held before anything
// else of the install happens; let go when the holder goes.
struct InstallFiles {
    HeldPackage package;
    HeldFolder tempDir;
};

// The package file written and verified, TEMPDIR made afresh; 1001, with
// nothing held, when either cannot be done safely.
ResultCode PrepareInstallFiles(InstallFiles& files);

// Runs msiexec.exe with prepared files, which it takes over: they are held
// until msiexec.exe has ended, then deleted. 0 on success (msiexec.exe's
// 1602, the user's cancel, included), 1001 or 206 from the repair case, or
// msiexec.exe's own exit code. `before` holds the facts read before the run;
// `after` gets those read once its last child has ended.
ResultCode InstallPackage(RunMode runMode, bool writeLog, InstallFiles files, const DriverFacts& before,
                          DriverFacts& after);
