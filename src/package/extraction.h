// Writes the embedded package out as a file for msiexec.exe, and holds it so
// that what msiexec.exe reads is exactly what the program carries.
#pragma once

#include <string>

#include "platform/win32.h"
#include "sys/handle_holder.h"
#include "sys/result_codes.h"

struct HeldPackage {
    std::wstring path;
    HeldHandle handle;  // read-only, shared for reading only
};

// Writes the package resource to the temporary folder as `fileName`, never
// through a link, a reparse point or a second name of another file, then
// reopens it for reading with read sharing only and compares it with the
// resource through that handle, which stays open in `package`. 0 on success;
// the system error when it cannot be created, written, reopened or is not
// plain; ERROR_INVALID_DATA when the bytes differ; -1 without a temporary
// folder. `package.path` is set before the file is touched.
int WritePackageFile(const std::wstring& fileName, HeldPackage& package);

// WritePackageFile with "setup.msi"; any failure is 1001.
ResultCode ExtractPackage(HeldPackage& package);

// Lets go and deletes it, unless it is no longer a plain file.
void DeletePackageFile(HeldPackage& package);

// Deletes a "setup.msi" an earlier run left in the temporary folder, but only
// a plain file holding exactly the carried package: the name is common, and
// anything else there is not ours to delete.
void DeleteLeftoverPackageFile();
