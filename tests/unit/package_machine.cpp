/*
 * Plays the driver package's programs on the simulated machine, so that a setup run under test
 * starts msiexec.exe, the port tool and the ZENTA setup program and meets their effects. Arrange()
 * registers one script per program; each script reads its child's command line, picks an exit code
 * and edits simulated files and registry values. An msiexec.exe run is parsed and logged first,
 * then LayDownFiles() or RemovePackage() hands Change() a list of small steps, which lets a test
 * end the run between two of them. The programs share state through the machine itself: the
 * service key, the port records below it, the "ComDB" bitmap and the uninstall key.
 */
#include "package_machine.h"

#include <cwctype>
#include <filesystem>
#include <map>

namespace pkg {

namespace {

namespace fs = std::filesystem;

constexpr WORD PackageLanguage = 0x0409;
constexpr int PackageResourceId = 116;

// The length test comes first, so the three indexed characters exist. "C:\x" passes; "setup.msi",
// "C:" and "\\server\share" do not.
bool IsDrivePath(const std::wstring& path)
{
    return path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

void RemoveFile(const std::wstring& path)
{
    // With an error code passed in, removing something that is absent or held does not throw into
    // the test.
    std::error_code ignored;
    fs::remove(sim::HostPath(path), ignored);
}

void RemoveTree(const std::wstring& path)
{
    std::error_code ignored;
    fs::remove_all(sim::HostPath(path), ignored);
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The arguments after the program's path, as the child received them.
std::wstring ArgumentsOf(const sim::ChildContext& child)
{
    const std::wstring& line = child.commandLine;
    // The blank after the path stays in the result: "...\QxAsg.exe -q -i" gives " -q -i", the form
    // RunTool() compares with. A line that does not begin with the bare path, such as one with the
    // path in quotes, comes back whole, and ParseMsiCommand() then refuses the path as an unknown
    // token.
    if (line.size() < child.applicationName.size() ||
        Upper(line.substr(0, child.applicationName.size())) != Upper(child.applicationName))
        return line;
    return line.substr(child.applicationName.size());
}

// Blank-separated tokens; a double quote runs to the next one and the quotes
// are dropped.
std::vector<std::wstring> Tokens(const std::wstring& text, bool& balanced)
{
    std::vector<std::wstring> tokens;
    balanced = true;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == L' ') {
            ++i;
            continue;
        }
        std::wstring token;
        while (i < text.size() && text[i] != L' ') {
            // Quotes may open in the middle of a token: /i"C:\a b.msi" becomes the single token
            // /iC:\a b.msi. A pair with nothing between adds no characters, but the token is still
            // pushed, so an empty argument counts.
            if (text[i] == L'"') {
                const size_t close = text.find(L'"', i + 1);
                if (close == std::wstring::npos) {
                    // The tokens read so far are returned, but both callers refuse the line once
                    // this flag is false.
                    balanced = false;
                    return tokens;
                }
                token += text.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                token += text[i++];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

struct MsiCommand {
    wchar_t verb = 0;     // 'i' install or reinstall, 'x' remove
    std::wstring target;  // the package path, or a product code
    bool quiet = false;
    std::wstring log;
    std::map<std::wstring, std::wstring> properties;
};

// Reads the options in any order, without regard to case, and refuses what it does not know. On
// false the command may be half filled, so the caller must not use it.
bool ParseMsiCommand(const std::wstring& arguments, MsiCommand& command)
{
    bool balanced = true;
    const std::vector<std::wstring> tokens = Tokens(arguments, balanced);
    if (!balanced)
        return false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        // Two characters are enough to know the verb, because its target may be attached:
        // "/I{code}" gives verb 'i' and target "{code}", while "/i" alone takes the next token.
        const std::wstring option = Upper(token.substr(0, 2));
        if (option == L"/I" || option == L"/X") {
            // One verb per command: a second /I or /X makes the whole line invalid.
            if (command.verb != 0)
                return false;
            command.verb = option == L"/I" ? L'i' : L'x';
            if (token.size() > 2) {
                command.target = token.substr(2);
            } else {
                if (i + 1 >= tokens.size())
                    return false;
                // Moving the index on keeps the target from being read as an option in the next
                // round.
                command.target = tokens[++i];
            }
        } else if (Upper(token) == L"/QN") {
            command.quiet = true;
        } else if (Upper(token) == L"/L*") {
            if (i + 1 >= tokens.size())
                return false;
            command.log = tokens[++i];
        } else if (token.find(L'=') != std::wstring::npos && token[0] != L'/') {
            // The split is at the first equals sign, so a value may hold more of them. Names are
            // stored in upper case, and a repeated name keeps its last value.
            const size_t equals = token.find(L'=');
            command.properties[Upper(token.substr(0, equals))] = token.substr(equals + 1);
        } else {
            return false;
        }
    }
    return command.verb != 0;
}

// The name must be given in upper case, as the parser stores it. An absent property and one set to
// nothing both read as empty.
std::wstring Property(const MsiCommand& command, const wchar_t* name)
{
    const auto found = command.properties.find(name);
    return found == command.properties.end() ? std::wstring() : found->second;
}

// False when the log cannot be opened: Windows Installer then ends at once
// with 1622 and changes nothing.
bool WriteInstallerLog(const sim::ChildContext& child, const MsiCommand& command)
{
    if (command.log.empty())
        return true;
    // A bare log name lands in the folder the child was started in, not beside msiexec.exe.
    const std::wstring path = IsDrivePath(command.log) ? command.log : child.currentFolder + L"\\" + command.log;
    std::string text = "=== Verbose logging started ===\r\n";
    for (wchar_t c : child.commandLine)
        text += static_cast<char>(c < 0x80 ? c : '?');
    text += "\r\n";
    // Through the system, as msiexec.exe opens it: share modes and holds count.
    HANDLE log = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(log);
    return true;
}

// Used by the package's own action and by the tool's "-q -i" run, so the service looks the same
// whichever of them registered it.
void RegisterService()
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", ServiceImagePath, REG_EXPAND_SZ);
    sim::SetRegDword(HKEY_LOCAL_MACHINE, ServiceKey, L"Type", 1);
    sim::SetRegDword(HKEY_LOCAL_MACHINE, ServiceKey, L"Start", 3);
    sim::SetRegDword(HKEY_LOCAL_MACHINE, ServiceKey, L"ErrorControl", 1);
}

std::string ComDbBits()
{
    return sim::RegBinary(HKEY_LOCAL_MACHINE, ComDbKey, L"ComDB");
}

// Port 1 is the lowest bit of byte 0. Port 10 gives byte 9 / 8 = 1 and mask 1 << 1 = 0x02. A
// shorter bitmap grows to 32 bytes, enough for ports 1 to 256; the port must lie in that range,
// and the callers here keep to 1 to 32.
void SetPortBit(std::string& bits, int port, bool reserved)
{
    const size_t byte = static_cast<size_t>(port - 1) / 8;
    if (bits.size() < 32)
        bits.resize(32, '\0');
    const unsigned char mask = static_cast<unsigned char>(1u << ((port - 1) % 8));
    unsigned char value = static_cast<unsigned char>(bits[byte]);
    value = reserved ? (value | mask) : (value & ~mask);
    bits[byte] = static_cast<char>(value);
}

// "-q -d1": the ports the tool handed out go back to Windows.
void ReleaseToolPorts()
{
    std::string bits = ComDbBits();
    for (const wchar_t* family : {L"PXPort", L"VKPort"}) {
        const DWORD port = PackageMachine::RecordedPort(family);
        // RecordedPort() answers 0 when the family has no port, and 0 has no bit to clear.
        if (port >= 1 && port <= 32)
            SetPortBit(bits, static_cast<int>(port), false);
    }
    // Written back only where the value already was, so a removal does not create a bitmap on a
    // machine that had none.
    if (sim::RegValueExists(HKEY_LOCAL_MACHINE, ComDbKey, L"ComDB"))
        sim::SetRegBinary(HKEY_LOCAL_MACHINE, ComDbKey, L"ComDB", bits);
}

}  // namespace

// The same bytes on each call, so RunMsiexec() can compare the file it is given with the resource
// Arrange() embedded. The first generated byte is zero: code that handled the package as a C
// string would cut it off after the heading.
std::string PackageMachine::PackageBytes()
{
    std::string bytes = "MSI package of the RAVILINK driver\n";
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 131) ^ (i >> 4)));
    return bytes;
}

