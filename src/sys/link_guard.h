// Telling a plain file or folder from a link, a reparse point or a second name
// of another file. The program runs elevated among files that an unelevated
// program may have laid out, and writes or deletes only what is plainly there.
#pragma once

#include <string>

#include "platform/win32.h"
#include "sys/handle_holder.h"

// Opens `path` (a file or a folder) to look at what it is, not following a
// reparse point where the system can; empty when nothing opens.
HeldHandle OpenForInspection(const std::wstring& path);

// True when `handle` reaches exactly the object named `path`: no reparse point,
// a folder when `folder` is set, else a file with one name, and, where the
// system can tell (GetFinalPathNameByHandleW), the parent folder's own place
// followed by the name. Relative paths count from the current folder.
bool IsPlainObject(HANDLE handle, const std::wstring& path, bool folder);

// True when `handle` reached the object at `path` itself, not a link's
// target: where the system can tell (GetFinalPathNameByHandleW), it lies in
// its parent folder's place under its own name. True where it cannot tell.
bool LiesWhereNamed(HANDLE handle, const std::wstring& path);

// `handle` itself when IsPlainObject holds; otherwise closes it and answers
// empty with ERROR_ACCESS_DENIED. An empty one passes through with its error,
// so a failed open can be handed in directly.
HeldHandle KeepIfPlain(HeldHandle handle, const std::wstring& path, bool folder);

// A handle on the plain folder `path` that refuses delete sharing, so nobody
// can rename it and put a link in its place while it is held; empty when it
// cannot be held or is not a plain folder.
HeldHandle HoldFolder(const std::wstring& path);

// True when `path` lists as a file that is neither a folder nor a reparse
// point. A look at its attributes, not a hold: enough to decide whether to
// act, never to trust what a later open reaches.
bool ListsAsPlainFile(const std::wstring& path);

// Deletes the file at `path` if it is plain; leaves anything else alone.
// True when nothing is left at the name.
bool DeletePlainFile(const std::wstring& path);

// Takes away the link or junction at `path` itself, never what it leads to:
// RemoveDirectoryW removes a junction or folder link whatever its target
// holds, DeleteFileW a file link. True when it went; false when `path` is no
// reparse point or it stays.
bool DeleteLinkItself(const std::wstring& path);

// The final path of what a handle reached, without "\\?\"; false where the
// system cannot say (before Vista) or the call fails.
bool FinalPathOfHandle(HANDLE handle, std::wstring& path);
