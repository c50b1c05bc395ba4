#include "sys/version_functions.h"

#include <string>

#include "sys/system_folder.h"

bool LoadVersionFunctions(VersionFunctions& functions)
{
    functions = VersionFunctions();
    std::wstring system;
    if (!GetSystemFolder(system))
        return false;
    HMODULE module = LoadLibraryW((system + L"\\version.dll").c_str());
    if (module == nullptr)
        return false;
    functions.module = module;
    functions.getSize = reinterpret_cast<GetFileVersionInfoSizeFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoSizeW")));
    functions.getInfo = reinterpret_cast<GetFileVersionInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoW")));
    functions.query =
        reinterpret_cast<VerQueryValueFunction>(reinterpret_cast<void*>(GetProcAddress(module, "VerQueryValueW")));
    if (functions.getSize == nullptr || functions.getInfo == nullptr || functions.query == nullptr) {
        UnloadVersionFunctions(functions);
        return false;
    }
    return true;
}

void UnloadVersionFunctions(VersionFunctions& functions)
{
    if (functions.module != nullptr)
        FreeLibrary(functions.module);
    functions = VersionFunctions();
}
