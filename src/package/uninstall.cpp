#include "package/uninstall.h"

#include <string>

#include "package/detection.h"
#include "package/extraction.h"
#include "sys/product.h"
#include "platform/win32.h"
#include "sys/file_version.h"
#include "sys/folders.h"
#include "sys/process_runner.h"

namespace {

constexpr const wchar_t* InstallerLog = L"setupAllLog.log";

bool SystemFolder(std::wstring& folder)
{
    WCHAR system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    folder = system;
    return true;
}

// Lays down every missing file of the package again, the ZENTA driver's setup
// program among them, from the copy this program carries.
ResultCode RepairPackage()
{
    std::wstring packagePath;
    const ResultCode extracted = ExtractPackage(packagePath);
    if (extracted != ResultSuccess)
        return extracted;
    std::wstring system;
    if (!SystemFolder(system))
        return ResultInternalError;
    const std::wstring command = system + L"\\msiexec.exe " + L"/i " + L"\"" + packagePath + L"\"" + L" /qn" +
                                 L" REINSTALL=ALL REINSTALLMODE=vomus";
    if (RunAndWait(command) != 0)
        return ResultInternalError;
    DeleteFileW(packagePath.c_str());
    return ResultSuccess;
}

}  // namespace

ResultCode UninstallPackage(bool writeLog)
{
    std::wstring system;
    SystemFolder(system);
    const std::wstring registered = GetUninstallString();
    // Without a registered command containing "/I" there is no removal to run:
    // guessing one could start something else entirely.
    const size_t verb = registered.find(L"/I");
    if (system.empty() || verb == std::wstring::npos)
        return ResultDriverUninstallFailed;

    std::wstring command = system + L"\\" + registered;
    command.replace(system.size() + 1 + verb, 2, L"/x");
    command += L" /qn";
    if (writeLog)
        command += L" /l* setupAllLog.log";
    if (RunAndWait(command) != 0)
        return ResultDriverUninstallFailed;
    SetFileAttributesW(InstallerLog, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(InstallerLog);
    return ResultSuccess;
}

ResultCode RunUninstall(RunMode runMode, bool writeLog)
{
    const double version = VersionNumber(GetDriverVersionText());
    if (version < 1.0 || version >= 3.0)
        return ResultSuccess;

    const bool withZenta = RemovesZenta(runMode);
    if (withZenta) {
        const ResultCode repaired = RepairPackage();
        if (repaired != ResultSuccess)
            return repaired;
    }
    if (UninstallPackage(writeLog) != ResultSuccess)
        return ResultDriverUninstallFailed;

    // The package's folder in the temporary folder holds the ZENTA driver's setup
    // program (kept by the removal); with no temporary folder there is nothing
    // to run it from and nothing to delete.
    const std::wstring tempFolder = GetTempFolder();
    if (withZenta) {
        if (tempFolder.empty())
            return ResultZentaUninstallFailed;
        const std::wstring command = JoinPath(JoinPath(tempFolder, PackageProductCode), L"Setup.exe -u2");
        if (RunAndWait(command) != 0)
            return ResultZentaUninstallFailed;
    }
    if (!tempFolder.empty())
        DeleteFolderTree(tempFolder + PackageProductCode);
    return ResultSuccess;
}
