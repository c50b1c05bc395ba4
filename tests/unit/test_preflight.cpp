#include "app/preflight.h"
#include "sys/result_codes.h"
#include "sim_test.h"

namespace {

const std::wstring Administrators = L"S-1-5-32-544";
const std::wstring Everyone = L"S-1-1-0";
const std::wstring Users = L"S-1-5-32-545";
constexpr DWORD Enabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

class PreflightTest : public SimTest {
protected:
    static void HoldDriverPort(int port)
    {
        const std::wstring name = L"COM" + std::to_wstring(port);
        sim::SetDosDevice(name, {L"\\Device\\QxSer" + std::to_wstring(port)});
        sim::HoldDevice(name);
    }
};

TEST_F(PreflightTest, AllChecksPassOnASupportedMachine)
{
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
    EXPECT_TRUE(sim::MutexExists(InstanceName));
    EXPECT_EQ(sim::MutexHandleCount(), 1);  // held for the rest of the process
    ExpectNothingLeftOpen();
}

TEST_F(PreflightTest, SecondCopyEndsAtOnceAndBringsTheFirstForward)
{
    sim::HoldMutex(InstanceName);
    sim::AddWindow({L"SomeOtherClass", L"x"});
    const HWND first = sim::AddWindow({InstanceName, L""});
    sim::SetOsVersion(4, 0);  // later checks would fail too, but must not run
    sim::SetWow64(true);

    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
    EXPECT_EQ(sim::ForegroundRequests(), std::vector<HWND>{first});
    EXPECT_EQ(sim::CallCount("GetVersionExW"), 0);
    EXPECT_EQ(sim::CallCount("QueryDosDeviceW"), 0);
}

TEST_F(PreflightTest, SecondCopyWithoutAWindowOfTheClass)
{
    sim::HoldMutex(InstanceName);
    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
    EXPECT_TRUE(sim::ForegroundRequests().empty());
}

TEST_F(PreflightTest, MutexThatCannotBeCreated)
{
    sim::FailCall("CreateMutexW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(CheckPreconditions(), ResultAlreadyRunning);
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

INSTANTIATE_TEST_SUITE_P(Versions, OsVersionTest,
                         ::testing::Values(VersionCase{5, 0, 0}, VersionCase{5, 1, 0}, VersionCase{5, 2, 0},
                                           VersionCase{6, 0, 0}, VersionCase{6, 1, 0}, VersionCase{6, 3, 0},
                                           VersionCase{4, 0, 102}, VersionCase{5, 3, 102},
                                           VersionCase{10, 0, 102}, VersionCase{7, 0, 102}),
    NamedByPrintTo());

TEST_F(PreflightTest, FailingVersionQueryEndsWith102)
{
    sim::FailCall("GetVersionExW", ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(IsOsVersion6x());
    EXPECT_EQ(CheckPreconditions(), ResultUnsupportedOs);
}

TEST_F(PreflightTest, Wow64EndsWith103EvenForAnAdministrator)
{
    sim::SetWow64(true);
    EXPECT_TRUE(IsWow64());
    EXPECT_EQ(CheckPreconditions(), ResultWow64);
}

TEST_F(PreflightTest, MissingOrFailingIsWow64ProcessMeansNot64Bit)
{
    sim::SetWow64(true);
    sim::SetIsWow64ProcessExported(false);
    EXPECT_FALSE(IsWow64());

    sim::Reset();
    sim::SetWow64(true);
    sim::FailCall("IsWow64Process", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(IsWow64());
    EXPECT_EQ(CheckPreconditions(), ResultSuccess);
}

struct TokenCase {
    const char* what;
    std::vector<sim::TokenGroup> process;
    bool impersonating;
    std::vector<sim::TokenGroup> thread;
    bool admin;
};

void PrintTo(const TokenCase& c, std::ostream* out)
{
    *out << c.what;
}

class AdminTest : public PreflightTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(AdminTest, EnabledAdministratorsGroupOfTheEffectiveToken)
{
    sim::SetProcessTokenGroups(GetParam().process);
    if (GetParam().impersonating)
        sim::SetImpersonation(GetParam().thread);
    EXPECT_EQ(IsUserAdmin(), GetParam().admin) << GetParam().what;
    EXPECT_EQ(CheckPreconditions(), GetParam().admin ? ResultSuccess : ResultNotAdministrator) << GetParam().what;
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, AdminTest,
    ::testing::Values(
        TokenCase{"administrator", {{Everyone, Enabled}, {Administrators, Enabled}}, false, {}, true},
        TokenCase{"no Administrators group", {{Everyone, Enabled}, {Users, Enabled}}, false, {}, false},
        TokenCase{"deny-only Administrators (filtered token)",
                  {{Everyone, Enabled}, {Administrators, SE_GROUP_USE_FOR_DENY_ONLY}}, false, {}, false},
        TokenCase{"present but not enabled", {{Administrators, SE_GROUP_MANDATORY}}, false, {}, false},
        TokenCase{"thread impersonates a plain user",
                  {{Administrators, Enabled}}, true, {{Everyone, Enabled}, {Users, Enabled}}, false},
        TokenCase{"thread impersonates an administrator",
                  {{Users, Enabled}}, true, {{Administrators, Enabled}}, true}),
    NamedByPrintTo());

TEST_F(PreflightTest, MembershipCheckThatFailsMeansNoRights)
{
    for (const char* call : {"AllocateAndInitializeSid", "CheckTokenMembership"}) {
        sim::Reset();
        sim::FailCall(call, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_FALSE(IsUserAdmin()) << call;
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
    EXPECT_EQ(sim::CallCount("QueryDosDeviceW"), 0);
}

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
