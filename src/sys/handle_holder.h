// Owners of what the system hands out: each gives it back when its owner goes,
// on whatever path that is, and only once. Move-only, as std::unique_ptr is.
// Where a rule needs something let go earlier (a file before it is deleted, a
// folder before it is removed), the code says so with reset().
#pragma once

#include <memory>
#include <type_traits>

#include "platform/win32.h"

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct SearchCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};
struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct LibraryFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct SidFreer {
    void operator()(PSID sid) const { FreeSid(sid); }
};

typedef std::unique_ptr<void, HandleCloser> HeldHandle;
typedef std::unique_ptr<void, SearchCloser> HeldSearch;
typedef std::unique_ptr<std::remove_pointer<HKEY>::type, KeyCloser> HeldKey;
typedef std::unique_ptr<std::remove_pointer<HMODULE>::type, LibraryFreer> HeldLibrary;
typedef std::unique_ptr<void, SidFreer> HeldSid;

// An opened handle, held; nothing for either failure answer (CreateFileW's
// INVALID_HANDLE_VALUE, most others' nullptr), so an empty holder is a failed
// open and nothing but a real handle is ever closed.
inline HeldHandle TakeHandle(HANDLE handle)
{
    return HeldHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// FindFirstFileW's answer, held; nothing for INVALID_HANDLE_VALUE.
inline HeldSearch TakeSearch(HANDLE search)
{
    return HeldSearch(search == INVALID_HANDLE_VALUE ? nullptr : search);
}
