// The system folder, the one place the program's system programs and DLLs
// come from.
#pragma once

#include <string>

// The system folder without a trailing backslash; false when it cannot be read
// or is longer than the program's path buffers hold.
bool GetSystemFolder(std::wstring& folder);
