// Folders the program works with, and deleting a folder tree.
#pragma once

#include <string>

// Makes the program's own folder current; returns the folder that was current.
std::wstring EnterModuleFolder();

// The process's current folder; "" when it cannot be read whole.
std::wstring GetCurrentFolder();

// The system's temporary folder with its trailing backslash, or "" when unusable.
std::wstring GetTempFolder();

// The Program Files folder ("ProgramFilesPath"), the all-users Start-menu
// Programs folder ("Common Programs" of the machine's User Shell Folders) and
// the folder that holds the users' profiles (ProfileList's "ProfilesDirectory"),
// from the machine's registry; "" when unavailable.
//
// Their variables are resolved only from values an unelevated program cannot
// set, never from this process's environment, which its caller chose:
//   %SystemRoot%, %windir%   the Windows folder (GetWindowsDirectoryW)
//   %SystemDrive%            that folder's drive ("C:")
//   %ProgramData%            ProfileList's "ProgramData"
//   %ALLUSERSPROFILE%        the same; without it, ProfileList's
//                            "ProfilesDirectory" joined with "AllUsersProfile"
//   %ProgramFiles%           "ProgramFilesDir" beside "ProgramFilesPath"
// Those values may themselves hold these variables. A folder that names any
// other variable, or whose value cannot be read, is "" (so nothing is deleted
// there), as is one longer than 259 characters. A "%" without a partner stays
// as written.
std::wstring GetProgramFilesFolder();
std::wstring GetCommonProgramsFolder();
std::wstring GetProfilesFolder();

// Deletes the folder and everything below it. True when it is gone, false
// otherwise (it stops at the first entry that cannot be deleted). Refuses any
// folder that is not a full path below a drive or share root. Never enters or
// deletes a link or reparse point, at any depth, nor a file with a second
// name: such an entry stays; a link lets the rest of the walk go on, a file
// with a second name stops it.
bool DeleteFolderTree(const std::wstring& folder);

// The same, with the entry `lastName` of the folder itself deleted after all
// the others: when that entry is what proves the folder is ours, a deletion
// cut short leaves the proof for the next run to finish the job.
bool DeleteFolderTree(const std::wstring& folder, const std::wstring& lastName);

// For a name the run owns (TEMPDIR, setup.msi) that a link or a folder holds:
// a link or junction goes as itself, never followed, a folder as
// DeleteFolderTree takes trees. True when nothing is left at the name.
bool DeleteLinkOrFolderTree(const std::wstring& path);

// True for a full path ("C:\x" or "\\server\share\x") naming something below a
// root, with no part that is empty after Windows trims trailing dots and blanks
// ("..", ". "): the only folders a tree deletion may start at.
bool IsDeletableFolderPath(const std::wstring& folder);

// Joins a folder and a name with one backslash, unless the folder ends with one.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
