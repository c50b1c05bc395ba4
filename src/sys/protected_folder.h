// A folder that only Administrators and SYSTEM may touch; HoldFolder (link_guard.h)
// keeps it from being renamed or deleted while the program relies on it.
#pragma once

#include <string>

#include "platform/win32.h"

// Creates `path` with a protected DACL (nothing inherited) granting full
// control to Administrators and SYSTEM only, for the folder and all below it.
// False when it exists already or cannot be made.
bool CreateAdminOnlyFolder(const std::wstring& path);
