#include "package/extraction.h"
#include "sim_test.h"

namespace {

const std::wstring TempMsi = L"C:\\Users\\admin\\AppData\\Local\\Temp\\setup.msi";
const std::wstring Victim = L"C:\\Windows\\system32\\victim.dll";

class ExtractionTest : public SimTest {
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        package_.clear();
        for (int i = 0; i < 300000; ++i)
            package_.push_back(static_cast<char>((i * 7919) >> 3));
        sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409);
        sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
    }
    std::string package_;
    HeldPackage held_;
};

TEST_F(ExtractionTest, WritesTheResourceByteForByteAndHoldsIt)
{
    EXPECT_EQ(ExtractPackage(held_), ResultSuccess);
    EXPECT_EQ(held_.path, TempMsi);
    EXPECT_EQ(sim::FileBytes(TempMsi), package_);

    // Held: nobody writes, renames or deletes it while msiexec.exe may read it,
    // yet a reader (msiexec.exe) still gets in.
    EXPECT_EQ(CreateFileW(TempMsi.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(TempMsi.c_str()));
    HANDLE reader = CreateFileW(TempMsi.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    held_.handle.reset();
    EXPECT_TRUE(DeleteFileW(TempMsi.c_str()));
    ExpectNothingLeftOpen();
}

TEST_F(ExtractionTest, ReplacesALongerStaleFileCompletely)
{
    sim::PutFile(TempMsi, std::string(900000, 'z'));
    EXPECT_EQ(ExtractPackage(held_), ResultSuccess);
    EXPECT_EQ(sim::FileBytes(TempMsi), package_);
}

TEST_F(ExtractionTest, FileHeldByAnotherProgramStaysAndGives1001)
{
    sim::PutFile(TempMsi, "old package");
    sim::HoldFile(TempMsi, FILE_SHARE_READ);
    EXPECT_EQ(WritePackageFile(L"setup.msi", held_), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(held_.path, TempMsi);
    EXPECT_EQ(ExtractPackage(held_), ResultInternalError);
    EXPECT_EQ(sim::FileBytes(TempMsi), "old package");
    EXPECT_FALSE(held_.handle);
    ExpectNothingLeftOpen();
}

TEST_F(ExtractionTest, FailedOrShortWriteLeavesNoHalfPackage)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int error;
    } cases[] = {
        {"write fails", [] { sim::FailCall("WriteFile", ERROR_HANDLE_DISK_FULL); }, ERROR_HANDLE_DISK_FULL},
        {"disk fills up mid-way", [] { sim::LimitDiskSpace(1000); }, ERROR_DISK_FULL},
    };
    for (const Case& c : cases) {
        sim::Reset();
        sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
        sim::PutFile(TempMsi, "stale");
        c.arrange();
        HeldPackage held;
        EXPECT_EQ(WritePackageFile(L"setup.msi", held), c.error) << c.what;
        EXPECT_FALSE(held.handle) << c.what;
        EXPECT_EQ(sim::FileBytes(TempMsi), "") << c.what;
        ExpectNothingLeftOpen();
    }
}

TEST_F(ExtractionTest, NoTemporaryFolderLeavesThePathUntouched)
{
    sim::SetTempPath(L"");
    held_.path = L"untouched";
    EXPECT_EQ(WritePackageFile(L"setup.msi", held_), -1);
    EXPECT_EQ(held_.path, L"untouched");
    EXPECT_EQ(ExtractPackage(held_), ResultInternalError);
}

TEST_F(ExtractionTest, MissingPackageResourceKeepsAnEarlierFile)
{
    sim::RemoveModuleResource(RT_RCDATA, 116, 0x0409);
    sim::PutFile(TempMsi, "earlier package");
    EXPECT_EQ(ExtractPackage(held_), ResultInternalError);
    EXPECT_EQ(sim::FileBytes(TempMsi), "earlier package");
}

// setup.msi planted as a link or as a second name of another file: the other
// file keeps its bytes and the name alone goes, so that no later run is
// refused for good; the package is laid down new and held.
TEST_F(ExtractionTest, NeverWritesThroughALinkOrASecondName)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link to a file", [] { sim::MakeLink(TempMsi, Victim); }},
        {"link to nothing yet", [] { sim::MakeLink(TempMsi, L"C:\\Windows\\system32\\new.dll"); }},
        {"hard link", [] { sim::MakeHardLink(TempMsi, Victim); }},
    };
    for (const Case& c : cases) {
        sim::Reset();
        sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
        sim::PutFile(Victim, "system file");
        c.plant();
        HeldPackage held;
        EXPECT_EQ(ExtractPackage(held), ResultSuccess) << c.what;
        EXPECT_EQ(sim::FileBytes(Victim), "system file") << c.what;
        EXPECT_FALSE(sim::FileExists(L"C:\\Windows\\system32\\new.dll")) << c.what;
        EXPECT_FALSE(sim::IsLink(TempMsi)) << c.what;
        EXPECT_EQ(sim::FileBytes(TempMsi), package_) << c.what;
        EXPECT_TRUE(held.handle) << c.what;
        held.handle.reset();
        ExpectNothingLeftOpen();
    }
}

