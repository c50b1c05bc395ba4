// Hands the requested COM port numbers to the port assignment tool, one run per
// device family, after checking that Windows has not reserved them already.
#pragma once

#include <string>

#include "ports/port_record.h"
#include "sys/result_codes.h"

// When a run hands its requested ports to the tool.
enum class PortChange {
    Always,           // the driver's major version changed in this run
    WhereUnrecorded,  // only families that have no port recorded yet: a retry
                      // finishes what a run cut short began, and never moves a
                      // port the installed tool keeps
};

// The port assignment tool: where it is, and the key below HKLM where it
// records the port it hands each family.
struct PortTool {
    std::wstring program;  // its full path; empty when it cannot be found,
                           // which fails a family that is due
    std::wstring recordKey;
};

// 0, 106 (equal ports), 107 (VK only), 207 (PX family failed), 208 (VK failed).
ResultCode AssignPorts(const PortTool& tool, int pxPort, int vkPort, PortChange change);

// The one rule for a requested pair (0: not requested): 106 when both name the
// same port, 107 when only VK is given, else 0.
ResultCode CheckRequestedPorts(int pxPort, int vkPort);

enum class PortReservation {
    Free,
    Reserved,
    Unknown,  // the database cannot be opened or read
};

// What the COM port database says of port n.
PortReservation ReadComDb(int port);

// Runs "<program> -q -PX:COM<n>" or "<program> -q -VK:COM<n>": the tool's
// exit code, or 1001 when `program` is empty.
int RunPortAssignment(const std::wstring& program, int port, PortFamily family);
