#include "package/install_folder.h"

#include "platform/win32.h"
#include "package/product.h"
#include "sys/registry_text.h"

bool ReadInstallFolder(std::wstring& folder)
{
    std::wstring found;
    if (ReadRegistryText(HKEY_LOCAL_MACHINE, PackageUninstallKey, KEY_READ, L"Path", found) != RegistryText::Found ||
        found.empty())
        return false;
    folder = found;
    return true;
}
