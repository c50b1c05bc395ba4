// The package's TEMPDIR, %TEMP%\{product code}: the package lays the ZENTA
// driver's setup program and files there and runs them as SYSTEM, so nothing
// that was there before may stay, and nobody else may change it during a run.
#pragma once

#include <string>

#include "sys/handle_holder.h"

struct HeldFolder {
    std::wstring path;
    HeldHandle handle;
};

// The temporary folder followed directly by the product code; "" without one.
std::wstring PackageTempDirPath();

// Removes whatever is at TEMPDIR (links left in place), creates it afresh for
// Administrators and SYSTEM only and holds it against renaming and deletion.
// False, with nothing held and nothing written, when any step fails or the
// volume keeps no ACLs.
bool PrepareTempDir(HeldFolder& folder);
