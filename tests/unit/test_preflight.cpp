/*
 * Drives CheckPreconditions on a simulated Windows and asserts the result code, the named objects
 * the run makes and the handles it leaves. A test first arranges the machine through sim setters,
 * then runs the checks, then reads back mutexes, foreground requests and call counts. The order of
 * the checks is part of what is pinned: instance, Windows version, WOW64, administrator rights,
 * driver port. Tests prove it by making later checks fail too and expecting the earlier code.
 * Loops and two-part tests call sim::Reset between runs, and arrange everything again after it.
 */
#include "app/preflight.h"
#include "package/product.h"
#include "sys/result_codes.h"
#include "sim_test.h"

#include <algorithm>
#include "case_names.h"

namespace {

const std::wstring Administrators = L"S-1-5-32-544";
const std::wstring Everyone = L"S-1-1-0";
const std::wstring Users = L"S-1-5-32-545";
constexpr DWORD Enabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

class PreflightTest : public SimTest {
  protected:
    // Both halves are needed for ResultDriverPortInUse: the COM name mapped to a QxSer device, and
    // that name held. HoldDriverPort(4) maps COM4 to \Device\QxSer4 and holds COM4.
    static void HoldDriverPort(int port)
    {
        const std::wstring name = L"COM" + std::to_wstring(port);
        sim::SetDosDevice(name, {L"\\Device\\QxSer" + std::to_wstring(port)});
        sim::HoldDevice(name);
    }
};

const std::vector<std::string> PrivateNamespaceFunctions = {"CreateBoundaryDescriptorW", "AddSIDToBoundaryDescriptor",
                                                            "CreatePrivateNamespaceW",   "OpenPrivateNamespaceW",
                                                            "ClosePrivateNamespace",     "DeleteBoundaryDescriptor"};

// Windows 2000 and XP: kernel32 has no private namespaces.
void WithoutPrivateNamespaces()
{
    for (const auto& function : PrivateNamespaceFunctions)
        sim::SetKernelExport(function, false);
}

// The result is dropped on purpose: what counts is the instance mutex that the other simulated
// process keeps afterwards. Call it while the machine still passes the instance check, or there is
// no first copy to meet.
const auto AnotherCopy = [] { sim::AsAnotherProcess([] { CheckPreconditions(); }); };

std::vector<sim::NamedObjectInfo> MutexesMadeByTheProgram()
{
    // Squatters' objects carry madeBy "user" and are left out, as are events and semaphores, so
    // the size of the result tells how many instance mutexes the program itself made.
    std::vector<sim::NamedObjectInfo> out;
    for (const auto& object : sim::NamedObjects())
        if (object.madeBy == L"program" && object.type == sim::ObjectType::Mutex)
            out.push_back(object);
    return out;
}

TEST_F(PreflightTest, AllChecksPassOnASupportedMachine)
{
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    // The instance mutex, owned by Administrators, in the namespace only they can make.
    const auto made = MutexesMadeByTheProgram();
    // ASSERT rather than EXPECT, since made[0] below would read past the end of an empty vector.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].space, L"Private NORVA RAVILINK Setup");
    EXPECT_EQ(made[0].name, InstanceName);
    EXPECT_EQ(made[0].owner, Administrators);
    EXPECT_EQ(sim::MutexHandleCount(), 1);  // held for the rest of the process
    ExpectNothingLeftOpen();
}

TEST_F(PreflightTest, WithoutPrivateNamespacesTheMutexHasThePlainName)
{
    WithoutPrivateNamespaces();
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    EXPECT_TRUE(sim::MutexExists(InstanceName));
    const auto made = MutexesMadeByTheProgram();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].space, L"Session 1");
    EXPECT_EQ(made[0].owner, Administrators);
    EXPECT_EQ(sim::MutexHandleCount(), 1);
    ExpectNothingLeftOpen();
}

