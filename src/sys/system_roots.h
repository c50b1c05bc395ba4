// Folders that belong to Windows itself, which a value naming "our" folder
// must never be allowed to reach.
#pragma once

#include <string>

// True for a drive or share root, the Windows folder, the system folder, the
// Program Files folder, the profiles folder, the all-users Start-menu Programs
// folder and the temporary folder, and for any folder above one of them
// (letters compared without case, trailing backslashes ignored). Also true
// for a text that is no full path at all.
bool IsSystemRootFolder(const std::wstring& folder);
