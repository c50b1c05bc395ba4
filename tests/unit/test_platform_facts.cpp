// The simulated platform runs the same sequence as tests/e2e/helpers/platform_facts.c
// does under Wine, and both must print the lines of tests/e2e/platform_facts.txt:
// the native tests may only rely on behaviours the real platform shows too.
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <sstream>

#include "sim_test.h"
#include "sys/protected_folder.h"

namespace {

// Each probe method runs a short sequence of platform calls and appends lines of the form "name
// value" to `out`. The two tests at the end call the probes and compare the whole text with the
// expected lines. Names, values and order all count, so a fact added, dropped or moved here needs
// the same change in the expected file.
class PlatformFactsTest : public SimTest {
  protected:
    // Collected across the probes of one test. It is not part of the simulation, so facts already
    // written survive the sim::Reset() calls inside WindowsOnly.
    std::ostringstream out;

    // The value is printed as an unsigned decimal, so the marker 0xFFFFFFFFu, which the probes use
    // for "no answer", appears as 4294967295.
    void Fact(const char* name, DWORD value) { out << name << ' ' << value << '\n'; }
    // The argument is evaluated before the body runs, so GetLastError still belongs to the call
    // passed in. On success the last error is not read, since it may be left over from an earlier
    // call.
    static DWORD ErrorOf(BOOL ok) { return ok ? 0 : GetLastError(); }

    // Makes an empty file, or empties an existing one, and closes it at once, so that no handle of
    // its own disturbs the sharing facts that follow.
    static void TouchFile(const std::wstring& path)
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }

