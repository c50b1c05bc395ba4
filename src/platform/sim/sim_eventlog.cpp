// The Application event log: sources opened by name, entries recorded with
// their insertion strings. Limits as Microsoft documents them for ReportEventW:
// at most 256 strings, each at most 31,839 characters.
#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

constexpr size_t MaxStrings = 256;
constexpr size_t MaxStringLength = 31839;

// What an event source handle holds: the name that ReportEventW puts into each record.
struct EventSource : Object {
    std::wstring name;
};

}  // namespace

}  // namespace sim::detail

namespace sim {

const std::vector<EventRecord>& ReportedEvents()
{
    // The machine is set up before M() is read, so the list can be asked for before the first
    // report. The reference is to the live list, so later reports show through it.
    detail::EnsureMachine();
    return detail::M().events;
}

}  // namespace sim

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source)
{
    using namespace sim::detail;
    if (Enter("RegisterEventSourceW"))
        return nullptr;
    // The program reports to its own source on this machine.
    if (server != nullptr || source == nullptr || *source == L'\0')
        Unmodelled("RegisterEventSourceW", "a server or no source");
    auto object = std::make_shared<EventSource>();
    object->name = source;
    return AddHandle(Kind::EventSource, object, "event source " + Narrow(source));
}

BOOL DeregisterEventSource(HANDLE eventLog)
{
    using namespace sim::detail;
    if (Enter("DeregisterEventSource"))
        return FALSE;
    // The handle must resolve to an event source before it is dropped, so a handle of another kind
    // fails here and stays open.
    if (!HandleObject<EventSource>(eventLog, Kind::EventSource)) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DropHandle(eventLog);
    return TRUE;
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD stringCount, DWORD dataSize,
                  LPCWSTR* strings, LPVOID data)
{
    using namespace sim::detail;
    if (Enter("ReportEventW"))
        return FALSE;
    EventSource* source = HandleObject<EventSource>(eventLog, Kind::EventSource);
    if (!source) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (stringCount > MaxStrings || (stringCount > 0 && strings == nullptr) || (dataSize > 0 && data == nullptr)) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim::EventRecord record{source->name, type, category, eventId, {}};
    for (WORD i = 0; i < stringCount; ++i) {
        // A null entry becomes an empty string, which keeps the later strings at their own places.
        const std::wstring text = strings[i] != nullptr ? strings[i] : L"";
        // 31,839 characters pass and 31,840 fail. The record is appended after the loop, so one
        // string that is too long leaves the log as it was.
        if (text.size() > MaxStringLength) {
            SetError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        record.strings.push_back(text);
    }
    M().events.push_back(record);
    return TRUE;
}
