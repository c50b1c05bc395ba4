// The texts of the result codes, in the user's language, and the one place a
// result is shown to the user.
#pragma once

#include <string>

#include "sys/result_codes.h"

// The text of a string id in the user's language (Japanese for 0x0411, English
// otherwise); empty when the id has none.
std::wstring LoadLocalizedText(int id);

// The program's error box with the code's text (empty for a code without one).
void ShowResultBox(ResultCode code);
