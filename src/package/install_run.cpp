#include "package/install_run.h"

#include <string>

#include "package/detection.h"
#include "package/extraction.h"
#include "sys/product.h"
#include "ports/tool_command.h"
#include "platform/win32.h"
#include "sys/file_version.h"
#include "sys/folders.h"
#include "sys/process_runner.h"

namespace {
constexpr const wchar_t* InstallerLog = L"setupAllLog.log";
}  // namespace

ResultCode InstallPackage(RunMode runMode, bool writeLog)
{
    std::wstring packagePath;
    WritePackageFile(L"setup.msi", packagePath);  // a missing file makes msiexec.exe fail instead

    WCHAR system[MAX_PATH] = {};
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    if (systemLength == 0 || systemLength >= MAX_PATH)
        return ResultInternalError;

    std::wstring command = system;
    command += L"\\msiexec.exe ";
    command += L"/i ";
    command += L"\"" + packagePath + L"\"";
    if (!IsInteractive(runMode))
        command += L" /qn";
    command += L" DISABLEADVTSHORTCUTS=1";
    if (writeLog)
        command += L" /l* setupAllLog.log";

    PackageRegistration registration = PackageRegistration::NotRegistered;
    const int driverMajor = MajorVersion(VersionNumber(GetDriverVersionText()));
    const int ownMajor = MajorVersion(VersionNumber(GetFileVersionText()));
    if (driverMajor == ownMajor) {
        command += L" ENABLEREPAIR=1";
    } else {
        registration = ReadPackageRegistration();
        if (registration != PackageRegistration::NotRegistered)
            command += L" ENABLEREPAIR=1";
    }
    command += L" REINSTALL=ALL REINSTALLMODE=vemus";

    const int exitCode = RunAndWait(command);
    if (exitCode == 0 && VersionNumber(GetDriverVersionText()) != 0.0)
        DeleteFileW(packagePath.c_str());
    ResultCode result = exitCode == ERROR_INSTALL_USEREXIT ? ResultSuccess : exitCode;

    const std::wstring tempFolder = GetTempFolder();
    if (!tempFolder.empty())
        DeleteFolderTree(tempFolder + PackageProductCode);

    if (result == ResultSuccess) {
        SetFileAttributesW(InstallerLog, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(InstallerLog);
    }

    // The package was registered while no driver was: the installer repaired its
    // files but left the driver to us.
    if (registration == PackageRegistration::WithoutDriver) {
        std::wstring toolCommand;
        if (BuildToolCommand(L"QxAsg.exe -q -i", toolCommand) != ResultSuccess)
            return ResultInternalError;
        if (RunAndWait(toolCommand) != 0)
            return ResultDriverInstallFailed;
        result = ResultSuccess;
    }
    return result;
}
