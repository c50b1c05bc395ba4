// A folder that only Administrators and SYSTEM may touch, held open so that it
// can be neither renamed nor deleted while the program relies on it.
#pragma once

#include <string>

#include "platform/win32.h"

// Creates `path` with a protected DACL (nothing inherited) granting full
// control to Administrators and SYSTEM only, for the folder and all below it.
// False when it exists already or cannot be made.
bool CreateAdminOnlyFolder(const std::wstring& path);

// A handle on the plain folder `path` that refuses delete sharing;
// INVALID_HANDLE_VALUE when it cannot be held or is not a plain folder.
HANDLE HoldFolder(const std::wstring& path);
