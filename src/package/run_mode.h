// What a run was asked to do. The values are those the command line's mode
// options have always stood for; callers ask the questions below instead of
// comparing them.
#pragma once

enum class RunMode : int {
    Interactive = 0,         // no mode option: the package's own dialogs
    Silent = 1,              // -s1: a newer driver fails the run quietly
    SilentAcceptNewer = 2,   // -s2: a newer driver counts as success
    SilentReportNewer = 3,   // -s3: a newer driver fails the run with a box
    Uninstall = 4,           // -u1
    UninstallWithZenta = 5,  // -u2: the ZENTA USB driver goes too
};

inline bool IsUninstall(RunMode mode)
{
    return mode == RunMode::Uninstall || mode == RunMode::UninstallWithZenta;
}

// Silent installs: the installer shows no dialogs, and port options count.
inline bool IsSilent(RunMode mode)
{
    return mode == RunMode::Silent || mode == RunMode::SilentAcceptNewer || mode == RunMode::SilentReportNewer;
}

inline bool IsInteractive(RunMode mode)
{
    return mode == RunMode::Interactive;
}

inline bool RemovesZenta(RunMode mode)
{
    return mode == RunMode::UninstallWithZenta;
}

// How a newer installed driver ends an install run.
inline bool AcceptsNewerDriver(RunMode mode)
{
    return mode == RunMode::SilentAcceptNewer;
}

inline bool ShowsNewerDriverBox(RunMode mode)
{
    return mode == RunMode::Interactive || mode == RunMode::SilentReportNewer;
}
