#include "sys/version_functions.h"

#include <string>

#include "sys/system_folder.h"

bool LoadVersionFunctions(VersionFunctions& functions)
{
    functions = VersionFunctions();
    std::wstring system;
    if (!GetSystemFolder(system))
        return false;
    VersionFunctions found;
    found.module.reset(LoadLibraryW((system + L"\\version.dll").c_str()));
    if (!found.module)
        return false;
    HMODULE module = found.module.get();
    found.getSize = reinterpret_cast<GetFileVersionInfoSizeFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoSizeW")));
    found.getInfo = reinterpret_cast<GetFileVersionInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoW")));
    found.query =
        reinterpret_cast<VerQueryValueFunction>(reinterpret_cast<void*>(GetProcAddress(module, "VerQueryValueW")));
    if (found.getSize == nullptr || found.getInfo == nullptr || found.query == nullptr)
        return false;
    functions = std::move(found);
    return true;
}
