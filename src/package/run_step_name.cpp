#include "package/run_step_name.h"

const wchar_t* RunStepName(RunStep step)
{
    switch (step) {
    case RunStep::None: return L"none";
    case RunStep::TempFolder: return L"temporary folder";
    case RunStep::PackageResource: return L"package resource";
    case RunStep::PackageFile: return L"package file";
    case RunStep::TempDirVolume: return L"TEMPDIR volume without ACLs";
    case RunStep::TempDirCreate: return L"TEMPDIR creation";
    case RunStep::TempDirDescriptor: return L"TEMPDIR security descriptor";
    case RunStep::SystemFolder: return L"system folder";
    case RunStep::Msiexec: return L"msiexec.exe install";
    case RunStep::InstallCheck: return L"install check";
    case RunStep::Repair: return L"msiexec.exe repair";
    case RunStep::Removal: return L"msiexec.exe removal";
    case RunStep::ZentaRemoval: return L"ZENTA driver removal";
    case RunStep::RemovalCheck: return L"removal check";
    case RunStep::InstallFolder: return L"install folder";
    case RunStep::PortReserved: return L"port reserved in ComDB";
    case RunStep::PortTool: return L"port assignment";
    case RunStep::ToolInstall: return L"driver install by QxAsg.exe";
    case RunStep::ToolWindow: return L"QxAsg.exe window";
    case RunStep::Preflight: return L"pre-flight check";
    case RunStep::CommandLine: return L"port options";
    case RunStep::EditionCheck: return L"installed edition check";
    case RunStep::LegacyRemoval: return L"earlier edition's removal";
    case RunStep::PathHold: return L"folders on the way held";
    case RunStep::ProgramPath: return L"program's own path";
    }
    return L"unknown";
}