void PackageMachine::Arrange()
{
    sim::RemoveModuleResource(RT_RCDATA, PackageResourceId, PackageLanguage);
    sim::AddModuleResource(RT_RCDATA, PackageResourceId, PackageLanguage, PackageBytes());

    sim::ProgramScript msiexec;
    // The scripts hold a pointer to this object, so it must stay where it is while they can run.
    // Assigning a new PackageMachine to it keeps the address; Arrange() then registers the scripts
    // again.
    msiexec.run = [this](const sim::ChildContext& child) {
        const DWORD exitCode = RunMsiexec(child);
        // Reached on each return of RunMsiexec(), also when the command was refused or the run was
        // ended part-way.
        if (onMsiexecEnd)
            onMsiexecEnd(child);
        return exitCode;
    };
    sim::RegisterProgram(Msiexec, msiexec);

    // The tool and the ZENTA setup program exist only once the package has put
    // them down; their scripts wait for that.
    sim::ProgramScript tool;
    tool.run = [this](const sim::ChildContext& child) { return RunTool(child); };
    sim::RegisterProgram(Tool, tool);
    RemoveTree(L"C:\\Program Files\\NORVA");
    UseTempFolder(TempFolder);
}

void PackageMachine::UseTempFolder(const std::wstring& folder)
{
    // Arrange() sets this back to TempFolder, so another folder has to be chosen after it. The
    // script goes to the new path, and clearing the tree there means Setup.exe is absent until
    // LayDownFiles() puts it down.
    tempDir_ = folder + ProductCode;
    sim::ProgramScript zenta;
    zenta.run = [this](const sim::ChildContext& child) { return RunZentaSetup(child); };
    sim::RegisterProgram(tempDir_ + L"\\Setup.exe", zenta);
    RemoveTree(tempDir_);
}

