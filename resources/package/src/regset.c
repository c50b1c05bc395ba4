/* Registry-setting program of the RAVILINK package, run from the package's
 * Binary table: without arguments it writes the driver's default settings,
 * with "/Uninstall" it removes them again.
 *
 * Settings: HKLM\SOFTWARE\NORVA\RAVILINK\Settings
 *   LatencyTimer     REG_DWORD 16   (ms the driver holds received bytes)
 *   SelectiveSuspend REG_DWORD 0    (USB selective suspend off)
 */
#include "payload.h"

enum { RegSetOk = 0, RegSetBadArguments = 1, RegSetRegistryFailed = 5 };

#define PRODUCT_KEY L"SOFTWARE\\NORVA\\RAVILINK"
#define SETTINGS_KEY PRODUCT_KEY L"\\Settings"

static int WriteSettings(void)
{
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS)
        return RegSetRegistryFailed;
    rc = PayloadSetDword(key, L"LatencyTimer", 16);
    if (rc == ERROR_SUCCESS)
        rc = PayloadSetDword(key, L"SelectiveSuspend", 0);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? RegSetOk : RegSetRegistryFailed;
}

static int RemoveSettings(void)
{
    /* SOFTWARE\NORVA may hold other NORVA products' keys and stays. */
    return PayloadDeleteKeyTree(HKEY_LOCAL_MACHINE, PRODUCT_KEY) == ERROR_SUCCESS ? RegSetOk : RegSetRegistryFailed;
}

int wmain(int argc, wchar_t **argv)
{
    argv = PayloadArguments(&argc);
    if (argc == 1)
        return WriteSettings();
    if (argc == 2 && lstrcmpiW(argv[1], L"/Uninstall") == 0)
        return RemoveSettings();
    return RegSetBadArguments;
}
