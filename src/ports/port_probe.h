// Finds the COM ports that belong to the serial emulation driver and tells
// whether another program holds one of them open.
#pragma once

#include <string>
#include <vector>

// Fills `targets` with the device targets behind one DOS device name; true when
// the query succeeded (even with no target), false when it failed (list empty).
bool ListDriverPorts(std::wstring deviceName, std::vector<std::wstring>& targets);

// True when some COM1..COM32 of the driver cannot be opened exclusively.
bool IsDriverPortOpen();
