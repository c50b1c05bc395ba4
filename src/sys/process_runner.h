// Starts a child program, brings its first window to the front while it starts
// up, and waits for it without a time limit.
#pragma once

#include <string>

#include "platform/win32.h"

// The child's exit code; 2 when it was not started (the executable path, up to
// the last ".exe " of the command, names nothing, or process creation failed).
int RunAndWait(const std::wstring& commandLine);

// EnumWindows callback: brings the first window of the process `processId`
// (passed as the parameter) to the front and stops the enumeration.
BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM processId);

void BringWindowToFront(HWND window);
