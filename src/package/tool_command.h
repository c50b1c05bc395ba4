// The port assignment tool, which lives in the install folder that the package
// records as "Path" in its uninstall key: its command texts and its runs.
#pragma once

#include <string>

#include "ports/port_assignment.h"
#include "sys/process_runner.h"
#include "sys/result_codes.h"

// program = install folder, a backslash unless it ends with one, "QxAsg.exe";
// command line = program, a blank, `arguments`. 1001 (command untouched) when
// the folder cannot be read, is empty, or is longer than supported.
ResultCode BuildToolCommand(const std::wstring& arguments, ChildCommand& command);

// Opens the tool's window ("-w") after an interactive install: its exit code,
// or 1001 when the tool's folder cannot be found.
ResultCode RunToolWindow();

// The tool's driver install ("-q -i"): 0, 206 when the tool refuses, 1001
// when its folder cannot be found.
ResultCode RunToolInstall();

// AssignPorts with the installed tool.
ResultCode AssignToolPorts(int pxPort, int vkPort, PortChange change);
