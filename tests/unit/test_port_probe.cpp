/*
 * Tests the listing of a COM name's device targets and the probe that tells whether a port of a
 * given driver is in use. The probe goes through COM1 to COM32, opens ports whose target contains
 * the marker, and stops at the first open that fails. Held devices and the recorded opens show
 * which ports it reached.
 */
#include "ports/port_probe.h"
#include "sim_test.h"

namespace {

class PortProbeTest : public SimTest {
  protected:
    // Device numbers are one lower than port numbers: COM3 maps to QxSer2.
    static void DriverPort(int n) { sim::SetDosDevice(Com(n), {L"\\Device\\QxSer" + std::to_wstring(n - 1)}); }
    static std::wstring Com(int n) { return L"COM" + std::to_wstring(n); }
};

TEST_F(PortProbeTest, ListsEveryTargetInOrder)
{
    sim::SetDosDevice(L"COM5", {L"\\Device\\Serial0", L"\\Device\\QxSer4"});
    // An old entry shows that the list is replaced, not extended; a failed query must empty it
    // too.
    std::vector<std::wstring> targets = {L"stale"};
    EXPECT_TRUE(ListDriverPorts(L"COM5", targets));
    EXPECT_EQ(targets, (std::vector<std::wstring>{L"\\Device\\Serial0", L"\\Device\\QxSer4"}));

    EXPECT_FALSE(ListDriverPorts(L"COM6", targets));
    EXPECT_TRUE(targets.empty());
}

TEST_F(PortProbeTest, TargetsThatDoNotFitTheBufferCountAsAbsent)
{
    sim::SetDosDevice(L"COM2", {L"\\Device\\QxSer1" + std::wstring(5000, L'x')});
    // Held, so the probe would report true if it opened the port despite the failed listing.
    sim::HoldDevice(L"COM2");
    std::vector<std::wstring> targets;
    EXPECT_FALSE(ListDriverPorts(L"COM2", targets));
    EXPECT_FALSE(IsDriverPortOpen(L"QxSer"));
}

TEST_F(PortProbeTest, NoDriverPortsOpensNothing)
{
    sim::SetDosDevice(L"COM1", {L"\\Device\\Serial0"});
    sim::HoldDevice(L"COM1");  // another driver's port in use does not matter
    EXPECT_FALSE(IsDriverPortOpen(L"QxSer"));
    EXPECT_TRUE(sim::DeviceOpens().empty());
}

TEST_F(PortProbeTest, FreeDriverPortsAreOpenedAndClosed)
{
    DriverPort(3);
    DriverPort(32);
    sim::SetDosDevice(L"COM33", {L"\\Device\\QxSer32"});
    sim::HoldDevice(L"COM33");  // beyond the range, never examined
    EXPECT_FALSE(IsDriverPortOpen(L"QxSer"));
    EXPECT_EQ(sim::DeviceOpens(), (std::vector<std::wstring>{L"COM3", L"COM32"}));
    ExpectNothingLeftOpen();
}

TEST_F(PortProbeTest, HeldDriverPortStopsTheProbe)
{
    DriverPort(3);
    DriverPort(7);
    sim::HoldDevice(L"COM3");
    sim::HoldDevice(L"COM7");
    EXPECT_TRUE(IsDriverPortOpen(L"QxSer"));
    EXPECT_EQ(sim::DeviceOpens(), std::vector<std::wstring>{L"COM3"});
    // One query each for COM1, COM2 and COM3.
    EXPECT_EQ(sim::CallCount("QueryDosDeviceW"), 3);  // COM4 and later are not queried
    ExpectNothingLeftOpen();
}

TEST_F(PortProbeTest, MarkerIsCaseSensitiveAndMayStandAnywhere)
{
    sim::SetDosDevice(L"COM2", {L"\\Device\\qxser1"});
    sim::HoldDevice(L"COM2");
    EXPECT_FALSE(IsDriverPortOpen(L"QxSer"));

    sim::SetDosDevice(L"COM4", {L"\\Device\\Serial9", L"\\Device\\VirtualQxSerPort"});
    sim::HoldDevice(L"COM4");
    EXPECT_TRUE(IsDriverPortOpen(L"QxSer"));
}

// The open happens once for each matching target, not once for each port.
TEST_F(PortProbeTest, TwoMatchingTargetsOpenThePortTwice)
{
    sim::SetDosDevice(L"COM9", {L"\\Device\\QxSer8", L"\\Device\\QxSer8b"});
    EXPECT_FALSE(IsDriverPortOpen(L"QxSer"));
    EXPECT_EQ(sim::DeviceOpens(), (std::vector<std::wstring>{L"COM9", L"COM9"}));
    ExpectNothingLeftOpen();
}

TEST_F(PortProbeTest, AnyOpenFailureCountsAsInUse)
{
    DriverPort(5);
    // Without counts the failure applies to every open, and even a missing device reads as in use.
    sim::FailCall("CreateFileW", ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(IsDriverPortOpen(L"QxSer"));
}

TEST_F(PortProbeTest, FailedQuerySkipsThePort)
{
    DriverPort(1);
    DriverPort(2);
    // Also held, so a probe that examined COM1 would stop there and never open COM2.
    sim::HoldDevice(L"COM1");
    sim::FailCall("QueryDosDeviceW", ERROR_ACCESS_DENIED, 0, 1);  // COM1's query fails
    sim::HoldDevice(L"COM2");
    EXPECT_TRUE(IsDriverPortOpen(L"QxSer"));
    EXPECT_EQ(sim::DeviceOpens(), std::vector<std::wstring>{L"COM2"});
}

}  // namespace
