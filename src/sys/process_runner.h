// Starts a child program, brings its first window to the front while it starts
// up, and waits for it without a time limit.
#pragma once

#include <string>

#include "platform/win32.h"
#include "sys/result_codes.h"

// A child to start: the program file, and the full command line it is given.
// The caller names the program: a path is never guessed out of the text.
struct ChildCommand {
    std::wstring program;
    std::wstring commandLine;
};

// How a child run ended: not started (with the system's error), or its exit code.
struct ProcessResult {
    bool started = false;
    DWORD exitCode = 0;
    DWORD error = 0;  // why it was not started
};

// Starts `command.program` with `command.commandLine` and waits for it.
ProcessResult RunAndWait(const ChildCommand& command);

// The ResultCode a child run stands for: its exit code, or 2 when it was not
// started (missing program or failed process creation).
ResultCode ChildResult(const ProcessResult& run);

// RunAndWait, then ChildResult.
ResultCode RunChild(const ChildCommand& command);