    // The steps build on each other: the refused deletions leave b.txt and c.txt in place, and
    // these, with A.txt and B2, are what the listing at the end shows.
    void Files(const std::wstring& dir)
    {
        const std::wstring b = dir + L"\\b.txt";
        TouchFile(b);
        // `first` shares reading only. The next open asks for writing and shares nothing, so it
        // conflicts both ways and should report ERROR_SHARING_VIOLATION (32).
        HANDLE first = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE second = CreateFileW(b.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        Fact("share-violation", second == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        // `first` does not share deletion, so it must still be open here. The file has to outlast
        // this call, because the next open needs an existing b.txt.
        Fact("delete-open-file", ErrorOf(DeleteFileW(b.c_str())));
        CloseHandle(first);

        // OPEN_ALWAYS succeeds either way and tells the cases apart through the last error:
        // ERROR_ALREADY_EXISTS (183) for a file that was there, 0 for a new one. The error is
        // therefore read before CloseHandle, which could change it.
        second = CreateFileW(b.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("open-always-existing", GetLastError());
        CloseHandle(second);
        // The names are made in the order b.txt, A.txt, B2, c.txt. Sorting without regard to case
        // gives A.txt, b.txt, B2, c.txt, and sorting by character code gives A.txt, B2, b.txt,
        // c.txt. The three orders differ, so find-order shows which one the platform uses.
        const std::wstring a = dir + L"\\A.txt";
        second = CreateFileW(a.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("open-always-new", GetLastError());
        CloseHandle(second);

        CreateDirectoryW((dir + L"\\B2").c_str(), nullptr);
        const std::wstring c = dir + L"\\c.txt";
        TouchFile(c);
        // DeleteFileW refuses a read-only file with ERROR_ACCESS_DENIED (5), so c.txt stays for
        // the listing.
        SetFileAttributesW(c.c_str(), FILE_ATTRIBUTE_READONLY);
        Fact("delete-read-only", ErrorOf(DeleteFileW(c.c_str())));
        // This must be refused because the folder has contents (ERROR_DIR_NOT_EMPTY, 145); the
        // search below still needs the folder.
        Fact("remove-not-empty", ErrorOf(RemoveDirectoryW(dir.c_str())));

        WIN32_FIND_DATAW found = {};
        // The pattern *.* also matches names without a dot, such as B2. The entries "." and ".."
        // are not filtered out, so they belong to the expected line if the platform returns them.
        HANDLE search = FindFirstFileW((dir + L"\\*.*").c_str(), &found);
        std::wstring list;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                list += found.cFileName;
                list += L"|";
            } while (FindNextFileW(search, &found));
            // Read directly after FindNextFileW has returned false and before FindClose, so it is
            // the reason the loop ended: ERROR_NO_MORE_FILES (18) for a complete listing.
            Fact("find-end", GetLastError());
            FindClose(search);
        }
        out << "find-order " << Narrow(list) << '\n';
    }

    // Registry functions return their error code instead of setting the last error, so the facts
    // print the return values. The key is laid out with one value, Text, and one direct subkey,
    // Parent, which has a child of its own.
    void Registry()
    {
        const std::wstring base = L"Software\\RAVILINK platform facts";
        sim::SetRegString(HKEY_CURRENT_USER, base, L"Text", L"abcdef");
        sim::CreateRegKey(HKEY_CURRENT_USER, base + L"\\Parent\\Child");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // Two bytes cannot hold the text, so the query returns ERROR_MORE_DATA (234) and puts the
        // needed byte count into `size`. The fact after it converts that count: 28 bytes with a
        // 4-byte WCHAR give 28 / 4 * 2 = 14, the same as 14 bytes with a 2-byte WCHAR.
        BYTE small[2];
        DWORD type = 0;
        DWORD size = sizeof small;
        Fact("query-small-buffer", static_cast<DWORD>(RegQueryValueExW(key, L"Text", nullptr, &type, small, &size)));
        // Sizes are in bytes of the platform's WCHAR; the facts count UTF-16 bytes.
        Fact("query-needed-bytes", static_cast<DWORD>(size / sizeof(WCHAR) * 2));
        // With no data buffer the query only reports the size and succeeds, unlike the call with a
        // buffer that is too small.
        size = 0;
        Fact("query-size-only", static_cast<DWORD>(RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size)));
        Fact("query-missing", static_cast<DWORD>(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size)));
        WCHAR name[4];
        // The length counts characters, including room for the terminator. "Parent" needs 7, so a
        // buffer of 4 is too small.
        DWORD length = 4;
        Fact("enum-name-too-long",
             static_cast<DWORD>(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr)));
        // The length is both input and output, so it is set again before the next call. Parent is
        // the only direct subkey, at index 0, which puts index 1 past the end
        // (ERROR_NO_MORE_ITEMS, 259).
        length = 4;
        Fact("enum-past-end",
             static_cast<DWORD>(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr)));
        // RegDeleteKeyW does not delete recursively: Parent still has Child and is refused. The
        // second call names a key that was never made, which gives a different error.
        Fact("delete-key-with-subkeys", static_cast<DWORD>(RegDeleteKeyW(key, L"Parent")));
        Fact("delete-missing-key", static_cast<DWORD>(RegDeleteKeyW(key, L"Nothing")));
        RegCloseKey(key);
    }

    // A named object lives only while a handle to it is open, so `first` stays open until the
    // second create has found it. Objects() follows from here, and its facts come directly after
    // the mutex ones.
    void Mutex()
    {
        HANDLE first = CreateMutexW(nullptr, FALSE, L"RAVILINK platform facts");
        Fact("mutex-new", GetLastError());
        HANDLE second = CreateMutexW(nullptr, FALSE, L"RAVILINK platform facts");
        // A successful create may leave 0 or ERROR_ALREADY_EXISTS (183), so a failed one needs a
        // marker that cannot be mistaken for either.
        Fact("mutex-existing", second ? GetLastError() : 0xFFFFFFFFu);
        CloseHandle(second);
        CloseHandle(first);
        Objects();
    }

    // `mutex` holds the plain name throughout, and the creates after it are measured against it.
    // For that reason the handles are closed together in the loop and not one by one.
    void Objects()
    {
        const wchar_t* name = L"RAVILINK platform facts object";
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        // Mutexes and events share one set of names, so asking for an event under a mutex's name
        // fails with ERROR_INVALID_HANDLE (6) instead of opening anything.
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name);
        Fact("object-type-mismatch", event ? 0 : GetLastError());
        // A backslash in an object name separates a namespace prefix from the rest, so a prefix
        // that does not exist makes the create fail.
        HANDLE unknown = CreateMutexW(nullptr, FALSE, L"NoSuchPrefix\\RAVILINK platform facts");
        Fact("object-unknown-prefix", unknown ? 0 : GetLastError());
        HANDLE global = CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + name).c_str());
        Fact("object-global-distinct", global ? GetLastError() : 0xFFFFFFFFu);
        HANDLE local = CreateMutexW(nullptr, FALSE, (std::wstring(L"Local\\") + name).c_str());
        Fact("object-local-is-plain", local ? GetLastError() : 0xFFFFFFFFu);
        // The mismatch and the unknown prefix are expected to give null handles, which are
        // skipped.
        for (HANDLE h : {mutex, event, unknown, global, local})
            if (h)
                CloseHandle(h);

        // An owner named in the descriptor is the one read back.
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        // Two sub-authorities, 32 and 544, make S-1-5-32-544; the zeros after them are unused. The
        // descriptor below keeps a pointer to this SID and not a copy, so it is freed only after
        // the mutex has been created and the owners compared.
        PSID administrators = nullptr;
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators);
        SECURITY_DESCRIPTOR descriptor = {};
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&descriptor, administrators, FALSE);
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
        HANDLE owned = CreateMutexW(&attributes, FALSE, L"RAVILINK platform facts owned");
        // Receives a self-relative descriptor, and `owner` then points into this buffer. The DWORD
        // array gives the alignment the structure needs. The chained conditions stop at the first
        // failure, so EqualSid is not reached without an owner.
        DWORD buffer[64] = {};
        DWORD needed = 0;
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        const bool read = GetKernelObjectSecurity(owned, OWNER_SECURITY_INFORMATION, buffer, sizeof buffer, &needed) &&
                          GetSecurityDescriptorOwner(buffer, &owner, &defaulted) && owner != nullptr;
        Fact("object-owner-from-descriptor", read && EqualSid(owner, administrators) ? 1 : 0);
        CloseHandle(owned);
        FreeSid(administrators);

        // Masking leaves either the value of FILE_PERSISTENT_ACLS (8) or 0, so the volume's other
        // flags do not affect the fact.
        DWORD flags = 0;
        GetVolumeInformationW(L"C:\\", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
        Fact("volume-persistent-acls", flags & FILE_PERSISTENT_ACLS);
    }

    // ---- what only Windows shows ----
    typedef HANDLE(WINAPI* CreateBoundaryFunction)(LPCWSTR, ULONG);
    // These functions are fetched by name at run time, and the compiler cannot check the cast in
    // KernelAs, so calling convention, parameters and return type must match the real
    // declarations. This one takes the address of the boundary handle because the parameter is
    // both input and output.
    typedef BOOL(WINAPI* AddSidFunction)(HANDLE*, PSID);
    typedef HANDLE(WINAPI* CreateNamespaceFunction)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
    typedef BOOLEAN(WINAPI* CloseNamespaceFunction)(HANDLE, ULONG);
    typedef VOID(WINAPI* DeleteBoundaryFunction)(HANDLE);

    // Three separate parts with sim::Reset() between them: object names in session 0, private
    // namespaces, and a volume without access control lists. Because of the resets, nothing set up
    // by earlier probes can be relied on once this has run.
    void WindowsOnly()
    {
        sim::RunAsSystem();
        // In session 0 plain names live in the global namespace, so the plain create should find
        // this object (183). `global` must stay open until then.
        HANDLE global = CreateMutexW(nullptr, FALSE, L"Global\\RAVILINK platform facts session");
        HANDLE plain = CreateMutexW(nullptr, FALSE, L"RAVILINK platform facts session");
        Fact("object-session0-plain-is-global", plain ? GetLastError() : 0xFFFFFFFFu);
        CloseHandle(plain);
        CloseHandle(global);
        sim::Reset();

        // Each export that is found adds 1, so the full set gives 6.
        DWORD count = 0;
        for (const char* function :
             {"CreateBoundaryDescriptorW", "AddSIDToBoundaryDescriptor", "CreatePrivateNamespaceW",
              "OpenPrivateNamespaceW", "ClosePrivateNamespace", "DeleteBoundaryDescriptor"})
            count += Kernel(function) != nullptr;
        Fact("private-namespace-exports", count);

        const auto createBoundary = KernelAs<CreateBoundaryFunction>("CreateBoundaryDescriptorW");
        const auto addSid = KernelAs<AddSidFunction>("AddSIDToBoundaryDescriptor");
        const auto createNamespace = KernelAs<CreateNamespaceFunction>("CreatePrivateNamespaceW");
        const auto closeNamespace = KernelAs<CloseNamespaceFunction>("ClosePrivateNamespace");
        const auto deleteBoundary = KernelAs<DeleteBoundaryFunction>("DeleteBoundaryDescriptor");
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators);
        // A private namespace is found by its boundary, meaning the boundary name together with
        // the SIDs added to it. The SID therefore goes in before the namespace is created.
        HANDLE boundary = createBoundary(L"RAVILINK facts", 0);
        addSid(&boundary, administrators);
        // Open to Administrators and SYSTEM only.
        TrustedSids trusted;
        AllocateTrustedSids(trusted);
        AdminOnlyDescriptor adminOnly;
        BuildAdminOnlyDescriptor(adminOnly, trusted, GENERIC_ALL, 0);
        HANDLE space = createNamespace(&adminOnly.attributes, boundary, L"Facts");
        // Lets go of the SIDs, which is done only after createNamespace has used the descriptor
        // built from them.
        trusted = TrustedSids();
        // The alias "Facts" given at creation serves as the prefix for names inside. Each last
        // error is stored at once, before the next create replaces it. The first create makes the
        // object (0), the second finds it (183), and the same name without the prefix is a
        // separate object (0).
        HANDLE inside = CreateMutexW(nullptr, FALSE, L"Facts\\RAVILINK platform facts");
        const DWORD made = inside ? GetLastError() : 0xFFFFFFFFu;
        HANDLE again = CreateMutexW(nullptr, FALSE, L"Facts\\RAVILINK platform facts");
        const DWORD found = again ? GetLastError() : 0xFFFFFFFFu;
        HANDLE outside = CreateMutexW(nullptr, FALSE, L"RAVILINK platform facts");
        out << "private-namespace-objects " << made << ' ' << found << ' ' << (outside ? GetLastError() : 0xFFFFFFFFu)
            << '\n';
        // The alias is new but the boundary is the same. The boundary identifies the namespace, so
        // this reports that it already exists.
        HANDLE second = createNamespace(nullptr, boundary, L"Facts2");
        Fact("private-namespace-existing", second ? 0 : GetLastError());
        // What a standard user's token lacks, and what it may not open.
        sim::SetProcessTokenGroups({{L"S-1-1-0", 0x7}, {L"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY}});
        // The process token now carries the administrators group for denying only, which does not
        // count as membership, so a boundary requiring that SID cannot be used.
        HANDLE foreign = createNamespace(nullptr, boundary, L"Facts3");
        Fact("private-namespace-foreign-sid", foreign ? 0 : GetLastError());
        for (HANDLE h : {inside, again, outside})
            CloseHandle(h);
        deleteBoundary(boundary);
        FreeSid(administrators);
        // Asked while `space` is still open, since the namespace has to exist for the user's
        // attempt to say anything about access. The boundary and the SID are no longer needed by
        // then, but `space` must be closed last.
        Fact("private-namespace-user-open", sim::UserOpenPrivateNamespace(L"RAVILINK facts", {L"S-1-5-32-544"}));
        closeNamespace(space, 0);

        // The reset drops the changed token groups before the drive is switched to one without
        // access control lists.
        sim::Reset();
        sim::SetDriveWithoutAcls(L'C', true);
        DWORD flags = 0;
        GetVolumeInformationW(L"C:\\", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
        Fact("volume-without-acls-flags", flags & FILE_PERSISTENT_ACLS);
        sim::MakeFolder(L"C:\\fat");
        CreateDirectoryW(L"C:\\fat\\made", nullptr);
        // READ_CONTROL is the right needed to read the descriptor, and FILE_FLAG_BACKUP_SEMANTICS
        // is what allows a folder to be opened at all.
        HANDLE folder = CreateFileW(L"C:\\fat\\made", READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BOOL present = TRUE;
        PACL dacl = nullptr;
        BOOL defaulted = FALSE;
        DWORD buffer[64] = {};
        DWORD needed = 0;
        // `present` is normally 1 or 0, as the descriptor says. The value 2 marks a descriptor
        // that could not be read, so that a failure does not look like a missing DACL.
        if (!GetKernelObjectSecurity(folder, DACL_SECURITY_INFORMATION, buffer, sizeof buffer, &needed) ||
            !GetSecurityDescriptorDacl(buffer, &present, &dacl, &defaulted))
            present = 2;
        Fact("volume-without-acls-dacl", static_cast<DWORD>(present));
        CloseHandle(folder);
    }

    // ---- links and held files ----
    typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

    // GetModuleHandleW takes no reference on the module, so there is nothing to release. A
    // function the platform lacks comes back as null, which the counting facts rely on.
    static FARPROC Kernel(const char* name) { return GetProcAddress(GetModuleHandleW(L"kernel32"), name); }
    // The cast goes through void* because a direct cast between unlike function pointer types
    // draws a warning from some compilers. The caller chooses the type, and nothing checks it.
    template <class Function>
    static Function KernelAs(const char* name)
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(Kernel(name)));
    }

    // Asks the folder entry instead of opening the file, so a link is described as the listing
    // shows it. The failure value equals INVALID_FILE_ATTRIBUTES, so this helper and
    // GetFileAttributesW print a failure alike.
    static DWORD FindAttributes(const std::wstring& path)
    {
        WIN32_FIND_DATAW found = {};
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return 0xFFFFFFFFu;
        FindClose(search);
        return found.dwFileAttributes;
    }

    // Opens a file, a folder or a link itself, without following a link in the last part of the
    // path. Asking only for attributes and sharing everything keeps it from interfering with other
    // handles. The caller owns the result, which may be INVALID_HANDLE_VALUE.
    static HANDLE Inspect(const std::wstring& path)
    {
        return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }

    static DWORD FinalPathIs(const std::wstring& path, const std::wstring& expected)
    {
        auto finalPath = KernelAs<FinalPathFunction>("GetFinalPathNameByHandleW");
        WCHAR buffer[MAX_PATH + 8] = {};
        HANDLE h = Inspect(path);
        if (h == INVALID_HANDLE_VALUE || finalPath == nullptr)
            return 0xFFFFFFFFu;
        const DWORD length = finalPath(h, buffer, MAX_PATH + 8, 0);
        CloseHandle(h);
        // On success the length excludes the terminator. When the buffer is too small, the
        // function returns the size it needs, so a value of MAX_PATH + 8 or more means the buffer
        // holds no usable path.
        if (length == 0 || length >= MAX_PATH + 8)
            return 0xFFFFFFFFu;
        std::wstring got(buffer, length);
        std::wstring want = expected;
        // Both copies are lowered before comparing, since file names do not differ by case and the
        // platform may return another spelling.
        for (auto* text : {&got, &want})
            for (wchar_t& c : *text)
                c = static_cast<wchar_t>(std::towlower(c));
        return got == want ? 1 : 0;
    }

    // The folder as tests/e2e/test_platform_facts.py lays it out with unix
    // symlinks; the hard link is made here, where Wine's helper calls
    // CreateHardLinkW, which the program never does.
    void Links(const std::wstring& dir)
    {
        const std::wstring target = dir + L"\\target.txt";
        const std::wstring filelink = dir + L"\\filelink";
        const std::wstring dirlink = dir + L"\\dirlink";
        const std::wstring dangling = dir + L"\\dangling";
        const std::wstring hard = dir + L"\\hard.txt";
        // Reused by several facts. Each reads it only when its own query has succeeded, otherwise
        // values from an earlier file would be printed.
        BY_HANDLE_FILE_INFORMATION info = {};

        Fact("link-dir-find", FindAttributes(dirlink));
        Fact("link-file-find", FindAttributes(filelink));
        Fact("link-dir-attributes", GetFileAttributesW(dirlink.c_str()));
        HANDLE h = Inspect(filelink);
        Fact("link-file-open-attributes", GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0xFFFFFFFFu);
        CloseHandle(h);
        // Asks whether the link leads to its target, whereas WindowsLinks asks with the same
        // helper whether the path stays the link's own. The plain file below is the control that
        // must resolve to itself.
        Fact("link-file-final-target", FinalPathIs(filelink, L"\\\\?\\" + target));
        Fact("plain-final-itself", FinalPathIs(target, L"\\\\?\\" + target));
        Fact("link-dir-final-target", FinalPathIs(dirlink, L"\\\\?\\" + dir + L"\\dirtarget"));

        // Both names now belong to one file, so the link count read through either should be 2.
        sim::MakeHardLink(hard, target);
        h = Inspect(hard);
        Fact("hard-link-count", GetFileInformationByHandle(h, &info) ? info.nNumberOfLinks : 0xFFFFFFFFu);
        CloseHandle(h);

        h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("create-new-existing", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // The name exists as a link, but what it points to does not. The fact records whether
        // CREATE_NEW treats such a name as taken.
        h = CreateFileW(dangling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("create-new-dangling-link", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);

        const std::wstring held = dir + L"\\held";
        const std::wstring child = held + L"\\child.txt";
        CreateDirectoryW(held.c_str(), nullptr);
        TouchFile(child);
        // The handle shares reading and writing but not deletion. The child goes first, which
        // leaves the folder empty, so a refusal to remove it comes from the open handle and not
        // from remaining contents.
        h = CreateFileW(held.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        Fact("held-dir-child-delete", ErrorOf(DeleteFileW(child.c_str())));
        Fact("held-dir-remove", ErrorOf(RemoveDirectoryW(held.c_str())));
        CloseHandle(h);

        const std::wstring plain = dir + L"\\plain.txt";
        h = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(h, "0123456789", 10, &written, nullptr);
        // Ten bytes are written, the pointer goes back to offset 4, and SetEndOfFile cuts the file
        // there, so the size read afterwards is 4.
        SetFilePointer(h, 4, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
        // This handle stays open for the next three facts. It shares reading only, so a writer is
        // refused however much the writer itself shares, a reader that also shares reading is let
        // in, and deletion is refused.
        h = CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        Fact("truncated-size", GetFileSize(h, nullptr));
        HANDLE other = CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        Fact("held-file-writer", other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        other = CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        Fact("held-file-reader", other == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        Fact("held-file-delete", ErrorOf(DeleteFileW(plain.c_str())));
        CloseHandle(h);

        WCHAR system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        DWORD count = 0;
        // Loaded by its full path in the system folder, so that the search order for libraries
        // plays no part. The fact counts how many of the three functions the library exports.
        HMODULE version = LoadLibraryW((std::wstring(system) + L"\\version.dll").c_str());
        if (version != nullptr) {
            count += GetProcAddress(version, "GetFileVersionInfoSizeW") != nullptr;
            count += GetProcAddress(version, "GetFileVersionInfoW") != nullptr;
            count += GetProcAddress(version, "VerQueryValueW") != nullptr;
            FreeLibrary(version);
        }
        Fact("version-functions", count);
        // Starts again from 0 for three functions that not all Windows versions export; they are
        // looked up and counted but not called.
        count = 0;
        count += Kernel("SetDefaultDllDirectories") != nullptr;
        count += Kernel("SetDllDirectoryW") != nullptr;
        count += Kernel("GetFinalPathNameByHandleW") != nullptr;
        Fact("kernel-optional", count);
        // Wine's ntdll exports wine_get_version and Windows' own does not, so this prints 1 or 0.
        Fact("ntdll-wine-version", GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr);
    }

    // ---- Windows' own answers: links, folders with something open beneath, the user ----

    static DWORD ReadAll(HANDLE h)
    {
        // A single read is enough because the files read through this helper hold at most 6 bytes.
        // An empty file gives 0, which differs from the failure value. The handle stays open for
        // the caller to close.
        char buffer[64];
        DWORD read = 0;
        if (h == INVALID_HANDLE_VALUE || !ReadFile(h, buffer, sizeof buffer, &read, nullptr))
            return 0xFFFFFFFFu;
        return read;
    }

    // Returns 0 when `info` was filled in, so in the callers' conditional a nonzero result selects
    // the failure marker. The condition is evaluated first, so `info` is read only after it has
    // been filled.
    static DWORD OpenedInfo(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
    {
        HANDLE h = Inspect(path);
        const BOOL ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return ok ? 0 : 0xFFFFFFFFu;
    }

    // Goes from looking to changing: attributes and paths first, then opening and writing, and
    // deletion last, because the links are gone afterwards.
    void WindowsLinks(const std::wstring& dir)
    {
        const std::wstring target = dir + L"\\target.txt";
        const std::wstring filelink = dir + L"\\filelink";
        const std::wstring dirlink = dir + L"\\dirlink";
        BY_HANDLE_FILE_INFORMATION info = {};

        Fact("windows-link-dir-find", FindAttributes(dirlink));
        Fact("windows-link-file-find", FindAttributes(filelink));
        Fact("windows-link-file-attributes", GetFileAttributesW(filelink.c_str()));
        Fact("windows-link-dangling-attributes", GetFileAttributesW((dir + L"\\dangling").c_str()));
        Fact("windows-link-dir-open-attributes", OpenedInfo(dirlink, info) ? 0xFFFFFFFFu : info.dwFileAttributes);
        Fact("windows-link-file-open-attributes", OpenedInfo(filelink, info) ? 0xFFFFFFFFu : info.dwFileAttributes);
        Fact("windows-link-file-open-count", OpenedInfo(filelink, info) ? 0xFFFFFFFFu : info.nNumberOfLinks);
        Fact("windows-link-file-final-itself", FinalPathIs(filelink, L"\\\\?\\" + filelink));
        Fact("windows-link-dir-final-itself", FinalPathIs(dirlink, L"\\\\?\\" + dirlink));

        // Opened with FILE_FLAG_OPEN_REPARSE_POINT, so reading and writing concern the link
        // itself. ReadAll moves the file pointer past what it read, so if the link were followed,
        // the write would turn "target" into "targetXX" and the check on the target below would
        // show 1.
        HANDLE h = CreateFileW(filelink.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        Fact("windows-link-file-open-bytes", ReadAll(h));
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            WriteFile(h, "XX", 2, &written, nullptr);
            CloseHandle(h);
        }
        Fact("windows-link-file-write-reaches-target", sim::FileBytes(target) == "target" ? 0 : 1);
        // The link is again opened as itself, so the question is whether its own name already
        // counts as taken for CREATE_NEW.
        h = CreateFileW(filelink.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        Fact("windows-link-create-new-itself", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);

        // Without the flag the link is followed, so the count is that of target.txt: 6 bytes while
        // it still holds "target".
        h = CreateFileW(filelink.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        Fact("windows-link-file-follow-bytes", ReadAll(h));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // The flag applies only to the last part of a path. The link in the middle is followed all
        // the same, and the 5 bytes of inner.txt are read.
        h = CreateFileW((dirlink + L"\\inner.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        Fact("windows-link-middle-follow-bytes", ReadAll(h));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);

        Fact("windows-link-file-delete", ErrorOf(DeleteFileW(filelink.c_str())));
        // Here 1 means the target is unchanged, whereas in the write fact above 0 does.
        Fact("windows-link-file-delete-target-left", sim::FileBytes(target) == "target" ? 1 : 0);
        // A folder link has to be removed with RemoveDirectoryW. DeleteFileW is tried first, while
        // the link is still there, and the last fact checks that removing the link left the folder
        // behind it with its contents.
        Fact("windows-link-dir-delete-file", ErrorOf(DeleteFileW(dirlink.c_str())));
        Fact("windows-link-dir-remove", ErrorOf(RemoveDirectoryW(dirlink.c_str())));
        Fact("windows-link-dir-remove-target-left", sim::FileExists(dir + L"\\dirtarget\\inner.txt") ? 1 : 0);
    }

    // Another program of the user tries to move a folder away while this one
    // holds something in it.
    void WindowsHeldFolders(const std::wstring& dir)
    {
        // A sibling in the same parent folder, so moving there is a plain rename. A move that
        // succeeds is undone before the fact is written, so that the next probe finds the folder
        // in its old place.
        const std::wstring moved = dir + L" moved";
        sim::PutFile(dir + L"\\sub\\deep.txt", "x");
        auto tryMove = [&](const char* name) {
            const DWORD error = sim::UserRename(dir, moved);
            if (error == 0)
                sim::UserRename(moved, dir);
            Fact(name, error);
        };
        // The handle shares everything, deletion included, so a refused rename is due to something
        // being open beneath the folder and not to a sharing conflict. The next probe asks the
        // same one level deeper, with a file.
        HANDLE h = CreateFileW((dir + L"\\sub").c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        tryMove("windows-rename-folder-child-open");
        CloseHandle(h);
        h = CreateFileW((dir + L"\\sub\\deep.txt").c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        tryMove("windows-rename-folder-grandchild-open");
        CloseHandle(h);
        // Now the folder itself is open. This probe and the next differ only in FILE_SHARE_DELETE,
        // so any difference between their results comes from that flag.
        h = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        tryMove("windows-rename-folder-open-no-delete-sharing");
        CloseHandle(h);
        h = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        tryMove("windows-rename-folder-open-delete-sharing");
        CloseHandle(h);
        // A process keeps its current folder open. Afterwards the current folder is set elsewhere,
        // so that this hold ends with the probe.
        SetCurrentDirectoryW((dir + L"\\sub").c_str());
        tryMove("windows-rename-folder-holding-current");
        SetCurrentDirectoryW(L"C:\\Users\\admin");
    }

    // A folder made with a DACL of one allowing entry for `sid`, protected from
    // inheritance or not.
    static void MakeFolderFor(const std::wstring& path, BYTE subCount, DWORD sub0, DWORD sub1, bool isProtected)
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID sid = nullptr;
        // A failed ASSERT_TRUE leaves only this helper and not the calling probe, which goes on to
        // its next facts with the test already marked as failed.
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, subCount, sub0, sub1, 0, 0, 0, 0, 0, 0, &sid));
        // ACL structures need DWORD alignment. With two sub-authorities the list takes 8 bytes for
        // its header and 24 for the entry, 8 of them before a 16-byte SID: 32 of the 64 bytes.
        alignas(4) BYTE aclBytes[64] = {};
        auto* acl = reinterpret_cast<PACL>(aclBytes);
        ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
        ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, 0x3, GENERIC_ALL, sid));
        SECURITY_DESCRIPTOR sd = {};
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
        // Mask and value are the same bit, so only the protection flag changes. It keeps
        // inheritable entries of the parent folder out of the list, leaving the single entry above
        // to decide access.
        if (isProtected)
            SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &sd, FALSE};
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), &attributes));
        FreeSid(sid);
    }

    // The sim::User functions act as the standard user, while plain calls such as CreateDirectoryW
    // act as the program. Who made a folder or file is part of what is tested, so one kind of call
    // cannot stand in for the other.
    void WindowsUserAccess()
    {
        sim::MakeFolder(L"C:\\ProgramData");
        sim::MakeFolder(L"C:\\Users\\admin\\AppData\\Local\\Temp");
        Fact("windows-user-create-in-windows", sim::UserPutFile(L"C:\\Windows\\planted.dll", "x"));
        Fact("windows-user-create-in-profile-temp",
             sim::UserPutFile(L"C:\\Users\\admin\\AppData\\Local\\Temp\\mine.txt", "x"));
        Fact("windows-user-create-in-programdata", sim::UserMakeFolder(L"C:\\ProgramData\\Mine"));
        Fact("windows-user-change-own-in-programdata",
             sim::UserRename(L"C:\\ProgramData\\Mine", L"C:\\ProgramData\\Mine2"));
        // Made by the program and not by the user, in contrast to the Mine folder above, which the
        // user made and then renamed.
        CreateDirectoryW(L"C:\\ProgramData\\NORVA", nullptr);
        HANDLE h = CreateFileW(L"C:\\ProgramData\\NORVA\\state.ini", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(h);
        Fact("windows-user-change-program-file-in-programdata",
             sim::UserPutFile(L"C:\\ProgramData\\NORVA\\state.ini", "planted"));
        Fact("windows-user-rename-program-folder-in-programdata",
             sim::UserRename(L"C:\\ProgramData\\NORVA", L"C:\\ProgramData\\Gone"));

        const std::wstring temp = L"C:\\Users\\admin\\AppData\\Local\\Temp";
        // The folder lies inside the user's own Temp, so a refusal comes from the folder's own
        // list and not from its surroundings.
        MakeFolderFor(temp + L"\\adminonly", 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, true);
        Fact("windows-user-create-in-protected-admin-folder", sim::UserPutFile(temp + L"\\adminonly\\x.dll", "x"));
        // The reverse case: the place is under Program Files, but the folder's own list grants
        // S-1-5-32-545.
        MakeFolderFor(L"C:\\Program Files\\shared", 2, SECURITY_BUILTIN_DOMAIN_RID, 545, true);
        Fact("windows-user-create-in-folder-granting-users",
             sim::UserPutFile(L"C:\\Program Files\\shared\\x.txt", "x"));
        // The user may make the junction in a folder of their own. The fact shows whether access
        // is then judged at the folder it leads to.
        sim::UserMakeLink(temp + L"\\junction", L"C:\\Windows");
        Fact("windows-user-write-through-junction", sim::UserPutFile(temp + L"\\junction\\planted.dll", "x"));
    }

    // A standard user's stand-in for a file link: a junction into an object
    // folder whose names are object-manager links.
    void WindowsObjectLinks()
    {
        // Three files for three operations: victim.txt exists and is opened, fresh.txt does not
        // exist and is to be created, and doomed.txt exists and is to be deleted.
        const std::wstring stash = L"C:\\Users\\admin\\Stash";
        const std::wstring victim = L"C:\\Windows\\victim.txt";
        const std::wstring fresh = L"C:\\Windows\\fresh.txt";
        const std::wstring doomed = L"C:\\Windows\\doomed.txt";
        sim::PutFile(victim, "victim");
        sim::PutFile(doomed, "doomed");
        sim::MakeFolder(stash);
        Fact("windows-objlink-make",
             sim::UserMakeObjectFolder(stash + L"\\objects",
                                       {{L"victim.txt", victim}, {L"fresh.txt", fresh}, {L"doomed.txt", doomed}}));
        const std::wstring objects = stash + L"\\objects\\";
        Fact("windows-objlink-folder-attributes", GetFileAttributesW((stash + L"\\objects").c_str()));
        Fact("windows-objlink-attributes", GetFileAttributesW((objects + L"victim.txt").c_str()));
        // FILE_FLAG_OPEN_REPARSE_POINT concerns reparse points in the file system. Object-manager
        // links are resolved while the name is looked up, before that, so a count of 6 means
        // "victim" was read despite the flag.
        HANDLE h = CreateFileW((objects + L"victim.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        Fact("windows-objlink-open-reparse-bytes", ReadAll(h));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        Fact("windows-objlink-final-path-target", FinalPathIs(objects + L"victim.txt", L"\\\\?\\" + victim));
        h = CreateFileW((objects + L"fresh.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        // The second number tells whether C:\Windows\fresh.txt exists after the call, which shows
        // where the creation went and not only whether it succeeded.
        out << "windows-objlink-create-new-target " << (h == INVALID_HANDLE_VALUE ? GetLastError() : 0) << ' '
            << sim::FileExists(fresh) << '\n';
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // The existence check must run after the deletion. Both stand in one output expression,
        // whose operands are evaluated from left to right only since C++17.
        out << "windows-objlink-delete-target " << (DeleteFileW((objects + L"doomed.txt").c_str()) ? 0 : GetLastError())
            << ' ' << sim::FileExists(doomed) << '\n';
        // No FILE_FLAG_OPEN_REPARSE_POINT here, so the open goes through the junction to the
        // object folder, which is not a folder of the file system.
        h = CreateFileW((stash + L"\\objects").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        Fact("windows-objlink-folder-open", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // No link of this name was set up, so there is no file for the creation to reach.
        h = CreateFileW((objects + L"other.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        Fact("windows-objlink-create-other", h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }

    // ---- processes, tokens, resources, devices ----

    static DWORD StartError(const std::wstring& program)
    {
        // Returns 0 if the program starts and the error otherwise. CreateProcessW may write into
        // the command line, so it gets a modifiable, terminated copy and not the string's own
        // data.
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::vector<WCHAR> line(program.begin(), program.end());
        line.push_back(L'\0');
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return GetLastError();
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }

    // The Wine helper starts a copy of itself that waits for an event; here a
    // scripted child stays running for one poll.
    void Processes(const std::wstring& dir)
    {
        const std::wstring child = dir + L"\\child.exe";
        sim::ProgramScript script;
        script.run = [](const sim::ChildContext&) -> DWORD { return 1603; };
        script.pollsBeforeExit = 1;
        sim::RegisterProgram(child, script);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::vector<WCHAR> line(child.begin(), child.end());
        line.push_back(L'\0');
        ASSERT_TRUE(CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        DWORD code = 0;
        // A process still running reports STILL_ACTIVE (259) as its exit code, and the wait of
        // zero length below returns WAIT_TIMEOUT (258). Both must be asked before the endless wait
        // lets the child finish.
        GetExitCodeProcess(process.hProcess, &code);
        Fact("process-running-exit-code", code);
        Fact("process-running-wait", WaitForSingleObject(process.hProcess, 0));
        WaitForSingleObject(process.hProcess, INFINITE);
        // Cleared so that a failed query cannot print the earlier value. After the wait the code
        // is the 1603 returned by the script.
        code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        Fact("process-exit-code", code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        // Two kinds of missing path: here the folder exists and the file does not, in the next
        // line the folder is missing too, for which Windows has a separate error.
        Fact("start-missing-file", StartError(dir + L"\\missing.exe"));
        Fact("start-missing-folder", StartError(dir + L"\\missing\\missing.exe"));
    }

    // Whether the call worked and what it answered are separate facts, since the call can succeed
    // and report that the token is no member. A null token means the caller's own.
    void Tokens()
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                             0, 0, &administrators));
        BOOL member = FALSE;
        Fact("token-administrators-call", ErrorOf(CheckTokenMembership(nullptr, administrators, &member)));
        Fact("token-administrators-member", static_cast<DWORD>(member));
        FreeSid(administrators);
    }

    // A string resource is a block of 16 entries, each a length followed by that many characters,
    // without a terminator. To reach an entry, the ones before it must be stepped over. A missing
    // block prints the error, and a block that ends too early prints "-".
    void StringFact(const char* name, int block, int index, WORD language)
    {
        HMODULE module = GetModuleHandleW(nullptr);
        HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
        if (found == nullptr) {
            Fact(name, GetLastError());
            return;
        }
        const WCHAR* units = static_cast<const WCHAR*>(LockResource(LoadResource(module, found)));
        const size_t count = SizeofResource(module, found) / sizeof(WCHAR);
        size_t position = 0;
        // Moves past the length and the text, so an empty entry advances by 1. Checking `position`
        // against `count` keeps the walk inside the resource.
        for (int entry = 0; entry < index && position < count; ++entry)
            position += 1 + units[position];
        if (position >= count) {
            out << name << " -\n";
            return;
        }
        out << name << ' ' << Utf8(std::wstring(units + position + 1, units[position])) << '\n';
    }

    void Resources()
    {
        // Blocks are numbered from 1, hence the + 1. String 101 is in block 101 / 16 + 1 = 7 at
        // index 5, string 1001 in block 63 at index 9, and string 1603 in block 101 at index 3.
        StringFact("string-1033-101", 101 / 16 + 1, 101 % 16, 0x0409);
        StringFact("string-1041-101", 101 / 16 + 1, 101 % 16, 0x0411);
        StringFact("string-1041-1001", 1001 / 16 + 1, 1001 % 16, 0x0411);
        StringFact("string-no-block", 1603 / 16 + 1, 1603 % 16, 0x0409);
    }

    // The first half reads the version resource of the running executable, the second tries files
    // that have none. A failed query for the fixed, translation or string entry writes no line,
    // which makes the comparison in the test fail.
    void Versions(const std::wstring& dir)
    {
        WCHAR setup[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, setup, MAX_PATH);
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(setup, &ignored);
        ASSERT_NE(size, 0u);
        std::vector<BYTE> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(setup, 0, size, block.data()));
        LPVOID value = nullptr;
        UINT length = 0;
        // `value` points into `block`, so the block must stay alive while the results are used.
        // Each 32-bit half packs two numbers: 0x00010002 prints as 1.2.
        if (VerQueryValueW(block.data(), L"\\", &value, &length)) {
            const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
            out << "version-fixed " << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.'
                << HIWORD(fixed->dwFileVersionLS) << '.' << LOWORD(fixed->dwFileVersionLS) << '\n';
        }
        // Each translation is a pair of 16-bit numbers, language and code page. `length` is in
        // bytes here, so a single pair gives 4.
        if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length)) {
            const auto* translation = static_cast<const WORD*>(value);
            char text[32];
            std::snprintf(text, sizeof text, "%04x %04x %u", translation[0], translation[1], length);
            out << "version-translation " << text << '\n';
        }
        if (VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileVersion", &value, &length))
            out << "version-string " << Utf8(static_cast<const WCHAR*>(value)) << '\n';
        // Prints the returned BOOL and not an error code, so 0 means that no string is found under
        // this language.
        Fact("version-missing-string",
             static_cast<DWORD>(
                 VerQueryValueW(block.data(), L"\\StringFileInfo\\041104b0\\FileVersion", &value, &length)));

        TouchFile(dir + L"\\plain.txt");
        // A size of 0 means there is no version information. The error printed beside it separates
        // a file without a version resource from one that does not exist.
        size = GetFileVersionInfoSizeW((dir + L"\\plain.txt").c_str(), &ignored);
        out << "version-plain-file " << size << ' ' << (size ? 0 : GetLastError()) << '\n';
        size = GetFileVersionInfoSizeW((dir + L"\\missing.sys").c_str(), &ignored);
        out << "version-missing-file " << size << ' ' << (size ? 0 : GetLastError()) << '\n';
    }

    // Wine shows a device only once a helper defines it; here the machine has it.
    void Devices()
    {
        // The answer is a list of terminated strings closed by one more terminator, and the length
        // counts them all. The single target has 14 characters, so the length is 16 and the text
        // after the "|" is empty.
        sim::SetDosDevice(L"COM5", {L"\\Device\\QxSer5"});
        WCHAR targets[64] = {};
        const DWORD length = QueryDosDeviceW(L"COM5", targets, 64);
        out << "device-targets " << length << ' ' << Narrow(targets) << '|'
            << (length > 1 ? Narrow(targets + std::wcslen(targets) + 1) : std::string()) << '\n';
        // Room for 4 characters is less than the target needs, so the call fails and the error is
        // printed.
        Fact("device-small-buffer", QueryDosDeviceW(L"COM5", targets, 4) ? 0 : GetLastError());
        Fact("device-missing", QueryDosDeviceW(L"COM6", targets, 64) ? 0 : GetLastError());
    }

    // The program was started from the shell at a double-click; the person
    // then works in other programs.
    void WindowsForeground()
    {
        // The steps follow who had the last input: first the right from being started by the
        // foreground program, then input to process 4000, which takes that right away, and finally
        // input to this program, which gives it back. They cannot be reordered.
        const HWND mail = sim::AddWindow({L"MailWindow", L"Inbox"}, 4000);
        const HWND editor = sim::AddWindow({L"EditorWindow", L"Notes"}, 4100);
        Fact("windows-foreground-started-by-foreground", SetForegroundWindow(mail));
        sim::UserInput(4000);
        Fact("windows-foreground-after-input-elsewhere", SetForegroundWindow(editor));
        Fact("windows-foreground-pass-on-without-right", ErrorOf(AllowSetForegroundWindow(ASFW_ANY)));
        // Prints the returned BOOL, so 0 means refused, while the fact before it prints an error
        // code, where 0 means success.
        Fact("windows-foreground-lock-timeout-without-right",
             SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0));
        sim::UserInput(sim::ProgramProcessId);
        Fact("windows-foreground-last-input", SetForegroundWindow(editor));
    }

    // Encodes one wchar_t at a time into one, two or three bytes, which covers code points up to
    // U+FFFF. U+00E9 becomes C3 A9, and U+3042 becomes E3 81 82.
    static std::string Utf8(const std::wstring& text)
    {
        std::string bytes;
        for (wchar_t c : text) {
            const auto u = static_cast<uint32_t>(c);
            if (u < 0x80) {
                bytes += static_cast<char>(u);
            } else if (u < 0x800) {
                bytes += static_cast<char>(0xC0 | (u >> 6));
                bytes += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                bytes += static_cast<char>(0xE0 | (u >> 12));
                bytes += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                bytes += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return bytes;
    }
};

// The lines Wine shows too, or (windowsOnly) those of the "# windows only"
// sections, without the source named after them.
std::string ExpectedFacts(bool windowsOnly)
{
    // If the file cannot be opened, the loop does not run and the result is empty; the tests check
    // for that before comparing.
    std::ifstream file(PLATFORM_FACTS_FILE);
    std::string line;
    std::string facts;
    bool inWindowsSection = false;
    while (std::getline(file, line)) {
        // Every line beginning with "#" decides the section anew. An ordinary comment line placed
        // inside a "# windows only" section therefore ends it, while an empty line does not.
        if (!line.empty() && line[0] == '#') {
            inWindowsSection = line.rfind("# windows only", 0) == 0;
            continue;
        }
        if (line.empty() || inWindowsSection != windowsOnly)
            continue;
        // Cuts at the first " #" and then trims spaces: "name 5  # source" becomes "name 5".
        // Without a " #" the whole line is kept. The collected output is not trimmed, so a fact
        // whose text ends in a space cannot match.
        std::string fact = line.substr(0, line.find(" #"));
        while (!fact.empty() && fact.back() == ' ')
            fact.pop_back();
        facts += fact + '\n';
    }
    return facts;
}

// The rules are switched before anything is built, since the fixture starts under Windows' rules.
// The probes run in the order of the expected lines, and Versions adds its plain.txt to C:\facts
// only after Files has listed that folder.
TEST_F(PlatformFactsTest, SimulationBehavesAsTheRealPlatform)
{
    sim::SetRules(sim::Rules::Wine);
    sim::MakeFolder(L"C:\\facts");
    Files(L"C:\\facts");
    Registry();
    Mutex();
    sim::PutFile(L"C:\\links\\target.txt", "target");
    sim::MakeFolder(L"C:\\links\\dirtarget");
    sim::MakeLink(L"C:\\links\\filelink", L"C:\\links\\target.txt");
    sim::MakeLink(L"C:\\links\\dirlink", L"C:\\links\\dirtarget");
    sim::MakeLink(L"C:\\links\\dangling", L"C:\\links\\nothing");
    Links(L"C:\\links");
    Processes(L"C:\\facts");
    Tokens();
    Resources();
    Versions(L"C:\\facts");
    Devices();
    const std::string expected = ExpectedFacts(false);
    ASSERT_FALSE(expected.empty()) << "cannot read " << PLATFORM_FACTS_FILE;
    EXPECT_EQ(out.str(), expected);
}

// WindowsOnly resets the simulation, so the probes that use the links set up here run before it,
// and WindowsForeground adds its own windows after it. The final check requires that the probes
// have closed the handles they opened.
TEST_F(PlatformFactsTest, SimulationUnderWindowsRulesBehavesAsWindows)
{
    ASSERT_EQ(sim::CurrentRules(), sim::Rules::Windows);
    sim::PutFile(L"C:\\links\\target.txt", "target");
    sim::PutFile(L"C:\\links\\dirtarget\\inner.txt", "inner");
    sim::MakeLink(L"C:\\links\\filelink", L"C:\\links\\target.txt");
    sim::MakeLink(L"C:\\links\\dirlink", L"C:\\links\\dirtarget");
    sim::MakeLink(L"C:\\links\\dangling", L"C:\\links\\nothing");
    WindowsLinks(L"C:\\links");
    WindowsHeldFolders(L"C:\\Users\\admin\\held");
    WindowsUserAccess();
    WindowsObjectLinks();
    WindowsOnly();
    WindowsForeground();
    const std::string expected = ExpectedFacts(true);
    ASSERT_FALSE(expected.empty()) << "cannot read " << PLATFORM_FACTS_FILE;
    EXPECT_EQ(out.str(), expected);
    ExpectNothingLeftOpen();
}

}  // namespace
