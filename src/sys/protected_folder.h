// Objects and folders that only Administrators and SYSTEM may touch, and the
// check that one read back is still so; HoldFolder (link_guard.h) keeps such a
// folder from being renamed or deleted while the program relies on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "sys/handle_holder.h"

// Administrators and SYSTEM, the only owners and grantees the program trusts.
struct TrustedSids {
    HeldSid administrators;
    HeldSid system;
};
bool AllocateTrustedSids(TrustedSids& sids);  // false, with nothing held, when either cannot be made

// An absolute descriptor owned by Administrators with a protected DACL (nothing
// inherited) that grants `access` to Administrators and SYSTEM only, with
// `aceFlags` on both entries. `attributes` points at `descriptor`, which points
// into `acl`: keep the record where it is while they are used.
struct AdminOnlyDescriptor {
    std::vector<DWORD> acl;
    SECURITY_DESCRIPTOR descriptor = {};
    SECURITY_ATTRIBUTES attributes = {};
};
bool BuildAdminOnlyDescriptor(AdminOnlyDescriptor& out, const TrustedSids& sids, DWORD access, DWORD aceFlags);

// Whether the volume `path` lies on keeps security descriptors
// (FILE_PERSISTENT_ACLS): FAT and exFAT volumes drop them, and a folder made
// there is anyone's whatever it was made with. False when it cannot be told.
bool VolumeKeepsAcls(const std::wstring& path);

// Creates `path` with such a descriptor granting full control, for the folder
// and all below it. False when it exists already or cannot be made.
bool CreateAdminOnlyFolder(const std::wstring& path);

// Whether the object behind `handle` is owned by Administrators or SYSTEM. An
// object with no owner, or whose owner cannot be read, is not.
bool OwnedByTrustedSid(HANDLE handle, const TrustedSids& sids);

// Whether the folder behind `handle` reads back as CreateAdminOnlyFolder made
// it: owned by Administrators or SYSTEM, a protected DACL of two entries that
// grant full control, inherited below, to Administrators and SYSTEM and to
// nobody else. False where its volume kept no descriptor, where it was changed
// or when it cannot be read. Wine reads back a stand-in made from the host's
// file modes whatever was asked, so under Wine this is always false.
bool FolderIsAdminOnly(HANDLE handle);
