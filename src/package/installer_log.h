// "setupAllLog.log": the Windows Installer's own log, which msiexec.exe writes
// under this relative name in the program's folder (its current folder).
#pragma once

#include "sys/handle_holder.h"

constexpr const wchar_t* InstallerLogName = L"setupAllLog.log";

// The log's name, laid down as a plain file of ours and held (other programs
// may write it, nobody may rename or delete it) for msiexec.exe to write.
struct HeldLog {
    HeldHandle handle;
};

// True when msiexec.exe may be told to write the log: the name is free or a
// plain file that takes writes, now held. False when a link, a reparse point,
// a folder or a second name of another file sits there, the name cannot be
// held at all, or the file refuses writing (a read-only folder or medium):
// that run goes without the log. Either way the run's diagnosis learns which.
bool PrepareInstallerLog(HeldLog& log);

// Deletes the log after a successful run, unless it is not a plain file.
void DeleteInstallerLog();
