// A run cut short anywhere (the program killed or the power lost between two
// of its system calls, or msiexec.exe ended part-way) is finished by the next
// run of the same command: the machine ends exactly as after one run that was
// never interrupted, ports included.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/run.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;
namespace fs = std::filesystem;

const std::wstring StartFolder = L"C:\\Work";

// Everything a run can change: the registry and every file and folder on C:.
// The failing run's own record in setup.log and its detail log are not part of it.
struct MachineState {
    std::vector<std::string> registry;
    std::map<std::string, std::string> files;
};

MachineState Snapshot()
{
    MachineState state;
    state.registry = sim::RegistryDump(HKEY_LOCAL_MACHINE);
    const fs::path root = sim::HostPath(L"C:\\");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (name == "Work/setup.log" || name.rfind("Users/admin/AppData/Local/Temp/RAVILINK Setup ", 0) == 0)
            continue;
        if (entry.is_directory()) {
            state.files[name] = "<folder>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            state.files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return state;
}

// What differs, for the failure message; empty when the machines are the same.
std::string Differences(const MachineState& expected, const MachineState& actual)
{
    std::ostringstream out;
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(expected.registry.begin(), expected.registry.end(), actual.registry.begin(),
                        actual.registry.end(), std::back_inserter(missing));
    std::set_difference(actual.registry.begin(), actual.registry.end(), expected.registry.begin(),
                        expected.registry.end(), std::back_inserter(extra));
    for (const std::string& line : missing)
        out << "  registry lacks " << line << "\n";
    for (const std::string& line : extra)
        out << "  registry has more " << line << "\n";
    for (const auto& [name, bytes] : expected.files) {
        const auto found = actual.files.find(name);
        if (found == actual.files.end())
            out << "  missing " << name << "\n";
        else if (found->second != bytes)
            out << "  differs " << name << "\n";
    }
    for (const auto& [name, bytes] : actual.files)
        if (!expected.files.count(name))
            out << "  left behind " << name << "\n";
    return out.str();
}

// How many interruptions were not finished, and the first few in full.
struct Failures {
    int count = 0;
    std::string first;
    void Add(const std::string& failure)
    {
        if (failure.empty())
            return;
        if (++count <= 5)
            first += failure;
    }
};

struct RunCase {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    const wchar_t* commandLine;
};

void RecordPorts()
{
    sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, L"PXPort", 3);
    PackageMachine::PutComDb(std::string("\x04\0\0\0", 4));
}

class InterruptedRunTest : public PackageTest, public ::testing::WithParamInterface<RunCase> {
  protected:
    // The machine of the case, as a new copy of the program starts on it.
    void Arrange()
    {
        ResetMachine();
        GetParam().arrange(machine);
        StartCopy();
    }
    static void StartCopy()
    {
        sim::MakeFolder(StartFolder);
        sim::SetCurrentFolder(StartFolder);
    }
    static ResultCode Run() { return RunSetup(GetParam().commandLine); }

    // One uninterrupted run: its exit code and the machine it leaves.
    void Reference(ResultCode& code, MachineState& state, int& msiexecChanges)
    {
        Arrange();
        code = Run();
        state = Snapshot();
        msiexecChanges = machine.msiexecChanges;
    }

    // The next copy after the one that ended: same command, what it leaves.
    std::string Retry(ResultCode expectedCode, const MachineState& expected, const std::string& where)
    {
        machine.msiexecChangesBeforeEnd.reset();
        sim::EndProcess();
        StartCopy();
        const ResultCode code = Run();
        std::string failure;
        if (code != expectedCode)
            failure += "  the retry ended with " + std::to_string(code) + "\n";
        failure += Differences(expected, Snapshot());
        return failure.empty() ? failure : where + ":\n" + failure;
    }
};

TEST_P(InterruptedRunTest, ProgramEndedAtAnyCallIsFinishedByTheNextRun)
{
    ResultCode referenceCode = 0;
    MachineState reference;
    int changes = 0;
    Reference(referenceCode, reference, changes);
    ASSERT_EQ(referenceCode, ResultSuccess);

    Failures failures;
    int call = 1;
    for (;; ++call) {
        Arrange();
        sim::EndProcessAtCall(call);
        std::string endedAt;
        try {
            Run();
        } catch (const sim::ProcessEnded& ended) {
            endedAt = ended.atCall;
        }
        if (endedAt.empty())
            break;  // the run was over before that call
        failures.Add(Retry(referenceCode, reference, "ended at call " + std::to_string(call) + " (" + endedAt + ")"));
    }
    EXPECT_GT(call, 50) << "the run made too few calls to have been interrupted";
    EXPECT_EQ(failures.count, 0) << failures.first;
}

TEST_P(InterruptedRunTest, MsiexecEndedAfterAnyChangeIsFinishedByTheNextRun)
{
    ResultCode referenceCode = 0;
    MachineState reference;
    int changes = 0;
    Reference(referenceCode, reference, changes);
    ASSERT_GT(changes, 0);

    Failures failures;
    for (int done = 0; done < changes; ++done) {
        for (DWORD answer : {DWORD{0}, MsiInstallFailure}) {
            Arrange();
            machine.msiexecChangesBeforeEnd = done;
            machine.endedExit = answer;
            const std::string where = "msiexec.exe ended after " + std::to_string(done) + " changes, answering " +
                                      std::to_string(answer);
            // A run that claims success must have done the whole job.
            if (Run() == ResultSuccess) {
                const std::string unfinished = Differences(reference, Snapshot());
                if (!unfinished.empty())
                    failures.Add(where + ", yet the first run ended 0:\n" + unfinished);
            }
            failures.Add(Retry(referenceCode, reference, where));
        }
    }
    EXPECT_EQ(failures.count, 0) << failures.first;
}

INSTANTIATE_TEST_SUITE_P(Runs, InterruptedRunTest,
                         ::testing::Values(RunCase{"first install with both ports", [](PackageMachine&) {},
                                                   L"-s1 -PX:COM3 -VK:COM4"},
                                           RunCase{"reinstall over the same version",
                                                   [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-s3 -PX:COM3"},
                                           RunCase{"upgrade within major version 2",
                                                   [](PackageMachine& m) {
                                                       m.PutInstalledPackage({2, 0, 7, 0});
                                                   },
                                                   L"-s2 -PX:COM3 -VK:COM4"},
                                           RunCase{"upgrade from the earlier edition",
                                                   [](PackageMachine&) {
                                                       PackageMachine::PutDriver({1, 5, 0, 0});
                                                       PackageMachine::PutLegacyEdition();
                                                   },
                                                   L"-s1 -PX:COM3 -VK:COM4"},
                                           RunCase{"uninstall",
                                                   [](PackageMachine& m) {
                                                       m.PutInstalledPackage();
                                                       RecordPorts();
                                                   },
                                                   L"-u1"},
                                           RunCase{"uninstall with the ZENTA driver",
                                                   [](PackageMachine& m) {
                                                       m.PutInstalledPackage();
                                                       RecordPorts();
                                                   },
                                                   L"-u2"}),
                         NamedByPrintTo());

}  // namespace
