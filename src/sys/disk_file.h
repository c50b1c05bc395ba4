// Whether a path names a file on a disk. Registry values name files the
// program reads, and a device behind such a name (COM1, \\.\COM1, or before
// Windows 11 a reserved device name in any folder) would hold the first read
// for as long as the device stays silent.
#pragma once

#include <string>

// True when `path` exists, is no folder, and opens as a disk file; anything
// else counts as absent. Reads no byte of what it opens.
bool IsDiskFile(const std::wstring& path);
