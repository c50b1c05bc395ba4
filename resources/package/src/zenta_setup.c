/* Setup.exe of the ZENTA USB device driver, as the RAVILINK package carries it.
 *
 *   Setup.exe -s2   install the USB driver silently
 *   Setup.exe -u2   remove it silently
 *
 * The driver's files lie in the "USBDrv" folder beside this program. An
 * install copies the kernel file into the system's drivers folder and
 * registers the service "ZtUsb"; a removal takes both away again and counts
 * an absent driver as removed.
 */
#include "payload.h"

enum {
    SetupOk = 0,
    SetupBadArguments = 1,
    /* 2 is left out: callers read it as "program not started". */
    SetupFilesMissing = 3,
    SetupCopyFailed = 4,
    SetupRegistryFailed = 5
};

#define SERVICE_KEY L"SYSTEM\\CurrentControlSet\\Services\\ZtUsb"
#define KERNEL_FILE L"ztusb.sys"
#define INF_FILE L"ztusb.inf"

static int InstallDriver(void)
{
    WCHAR source[PAYLOAD_PATH_CHARS], inf[PAYLOAD_PATH_CHARS], target[PAYLOAD_PATH_CHARS];

    if (!PayloadOwnFolder(source, PAYLOAD_PATH_CHARS) || !PayloadAppend(source, PAYLOAD_PATH_CHARS, L"USBDrv\\"))
        return SetupFilesMissing;
    lstrcpyW(inf, source);
    if (!PayloadAppend(source, PAYLOAD_PATH_CHARS, KERNEL_FILE) || !PayloadAppend(inf, PAYLOAD_PATH_CHARS, INF_FILE) ||
        !PayloadFileExists(source) || !PayloadFileExists(inf))
        return SetupFilesMissing;
    if (!PayloadDriverFilePath(KERNEL_FILE, target, PAYLOAD_PATH_CHARS) || !CopyFileW(source, target, FALSE))
        return SetupCopyFailed;

    if (PayloadWriteDriverService(SERVICE_KEY, L"\\SystemRoot\\System32\\drivers\\" KERNEL_FILE,
                                  L"ZENTA USB Device Driver") != ERROR_SUCCESS)
        return SetupRegistryFailed;
    return SetupOk;
}

static int RemoveDriver(void)
{
    WCHAR target[PAYLOAD_PATH_CHARS];
    if (PayloadDeleteKeyTree(HKEY_LOCAL_MACHINE, SERVICE_KEY) != ERROR_SUCCESS)
        return SetupRegistryFailed;
    if (!PayloadDriverFilePath(KERNEL_FILE, target, PAYLOAD_PATH_CHARS))
        return SetupCopyFailed;
    if (!DeleteFileW(target) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return SetupCopyFailed;
    return SetupOk;
}

int wmain(int argc, wchar_t **argv)
{
    argv = PayloadArguments(&argc);
    if (argc == 2 && lstrcmpiW(argv[1], L"-s2") == 0)
        return InstallDriver();
    if (argc == 2 && lstrcmpiW(argv[1], L"-u2") == 0)
        return RemoveDriver();
    return SetupBadArguments;
}
