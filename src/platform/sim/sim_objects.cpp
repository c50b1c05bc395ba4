// Named mutexes and the DOS device table with its serial ports.
#include <algorithm>
#include <set>

#include "platform/sim/sim_internal.h"

namespace sim::detail {
namespace {

struct Mutex : Object {
    std::wstring name;
};

struct Device : Object {
    std::wstring name;  // folded
    DWORD share = 0;
};

struct Objects {
    std::set<std::wstring> heldMutexes;
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> devices;  // in the order defined
    std::set<std::wstring> heldDevices;                                        // folded
    std::vector<std::wstring> deviceOpens;
    std::vector<std::wstring> blockedReads;
};

Objects& O() {
    static Objects objects;
    return objects;
}

// Unprefixed names live in the session namespace, as "Local\" ones do.
std::wstring MutexName(const std::wstring& name) { return name.rfind(L"Local\\", 0) == 0 ? name.substr(6) : name; }

bool MutexAlive(const std::wstring& name) {
    if (O().heldMutexes.count(name)) return true;
    for (const auto& [value, entry] : Handles())
        if (entry.kind == Kind::Mutex && static_cast<Mutex*>(entry.object.get())->name == name) return true;
    return false;
}

const std::vector<std::wstring>* DeviceTargets(const std::wstring& name) {
    for (const auto& [key, targets] : O().devices)
        if (SameNoCase(key, name)) return &targets;
    return nullptr;
}

// The device a file name's last part names: the part up to its first dot,
// trailing blanks dropped, when that is a reserved name ("com1.txt " is COM1).
std::optional<std::wstring> ReservedDeviceName(const std::wstring& part) {
    std::wstring stem = part.substr(0, part.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (const wchar_t* fixed : {L"CON", L"PRN", L"AUX", L"NUL"})
        if (SameNoCase(stem, fixed)) return std::wstring(fixed);
    if (stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9')
        for (const wchar_t* numbered : {L"COM", L"LPT"})
            if (SameNoCase(stem.substr(0, 3), numbered)) return std::wstring(numbered) + stem[3];
    return std::nullopt;
}

}  // namespace

void ResetObjects() { O() = Objects{}; }

std::optional<std::wstring> DeviceNameOf(const std::wstring& path) {
    if (path.rfind(L"\\\\.\\", 0) == 0) return path.substr(4);
    // "\\?\" hands the name to the file system as it is.
    if (path.rfind(L"\\\\?\\", 0) == 0) return std::nullopt;
    auto parsed = ParsePath(path);
    if (!parsed || parsed->IsRoot()) return std::nullopt;
    return ReservedDeviceName(parsed->parts.back());
}

bool DeviceDefined(const std::wstring& name) { return DeviceTargets(name) != nullptr; }

void NoteBlockedRead(const std::wstring& path) { O().blockedReads.push_back(path); }

HANDLE OpenDevice(const std::wstring& name, DWORD access, DWORD share) {
    (void)access;
    O().deviceOpens.push_back(name);
    if (!DeviceTargets(name)) {
        SetError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring key = Fold(name);
    // A serial port is exclusive: Windows refuses a second open with access denied.
    bool busy = O().heldDevices.count(key) > 0;
    for (const auto& [value, entry] : Handles())
        if (entry.kind == Kind::Device) {
            auto* d = static_cast<Device*>(entry.object.get());
            if (d->name == key && (d->share == 0 || share == 0)) busy = true;
        }
    if (busy) {
        SetError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto device = std::make_shared<Device>();
    device->name = key;
    device->share = share;
    SetError(ERROR_SUCCESS);
    return AddHandle(Kind::Device, device, "device \\\\.\\" + Narrow(name));
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

void HoldMutex(const std::wstring& name) {
    EnsureMachine();
    O().heldMutexes.insert(MutexName(name));
}

bool MutexExists(const std::wstring& name) {
    EnsureMachine();
    return MutexAlive(MutexName(name));
}

int MutexHandleCount() {
    EnsureMachine();
    int count = 0;
    for (const auto& [value, entry] : Handles())
        if (entry.kind == Kind::Mutex) ++count;
    return count;
}

void SetDosDevice(const std::wstring& name, const std::vector<std::wstring>& targets) {
    EnsureMachine();
    for (auto& [key, old] : O().devices)
        if (SameNoCase(key, name)) {
            old = targets;
            return;
        }
    O().devices.emplace_back(name, targets);
}

void HoldDevice(const std::wstring& name) {
    EnsureMachine();
    O().heldDevices.insert(Fold(name));
}

std::vector<std::wstring> DeviceOpens() {
    EnsureMachine();
    return O().deviceOpens;
}

std::vector<std::wstring> BlockedReads() {
    EnsureMachine();
    return O().blockedReads;
}

}  // namespace sim

using namespace sim::detail;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
    (void)security;
    (void)initialOwner;
    if (Enter("CreateMutexW")) return nullptr;
    auto mutex = std::make_shared<Mutex>();
    bool existed = false;
    if (name && *name) {
        mutex->name = MutexName(name);
        existed = MutexAlive(mutex->name);
    }
    HANDLE handle = AddHandle(Kind::Mutex, mutex, "mutex " + Narrow(mutex->name));
    SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD length) {
    if (Enter("QueryDosDeviceW")) return 0;
    std::vector<std::wstring> texts;
    if (!deviceName) {
        for (const auto& [key, targets] : O().devices) texts.push_back(key);
    } else {
        const auto* targets = DeviceTargets(deviceName);
        if (!targets) {
            SetError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        texts = *targets;
    }
    std::wstring out;
    for (const auto& t : texts) {
        out += t;
        out += L'\0';
    }
    out += L'\0';
    if (!targetPath || out.size() > length) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), targetPath);
    return static_cast<DWORD>(out.size());
}
