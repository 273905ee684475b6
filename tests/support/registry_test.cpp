/*
 * Tests the registry wrappers over a test home. CRegistryKey opens, creates, enumerates and
 * deletes keys and runs transactions, CRegistryException carries codes and messages, and
 * CRegistrySettings reads values by section and name with defaults and keeps what it read. Errors
 * are thrown as CRegistryException pointers, which the catcher must Delete. The last two tests
 * write from other objects, threads and a separate tsreg process, with and without a
 * RegistryLookHold.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/registry_change_watch.h"
#include "platform/win32_error.h"
#include "support/registry.h"
#include "tests/common/registry_home_fixture.h"

namespace reg = tessaro::platform;

namespace {

// Each test gets the product's root key and a settings object built on it.
class RegistryTest : public RegistryHomeTest {
protected:
    void SetUp() override {
        RegistryHomeTest::SetUp();
        root_ = OpenTessaroRootKey();
        // The settings object receives a raw pointer to root_, which it does not own, so root_
        // must outlive it.
        settings_ = std::make_unique<CRegistrySettings>(root_.get());
    }
    void TearDown() override {
        // settings_ is released first because it still points into root_.
        settings_.reset();
        root_.reset();
        RegistryHomeTest::TearDown();
    }
    // Runs f and returns the error code of the CRegistryException it throws (0 if none).
    template <class F>
    static long CodeOf(F f) {
        // Only CRegistryException pointers are caught, so any other exception escapes and fails
        // the test. A return of 0 means f finished without throwing.
        try {
            f();
        } catch (CRegistryException* e) {
            long code = e->GetErrorCode();
            // The exception was allocated with new by the thrower, and Delete frees it; without
            // this call every caught error would leak.
            e->Delete();
            return code;
        }
        return 0;
    }
    std::unique_ptr<CRegistryKey> root_;
    std::unique_ptr<CRegistrySettings> settings_;
};

TEST(RegistryExceptionTest, MessagesFollowTheErrorCode) {
    // Code 5 gets an explanatory sentence after the number, while code 2 (below) gets the number
    // alone.
    EXPECT_EQ(CRegistryException(5).GetErrorMessage(),
              "A problem was encountered trying to access the system registry. Error number 5 occurred - "
              "Access denied to registry key (probably due to security constraints).");
    EXPECT_EQ(CRegistryException(2).GetErrorMessage(),
              "A problem was encountered trying to access the system registry. Error number 2 occurred.");
    // A failure no Windows number describes is told in the system's words.
    EXPECT_EQ(CRegistryException(tessaro::platform::Win32ErrorFromErrno(ENOSTR)).GetErrorMessage(),
              "A problem was encountered trying to access the system registry. System error number " +
                  std::to_string(ENOSTR) + " (Device not a stream) occurred.");
    // Code 1722 has no detail text.
    EXPECT_TRUE(CRegistryException(1722).GetDetail().empty());
    EXPECT_STREQ(CRegistryException(2).GetTypeName(), "CRegistryException");
}

TEST_F(RegistryTest, MissingSectionsAndValuesGiveTheDefault) {
    EXPECT_EQ(settings_->GetNumber("Server", "MaxRequests", 15), 15);
    EXPECT_EQ(settings_->GetString("Server", "Name", "dflt"), "dflt");
    // Setting another name creates the section, yet MaxRequests still gives the default: an
    // existing section does not mean an existing value.
    settings_->Set("Server", "Other", "1");
    EXPECT_EQ(settings_->GetNumber("Server", "MaxRequests", 15), 15);
}

// What is kept is found by section and name apart: two places whose names run together
// alike keep their own values, and a number kept is the same value its text reads as.
TEST_F(RegistryTest, KeptValuesAreFoundBySectionAndName) {
    // "Ab"+"Cd" and "AbC"+"d" join into the same text "AbCd", so whatever is kept must hold
    // section and name apart.
    settings_->Set("Ab", "Cd", "1");
    settings_->Set("AbC", "d", "2x");
    // The first pass reads from the store; the second pass answers from what the first pass kept.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read == 0 ? "read" : "kept");
        EXPECT_EQ(settings_->GetNumber("Ab", "Cd", 15), 1);
        // "2x" reads as the number 2, taken from its leading digits, while the string read still
        // gives "2x".
        EXPECT_EQ(settings_->GetNumber("AbC", "d", 15), 2);
        EXPECT_EQ(settings_->GetString("AbC", "d", ""), "2x");
        EXPECT_EQ(settings_->GetString("Ab", "Cd", ""), "1");
        // A third way of splitting the same "AbCd" finds nothing and gives the default.
        EXPECT_EQ(settings_->GetNumber("A", "bCd", 15), 15);
        EXPECT_EQ(settings_->GetString("AbCd", "", "none"), "none");
    }
}

// Each settings object answers from what it read itself, however often one thread asks two
// of them by turns, and one made where another was (the same memory) starts with nothing kept.
TEST_F(RegistryTest, KeptValuesStayWithTheirOwnSettings) {
    settings_->Set("Server", "N", "1");
    // The nested section "Other\\Server" becomes the "Server" section as seen from otherRoot
    // below.
    settings_->Set("Other\\Server", "N", "2");
    CRegistryKey otherRoot(*root_, "Other", KEY_READ);
    for (int round = 0; round < 3; ++round) {
        // A fresh object is made each round, so the reads alternate between two objects on one
        // thread.
        auto other = std::make_unique<CRegistrySettings>(&otherRoot);
        for (int read = 0; read < 3; ++read) {
            SCOPED_TRACE("round " + std::to_string(round) + ", read " + std::to_string(read));
            EXPECT_EQ(settings_->GetNumber("Server", "N", 15), 1);
            EXPECT_EQ(other->GetNumber("Server", "N", 15), 2);
            EXPECT_EQ(other->GetString("Server", "N", ""), "2");
        }
        // The freed object's memory may be reused by this new one. The expected value changes with
        // the root it is given, which shows it starts with nothing kept from the object before it.
        settings_ = std::make_unique<CRegistrySettings>(round % 2 == 0 ? &otherRoot : root_.get());
        EXPECT_EQ(settings_->GetNumber("Server", "N", 15), round % 2 == 0 ? 2 : 1);
        // settings_ is put back on the product root so the next round starts the same way.
        settings_ = std::make_unique<CRegistrySettings>(root_.get());
    }
}

TEST_F(RegistryTest, NumbersUseTheRuntimeConversionRule) {
    struct Case {
        const char* text;
        long expected;
    } cases[] = {{"  42abc", 42}, {"abc", 0}, {"-17", -17}, {"+8", 8}, {"", 0}, {"99999999999999999999", 2147483647L}};
    for (const Case& c : cases) {
        settings_->Set("Server", "N", c.text);
        EXPECT_EQ(settings_->GetNumber("Server", "N", 15), c.expected) << c.text;
    }
}

TEST_F(RegistryTest, SetCreatesTheSectionAndValuesReadBack) {
    // The one Set creates both DataSources and the Sales key below it.
    settings_->Set("DataSources\\Sales", "Driver", "SQLite3");
    // The key is found under a differently cased path, and the value "driver" is found as well, so
    // key and value names are matched without regard to case.
    EXPECT_TRUE(CRegistryKey::OpenReadOnly(*root_, "datasources\\SALES"));
    EXPECT_EQ(settings_->GetString("DataSources\\Sales", "driver", ""), "SQLite3");
    CRegistryKey key(*root_, "DataSources", KEY_READ);
    std::vector<std::string> names;
    key.EnumSubKeys(names);
    // Enumeration gives the name as it was first written.
    EXPECT_EQ(names, std::vector<std::string>{"Sales"});
}

TEST_F(RegistryTest, OpenReadOnlyOfAMissingKeyIsFalseWithoutException) {
    // A missing key makes OpenReadOnly return false, at any depth and from a predefined root
    // alike.
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(*root_, "Nope"));
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope\\Deeper"));
    // The constructor, by contrast, throws with code 2.
    EXPECT_EQ(CodeOf([&] { CRegistryKey key(*root_, "Nope", KEY_READ); }), 2);
}

TEST_F(RegistryTest, WritingThroughAReadOnlyKeyIsAccessDenied) {
    settings_->Set("Server", "A", "1");
    CRegistryKey key(*root_, "Server", KEY_READ);
    try {
        // The key was opened with KEY_READ only, so this write must throw code 5.
        key.SetString("A", "2");
        FAIL() << "no exception";
    } catch (CRegistryException* e) {
        EXPECT_EQ(e->GetErrorMessage(),
                  "A problem was encountered trying to access the system registry. Error number 5 occurred - "
                  "Access denied to registry key (probably due to security constraints).");
        e->Delete();
    }
}

TEST_F(RegistryTest, EnumValueNamesSkipsNonStringValues) {
    settings_->Set("Mixed", "first", "1");
    CRegistryKey key(*root_, "Mixed", KEY_ALL_ACCESS);
    // Non-string values are written through the raw platform call, because the wrappers only write
    // strings.
    ASSERT_EQ(reg::RegSetValue(key.GetHandle(), "dword", reg::REG_DWORD, std::string(4, '\0')), 0);
    ASSERT_EQ(reg::RegSetValue(key.GetHandle(), "binary", reg::REG_BINARY, "xyz"), 0);
    key.SetString("second", std::string(2000, 'v'));  // longer than the enumeration's data buffer
    // The "stale" entry seeded here proves that EnumValueNames clears the list before filling it.
    std::vector<std::string> names{"stale"};
    key.EnumValueNames(names);
    // Only the string values are listed, and the 2000-byte value is listed too.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
    std::map<std::string, std::string> values;
    // GetValues skips the same non-string values, leaving two entries.
    key.GetValues(values);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values["first"], "1");
}

TEST_F(RegistryTest, ValueExistsAndLongValues) {
    // CreateSubKey hands back a raw pointer that the caller owns, so owner deletes it.
    CRegistryKey* key = root_->CreateSubKey("Long");
    std::unique_ptr<CRegistryKey> owner(key);
    key->SetString("fits", std::string(4095, 'a'));
    key->SetString("long", std::string(5000, 'b'));
    EXPECT_TRUE(key->ValueExists("long"));
    EXPECT_FALSE(key->ValueExists("absent"));
    EXPECT_EQ(key->GetString("fits").size(), 4095u);
    // A 4095-byte value reads back whole, but the 5000-byte one throws 234 from the key. The
    // settings object below swallows that error and gives the default.
    EXPECT_EQ(CodeOf([&] { key->GetString("long"); }), 234);
    EXPECT_EQ(settings_->GetString("Long", "long", "dflt"), "dflt");
    key->DeleteValue("fits");
    EXPECT_FALSE(key->ValueExists("fits"));
    // Deleting a value that is already gone throws code 2.
    EXPECT_EQ(CodeOf([&] { key->DeleteValue("fits"); }), 2);
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesEveryLevel) {
    settings_->Set("Clients\\1\\Vars\\Deep", "x", "1");
    settings_->Set("Clients\\1\\Other", "y", "2");
    settings_->Set("Clients\\2", "z", "3");
    // The whole subtree under Clients\\1 is removed, including Vars\\Deep, while its sibling
    // Clients\\2 is kept. A second delete finds nothing and throws code 2.
    CRegistryKey::DeleteKeyTree(*root_, "Clients\\1");
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(*root_, "Clients\\1"));
    EXPECT_TRUE(CRegistryKey::OpenReadOnly(*root_, "Clients\\2"));
    EXPECT_EQ(CodeOf([&] { CRegistryKey::DeleteKeyTree(*root_, "Clients\\1"); }), 2);
    settings_->DeleteSection("Clients");
    // DeleteSection throws nothing when the path does not exist.
    settings_->DeleteSection("Never\\There");  // silent
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(*root_, "Clients"));
}

TEST_F(RegistryTest, EnumerateIsAReadAndNeverCreates) {
    std::vector<std::string> names{"stale"};
    // On a missing section, Enumerate still clears the list, and the next line shows it creates no
    // key.
    settings_->Enumerate("CustomTags", names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(*root_, "CustomTags"));
    settings_->Set("CustomTags", "TSX_A", "liba.so");
    settings_->Enumerate("CustomTags", names);
    EXPECT_EQ(names, std::vector<std::string>{"TSX_A"});
}

TEST_F(RegistryTest, SubKeysCanBeDeletedOneByOne) {
    settings_->Set("Clients\\7", "LASTVISIT", "x");
    CRegistryKey clients(*root_, "Clients", KEY_ALL_ACCESS);
    // Deleting one subkey needs the parent to be opened with KEY_ALL_ACCESS.
    clients.DeleteSubKey("7");
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(clients, "7"));
}

TEST_F(RegistryTest, RemoteMachines) {
    // A machine that was never created gives code 1722 when its key is constructed.
    EXPECT_EQ(CodeOf([] { CRegistryKey key("\\\\NOWHERE", HKEY_LOCAL_MACHINE); }), 1722);
    // A store for machine "SECOND" is made so that ConnectRemote has something to reach.
    // EnsureSubKey then creates the product root inside it.
    ASSERT_EQ(reg::RegCreateMachineStore("SECOND"), 0);
    auto remote = CRegistryKey::ConnectRemote("\\\\SECOND", HKEY_LOCAL_MACHINE);
    CRegistryKey::EnsureSubKey(*remote, kTessaroRegistryRoot);
    CRegistryKey remoteRoot(*remote, kTessaroRegistryRoot, KEY_ALL_ACCESS);
    CRegistrySettings remoteSettings(&remoteRoot);
    remoteSettings.Set("Server", "Where", "second");
    EXPECT_EQ(remoteSettings.GetString("Server", "Where", ""), "second");
    // Values written on the remote store do not show up locally.
    EXPECT_EQ(settings_->GetString("Server", "Where", "local"), "local");
    // An empty machine name opens the local machine.
    CRegistryKey local("", HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(CRegistryKey::OpenReadOnly(local, kTessaroRegistryRoot));
}

TEST_F(RegistryTest, TransactionsRollBackWhenTheBodyThrows) {
    settings_->Set("Clients", "LastID", "5");
    CRegistryKey clients(*root_, "Clients", KEY_ALL_ACCESS);
    // The body reads 5, writes 6, and returns normally, so the change is committed.
    clients.RunInTransaction([&] { clients.SetString("LastID", std::to_string(clients.GetNumber("LastID") + 1)); });
    EXPECT_EQ(clients.GetNumber("LastID"), 6);
    EXPECT_EQ(CodeOf([&] {
                  clients.RunInTransaction([&] {
                      clients.SetString("LastID", "100");
                      // The exception is thrown with new so that CodeOf catches it.
                      // RunInTransaction lets it pass on after undoing the write, which leaves the
                      // value at 6.
                      throw new CRegistryException(8);
                  });
              }),
              8);
    EXPECT_EQ(clients.GetNumber("LastID"), 6);
}

TEST_F(RegistryTest, NonOwningKeysLeaveTheHandleOpen) {
    reg::HKEY handle = nullptr;
    ASSERT_EQ(reg::RegOpenKey(HKEY_LOCAL_MACHINE, kTessaroRegistryRoot, KEY_READ, &handle), 0);
    { CRegistryKey wrapper(handle, false); }
    EXPECT_FALSE(CRegistryKey::OpenReadOnly(handle, "Nope"));  // still usable
    reg::RegCloseKey(handle);
}

TEST_F(RegistryTest, ReadTessaroSettingWithoutASettingsObject) {
    settings_->Set("Logging", "LogFilePath", "/x");
    // ReadTessaroSetting opens the store on its own and sees the value written through settings_.
    EXPECT_EQ(ReadTessaroSetting("Logging", "LogFilePath", "d"), "/x");
    EXPECT_EQ(ReadTessaroSetting("Logging", "Absent", "d"), "d");
}

// Settings read are kept between reads; every way of writing the store, from this
// object, another one, another thread or another process, is seen by the next read.
TEST_F(RegistryTest, KeptValuesFollowEveryWriteToTheStore) {
    const std::string section = "Server", name = "MaxRequests";
    auto direct = [&](const char* text) {
        CRegistryKey::EnsureSubKey(*root_, section);
        CRegistryKey key(*root_, section, KEY_ALL_ACCESS);
        key.SetString(name, text);
    };
    std::unique_ptr<CRegistryKey> otherRoot = OpenTessaroRootKey();
    CRegistrySettings other(otherRoot.get());
    // tsreg is the built command-line tool. It runs as a separate process, so its writes come from
    // outside this one.
    const std::string tsreg = std::string(TESSARO_BINARY_DIR) + "/bin/tsreg";
    const std::string path = std::string("HKEY_LOCAL_MACHINE\\") + kTessaroRegistryRoot + "\\" + section;
    auto program = [&](const std::string& arguments) {
        // The path is quoted for the shell and its output is discarded; only the exit status is
        // checked.
        const std::string command = "'" + tsreg + "' " + arguments + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    struct Step {
        const char* what;
        std::function<void()> write;
        long expected;
    };
    const Step steps[] = {
        {"this object", [&] { settings_->Set(section, name, "1"); }, 1},
        {"another settings object", [&] { other.Set(section, name, "2"); }, 2},
        {"a key of its own", [&] { direct("3"); }, 3},
        {"another thread", [&] { std::thread([&] { direct("4"); }).join(); }, 4},
        {"another process", [&] { program("set '" + path + "' " + name + " 5"); }, 5},
        {"a value deleted", [&] { CRegistryKey(*root_, section, KEY_ALL_ACCESS).DeleteValue(name); }, 15},
        {"another process again", [&] { program("set '" + path + "' " + name + " 6"); }, 6},
        {"the section deleted by another object", [&] { other.DeleteSection(section); }, 15},
    };
    // The section's list of names is kept the same way.
    auto listed = [&] {
        std::vector<std::string> names;
        settings_->Enumerate(section, names);
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // The value starts out missing, so the default 15 is read.
    EXPECT_EQ(settings_->GetNumber(section, name, 15), 15);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Two reads in a row must agree, and so must the two listings below, so what is kept never
        // drifts between reads.
        EXPECT_EQ(settings_->GetNumber(section, name, 15), settings_->GetNumber(section, name, 15));
        EXPECT_EQ(listed(), listed());
        step.write();
        // An expected value of 15 marks a deleted value: the number read falls back to the
        // default, GetString gives "none", and the name is no longer listed.
        EXPECT_EQ(settings_->GetNumber(section, name, 15), step.expected);
        EXPECT_EQ(settings_->GetString(section, name, "none"),
                  step.expected == 15 ? "none" : std::to_string(step.expected));
        EXPECT_EQ(listed(), step.expected != 15);
    }
}

// A request's hold: what this process writes is seen by the next read as before; what
// another process writes may wait for the hold's end (it is seen at once by a thread that
// holds none).
TEST_F(RegistryTest, UnderALookHoldOnlyOtherProcessesWritesWaitForItsEnd) {
    const std::string section = "Server", name = "MaxRequests";
    std::unique_ptr<CRegistryKey> otherRoot = OpenTessaroRootKey();
    CRegistrySettings other(otherRoot.get());
    auto direct = [&](const char* text) {
        CRegistryKey::EnsureSubKey(*root_, section);
        CRegistryKey(*root_, section, KEY_ALL_ACCESS).SetString(name, text);
    };
    const std::string tsreg = std::string(TESSARO_BINARY_DIR) + "/bin/tsreg";
    const std::string path = std::string("HKEY_LOCAL_MACHINE\\") + kTessaroRegistryRoot + "\\" + section;
    auto program = [&](const std::string& text) {
        const std::string command = "'" + tsreg + "' set '" + path + "' " + name + " " + text + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    auto read = [&] { return settings_->GetNumber(section, name, 15); };
    {
        // While this hold exists on the thread, writes from this process are still seen at once.
        reg::RegistryLookHold hold;
        EXPECT_EQ(read(), 15);
        other.Set(section, name, "2");
        EXPECT_EQ(read(), 2) << "another settings object";
        std::thread([&] { direct("3"); }).join();
        EXPECT_EQ(read(), 3) << "another thread";
        program("7");
        // The tsreg write of 7 is not seen yet under the hold.
        EXPECT_EQ(read(), 3) << "another process, under the hold";
        long unheld = 0;
        // The same read, made through the other object from a thread with no hold, already sees 7.
        std::thread([&] { unheld = other.GetNumber(section, name, 15); }).join();
        EXPECT_EQ(unheld, 7) << "a thread without a hold";
        {
            reg::RegistryLookHold inner;
            // A nested hold changes nothing, and the value stays 3 after it ends.
            EXPECT_EQ(read(), 3) << "a hold within the hold";
        }
        EXPECT_EQ(read(), 3);
        CRegistryKey(*root_, section, KEY_ALL_ACCESS).DeleteValue(name);
        // A deletion made here is seen at once, even under the hold.
        EXPECT_EQ(read(), 15) << "a value deleted here";
        program("8");
        // Like the 7 before it, the other process's 8 waits for the hold to end.
        EXPECT_EQ(read(), 15);
    }
    // Once the hold is gone, the next read sees the last write from the other process.
    EXPECT_EQ(read(), 8) << "after the hold";
}

}  // namespace