TEST_F(PreflightTest, SecondCopyEndsAtOnceAndBringsTheFirstForward)
{
    // The first copy runs before the version and WOW64 settings are spoiled, so it passes and
    // holds the mutex.
    AnotherCopy();
    // A window of another class is added first; a search that took whatever window came along
    // would bring this one forward instead of the one whose class is InstanceName.
    sim::AddWindow({L"SomeOtherClass", L"x"});
    const HWND first = sim::AddWindow({InstanceName, L""});
    sim::SetOsVersion(4, 0);  // later checks would fail too, but must not run
    sim::SetWow64(true);

    // Baselines are taken after the first copy has made its own queries. Equal counts after the
    // second check therefore show that it queried neither the version nor the devices.
    const int versionQueries = sim::CallCount("GetVersionExW");
    const int deviceQueries = sim::CallCount("QueryDosDeviceW");  // those of the first copy

    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
    EXPECT_EQ(sim::ForegroundRequests(), std::vector<HWND>{first});
    EXPECT_EQ(sim::CallCount("GetVersionExW"), versionQueries);
    EXPECT_EQ(sim::CallCount("QueryDosDeviceW"), deviceQueries);
}

TEST_F(PreflightTest, SecondCopyWithoutAWindowOfTheClass)
{
    AnotherCopy();
    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
    EXPECT_TRUE(sim::ForegroundRequests().empty());
    ExpectNothingLeftOpen();
}

// Two genuine copies meet wherever they run: as an administrator in session 1
// or as SYSTEM in session 0, with private namespaces or without.
TEST_F(PreflightTest, TwoGenuineCopiesEndWith101)
{
    struct Case {
        const char* what;
        bool system;
        bool privateNamespaces;
    } cases[] = {
        {"administrator, private namespaces", false, true},
        {"administrator, plain name", false, false},
        {"SYSTEM, private namespaces", true, true},
        {"SYSTEM, plain name", true, false},
    };
    for (const Case& c : cases) {
        // Each case needs a machine without the mutexes of the case before, or AnotherCopy would
        // itself be a second copy and the case would prove nothing about its own settings.
        sim::Reset();
        if (c.system)
            sim::RunAsSystem();
        if (!c.privateNamespaces)
            WithoutPrivateNamespaces();
        AnotherCopy();
        EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning) << c.what;
        ExpectNothingLeftOpen();
    }
}

// The copy in session 0 and the one in a user's session find each other only
// through the private namespace: plain names are per session.
TEST_F(PreflightTest, CopiesInTwoSessionsMeetInThePrivateNamespace)
{
    sim::SetSessionId(0);
    AnotherCopy();
    sim::SetSessionId(1);
    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
}

struct SquatCase {
    const wchar_t* name;
    sim::ObjectType type;
    bool system;
    bool privateNamespaces;
};

// Gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// SquatCase. All four fields are printed, which keeps the 36 combinations distinguishable.
void PrintTo(const SquatCase& c, std::ostream* out)
{
    // Indexed by the enumerator's value, so the words must keep the order of sim::ObjectType.
    const char* types[] = {"mutex", "event", "semaphore"};
    // Copying character by character to a narrow string is enough because the prefixes are plain
    // ASCII.
    std::wstring name = c.name;
    *out << types[static_cast<int>(c.type)] << " " << std::string(name.begin(), name.end()) << " as "
         << (c.system ? "SYSTEM" : "administrator") << (c.privateNamespaces ? "" : " without private namespaces");
}

class SquatTest : public PreflightTest, public ::testing::WithParamInterface<SquatCase> {};

