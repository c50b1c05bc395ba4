// Identity of the embedded package and the registry places it leaves.
#pragma once

constexpr const wchar_t* PackageProductCode = L"{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}";
constexpr const wchar_t* PackageUninstallKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}";
constexpr const wchar_t* DriverServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\QxSer";
constexpr int PackageResourceId = 116;
