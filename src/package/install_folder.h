// The folder the package installed into, as it records it under "Path" in its
// uninstall key.
#pragma once

#include <string>

// False when the value cannot be read, is empty, or is longer than supported:
// a truncated folder would name another place, and an empty one would leave
// the current folder to decide.
bool ReadInstallFolder(std::wstring& folder);