// A standard program of the same user took the instance name first, in any
// namespace it can reach and as any type: the run goes on.
TEST_P(SquatTest, RunGoesOn)
{
    const SquatCase& c = GetParam();
    if (c.system)
        sim::RunAsSystem();
    if (!c.privateNamespaces)
        WithoutPrivateNamespaces();
    const std::wstring name = std::wstring(c.name) + InstanceName;
    // Zero means the squatter really got the name; without that the run would succeed for the
    // wrong reason.
    ASSERT_EQ(sim::UserCreateObject(name, c.type), 0u);

    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    // The squatter's object stays as it was and is not held.
    const auto objects = sim::NamedObjects();
    // Type and owner are compared along with the maker, so the test also fails if the program had
    // taken the object over and given it another owner.
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const sim::NamedObjectInfo& o) {
        return o.madeBy == L"user" && o.type == c.type && o.owner == sim::AdminUserSid;
    }));
    EXPECT_TRUE(sim::ForegroundRequests().empty());
    ExpectNothingLeftOpen();
    // A genuine copy started afterwards still meets this one where this one holds a mutex.
    if (sim::MutexHandleCount() == 1) {
        // Depends on the count above: with no mutex in hand there is nothing for a later copy to
        // find, so nothing is expected of it. The inner expectation runs as the other process,
        // while this one still holds its mutex.
        sim::AsAnotherProcess([] { EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning); });
    }
}

std::vector<SquatCase> SquatCases()
{
    // The full product: 3 prefixes, 3 object types, 2 accounts and 2 namespace settings give 36
    // cases.
    std::vector<SquatCase> cases;
    for (const wchar_t* prefix : {L"", L"Local\\", L"Global\\"})
        for (auto type : {sim::ObjectType::Mutex, sim::ObjectType::Event, sim::ObjectType::Semaphore})
            for (bool system : {false, true})
                for (bool privateNamespaces : {true, false})
                    cases.push_back({prefix, type, system, privateNamespaces});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Squats, SquatTest, ::testing::ValuesIn(SquatCases()), NamedByPrintTo());

