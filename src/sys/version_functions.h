// The three version functions, from the system folder's version.dll by full
// path: importing them would let a version.dll beside the program load first.
#pragma once

#include "platform/win32.h"
#include "sys/handle_holder.h"

typedef DWORD(WINAPI* GetFileVersionInfoSizeFunction)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI* GetFileVersionInfoFunction)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* VerQueryValueFunction)(LPCVOID, LPCWSTR, LPVOID*, UINT*);

struct VersionFunctions {
    HeldLibrary module;
    GetFileVersionInfoSizeFunction getSize = nullptr;
    GetFileVersionInfoFunction getInfo = nullptr;
    VerQueryValueFunction query = nullptr;
};

// True with all three found; false (and nothing held) otherwise. The library
// stays loaded while `functions` lives.
bool LoadVersionFunctions(VersionFunctions& functions);
