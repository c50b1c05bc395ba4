/* Helpers shared by the package's payload programs. */
#ifndef RAVILINK_PAYLOAD_H
#define RAVILINK_PAYLOAD_H

#include <windows.h>

#define PAYLOAD_PATH_CHARS 520

/* Folder of the running program, with a trailing backslash; FALSE when it
 * cannot be told (the caller must not fall back to the working folder). */
BOOL PayloadOwnFolder(WCHAR *folder, DWORD chars);

/* System folder followed by "\drivers\" and the file name. */
BOOL PayloadDriverFilePath(const WCHAR *fileName, WCHAR *path, DWORD chars);

/* Deletes a key below root with everything under it. A key that is already
 * absent counts as deleted. Returns a Win32 error code. */
LONG PayloadDeleteKeyTree(HKEY root, const WCHAR *subKey);

BOOL PayloadFileExists(const WCHAR *path);

/* Registry values of the two kinds the payload writes. Return a Win32 error code. */
LONG PayloadSetDword(HKEY key, const WCHAR *name, DWORD value);
LONG PayloadSetText(HKEY key, const WCHAR *name, DWORD type, const WCHAR *text);

/* Writes a demand-start kernel driver's service key below HKLM (values the key
 * already holds, such as a Parameters subkey, stay). Returns a Win32 error code. */
LONG PayloadWriteDriverService(const WCHAR *serviceKey, const WCHAR *imagePath, const WCHAR *displayName);

/* Copies src into dst (bounded); FALSE when it does not fit. */
BOOL PayloadAppend(WCHAR *dst, DWORD chars, const WCHAR *src);

/* The program's arguments, argv-style (argv[0] is the program). The setup
 * program starts us by an explicit application name with an unquoted command
 * line, so a program path with blanks ("C:\Program Files\...\QxAsg.exe -q -i")
 * must not be split into arguments: everything up to the first ".exe" that ends
 * a word is the program. Arguments themselves never hold blanks or quotes. */
WCHAR **PayloadArguments(int *argc);

#endif
