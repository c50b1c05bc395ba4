// The names administrators quote: each step's short English name, as the
// diagnosis prints it. They name the product's own tools, so they live here.
#pragma once

#include "sys/run_failure.h"

const wchar_t* RunStepName(RunStep step);
