// The checks every write, hold and delete of the elevated run passes through:
// what counts as a plain file or folder, and that looking at a link never
// reaches what it points at, where Windows shows a link as itself and where
// Wine follows it.
#include <functional>

#include "sim_test.h"
#include "sys/link_guard.h"

namespace {

const std::wstring Here = L"C:\\Users\\admin\\AppData\\Local\\Temp";
const std::wstring Target = L"C:\\Windows\\system32\\victim.dll";
const std::wstring TargetFolder = L"C:\\Windows\\system32\\config";

struct Planted {
    const char* what;
    void (*plant)(const std::wstring& name);
    bool plainFile;
    bool plainFolder;
    bool listsPlainOnWine;  // a look at attributes cannot tell a second name, nor on Wine a file link
};

const Planted Objects[] = {
    {"a plain file", [](const std::wstring& name) { sim::PutFile(name, "ours"); }, true, false, true},
    {"a plain folder", [](const std::wstring& name) { sim::MakeFolder(name); }, false, true, false},
    {"a link to a file", [](const std::wstring& name) { sim::MakeLink(name, Target); }, false, false, true},
    {"a link to nothing", [](const std::wstring& name) { sim::MakeLink(name, Here + L"\\gone.txt"); }, false, false,
     false},
    {"a junction", [](const std::wstring& name) { sim::MakeLink(name, TargetFolder); }, false, false, false},
    {"a second name of a file", [](const std::wstring& name) { sim::MakeHardLink(name, Target); }, false, false, true},
};

class LinkGuardTest : public SimTest {
  protected:
    // The object at `name`, on a machine under `rules`, with the victims in place.
    static std::wstring Plant(sim::Rules rules, const Planted& object)
    {
        sim::Reset();
        sim::SetRules(rules);
        sim::PutFile(Target, "system file");
        sim::PutFile(TargetFolder + L"\\SAM", "hive");
        const std::wstring name = Here + L"\\setup.msi";
        object.plant(name);
        return name;
    }
};

// Only a plain object of the kind asked for passes, whichever way it is reached.
TEST_F(LinkGuardTest, OnlyAPlainObjectOfTheKindAskedForPasses)
{
    for (sim::Rules rules : BothRuleSets)
        for (const Planted& object : Objects) {
            SCOPED_TRACE(RulesName(rules));
            for (bool folder : {false, true}) {
                const std::wstring name = Plant(rules, object);
                const HeldHandle handle = OpenForInspection(name);
                const bool plain = handle && IsPlainObject(handle.get(), name, folder);
                EXPECT_EQ(plain, folder ? object.plainFolder : object.plainFile)
                    << object.what << (folder ? " as a folder" : " as a file");
            }
            const std::wstring name = Plant(rules, object);
            EXPECT_EQ(static_cast<bool>(HoldFolder(name)), object.plainFolder) << object.what << " held";
            // Windows lists a link as itself; a second name is a file like any other.
            const bool listsPlain = rules == sim::Rules::Wine ? object.listsPlainOnWine
                                                              : object.plainFile || object.plant == Objects[5].plant;
            EXPECT_EQ(ListsAsPlainFile(name), listsPlain) << object.what << " listed";
            ExpectNothingLeftOpen();
        }
}

// A delete goes only through a plain file's own name; a link, a junction or a
// second name stays, and what it leads to keeps every byte.
TEST_F(LinkGuardTest, DeletesOnlyAPlainFile)
{
    for (sim::Rules rules : BothRuleSets)
        for (const Planted& object : Objects) {
            SCOPED_TRACE(RulesName(rules));
            const std::wstring name = Plant(rules, object);
            const bool deleted = DeletePlainFile(name);
            // Wine cannot see a link that leads nowhere: to it the name is free.
            if (rules == sim::Rules::Windows || object.plant != Objects[3].plant) {
                EXPECT_EQ(deleted, object.plainFile) << object.what;
            }
            EXPECT_EQ(sim::FileExists(name) || sim::FolderExists(name) || sim::IsLink(name), !object.plainFile)
                << object.what;
            EXPECT_EQ(sim::FileBytes(Target), "system file") << object.what;
            EXPECT_EQ(sim::FileBytes(TargetFolder + L"\\SAM"), "hive") << object.what;
            ExpectNothingLeftOpen();
        }
}

// Looking at a link, or deleting at its name, never opens what it leads to:
// on Windows such an open could wake a program that waits on the target (an
// opportunistic lock, a device) and let it act in the middle of the check.
// Wine follows a file link named last whatever is asked, so there only a
// junction, which lists as one, can be kept closed.
TEST_F(LinkGuardTest, LookingAtALinkNeverOpensItsTarget)
{
    auto inspect = [](const std::wstring& name) { OpenForInspection(name); };
    auto remove = [](const std::wstring& name) { DeletePlainFile(name); };
    struct Case {
        const char* what;
        sim::Rules rules;
        std::function<void(const std::wstring&)> look;
        const Planted& object;
        std::wstring target;
    } cases[] = {
        {"inspecting a file link", sim::Rules::Windows, inspect, Objects[2], Target},
        {"inspecting a junction", sim::Rules::Windows, inspect, Objects[4], TargetFolder},
        {"deleting at a file link", sim::Rules::Windows, remove, Objects[2], Target},
        {"deleting at a junction", sim::Rules::Windows, remove, Objects[4], TargetFolder},
        {"deleting at a junction", sim::Rules::Wine, remove, Objects[4], TargetFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RulesName(c.rules));
        const std::wstring name = Plant(c.rules, c.object);
        bool opened = false;
        sim::OnNextClose(c.target, [&opened] { opened = true; });
        c.look(name);
        EXPECT_FALSE(opened) << c.what;
        ExpectNothingLeftOpen();
    }
}

}  // namespace
