// ResultCode: 0 is success; every other defined value is also the id of its
// message in the string tables. A child program's exit code may travel as a
// ResultCode unchanged; such a value has no text.
#pragma once

#include <cstdint>

using ResultCode = int32_t;

constexpr ResultCode ResultSuccess = 0;
constexpr ResultCode ResultAlreadyRunning = 101;
constexpr ResultCode ResultUnsupportedOs = 102;
constexpr ResultCode ResultWow64 = 103;
constexpr ResultCode ResultNotAdministrator = 104;
constexpr ResultCode ResultDriverPortInUse = 105;
constexpr ResultCode ResultSamePorts = 106;
constexpr ResultCode ResultVkPortOnly = 107;
constexpr ResultCode ResultNewerInstalled = 108;
constexpr ResultCode ResultInstallFailed = 200;
constexpr ResultCode ResultDriverInstallFailed = 206;
constexpr ResultCode ResultPxPortUsed = 207;
constexpr ResultCode ResultVkPortUsed = 208;
constexpr ResultCode ResultZentaUninstallFailed = 305;
constexpr ResultCode ResultDriverUninstallFailed = 306;
constexpr ResultCode ResultInternalError = 1001;

// The string id of the setup log's record format (not a result code).
constexpr int LogRecordFormatId = 9630;

// Names the single-instance mutex, the window class looked for when another
// copy runs, and the caption of the program's message boxes.
constexpr const wchar_t* InstanceName = L"NORVA RAVILINK Serial Emulation Driver";
