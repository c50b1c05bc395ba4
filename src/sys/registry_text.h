// Reading a text value that must fit the program's 260-unit path buffers.
#pragma once

#include <string>

#include "platform/win32.h"

enum class RegistryText {
    Missing,  // the key cannot be opened or the value does not exist
    TooLong,  // the value exists but does not fit 259 characters
    Found,
};

RegistryText ReadRegistryText(HKEY root, const wchar_t* key, REGSAM access, const wchar_t* value, std::wstring& text);