// The checks follow a fixed order: command line, log, then product or package. A refusal by the
// first leaves no log; a refusal after the second leaves the log as its only trace.
DWORD PackageMachine::RunMsiexec(const sim::ChildContext& child)
{
    // A run ended part-way before leaves the next one whole.
    ended_ = false;
    if (onChild)
        onChild(child);
    if (onMsiexec)
        onMsiexec(child);
    MsiCommand command;
    if (!ParseMsiCommand(ArgumentsOf(child), command))
        return MsiInvalidCommandLine;
    if (!WriteInstallerLog(child, command))
        return MsiLogOpenFailed;

    if (command.verb == L'x') {
        if (Upper(command.target) != ProductCode || !PackageRegistered())
            return MsiUnknownProduct;
        if (removeExit == 0)
            RemovePackage();
        // A run that was ended answers for the killed process, whatever exit code the test had set
        // for a completed one.
        return ended_ ? endedExit : removeExit;
    }

    if (!command.target.empty() && command.target[0] == L'{') {
        // "/I{code}" opens the installed product's maintenance; silently it
        // changes nothing.
        return Upper(command.target) == ProductCode && PackageRegistered() ? 0 : MsiUnknownProduct;
    }
    if (!IsDrivePath(command.target))
        return MsiPackageOpenFailed;
    // Recorded before the comparison, so a test also sees the bytes of a package that is then
    // refused.
    packagesRead.push_back(sim::FileBytes(command.target));
    if (packagesRead.back() != PackageBytes())
        return MsiPackageOpenFailed;
    if (installExit != 0 && installExit != MsiRebootRequired && installExit != MsiRebootInitiated)
        return installExit;
    // Without DISABLEADVTSHORTCUTS=1 the files and the registration go in but no driver action
    // runs. With ENABLEREPAIR=1 as well, just the tool's "-q -i" is left out, and the package does
    // not register the service.
    const bool driverActions = Property(command, L"DISABLEADVTSHORTCUTS") == L"1";
    LayDownFiles(driverActions, driverActions && Property(command, L"ENABLEREPAIR") != L"1");
    return ended_ ? endedExit : installExit;
}

