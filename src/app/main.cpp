// Windows entry point, in place of the C runtime's start-up code: nothing in
// the program needs the runtime's argument vectors, static constructors,
// thread-local storage or floating-point set-up, and those pieces were a
// sixth of the program. msvcrt.dll sets up its heap on its own.
//
// Built without link-time optimisation and linked as the program's start
// file (cmake/windows_flags.cmake).
#include "app/command_tail.h"
#include "app/run.h"
#include "platform/win32.h"

extern "C" [[noreturn]] void WinMainCRTStartup()
{
    ExitProcess(static_cast<UINT>(RunSetup(CommandLineTail(GetCommandLineW()))));
}
