#include "sys/disk_file.h"

#include "platform/win32.h"
#include "sys/handle_holder.h"

bool IsDiskFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // No data access: the open itself reads nothing. A name can still reach a
    // named pipe, whose server may impersonate an elevated client unless the
    // open asks for identification only (CreateFileW, dwFlagsAndAttributes:
    // SECURITY_SQOS_PRESENT with SECURITY_IDENTIFICATION; Microsoft Learn).
    const HeldHandle file = TakeHandle(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    return file && GetFileType(file.get()) == FILE_TYPE_DISK;
}