bool PackageMachine::Change(const std::vector<std::function<void()>>& changes)
{
    for (const auto& change : changes) {
        // Checked before each change: with a limit of 2, two changes are made and the third ends
        // the run, while a limit equal to the number of changes lets it complete. The count
        // carries over between runs, so once the limit is reached later runs change nothing until
        // the test raises or clears it.
        if (ended_ || (msiexecChangesBeforeEnd && msiexecChanges >= *msiexecChangesBeforeEnd)) {
            ended_ = true;
            return false;
        }
        change();
        ++msiexecChanges;
    }
    return true;
}

// In the order the package's sequence takes them: files and the package's own
// registry values, then the deferred actions, then the product's registration.
void PackageMachine::LayDownFiles(bool withDriverActions, bool toolInstallRun)
{
    const bool carriesZenta = packageCarriesZentaSetup;
    const std::wstring tempDir = tempDir_;
    const Version driver = packageDriver;
    // Each entry is one place where the run can end, however many values it writes. A full install
    // makes 11 changes: seven here, three driver actions and the registration.
    std::vector<std::function<void()>> changes{
        [] { sim::PutFile(Tool, "QxAsg.exe 2.0.8.0"); },
        [] { sim::PutFile(InstallFolder + L"ReadMe.txt", "RAVILINK read-me"); },
        [driver] { sim::PutVersionedFile(DriverFile, VersionInfo(driver)); },
        [carriesZenta, tempDir] {
            if (carriesZenta)
                sim::PutFile(tempDir + L"\\Setup.exe", "ZENTA Setup.exe 3.20.2.0");
        },
        [tempDir] { sim::PutFile(tempDir + L"\\ZentaReadMe.txt", "ZENTA read-me"); },
        [tempDir] { sim::PutFile(tempDir + L"\\USBDrv\\ztusb.sys", "ZENTA driver"); },
        // The package's own registry values go in with its files.
        [] {
            // These values create the uninstall key but do not make the product count as
            // installed: PackageRegistered() looks for "UninstallString", which the last change
            // writes.
            sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"Path", InstallFolder);
            sim::SetRegDword(HKEY_LOCAL_MACHINE, UninstallKey, L"NoRepair", 1);
            sim::SetRegDword(HKEY_LOCAL_MACHINE, UninstallKey, L"NoModify", 1);
        },
    };
    if (withDriverActions) {
        if (carriesZenta) {
            changes.push_back([this] {
                // The action is noted and its effect written directly. No child process starts, so
                // it shows in packageActions and not in ChildCommands().
                packageActions.push_back(L"Setup.exe -s2");
                sim::SetRegString(HKEY_LOCAL_MACHINE, ZentaServiceKey, L"ImagePath",
                                  L"\\SystemRoot\\System32\\drivers\\ztusb.sys", REG_EXPAND_SZ);
            });
        }
        if (toolInstallRun) {
            changes.push_back([this] {
                packageActions.push_back(L"QxAsg.exe -q -i");
                RegisterService();
            });
        }
        changes.push_back([this] {
            packageActions.push_back(L"RegSet.exe");
            sim::SetRegDword(HKEY_LOCAL_MACHINE, SettingsKey + L"\\Settings", L"LatencyTimer", 16);
        });
    }
    // The Windows Installer's registration of the product comes last.
    changes.push_back([] {
        sim::SetRegString(HKEY_LOCAL_MACHINE, UninstallKey, L"UninstallString", RegisteredUninstallString,
                          REG_EXPAND_SZ);
    });
    Change(changes);
}

