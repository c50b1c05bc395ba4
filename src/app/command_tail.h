// The part of the process command line that follows the program's own name.
#pragma once

// Skips the program's name (a quoted stretch counts as one word, as the
// Windows start-up code has always read it) and the blanks after it. Returns
// a pointer into commandLine; a null command line gives an empty one.
const wchar_t* CommandLineTail(const wchar_t* commandLine);
