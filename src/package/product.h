// Identity of the product: the embedded package, the registry places it leaves,
// the program's own names and the ids of its texts that are no result codes.
#pragma once

#include "sys/joined_text.h"

// Windows Installer registers each product under its code below this key.
inline constexpr wchar_t UninstallKeys[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

inline constexpr wchar_t PackageProductCode[] = L"{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}";
inline constexpr auto PackageUninstallKeyText = JoinText(UninstallKeys, PackageProductCode);
constexpr const wchar_t* PackageUninstallKey = PackageUninstallKeyText.text;
inline constexpr wchar_t DriverServiceKeyText[] = L"SYSTEM\\CurrentControlSet\\Services\\QxSer";
constexpr const wchar_t* DriverServiceKey = DriverServiceKeyText;
// Where the port assignment tool records the ports it hands out.
inline constexpr auto PortRecordKeyText = JoinText(DriverServiceKeyText, L"\\Parameters");
constexpr const wchar_t* PortRecordKey = PortRecordKeyText.text;
// The driver's name in the device targets of its COM ports.
constexpr const wchar_t* DriverDeviceName = L"QxSer";
constexpr int PackageResourceId = 116;

// Driver versions by edition: the earlier edition's drivers are 1.x, this
// package's 2.x, and a later edition's 3.0 or above.
constexpr double EarlierEditionVersion = 1.0;
constexpr double PackageEditionVersion = 2.0;
constexpr double LaterEditionVersion = 3.0;

// The string id of the setup log's record format (not a result code).
constexpr int LogRecordFormatId = 9630;
// The help box's texts: the options, then the main result codes.
constexpr int HelpOptionsTextId = 12000;
constexpr int HelpCodesTextId = 12001;

// Names the single-instance mutex, the window class looked for when another
// copy runs, and the caption of the program's message boxes.
constexpr const wchar_t* InstanceName = L"NORVA RAVILINK Serial Emulation Driver";
