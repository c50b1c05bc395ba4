// Whether the program runs on Wine, the test bed, rather than on Windows.
#pragma once

// True when ntdll exports wine_get_version. Windows' ntdll, which loads from the
// system folder before anything a user could lay down, never does, so nobody
// can make a Windows run take Wine's path.
bool RunsOnWine();
