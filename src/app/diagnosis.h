// The diagnosis of a run that did not end with 0: the step that failed, the
// Windows error and the path or command line involved, kept where an
// administrator looks without the start folder's setup.log: an entry in the
// Application event log and a detail log of the run in its temporary folder
// (C:\Windows\Temp for a run as SYSTEM).
#pragma once

#include <string>

#include "platform/win32.h"
#include "sys/result_codes.h"

// The event source the package registers, with a message file that carries
// the entry's text in English and Japanese.
constexpr const wchar_t* EventSourceName = L"RAVILINK Setup";
constexpr DWORD RunFailedEventId = 1000;

// Detail logs are named "RAVILINK Setup YYYYMMDD-hhmmss-N.log"; the newest
// KeptDetailLogs stay.
constexpr const wchar_t* DetailLogPrefix = L"RAVILINK Setup ";
constexpr int KeptDetailLogs = 20;

// What the run knew of itself at its end.
struct RunFacts {
    ResultCode code = ResultSuccess;
    std::wstring options;  // setup.exe's command line after its own name
    bool installerLogAsked = true;
};

// Writes the detail log, then the event log entry naming it. Either may fail
// silently: the exit code and setup.log stand without them.
void ReportDiagnosis(const RunFacts& facts);
