// What the command line asks for. Options are found by plain, case-sensitive
// substring search over the whole text, wherever they occur.
#pragma once

#include <string>

#include "package/run_mode.h"

struct RunOptions {
    RunMode runMode = RunMode::Interactive;
    bool writeLog = true;         // off with -l / -L
    bool showMessage = false;     // on with -m / -M
    bool personAtScreen = false;  // no option at all, as from a double-click
    int pxPort = 0;               // 0: not requested; 1..32: COM1..COM32
    int vkPort = 0;
};

RunMode ParseRunMode(const std::wstring& commandLine);
bool ParseWriteLog(const std::wstring& commandLine);
bool ParseShowMessage(const std::wstring& commandLine);
// True when none of the program's options occurs anywhere in the text.
bool HoldsNoOption(const std::wstring& commandLine);

// The PX and VK port numbers; both 0 unless the run is silent. Never fails.
void ParsePortOptions(const std::wstring& commandLine, RunMode runMode, int& pxPort, int& vkPort);