// A standard user cannot make the instance namespace (its token holds
// Administrators only for deny) nor open it; a namespace of its own under the
// same boundary name is another namespace.
TEST_F(PreflightTest, NoStandardProgramReachesTheInstanceNamespace)
{
    // Has to match the boundary name the program uses: the first test sees the mutex in the space
    // "Private " followed by this text. With another name the denials below would say nothing
    // about the program's namespace.
    const std::wstring boundary = L"NORVA RAVILINK Setup";
    EXPECT_EQ(sim::UserCreatePrivateNamespace(boundary, {Administrators}), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The user's own namespace exists before the program runs, so the run has to get past a
    // namespace of the same boundary name with a different SID.
    ASSERT_EQ(sim::UserCreatePrivateNamespace(boundary, {sim::AdminUserSid}), 0u);

    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    EXPECT_EQ(MutexesMadeByTheProgram().size(), 1u);
    // Tried after the run, when the program's namespace exists, so the denial concerns that
    // namespace and not a missing one.
    EXPECT_EQ(sim::UserOpenPrivateNamespace(boundary, {Administrators}), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ExpectNothingLeftOpen();
}

TEST_F(PreflightTest, SquatterThatKeepsTheProgramOutDoesNotStopIt)
{
    WithoutPrivateNamespaces();
    // An object whose DACL grants this program nothing.
    sim::FailCall("CreateMutexW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    // Access denied on a plain name is taken for a squatter, and the run goes on without an
    // instance mutex. Inside the private namespace the same error means another copy, as the next
    // test shows.
    EXPECT_EQ(sim::MutexHandleCount(), 0);
}

// Inside the private namespace no squatter can be: whatever keeps the mutex
// from being made there is taken for another copy, as before.
TEST_F(PreflightTest, MutexThatCannotBeCreated)
{
    for (DWORD error : std::vector<DWORD>{ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}) {
        sim::Reset();
        sim::FailCall("CreateMutexW", error);
        EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning) << error;
    }
    // Under the plain name only access denied is forgiven. Another failure, here lack of memory,
    // still ends the run as already running, so the two branches must tell the errors apart.
    sim::Reset();
    WithoutPrivateNamespaces();
    sim::FailCall("CreateMutexW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
}

// Wine 8 has only CreateBoundaryDescriptorW, which fails: the plain name serves.
TEST_F(PreflightTest, WineUsesThePlainNameAndStillFindsAGenuineCopy)
{
    sim::SetRules(sim::Rules::Wine);
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    const auto made = MutexesMadeByTheProgram();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, InstanceName);
    EXPECT_EQ(made[0].owner, Administrators);  // named by the descriptor: Wine gives none otherwise

    // A second machine for the other half of the test: the Wine rules are set again after the
    // reset, and before AnotherCopy, so that both copies run under them.
    sim::Reset();
    sim::SetRules(sim::Rules::Wine);
    AnotherCopy();
    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
    ExpectNothingLeftOpen();
}

// What could fail on the way to the namespace leaves the plain name, checked
// for squatters; nothing stays allocated.
TEST_F(PreflightTest, NamespaceStepsThatFailFallBackToThePlainName)
{
    for (const char* call : {"CreateBoundaryDescriptorW", "AddSIDToBoundaryDescriptor", "CreatePrivateNamespaceW",
                             "AllocateAndInitializeSid"}) {
        sim::Reset();
        // The failure must not last for the whole run. AllocateAndInitializeSid also serves the
        // administrator check, where a lasting failure ends with ResultNotAdministrator, as
        // MembershipCheckThatFailsMeansNoRights shows, and not with the success expected here.
        sim::FailCall(call, ERROR_NOT_ENOUGH_MEMORY, 0, 1);
        // An event already sits on the plain name, so the fallback meets a squatter at once and
        // success shows that the squatter check runs on this path too.
        ASSERT_EQ(sim::UserCreateObject(InstanceName, sim::ObjectType::Event), 0u);
        EXPECT_EQ(CheckPreconditions(), ResultSuccess) << call;
        ExpectNothingLeftOpen();
    }
}

struct VersionCase {
    DWORD major;
    DWORD minor;
    ResultCode expected;
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << "Windows " << c.major << '.' << c.minor;
}

class OsVersionTest : public PreflightTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OsVersionTest, OnlyMajorAndMinorDecide)
{
    sim::SetOsVersion(GetParam().major, GetParam().minor);
    EXPECT_EQ(CheckPreconditions(), GetParam().expected);
}

// The accepted versions are not one open range: 5.3 lies between the accepted 5.2 and 6.0 and
// still gives 102, as do 7.0 and 10.0 above 6.3. A test for a minimum version alone would fail
// here.
INSTANTIATE_TEST_SUITE_P(Versions, OsVersionTest,
                         ::testing::Values(VersionCase{5, 0, 0}, VersionCase{5, 1, 0}, VersionCase{5, 2, 0},
                                           VersionCase{6, 0, 0}, VersionCase{6, 1, 0}, VersionCase{6, 3, 0},
                                           VersionCase{4, 0, 102}, VersionCase{5, 3, 102}, VersionCase{10, 0, 102},
                                           VersionCase{7, 0, 102}),
                         NamedByPrintTo());

// An unknown version counts as unsupported. The WOW64 check treats its own failure the other way
// round.
TEST_F(PreflightTest, FailingVersionQueryEndsWith102)
{
    sim::FailCall("GetVersionExW", ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CheckPreconditions(), ResultUnsupportedOs);
}

TEST_F(PreflightTest, Wow64EndsWith103EvenForAnAdministrator)
{
    sim::SetWow64(true);
    EXPECT_EQ(CheckPreconditions(), ResultWow64);
}

// Without an answer from IsWow64Process the run goes on. SetWow64(true) is set in both halves so
// that success can come only from the missing or failing function, not from a 32-bit machine.
TEST_F(PreflightTest, MissingOrFailingIsWow64ProcessMeansNot64Bit)
{
    sim::SetWow64(true);
    sim::SetIsWow64ProcessExported(false);
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);

    sim::Reset();
    sim::SetWow64(true);
    sim::FailCall("IsWow64Process", ERROR_ACCESS_DENIED);
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
}

