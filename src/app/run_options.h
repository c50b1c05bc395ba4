// What the command line asks for. Options are found by plain, case-sensitive
// substring search over the whole text, wherever they occur.
#pragma once

#include <string>

// 0 install with the package's own dialogs; 1, 2, 3 silent installs (-s1, -s2,
// -s3) that differ in how a newer installed driver ends the run; 4 uninstall
// (-u1); 5 uninstall together with the ZENTA USB driver (-u2).
using RunMode = int;

struct RunOptions {
    RunMode runMode = 0;
    bool writeLog = true;      // off with -l / -L
    bool showMessage = false;  // on with -m / -M
    int pxPort = 0;            // 0: not requested; 1..32: COM1..COM32
    int vkPort = 0;
};

RunMode ParseRunMode(const std::wstring& commandLine);
bool ParseWriteLog(const std::wstring& commandLine);
bool ParseShowMessage(const std::wstring& commandLine);

// The PX and VK port numbers; both 0 for RunMode 0, 4 and 5. Never fails.
void ParsePortOptions(const std::wstring& commandLine, RunMode runMode, int& pxPort, int& vkPort);