void PackageMachine::RemovePackage()
{
    // The order matters at both ends. The ports are released first because their records lie below
    // the service key, which the next change deletes. The uninstall key goes last, so a removal
    // ended part-way still reads as installed and can be started again.
    Change({
        [this] {
            packageActions.push_back(L"QxAsg.exe -q -d1");
            ReleaseToolPorts();
        },
        [this] {
            packageActions.push_back(L"QxAsg.exe -q -u");
            sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
        },
        [this] {
            packageActions.push_back(L"RegSet.exe /Uninstall");
            sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, SettingsKey);
        },
        // Ordinary files go; the ZENTA setup program and its driver files are
        // permanent.
        [] { RemoveTree(InstallFolder); },
        [] { RemoveFile(DriverFile); },
        [this] { RemoveFile(tempDir_ + L"\\ZentaReadMe.txt"); },
        [] { sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, UninstallKey); },
    });
}

DWORD PackageMachine::RunTool(const sim::ChildContext& child)
{
    if (onChild)
        onChild(child);
    // The comparisons below are exact, leading blank included: another order, case or spacing is
    // an unknown command and answers 1.
    const std::wstring arguments = ArgumentsOf(child);
    if (arguments == L" -w")
        return toolWindowExit;
    if (arguments == L" -q -i") {
        if (toolInstallExit != 0)
            return toolInstallExit;
        if (!sim::FileExists(DriverFile))
            return 5;
        RegisterService();
        return 0;
    }
    const std::wstring px = L" -q -PX:COM";
    const std::wstring vk = L" -q -VK:COM";
    // Both prefixes have the same length, so the number can be cut off after either. A shorter
    // argument text matches neither and has returned before the cut.
    const bool isPx = arguments.compare(0, px.size(), px) == 0;
    if (!isPx && arguments.compare(0, vk.size(), vk) != 0)
        return 1;
    if (toolPortExit)
        return *toolPortExit;
    const std::wstring number = arguments.substr(px.size());
    // At most two digits pass, which keeps std::stoi from failing. "007" answers 1 as malformed;
    // "00" and "33" are well formed and answer 3 as out of range.
    if (number.empty() || number.size() > 2 || number.find_first_not_of(L"0123456789") != std::wstring::npos)
        return 1;
    const int port = std::stoi(number);
    if (port < 1 || port > 32)
        return 3;
    if (!ServiceRegistered())
        return 6;
    const std::wstring family = isPx ? L"PXPort" : L"VKPort";
    const DWORD previous = RecordedPort(family);
    // Has to come before the check for a reserved port: the family's own port is marked in the
    // bitmap, and asking for it again would otherwise answer 4.
    if (previous == static_cast<DWORD>(port))
        return 0;
    if (PortReserved(port))
        return 4;
    std::string bits = ComDbBits();
    // Moving a family from COM5 to COM7 sets the bit of 7, clears that of 5 and records 7, so a
    // family holds one port at a time.
    SetPortBit(bits, port, true);
    if (previous >= 1 && previous <= 32)
        SetPortBit(bits, static_cast<int>(previous), false);
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, ComDbKey, L"ComDB", bits);
    sim::SetRegDword(HKEY_LOCAL_MACHINE, PortRecordKey, family, static_cast<DWORD>(port));
    return 0;
}

// The ZENTA driver's setup program reads its arguments as C programs do: blanks
// separate them, quotes hold a blank in. A program path split apart is a
// command it does not know.
DWORD PackageMachine::RunZentaSetup(const sim::ChildContext& child)
{
    if (onChild)
        onChild(child);
    bool balanced = true;
    // The whole line is split here, program path included. An unquoted path with a blank in it
    // gives three tokens instead of two and is refused.
    const std::vector<std::wstring> argv = Tokens(child.commandLine, balanced);
    if (!balanced || argv.size() != 2 || Upper(argv[0]) != Upper(child.applicationName) || argv[1] != L"-u2")
        return 1;
    if (zentaRemoveExit != 0)
        return zentaRemoveExit;
    sim::DeleteRegKeyTree(HKEY_LOCAL_MACHINE, ZentaServiceKey);
    return 0;
}

