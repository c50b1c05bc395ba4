// The ports the installed tool has handed out: it records each family's port
// as "PXPort" or "VKPort" under a key of the machine that its caller names.
#pragma once

#include <string>

enum class PortFamily { Px, Vk };

// The port recorded for the family, 1 to 32; 0 when none is recorded or the
// value is no port number (damaged: the tool may overwrite it).
int RecordedPort(const std::wstring& recordKey, PortFamily family);
