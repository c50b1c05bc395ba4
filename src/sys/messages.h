// The texts of the result codes, in the user's language.
#pragma once

#include <string>

#include "sys/result_codes.h"

// The text of a string id in the user's language (Japanese for 0x0411, English
// otherwise); empty when the id has none.
std::wstring LoadLocalizedText(int id);