void PackageMachine::PutDriver(const Version& version)
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, ServiceKey, L"ImagePath", ServiceImagePath, REG_EXPAND_SZ);
    sim::PutVersionedFile(DriverFile, VersionInfo(version));
}

void PackageMachine::PutInstalledPackage(const Version& driver)
{
    // The state is built by the same steps as a real install. The limit, the count and the carried
    // version are put back afterwards, so the test's own settings apply just to the run it
    // measures. Call it before a run that ends part-way: while ended_ is set, Change() does
    // nothing.
    const Version carried = packageDriver;
    const auto budget = msiexecChangesBeforeEnd;
    const int changes = msiexecChanges;
    packageDriver = driver;
    msiexecChangesBeforeEnd.reset();
    LayDownFiles(true, true);
    packageDriver = carried;
    msiexecChangesBeforeEnd = budget;
    msiexecChanges = changes;
    // Clears the whole list, including actions noted before this call.
    packageActions.clear();
    // The install run's clean-up deleted the package's folder in the temporary folder.
    RemoveTree(tempDir_);
}

void PackageMachine::PutLegacyEdition()
{
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"", LegacyProgramFolder + L"QxAsg.exe");
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyAppPathsKey, L"Path", LegacyProgramFolder);
    sim::PutFile(LegacyProgramFolder + L"QxAsg.exe", "QxAsg.exe 1.5.0.0");
    sim::PutFile(LegacyProgramFolder + L"Docs\\Manual.htm", "manual");
    sim::PutFile(LegacyStartMenuFolder + L"\\COM Assignment Tool.lnk", "shortcut");
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\1.50", L"Version", L"1.50");
    sim::SetRegDword(HKEY_LOCAL_MACHINE, LegacyEditionKey + L"\\Settings", L"LatencyTimer", 16);
    sim::PutFile(LegacyCacheFolder + L"\\setup.ilg", "cache");
    sim::SetRegString(HKEY_LOCAL_MACHINE, LegacyUninstallKey, L"DisplayName",
                      L"NORVA RAVILINK Serial Emulation Driver");
}

void PackageMachine::PutComDb(const std::string& bytes)
{
    // The bytes are stored as given, even fewer than 32: PortReserved() reads missing bytes as
    // free ports, and SetPortBit() fills them in at the next write.
    sim::SetRegBinary(HKEY_LOCAL_MACHINE, ComDbKey, L"ComDB", bytes);
}

std::vector<std::wstring> PackageMachine::ChildCommands()
{
    std::vector<std::wstring> commands;
    for (const sim::ChildRun& run : sim::ChildRuns())
        commands.push_back(run.context.commandLine);
    return commands;
}

std::vector<std::wstring> PackageMachine::CommandsOf(const std::wstring& program)
{
    std::vector<std::wstring> commands;
    for (const sim::ChildRun& run : sim::ChildRuns()) {
        // Paths are compared without regard to case, as Windows treats them.
        if (Upper(run.context.applicationName) == Upper(program))
            commands.push_back(run.context.commandLine);
    }
    return commands;
}

DWORD PackageMachine::RecordedPort(const std::wstring& family)
{
    return sim::RegValueExists(HKEY_LOCAL_MACHINE, PortRecordKey, family)
               ? sim::RegDword(HKEY_LOCAL_MACHINE, PortRecordKey, family)
               : 0;
}

bool PackageMachine::PortReserved(int port)
{
    const std::string bits = ComDbBits();
    const size_t byte = static_cast<size_t>(port - 1) / 8;
    // Uses the same layout as SetPortBit(): port 10 is bit 1 of byte 1. Port 0 wraps to a huge
    // byte index, fails the size test and reads as free.
    return byte < bits.size() && ((static_cast<unsigned char>(bits[byte]) >> ((port - 1) % 8)) & 1) != 0;
}

}  // namespace pkg
