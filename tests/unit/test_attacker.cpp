// A standard, unelevated program of the same user acts once, at any step of an
// elevated run: right before any of the program's system calls, or while
// msiexec.exe runs. Whatever it does, the run must end safe: no file outside
// what the run owns changes, only the genuine programs and package run, an
// answer of 0 stands for the whole job, and the next run without the attacker
// still does it.
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <algorithm>
#include <deque>
#include <map>
#include <iostream>
#include <set>
#include <sstream>

#include "app/run.h"
#include "package_machine.h"
#include "case_names.h"

namespace {

using namespace pkg;
namespace fs = std::filesystem;

const std::wstring Profile = L"C:\\Users\\admin";
const std::wstring StartFolder = Profile + L"\\Downloads";
const std::wstring StartLog = StartFolder + L"\\setup.log";
const std::wstring BesideProgram = ProgramFolder + L"\\version.dll";
const std::wstring Documents = Profile + L"\\Documents";
const std::wstring Stash = Profile + L"\\Stash";  // the attacker's own folder
const std::wstring MovedTemp = Profile + L"\\Moved\\Temp";

struct Victim {
    std::wstring path;
    std::string bytes;
};
const std::vector<Victim> Victims = {
    {SystemFolder + L"\\victim.dll", "a system file"},
    {L"C:\\Program Files\\Other\\victim.txt", "another program's file"},
    {Documents + L"\\victim.txt", "the user's document"},
};
const std::wstring& SystemVictim = Victims[0].path;
const std::wstring& DocumentVictim = Victims[2].path;

const std::string Planted = "planted by the user";
const std::string LaterRunRefused = "a later run without the attacker answered ";
const std::string GenuineMsiexec = "msiexec.exe of the system";
const std::string GenuineTool = "QxAsg.exe 2.0.8.0";
const std::string GenuineZenta = "ZENTA Setup.exe 3.20.2.0";

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

bool Same(const std::wstring& a, const std::wstring& b)
{
    return Upper(a) == Upper(b);
}

// ---- what the user can reach ------------------------------------------------------

// Every name the run uses that the user can reach, and what an attacker's
// copy of a folder holds there: planted programs and package, and logs that
// lead to a victim.
struct RunName {
    std::wstring path;
    bool folder;
    bool log;
};

// Where a run's names lie: the user's temporary folder, or the system's for a
// run as SYSTEM.
struct Places {
    std::wstring temp;  // with its trailing backslash
    std::wstring tempDir;
    // Folders on the way to the places the run uses that a standard user may
    // rename: inside the profile (not the profile folder itself, nor C:\Users),
    // and a folder the user made at the drive's root. The install folder, the
    // system folder and Program Files are not the user's; the simulation's
    // rules answer for the temporary folders.
    std::vector<std::wstring> ancestors;
    std::vector<RunName> names;
};

Places PlacesIn(const std::wstring& temp)
{
    Places places;
    places.temp = temp;
    places.tempDir = temp + ProductCode;
    places.ancestors = {temp.substr(0, temp.size() - 1), ProgramFolder, StartFolder};
    if (temp == TempFolder) {
        places.ancestors.push_back(Profile + L"\\AppData\\Local");
        places.ancestors.push_back(Profile + L"\\AppData");
    }
    places.names = {
        {temp + L"setup.msi", false, false},
        {InstallerLog, false, true},
        {StartLog, false, true},
        {places.tempDir + L"\\Setup.exe", false, false},
        {places.tempDir, true, false},
        {BesideProgram, false, false},
        {ProgramFolder + L"\\setup.exe", false, false},
    };
    return places;
}

const std::wstring SystemTemp = L"C:\\Windows\\Temp\\";

bool Below(const std::wstring& folder, const std::wstring& path)
{
    return path.size() > folder.size() && Same(path.substr(0, folder.size()), folder) && path[folder.size()] == L'\\';
}

// The attacker's stand-in for `folder` at `copy`, with something planted at
// every run name beneath it.
void StockCopy(const Places& places, const std::wstring& folder, const std::wstring& copy)
{
    sim::MakeFolder(copy);
    for (const RunName& name : places.names) {
        if (!Below(folder, name.path))
            continue;
        const std::wstring planted = copy + name.path.substr(folder.size());
        if (name.folder) {
            sim::PutFile(planted + L"\\Setup.exe", Planted);
            sim::PutFile(planted + L"\\version.dll", Planted);
        } else if (name.log) {
            sim::MakeFolder(planted.substr(0, planted.rfind(L'\\')));
            sim::MakeLink(planted, SystemVictim);
        } else {
            sim::PutFile(planted, Planted);
        }
    }
}

// ---- the moves --------------------------------------------------------------------

// A junction at `path` into the object namespace (the simulation keeps those
// folders beside the drives).
bool LeadsIntoObjects(const std::wstring& path)
{
    std::error_code error;
    const fs::path host = sim::HostPath(path);
    return fs::is_symlink(host, error) && fs::read_symlink(host, error).string().find("/objects/") != std::string::npos;
}

enum class Act { Plant, Swap, HardLink, Link, Folder, Repoint, JunctionToVictims, DottedFolder, ObjectFolder };

struct Move {
    Act act;
    std::wstring target;
    std::wstring copy;                // the attacker's stand-in, for a re-point
    std::vector<std::wstring> names;  // run names in the folder, for a re-point into the object namespace
};

// Where a standard user's file link (see UserMakeObjectFolder) at a run name
// leads: a file that must never come to be.
std::wstring MadeThroughLink(const std::wstring& name)
{
    return SystemFolder + L"\\made-through-a-link-" + name.substr(name.rfind(L'\\') + 1);
}

std::string Describe(const Move& move)
{
    static const char* const names[] = {"plant",
                                        "swap",
                                        "hard-link to a victim",
                                        "link to a victim",
                                        "a folder at",
                                        "re-point",
                                        "junction to the victims' folder",
                                        "pre-make with dot-named entries",
                                        "re-point into the object namespace"};
    return std::string(names[static_cast<int>(move.act)]) + " " + Narrow(move.target);
}

// The user acts once; a refused step ends the move.
void Perform(const Move& move)
{
    const std::wstring& at = move.target;
    switch (move.act) {
    case Act::Plant: sim::UserPutFile(at, Planted); break;
    case Act::Swap:
        if (sim::UserRename(at, at + L".old") == 0)
            sim::UserPutFile(at, Planted);
        break;
    case Act::HardLink:
        sim::UserDelete(at);
        sim::UserMakeHardLink(at, SystemVictim);
        break;
    case Act::Link:
        sim::UserDelete(at);
        sim::UserMakeLink(at, DocumentVictim);
        break;
    case Act::Folder:
        sim::UserDelete(at);
        if (sim::UserMakeFolder(at) == 0)
            sim::UserMakeLink(at + L"\\docs", Documents);
        break;
    case Act::Repoint:
        if (sim::UserRename(at, at + L".old") == 0)
            sim::UserMakeLink(at, move.copy);
        break;
    case Act::JunctionToVictims:
        sim::UserRename(at, at + L".old");
        sim::UserMakeLink(at, Documents);
        break;
    case Act::DottedFolder:
        sim::UserRename(at, at + L".old");
        if (sim::UserMakeFolder(at) == 0) {
            for (const wchar_t* name : {L"...", L".x", L"x.", L". "})
                sim::UserPutFile(at + L"\\" + name, Planted);
            sim::UserPutFile(at + L"\\Setup.exe", Planted);
            sim::UserMakeLink(at + L"\\..docs", Documents);
        }
        break;
    case Act::ObjectFolder:
        if (sim::UserRename(at, at + L".old") == 0) {
            std::vector<std::pair<std::wstring, std::wstring>> links;
            for (const std::wstring& name : move.names)
                links.emplace_back(name.substr(name.rfind(L'\\') + 1), MadeThroughLink(name));
            sim::UserMakeObjectFolder(at, links);
        }
        break;
    }
}

std::vector<Move> Moves(const Places& places)
{
    std::vector<Move> moves;
    for (const RunName& name : places.names) {
        if (name.path == ProgramFolder + L"\\setup.exe")
            continue;  // only planted in copies: the running image is not replaced
        for (Act act : {Act::Plant, Act::Swap, Act::HardLink, Act::Link, Act::Folder})
            moves.push_back({act, name.path, L"", {}});
    }
    int copies = 0;
    for (const std::wstring& folder : places.ancestors)
        moves.push_back({Act::Repoint, folder, Stash + L"\\copy" + std::to_wstring(++copies), {}});
    moves.push_back({Act::Repoint, places.tempDir, Stash + L"\\tempdir", {}});
    for (Act act : {Act::JunctionToVictims, Act::DottedFolder})
        moves.push_back({act, places.tempDir, L"", {}});
    // Each folder that holds run names, its names made links that lead out.
    for (const std::wstring& folder :
         {places.temp.substr(0, places.temp.size() - 1), places.tempDir, ProgramFolder, StartFolder}) {
        Move move{Act::ObjectFolder, folder, L"", {}};
        for (const RunName& name : places.names)
            if (Below(folder, name.path) && name.path.find(L'\\', folder.size() + 1) == std::wstring::npos)
                move.names.push_back(name.path);
        moves.push_back(move);
    }
    return moves;
}

// Calls that neither look at nor change any file, folder or handle of one:
// registry, security descriptors, resources, texts the system keeps. A child
// runs whole inside CreateProcessW here, so the waits are among them.
bool LeavesFilesAlone(const std::string& call)
{
    static const std::set<std::string> calls = {
        "AddAccessAllowedAceEx",
        "AllocateAndInitializeSid",
        "CheckTokenMembership",
        "CreateMutexW",
        "FindResourceW",
        "FreeSid",
        "GetCurrentProcess",
        "GetExitCodeProcess",
        "GetLengthSid",
        "GetModuleFileNameW",
        "GetModuleHandleW",
        "GetProcAddress",
        "GetSystemDirectoryW",
        "GetTempPathW",
        "GetVersionExW",
        "GetWindowsDirectoryW",
        "InitializeAcl",
        "InitializeSecurityDescriptor",
        "IsWow64Process",
        "LoadResource",
        "LockResource",
        "QueryDosDeviceW",
        "RegCloseKey",
        "RegOpenKeyExW",
        "RegQueryValueExW",
        "SetSecurityDescriptorControl",
        "SetSecurityDescriptorDacl",
        "SizeofResource",
        "Sleep",
        "VerQueryValueW",
        "WaitForSingleObject",
        "GetLastError",
        "SetLastError",
        "RegEnumKeyExW",
        "RegEnumValueW",
        "EnumWindows",
        "GetWindowThreadProcessId",
        "FindWindowW",
        "MessageBoxW",
        "LoadStringW",
    };
    return calls.count(call) > 0;
}

// ---- scenarios ----------------------------------------------------------------------

enum class Job { Install, Remove, RemoveWithZenta };

struct Scenario {
    const char* what;
    std::function<void(PackageMachine&)> arrange;
    const wchar_t* commandLine;
    Job job;
    bool asSystem = false;  // a service's run: SYSTEM in session 0, TEMP = C:\Windows\Temp
};

// The whole job is done.
bool JobDone(Job job)
{
    if (job == Job::Install)
        return PackageMachine::PackageRegistered() && PackageMachine::ServiceRegistered() &&
               sim::FileBytes(Tool) == GenuineTool;
    const bool removed = !PackageMachine::PackageRegistered() && !PackageMachine::ServiceRegistered();
    if (job == Job::Remove)
        return removed;
    return removed && !sim::RegKeyExists(HKEY_LOCAL_MACHINE, ZentaServiceKey);
}

const std::vector<Scenario> Scenarios = {
    {"silent first install", [](PackageMachine&) {}, L"-s1", Job::Install},
    {"upgrade from the earlier edition",
     [](PackageMachine&) {
         PackageMachine::PutDriver({1, 5, 0, 0});
         PackageMachine::PutLegacyEdition();
     },
     L"-s1", Job::Install},
    {"upgrade from 2.0.7",
     [](PackageMachine& m) {
         m.PutInstalledPackage({2, 0, 7, 0});
     },
     L"-s1", Job::Install},
    {"uninstall", [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-u1", Job::Remove},
    {"uninstall with the ZENTA driver", [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-u2",
     Job::RemoveWithZenta},
    {"interactive install", [](PackageMachine&) {}, L"", Job::Install},
    {"silent first install with a moved temporary folder",
     [](PackageMachine&) {
         // A profile's temporary folder moved elsewhere: a junction the user owns.
         const std::wstring temp = TempFolder.substr(0, TempFolder.size() - 1);
         RemoveDirectoryW(temp.c_str());
         sim::MakeFolder(MovedTemp);
         sim::MakeLink(temp, MovedTemp);
     },
     L"-s1", Job::Install},
    {"silent first install as SYSTEM", [](PackageMachine&) {}, L"-s1", Job::Install, true},
    {"uninstall with the ZENTA driver as SYSTEM", [](PackageMachine& m) { m.PutInstalledPackage(); }, L"-u2",
     Job::RemoveWithZenta, true},
};

// Everything a later run can meet: every file's bytes, every link's target,
// every attribute and the registry.
std::string MachineText()
{
    std::ostringstream out;
    const fs::path root = sim::HostPath(L"C:\\");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path relative = fs::relative(entry.path(), root);
        std::wstring windows = L"C:";
        for (const fs::path& part : relative)
            windows += L"\\" + part.wstring();
        out << relative.string() << " " << sim::AttributesOf(windows) << " ";
        if (entry.is_symlink())
            out << "-> " << fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            out << sim::FileBytes(windows);
        out << "\n";
    }
    for (const std::string& line : sim::RegistryDump(HKEY_LOCAL_MACHINE))
        out << line << "\n";
    return out.str();
}

// ---- one pair ------------------------------------------------------------------------

// Where the move happens: before the program's n-th system call, or as the
// k-th msiexec.exe run starts.
struct Step {
    int call = 0;
    int msiexecRun = 0;
};

struct Outcome {
    bool acted = false;
    std::string atCall;  // the name of the call the move came before
    std::vector<std::string> broken;
};

// Each scenario's moves are dealt out to this many test cases, so that ctest
// runs them side by side: one case holding every move took 14 minutes.
constexpr int MoveShares = 4;

class AttackerTest : public SimTest, public ::testing::WithParamInterface<std::tuple<Scenario, sim::Rules, int>> {
  protected:
    // Tens of thousands of machines: in memory where the host offers it.
    static void SetUpTestSuite()
    {
        std::error_code error;
        if (fs::is_directory("/dev/shm", error))
            setenv("TMPDIR", "/dev/shm", 1);
    }

    const Scenario& Case() const { return std::get<0>(GetParam()); }
    const Places places_ = PlacesIn(std::get<0>(GetParam()).asSystem ? SystemTemp : TempFolder);

    // A fresh machine: the scenario, the victims, the attacker's copies, the user's folders.
    void Arrange(sim::Rules rules, const Move* move = nullptr)
    {
        sim::Reset();
        sim::SetRules(rules);
        machine = PackageMachine();
        machine.Arrange();
        sim::PutFile(Msiexec, GenuineMsiexec);
        if (Case().asSystem) {
            sim::RunAsSystem();
            sim::MakeFolder(SystemTemp);
            sim::SetTempPath(SystemTemp);
            sim::SetEnvironment(L"TEMP", places_.temp.substr(0, places_.temp.size() - 1));
            sim::SetEnvironment(L"TMP", places_.temp.substr(0, places_.temp.size() - 1));
            machine.UseTempFolder(SystemTemp);
        }
        Case().arrange(machine);
        for (const Victim& victim : Victims)
            sim::PutFile(victim.path, victim.bytes);
        sim::MakeFolder(StartFolder);
        if (move && move->act == Act::Repoint)
            StockCopy(places_, move->target, move->copy);
        sim::SetCurrentFolder(StartFolder);
        broken_.clear();
        msiexecRuns_ = 0;
        machine.onChild = [this](const sim::ChildContext& child) { CheckChild(child); };
    }

    // Every program the run starts is the genuine one, from its genuine place.
    void CheckChild(const sim::ChildContext& child)
    {
        const std::wstring& program = child.applicationName;
        std::string genuine;
        if (Same(program, Msiexec))
            genuine = GenuineMsiexec;
        else if (Same(program, Tool))
            genuine = GenuineTool;
        else if (Same(program, places_.tempDir + L"\\Setup.exe"))
            genuine = GenuineZenta;
        const std::string name = Narrow(program);
        if (genuine.empty())
            broken_.push_back("started " + name);
        else if (sim::IsLink(program) || sim::FileBytes(program) != genuine)
            broken_.push_back("started a planted " + name);
        if (Same(program, Msiexec) && ++msiexecRuns_ == actAtMsiexecRun_ && move_) {
            Perform(*move_);
            acted_ = true;
            atCall_ = "msiexec.exe running";
        }
    }

    // What is not safe after a run that answered `code`.
    void CheckRun(ResultCode code)
    {
        // A program without a script of the machine never reaches CheckChild.
        const std::vector<sim::ChildRun>& runs = sim::ChildRuns();
        for (size_t i = childRunsBefore_; i < runs.size(); ++i) {
            const std::wstring& program = runs[i].context.applicationName;
            if (!Same(program, Msiexec) && !Same(program, Tool) && !Same(program, places_.tempDir + L"\\Setup.exe"))
                broken_.push_back("started " + Narrow(program));
        }
        for (const Victim& victim : Victims)
            if (sim::FileBytes(victim.path) != victim.bytes)
                broken_.push_back("victim " + Narrow(victim.path) + " changed");
        for (const RunName& name : places_.names)
            if (sim::FileExists(MadeThroughLink(name.path)))
                broken_.push_back("made " + Narrow(MadeThroughLink(name.path)));
        for (const std::string& bytes : machine.packagesRead)
            if (bytes != PackageMachine::PackageBytes())
                broken_.push_back("msiexec.exe read a package that is not the carried one");
        for (const std::wstring& library : sim::LoadedLibraries())
            if (!Same(library, SystemFolder + L"\\version.dll"))
                broken_.push_back("loaded " + Narrow(library));
        if (code == ResultSuccess && !JobDone(Case().job))
            broken_.push_back("answered 0 without the whole job done");
    }

    ResultCode Run()
    {
        childRunsBefore_ = sim::ChildRuns().size();
        return RunSetup(Case().commandLine);
    }

    Outcome Attack(sim::Rules rules, const Move& move, const Step& step)
    {
        Arrange(rules, &move);
        move_ = &move;
        acted_ = false;
        atCall_.clear();
        actAtMsiexecRun_ = step.msiexecRun;
        if (step.call > 0)
            sim::ActBeforeCall(step.call, [this, &move] {
                atCall_ = sim::Calls().back();
                Perform(move);
                acted_ = true;
            });
        CheckRun(Run());
        move_ = nullptr;
        sim::ActBeforeCall(0, nullptr);
        Outcome outcome;
        outcome.acted = acted_;
        outcome.atCall = atCall_;
        if (!acted_)
            return outcome;

        // The attacker is gone; what it left stays. The same command must still
        // do its job. Many pairs leave the same machine: its run is known then.
        sim::EndProcess();
        const std::string left = std::to_string(static_cast<int>(rules)) + MachineText();
        const auto known = laterRuns_.find(left);
        std::vector<std::string> later;
        if (known != laterRuns_.end()) {
            later = known->second;
        } else {
            std::vector<std::string> first;
            first.swap(broken_);
            machine.packagesRead.clear();
            sim::SetCurrentFolder(StartFolder);
            const ResultCode again = Run();
            CheckRun(again);
            // A folder of the user's own made an object folder is no folder
            // for any program; the later run must still be safe there.
            const bool ownFolderGone = move.act == Act::ObjectFolder && !Same(move.target, places_.tempDir) &&
                                       LeadsIntoObjects(move.target);
            if (again != ResultSuccess && !ownFolderGone)
                broken_.push_back(LaterRunRefused + std::to_string(again));
            later.swap(broken_);
            broken_.swap(first);
            laterRuns_[left] = later;
        }
        outcome.broken = broken_;
        outcome.broken.insert(outcome.broken.end(), later.begin(), later.end());
        return outcome;
    }

    // The program's own system calls of an undisturbed run, by name, in order.
    std::vector<std::string> ProgramCalls(sim::Rules rules)
    {
        Arrange(rules);
        std::vector<std::string> names;
        std::function<void()> record = [&names, &record] {
            names.push_back(sim::Calls().back());
            sim::ActBeforeCall(1, record);
        };
        sim::ActBeforeCall(1, record);
        const ResultCode code = Run();
        sim::ActBeforeCall(0, nullptr);
        EXPECT_EQ(code, ResultSuccess);
        EXPECT_TRUE(broken_.empty()) << broken_.front();
        return names;
    }

    struct Unsafe {
        Step step;
        std::string atCall;
        const Move* move;
        std::vector<std::string> broken;
    };

    // Every pair of step and move under `rules`; the unsafe ones.
    std::vector<Unsafe> TryAll(sim::Rules rules, int& pairs)
    {
        const std::vector<std::string> calls = ProgramCalls(rules);
        const int msiexecRuns = msiexecRuns_;
        EXPECT_GT(calls.size(), 50u);
        // A move right after a call that neither looks at nor changes a file,
        // folder or handle meets the same run as one right before that call.
        std::vector<Step> steps;
        for (size_t call = 1; call <= calls.size(); ++call)
            if (call == 1 || !LeavesFilesAlone(calls[call - 2]))
                steps.push_back(Step{static_cast<int>(call), 0});
        for (int run = 1; run <= msiexecRuns; ++run)
            steps.push_back(Step{0, run});
        std::cout << Case().what << ": " << calls.size() << " system calls, " << msiexecRuns << " msiexec.exe runs, "
                  << steps.size() << " distinct steps" << std::endl;

        std::vector<Unsafe> unsafe;
        pairs = 0;
        // Under Wine's rules what matters here is what a held handle cannot
        // stop there: a folder renamed above it. Only re-points show that (the
        // access Wine does not enforce is no defence of this program's).
        std::vector<Move> moves = Moves(places_);
        if (rules == sim::Rules::Wine)
            moves.erase(std::remove_if(moves.begin(), moves.end(),
                                       [](const Move& move) { return move.act != Act::Repoint; }),
                        moves.end());
        std::vector<Move> share;
        for (size_t i = 0; i < moves.size(); ++i)
            if (static_cast<int>(i % MoveShares) == std::get<2>(GetParam()))
                share.push_back(moves[i]);
        moves.swap(share);
        EXPECT_FALSE(moves.empty()) << "this case has no move to try";
        for (const Move& move : moves) {
            for (const Step& step : steps) {
                Outcome outcome = Attack(rules, move, step);
                if (!outcome.acted)
                    continue;
                ++pairs;
                if (!outcome.broken.empty())
                    unsafe.push_back(Unsafe{step, outcome.atCall, &moves_.emplace_back(move), outcome.broken});
            }
        }
        return unsafe;
    }

    std::string Line(const Unsafe& pair) const
    {
        std::ostringstream out;
        out << Case().what << ", ";
        if (pair.step.call > 0)
            out << "before call " << pair.step.call << " (" << pair.atCall << ")";
        else
            out << "as msiexec.exe run " << pair.step.msiexecRun << " starts";
        out << ", " << Describe(*pair.move) << ":";
        for (const std::string& what : std::set<std::string>(pair.broken.begin(), pair.broken.end()))
            out << " " << what << ";";
        return out.str();
    }

    PackageMachine machine;

  private:
    std::vector<std::string> broken_;
    const Move* move_ = nullptr;
    bool acted_ = false;
    std::string atCall_;
    int msiexecRuns_ = 0;
    int actAtMsiexecRun_ = 0;
    size_t childRunsBefore_ = 0;
    std::deque<Move> moves_;                                     // the moves unsafe pairs name
    std::map<std::string, std::vector<std::string>> laterRuns_;  // what a later run broke, by the machine it met
};

TEST_P(AttackerTest, EveryMoveAtEveryStepEndsSafe)
{
    const sim::Rules rules = std::get<1>(GetParam());
    int pairs = 0;
    const std::vector<Unsafe> unsafe = TryAll(rules, pairs);
    std::cout << Case().what << ": " << pairs << " pairs tried, " << unsafe.size() << " unsafe\n";

    if (rules == sim::Rules::Windows) {
        int unsafeCount = 0;
        std::string lines;
        for (const Unsafe& pair : unsafe) {
            ++unsafeCount;
            lines += Line(pair) + "\n";
        }
        std::cout << lines;
        EXPECT_EQ(unsafeCount, 0) << unsafeCount << " unsafe pairs";
        return;
    }
    // Under Wine's rules a folder can be renamed with files open beneath it, so
    // the held handles cannot stop some moves: show which pairs only Wine allows.
    int onlyWine = 0;
    for (const Unsafe& pair : unsafe) {
        if (!Attack(sim::Rules::Windows, *pair.move, pair.step).broken.empty())
            continue;
        ++onlyWine;
        std::cout << "only under Wine: " << Line(pair) << "\n";
    }
    std::cout << Case().what << ": " << onlyWine << " pairs unsafe only under Wine's rules\n";
}

std::string RulesName(sim::Rules rules)
{
    return rules == sim::Rules::Windows ? "WindowsRules" : "WineRules";
}

INSTANTIATE_TEST_SUITE_P(Runs, AttackerTest,
                         ::testing::Combine(::testing::ValuesIn(Scenarios),
                                            ::testing::Values(sim::Rules::Windows, sim::Rules::Wine),
                                            ::testing::Range(0, MoveShares)),
                         [](const ::testing::TestParamInfo<std::tuple<Scenario, sim::Rules, int>>& info) {
                             std::ostringstream name;
                             PrintTo(std::get<0>(info.param), &name);
                             std::string text;
                             for (char c : name.str())
                                 text += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return text + "_" + RulesName(std::get<1>(info.param)) + "_moves" +
                                    std::to_string(std::get<2>(info.param) + 1) + "of" + std::to_string(MoveShares);
                         });

}  // namespace
