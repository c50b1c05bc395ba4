// The one place a result is shown to the user.
#pragma once

#include "sys/result_codes.h"

// The program's error box with the code's text (empty for a code without one).
void ShowResultBox(ResultCode code);
