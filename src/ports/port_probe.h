// Finds the COM ports that belong to a driver, known by a name in their
// device targets, and tells whether another program holds one of them open.
#pragma once

#include <string>
#include <vector>

// Fills `targets` with the device targets behind one DOS device name; true when
// the query succeeded (even with no target), false when it failed (list empty).
bool ListDriverPorts(std::wstring deviceName, std::vector<std::wstring>& targets);

// True when some COM1..COM32 whose device target holds `driverName` cannot be
// opened exclusively.
bool IsDriverPortOpen(const std::wstring& driverName);
