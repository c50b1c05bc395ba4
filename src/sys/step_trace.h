// Step times for the benchmarks: a build configured with SETUP_STEP_TRACE=ON
// appends a line per step ("step NAME MICROSECONDS", counted from the
// process's creation) to the file named by the environment variable
// SETUP_STEP_TRACE. Every other build compiles the marks to nothing, so the
// shipped program's bytes do not change.
#pragma once

#ifdef SETUP_STEP_TRACE
void TraceStep(const char* step);
#define TRACE_STEP(step) TraceStep(step)
#else
#define TRACE_STEP(step) ((void)0)
#endif
