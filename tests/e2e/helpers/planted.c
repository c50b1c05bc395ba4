/* planted: code an unelevated program leaves where the elevated run might
   pick it up. Built twice: as an executable with a high version resource (a
   "newer" Setup.exe or driver file in the package's work folder) and as a DLL
   (planted beside setup.exe). Either way, whenever it runs it appends one line
   to C:\planted-code-ran.log, which the scenarios look for. */
#include <windows.h>

#define MARKER L"C:\\planted-code-ran.log"

static void LeaveMarker(HMODULE self)
{
    wchar_t line[2 * MAX_PATH + 1024];
    char utf8[sizeof line];
    DWORD n, written;
    HANDLE file;

    n = GetModuleFileNameW(self, line, MAX_PATH);
    line[n++] = L' ';
    lstrcpynW(line + n, GetCommandLineW(), 1000);
    lstrcatW(line, L"\r\n");
    n = (DWORD)WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, NULL, NULL);
    file = CreateFileW(MARKER, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        if (n > 0)
            WriteFile(file, utf8, n - 1, &written, NULL);
        CloseHandle(file);
    }
}

#ifdef PLANTED_DLL
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        LeaveMarker(self);
    return TRUE;
}
#else
int wmain(void)
{
    LeaveMarker(NULL);
    return 0;
}
#endif
