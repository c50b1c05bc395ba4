// Windows entry point: the command line after the program's own name goes to the
// run, and the run's ResultCode becomes the exit code.
#include "app/run.h"
#include "platform/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    return RunSetup(commandLine != nullptr ? commandLine : L"");
}
