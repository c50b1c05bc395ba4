// Where DLLs may come from. The program runs elevated from folders that an
// unelevated program can fill, so nothing may load from beside it.
#pragma once

// Limits the DLL search to the system folder and drops the program's folder and
// the current folder from it, as far as the running Windows can (the calls
// arrived after Windows 2000 and are looked up, not imported). Call first.
void RestrictDllSearch();