// The thread groups are used only when impersonating is true, and then they decide alone: process
// {Users} with thread {Administrators} counts as administrator, the reverse does not.
struct TokenCase {
    const char* what;
    std::vector<sim::TokenGroup> process;
    bool impersonating;
    std::vector<sim::TokenGroup> thread;
    bool admin;
};

class AdminTest : public PreflightTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(AdminTest, EnabledAdministratorsGroupOfTheEffectiveToken)
{
    sim::SetProcessTokenGroups(GetParam().process);
    if (GetParam().impersonating)
        sim::SetImpersonation(GetParam().thread);
    EXPECT_EQ(CheckPreconditions(), GetParam().admin ? ResultSuccess : ResultNotAdministrator) << GetParam().what;
    ExpectNothingLeftOpen();
}

// Presence of the group is not enough. With SE_GROUP_MANDATORY alone, or
// SE_GROUP_USE_FOR_DENY_ONLY, the expected result is ResultNotAdministrator; the SE_GROUP_ENABLED
// bit is what makes the membership count.
INSTANTIATE_TEST_SUITE_P(
    Tokens, AdminTest,
    ::testing::Values(
        TokenCase{"administrator", {{Everyone, Enabled}, {Administrators, Enabled}}, false, {}, true},
        TokenCase{"no Administrators group", {{Everyone, Enabled}, {Users, Enabled}}, false, {}, false},
        TokenCase{"deny-only Administrators (filtered token)",
                  {{Everyone, Enabled}, {Administrators, SE_GROUP_USE_FOR_DENY_ONLY}},
                  false,
                  {},
                  false},
        TokenCase{"present but not enabled", {{Administrators, SE_GROUP_MANDATORY}}, false, {}, false},
        TokenCase{"thread impersonates a plain user",
                  {{Administrators, Enabled}},
                  true,
                  {{Everyone, Enabled}, {Users, Enabled}},
                  false},
        TokenCase{"thread impersonates an administrator", {{Users, Enabled}}, true, {{Administrators, Enabled}}, true}),
    NamedByPrintTo());

TEST_F(PreflightTest, MembershipCheckThatFailsMeansNoRights)
{
    // Here AllocateAndInitializeSid fails throughout. The instance check survives that by falling
    // back to the plain name, so the run reaches the membership check, which refuses when it
    // cannot get an answer.
    for (const char* call : {"AllocateAndInitializeSid", "CheckTokenMembership"}) {
        sim::Reset();
        sim::FailCall(call, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(CheckPreconditions(), ResultNotAdministrator) << call;
        ExpectNothingLeftOpen();
    }
}

TEST_F(PreflightTest, HeldDriverPortIsTheLastCheck)
{
    HoldDriverPort(4);
    EXPECT_EQ(CheckPreconditions(), ResultDriverPortInUse);

    sim::Reset();
    HoldDriverPort(4);
    sim::SetProcessTokenGroups({{Users, Enabled}});
    EXPECT_EQ(CheckPreconditions(), ResultNotAdministrator);
    // Zero queries show that the port check was not merely outvoted by the missing rights but did
    // not run.
    EXPECT_EQ(sim::CallCount("QueryDosDeviceW"), 0);
}

// Two failures are set at once in each half: WOW64 wins over missing rights, and the version wins
// over WOW64.
TEST_F(PreflightTest, OrderDecidesWhenSeveralChecksFail)
{
    sim::SetWow64(true);
    sim::SetProcessTokenGroups({{Users, Enabled}});
    EXPECT_EQ(CheckPreconditions(), ResultWow64);  // a non-administrator on 64-bit Windows

    sim::Reset();
    sim::SetOsVersion(10, 0);
    sim::SetWow64(true);
    EXPECT_EQ(CheckPreconditions(), ResultUnsupportedOs);
}

}  // namespace
