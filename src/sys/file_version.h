// File versions: read from version resources, compared field by field, and read
// as the decimal version number ("2.0.8.0" is 2.0) that thresholds are tested on.
#pragma once

#include <string>
#include <vector>

// Replaces `text` with the file's version ("%d.%d.%d.%d" from the fixed file
// information, else the FileVersion string of the first translation) and returns
// true; leaves it unchanged and returns false when there is none, or when the
// path names no disk file (a device, a folder): those are never read.
bool ReadVersionResource(const std::wstring& path, std::wstring& text);

// One file's read for ReadVersionResources: `text` and `found` as above.
struct VersionRead {
    std::wstring path;
    std::wstring text;
    bool found = false;
};

// ReadVersionResource for each, through one load of version.dll.
void ReadVersionResources(std::vector<VersionRead>& reads);

// The running program's own file; false when its path does not fit: the
// cut path would name another file, one that anybody may have put there.
bool ReadProgramPath(std::wstring& path);

// The running program's own version text, ", " turned into "."; "0" if
// unreadable or if the program's path does not fit.
std::wstring GetFileVersionText();

// A version text as GetFileVersionText gives it; `found` false gives "0".
std::wstring ProgramVersionText(const std::wstring& read, bool found);

// 1, -1 or 0 as the first file's version is greater, smaller or equal as far as
// both texts have fields; an unreadable version is one field of value 0.
int CompareFileVersions(const std::wstring& first, const std::wstring& second);

// The same for two version texts already read ("" for an unreadable one).
int CompareVersionTexts(const std::wstring& first, const std::wstring& second);

// The longest leading decimal number of a version text; 0.0 when there is none.
double VersionNumber(const std::wstring& text);

// The largest whole number not above the version number, held to the int range.
int MajorVersion(double versionNumber);
