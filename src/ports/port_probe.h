// Finds the COM ports that belong to the serial emulation driver and tells
// whether another program holds one of them open.
#pragma once

#include <string>
#include <vector>

// Fills `targets` with the device targets behind one DOS device name; 1 when the
// query succeeded (even with no target), 0 when it failed (list empty).
int ListDriverPorts(std::wstring deviceName, std::vector<std::wstring>& targets);

// 1 when some COM1..COM32 of the driver cannot be opened exclusively, else 0.
int IsDriverPortOpen();
