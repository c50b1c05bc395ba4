// Writes the embedded package out as a file for msiexec.exe.
#pragma once

#include <string>

#include "sys/result_codes.h"

// Writes the package resource to the temporary folder as `fileName`. 0 on
// success; the system error when the file cannot be created or written (or the
// resource is missing); -1 when there is no temporary folder. `packagePath` is
// set before the file is created, so only the -1 failure leaves it untouched.
int WritePackageFile(const std::wstring& fileName, std::wstring& packagePath);

// WritePackageFile with "setup.msi"; any failure is 1001.
ResultCode ExtractPackage(std::wstring& packagePath);