// Where opening a file link reaches its target (Wine), nothing tells the
// link from the file until the final path: it stays, unwritten, and the
// install gets 1001; a target with a second name keeps both names.
TEST_F(ExtractionTest, AFileLinkOpenedThroughStaysUnderWinesRules)
{
    const std::wstring secondName = L"C:\\Users\\admin\\victim-too.dll";
    for (const bool twoNames : {false, true}) {
        sim::Reset();
        sim::SetRules(sim::Rules::Wine);
        sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
        sim::PutFile(Victim, "system file");
        if (twoNames)
            sim::MakeHardLink(secondName, Victim);
        sim::MakeLink(TempMsi, Victim);
        HeldPackage held;
        EXPECT_EQ(ExtractPackage(held), ResultInternalError) << twoNames;
        EXPECT_EQ(sim::FileBytes(Victim), "system file") << twoNames;
        EXPECT_EQ(sim::FileExists(secondName), twoNames);
        EXPECT_TRUE(sim::IsLink(TempMsi)) << twoNames;
        EXPECT_FALSE(held.handle) << twoNames;
        ExpectNothingLeftOpen();
    }
}

// A folder at the package's name (or a junction) goes, links inside as
// themselves, so that nobody can refuse every later run with one; what a link
// leads to keeps its bytes. One that cannot go stops the install.
TEST_F(ExtractionTest, AFolderAtThePackagesNameGoesAsTheTreeDeleteTakesTrees)
{
    const std::wstring folder = L"C:\\Users\\admin\\Documents";
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool goes;
    } cases[] = {
        {"a folder", [] { sim::PutFile(TempMsi + L"\\inner\\file.txt", "user's"); }, true},
        {"a folder holding a junction", [&] { sim::MakeLink(TempMsi + L"\\docs", folder); }, true},
        {"a junction", [&] { sim::MakeLink(TempMsi, folder); }, true},
        {"a folder holding a file in use",
         [] {
             sim::PutFile(TempMsi + L"\\busy.txt", "in use");
             sim::HoldFile(TempMsi + L"\\busy.txt", FILE_SHARE_READ);
         },
         false},
    };
    for (sim::Rules rules : BothRuleSets)
        for (const Case& c : cases) {
            SCOPED_TRACE(RulesName(rules));
            sim::Reset();
            sim::SetRules(rules);
            sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
            sim::PutFile(folder + L"\\letter.txt", "keep me");
            c.plant();
            HeldPackage held;
            EXPECT_EQ(ExtractPackage(held), c.goes ? ResultSuccess : ResultInternalError) << c.what;
            EXPECT_EQ(sim::FileBytes(folder + L"\\letter.txt"), "keep me") << c.what;
            if (c.goes) {
                EXPECT_EQ(sim::FileBytes(TempMsi), package_) << c.what;
            }
            held.handle.reset();
            ExpectNothingLeftOpen();
        }
}

// Another program swaps the file between the write and the reopen: what is
// held must be exactly the carried bytes, or the install does not go on.
TEST_F(ExtractionTest, ASwapBeforeTheReopenIsCaught)
{
    sim::OnNextClose(TempMsi, [] {
        DeleteFileW(TempMsi.c_str());
        sim::PutFile(TempMsi, "planted package");
    });
    EXPECT_EQ(WritePackageFile(L"setup.msi", held_), static_cast<int>(ERROR_INVALID_DATA));
    EXPECT_FALSE(held_.handle);
    ExpectNothingLeftOpen();
}

// A standard user turns the temporary folder, at any step, into a junction into
// the object namespace whose setup.msi leads into the system folder (the one
// file link such a user can make). Extraction never writes the package there,
// and when the folder is like that before it starts, makes nothing there. A
// turn right before the file is created still leaves the empty file CREATE_NEW
// itself makes: in a run the hold on the folder's path keeps that from
// happening (the attacker test proves it), extraction alone cannot.
TEST_F(ExtractionTest, NeverMakesAFileWhereAUsersFileLinkLeads)
{
    const std::wstring temp = L"C:\\Users\\admin\\AppData\\Local\\Temp";
    const std::wstring made = L"C:\\Windows\\system32\\made.dll";
    int repointed = 0;
    for (int call = 0; call < 40; ++call) {
        SCOPED_TRACE("before call " + std::to_string(call));
        sim::Reset();
        sim::AddModuleResource(RT_RCDATA, 116, 0x0409, package_);
        bool moved = false;
        auto repoint = [&] {
            moved = sim::UserRename(temp, temp + L".old") == 0 &&
                    sim::UserMakeObjectFolder(temp, {{L"setup.msi", made}}) == 0;
        };
        if (call == 0)
            repoint();
        else
            sim::ActBeforeCall(call, repoint);
        const int written = WritePackageFile(L"setup.msi", held_);
        sim::ActBeforeCall(0, nullptr);
        held_.handle.reset();
        repointed += moved;
        EXPECT_EQ(sim::FileBytes(made), "");
        if (call == 0) {
            EXPECT_FALSE(sim::FileExists(made));
        }
        if (moved) {
            EXPECT_NE(written, 0);
        }
        ExpectNothingLeftOpen();
    }
    EXPECT_GT(repointed, 1);
}

TEST_F(ExtractionTest, DeletesOnlyAPlainPackageFile)
{
    for (sim::Rules rules : BothRuleSets) {
        SCOPED_TRACE(RulesName(rules));
        SetUp();
        sim::SetRules(rules);
        ASSERT_EQ(ExtractPackage(held_), ResultSuccess);
        DeletePackageFile(held_);
        EXPECT_FALSE(sim::FileExists(TempMsi));

        sim::PutFile(Victim, "system file");
        sim::MakeLink(TempMsi, Victim);
        DeletePackageFile(held_);
        EXPECT_TRUE(sim::IsLink(TempMsi));
        EXPECT_EQ(sim::FileBytes(Victim), "system file");
        ExpectNothingLeftOpen();
    }
}

}  // namespace
