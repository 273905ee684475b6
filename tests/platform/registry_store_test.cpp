/*
 * Exercises the registry store that the program keeps in files under a temporary home. The tests
 * cover case-insensitive names, listing order and enumeration by index, error codes, buffer and
 * name limits, tree deletion, value types, transactions, counting across threads and forked
 * processes, per-thread connections, other machines' stores and a read-only store file. Keys are
 * made through the fixture, which records every handle and closes them all at teardown. Increment
 * and SubKeys give several tests one atomic read-modify-write and one full listing loop.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/home.h"
#include "platform/registry_store.h"
#include "platform/win32_error.h"
#include "tests/common/file_permissions.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

class RegistryStoreTest : public TempHomeTest {
protected:
    // Creates the key, or opens it if it is already there, and keeps the handle for TearDown so
    // tests need not close what they create. A failed creation records a test failure but still
    // pushes the null handle.
    HKEY Create(const std::string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS) << path;
        handles_.push_back(key);
        return key;
    }
    // Closes every recorded handle, including those of keys deleted during the test, before the
    // base teardown runs.
    void TearDown() override {
        for (HKEY key : handles_) RegCloseKey(key);
        TempHomeTest::TearDown();
    }
    // Asks for index 0, 1, 2 and so on until a call fails, so any error ends the list, not only
    // ERROR_NO_MORE_ITEMS.
    std::vector<std::string> SubKeys(HKEY key) {
        std::vector<std::string> names;
        std::string name;
        for (std::uint32_t i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
        return names;
    }
    std::vector<HKEY> handles_;
};

// A counter incremented with read-modify-write transactions.
long Increment(HKEY key) {
    // The whole read-modify-write runs in one transaction, so concurrent increments cannot both
    // read the same count. A missing value counts as 0, and any other query error aborts the
    // transaction with that code.
    return RegRunTransaction(key, [&] {
        std::string data;
        long err = RegQueryValue(key, "Count", nullptr, &data);
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return err;
        long value = data.empty() ? 0 : std::stol(data);
        return RegSetString(key, "Count", std::to_string(value + 1));
    });
}

// Paths and value names match whatever their case. RegKeyPath and enumeration give back the case
// used when each was first created.
TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
    HKEY key = Create("SOFTWARE\\Brendlow\\Server");
    ASSERT_EQ(RegSetString(key, "MaxRequests", "7"), ERROR_SUCCESS);
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "software\\BRENDLOW\\server", KEY_READ, &again), ERROR_SUCCESS);
    std::string data;
    std::uint32_t type = 0;
    EXPECT_EQ(RegQueryValue(again, "MAXREQUESTS", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "7");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegKeyPath(again), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Server");
    // Rewriting with another case keeps the first name.
    ASSERT_EQ(RegSetString(key, "maxrequests", "8"), ERROR_SUCCESS);
    std::string name;
    ASSERT_EQ(RegEnumValue(key, 0, &name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(name, "MaxRequests");
    EXPECT_EQ(data, "8");
    RegCloseKey(again);
}

TEST_F(RegistryStoreTest, SubkeysEnumerateInUpperCasedByteOrderAndValuesInCreationOrder) {
    HKEY key = Create("Order");
    for (const char* name : {"beta", "Alpha", "_under", "GAMMA", "a1"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKey(key, name, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    // Upper-cased byte order: "A1" < "ALPHA" < "BETA" < "GAMMA" < "_UNDER".
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"a1", "Alpha", "beta", "GAMMA", "_under"}));
    for (const char* name : {"z", "m", "a"}) ASSERT_EQ(RegSetString(key, name, name), ERROR_SUCCESS);
    std::vector<std::string> values;
    std::string name;
    std::uint32_t type;
    // Values list in the order they were set (z, m, a), unlike subkeys.
    for (std::uint32_t i = 0; RegEnumValue(key, i, &name, &type) == ERROR_SUCCESS; ++i) values.push_back(name);
    EXPECT_EQ(values, (std::vector<std::string>{"z", "m", "a"}));
    // Index 3 is one past the three values, and 5 is one past the five subkeys.
    EXPECT_EQ(RegEnumValue(key, 3, &name, &type), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKey(key, 5, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryStoreTest, EnumerationByIndexIsRightInAnyOrderOfCalls) {
    HKEY key = Create("Walk");
    // In upper-cased byte order, "10" and "11" come before "2" because '1' sorts below '2'.
    const std::vector<std::string> names = {"1", "10", "11", "2", "3", "9"};    // their listing order
    const std::vector<std::string> created = {"9", "10", "1", "3", "11", "2"};  // and the values' order
    for (const std::string& name : created) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKey(key, name, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
        ASSERT_EQ(RegSetString(key, "v" + name, name), ERROR_SUCCESS);
    }
    // Forward walks continue where the last call stopped; other orders must not
    // be misled by that.
    const std::vector<std::uint32_t> indexes = {0, 1, 2, 3, 3, 4, 2, 5, 0, 5, 1, 2};
    std::string name;
    std::uint32_t type = 0;
    // Subkey and value walks are interleaved on the same handle, so each walk has to keep its own
    // position whatever the other did.
    for (std::uint32_t index : indexes) {
        ASSERT_EQ(RegEnumKey(key, index, &name), ERROR_SUCCESS) << index;
        EXPECT_EQ(name, names[index]) << index;
        ASSERT_EQ(RegEnumValue(key, index, &name, &type), ERROR_SUCCESS) << index;
        EXPECT_EQ(name, "v" + created[index]) << index;
    }
    EXPECT_EQ(RegEnumKey(key, 6, &name), ERROR_NO_MORE_ITEMS);
    // A name that did not fit is asked for again at the same index.
    ASSERT_EQ(RegEnumKey(key, 0, &name), ERROR_SUCCESS);
    // A limit of 2 is too small for the two-character "10", so the call gives ERROR_MORE_DATA. The
    // next full-size call at index 1 must still return "10" rather than skip past it.
    EXPECT_EQ(RegEnumKey(key, 1, &name, 2), ERROR_MORE_DATA);
    ASSERT_EQ(RegEnumKey(key, 1, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "10");
    // Keys added or removed between calls: a walk from 0 sees the present state.
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKey(key, "0", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    ASSERT_EQ(RegDeleteKey(key, "9"), ERROR_SUCCESS);
    // The new "0" sorts first and "9" is gone, which leaves six names again.
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"0", "1", "10", "11", "2", "3"}));
    // Two handles of one key walk independently.
    HKEY other = nullptr;
    // An empty subpath opens a second handle on the same key.
    ASSERT_EQ(RegOpenKey(key, "", KEY_READ, &other), ERROR_SUCCESS);
    std::string a, b;
    ASSERT_EQ(RegEnumKey(key, 0, &a), ERROR_SUCCESS);
    ASSERT_EQ(RegEnumKey(other, 0, &b), ERROR_SUCCESS);
    ASSERT_EQ(RegEnumKey(other, 1, &b), ERROR_SUCCESS);
    // After other has moved to index 1, key's own walk at index 1 still yields "1".
    ASSERT_EQ(RegEnumKey(key, 1, &a), ERROR_SUCCESS);
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "1");
    RegCloseKey(other);
}

TEST_F(RegistryStoreTest, ErrorCodesFollowTheRegistry) {
    // Creating the child path also makes Codes, which the next Create only opens.
    HKEY key = Create("Codes\\Child");
    HKEY parent = Create("Codes");
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Codes", KEY_READ, &readOnly), ERROR_SUCCESS);
    HKEY missing = nullptr;
    // A failed open leaves the output handle null.
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Codes\\Nope", KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(RegQueryValue(key, "absent", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // A KEY_READ handle refuses every write: setting a value, creating a subkey and deleting a
    // value.
    EXPECT_EQ(RegSetString(readOnly, "x", "1"), ERROR_ACCESS_DENIED);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKey(readOnly, "New", &created), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(readOnly, "x"), ERROR_ACCESS_DENIED);
    // A key with subkeys cannot be deleted; its child can.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Codes"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(parent, "Child"), ERROR_SUCCESS);
    // The handle of a deleted key.
    EXPECT_EQ(RegSetString(key, "x", "1"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValue(key, "x", nullptr, nullptr), ERROR_KEY_DELETED);
    std::string name;
    EXPECT_EQ(RegEnumKey(key, 0, &name), ERROR_KEY_DELETED);
    RegCloseKey(readOnly);
}

// With a limit of 4096, 4095 characters fit and 4096 do not. The needed size reported for 4096
// characters is 4097, so the limit counts one terminating byte.
TEST_F(RegistryStoreTest, BufferLimitsGiveMoreData) {
    HKEY key = Create("Limits");
    std::string text(4095, 'x');
    ASSERT_EQ(RegSetString(key, "fits", text), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "long", text + "y"), ERROR_SUCCESS);
    std::string data;
    std::size_t needed = 0;
    EXPECT_EQ(RegQueryValue(key, "fits", nullptr, &data, 4096), ERROR_SUCCESS);
    EXPECT_EQ(data.size(), 4095u);
    EXPECT_EQ(RegQueryValue(key, "long", nullptr, &data, 4096, &needed), ERROR_MORE_DATA);
    // On ERROR_MORE_DATA the output is left empty rather than truncated.
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(needed, 4097u);
    std::string name(1100, 'n');
    ASSERT_EQ(RegSetString(key, name, "v"), ERROR_SUCCESS);
    std::uint32_t type;
    // The 1100-character name is the third value, at index 2, and it exceeds the name limit of
    // 1024 given here.
    EXPECT_EQ(RegEnumValue(key, 2, &data, &type, nullptr, 1024), ERROR_MORE_DATA);
    // One character over kRegMaxValueNameLength is refused outright rather than stored.
    EXPECT_EQ(RegSetString(key, std::string(kRegMaxValueNameLength + 1, 'n'), "v"), ERROR_INVALID_PARAMETER);
    HKEY tooLong = nullptr;
    EXPECT_EQ(RegCreateKey(key, std::string(256, 'k'), &tooLong), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryStoreTest, DeleteTreeRemovesAKeyWithEverythingBelowIt) {
    // Keys three levels below A and a value under B make the deletion recurse through both subkeys
    // and values.
    Create("Tree\\A\\Deep\\Deeper");
    RegSetString(Create("Tree\\B"), "v", "1");
    HKEY keep = Create("TreeSibling");
    HKEY root = Create("Tree");
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Tree"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Tree", KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // The handle opened on Tree before the deletion now reports ERROR_KEY_DELETED. The sibling,
    // whose name begins the same way, is untouched.
    EXPECT_EQ(RegSetString(root, "x", "1"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetString(keep, "x", "1"), ERROR_SUCCESS);
    // Deleting the tree a second time finds nothing.
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, DeleteTreeRefusesARootAndLeavesAllOnFailure) {
    Create("Whole\\Child");
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Whole", KEY_READ, &readOnly), ERROR_SUCCESS);
    // A read-only handle cannot delete below itself, and an empty subpath under a root is refused.
    // Both attempts leave Child in place.
    EXPECT_EQ(RegDeleteTree(readOnly, "Child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SubKeys(readOnly), std::vector<std::string>{"Child"});
    RegCloseKey(readOnly);
}

TEST_F(RegistryStoreTest, NonStringValuesKeepTheirType) {
    HKEY key = Create("Types");
    // A REG_DWORD value given as four raw bytes comes back with its type and its exact size.
    ASSERT_EQ(RegSetValue(key, "dw", REG_DWORD, std::string("\x07\0\0\0", 4)), ERROR_SUCCESS);
    std::uint32_t type = 0;
    std::string data;
    ASSERT_EQ(RegQueryValue(key, "dw", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data.size(), 4u);
}

TEST_F(RegistryStoreTest, TransactionRollsBackOnFailureAndOnException) {
    HKEY key = Create("Tx");
    // The set runs before the lambda returns an error code, so it must be undone when that code is
    // returned.
    EXPECT_EQ(RegRunTransaction(key,
                                [&] {
                                    RegSetString(key, "a", "1");
                                    return ERROR_ACCESS_DENIED;
                                }),
              ERROR_ACCESS_DENIED);
    // The exception passes out of RegRunTransaction, and the set made before it is undone all the
    // same.
    EXPECT_THROW(RegRunTransaction(key,
                                   [&]() -> long {
                                       RegSetString(key, "b", "1");
                                       throw std::runtime_error("x");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(RegQueryValue(key, "a", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValue(key, "b", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // A later transaction still commits, so the failed ones left nothing held.
    EXPECT_EQ(RegRunTransaction(key, [&] { return RegSetString(key, "c", "1"); }), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValue(key, "c", nullptr, nullptr), ERROR_SUCCESS);
}

// Three forked processes and four threads each add 1 twenty-five times, so the count must end at
// 175 if no increment is lost.
TEST_F(RegistryStoreTest, CountersStayExactAcrossThreadsAndProcesses) {
    HKEY key = Create("Counter");
    constexpr int kThreads = 4, kProcesses = 3, kRounds = 25;
    std::vector<pid_t> children;
    // The children are forked before any thread starts, so each child copies a process that has a
    // single thread.
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RegCloseThreadConnections();  // never share the parent's connection
            HKEY own = nullptr;
            // Exit 2 means the child could not open the key, and exit 1 means an increment failed.
            // The parent only checks for 0.
            if (RegOpenKey(HKEY_LOCAL_MACHINE, "Counter", KEY_ALL_ACCESS, &own) != ERROR_SUCCESS) _exit(2);
            for (int i = 0; i < kRounds; ++i) {
                if (Increment(own) != ERROR_SUCCESS) _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (Increment(key) != ERROR_SUCCESS) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures.load(), 0);
    std::string data;
    ASSERT_EQ(RegQueryValue(key, "Count", nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::to_string((kThreads + kProcesses) * kRounds));
}

TEST_F(RegistryStoreTest, ConnectionsOfEndedThreadsServeNewThreads) {
    HKEY key = Create("Pool");
    for (int round = 0; round < 3; ++round) {
        // Each round runs a writer thread that ends after a plain set and a transaction, then a
        // reader on a new thread. The reader must see this round's value.
        std::thread writer([&] {
            // A thread that ends inside nothing but leaves its connection behind.
            EXPECT_EQ(RegSetString(key, "Round", std::to_string(round)), ERROR_SUCCESS);
            EXPECT_EQ(RegRunTransaction(key, [&] { return RegSetString(key, "Tx", std::to_string(round)); }),
                      ERROR_SUCCESS);
        });
        writer.join();
        std::string data;
        std::thread reader([&] { EXPECT_EQ(RegQueryValue(key, "Round", nullptr, &data), ERROR_SUCCESS); });
        reader.join();
        EXPECT_EQ(data, std::to_string(round));
    }
    // A new thread can still take the write lock: nothing was left in a transaction.
    std::thread last([&] { EXPECT_EQ(Increment(key), ERROR_SUCCESS); });
    last.join();
}

TEST_F(RegistryStoreTest, RemoteMachinesMapToTheirOwnStores) {
    HKEY local = nullptr;
    // The empty name, ".", and localhost with or without leading backslashes, in any case, all
    // connect to the local store.
    for (const char* name : {"", ".", "\\\\localhost", "LOCALHOST"}) {
        ASSERT_EQ(RegConnectRegistry(name, HKEY_LOCAL_MACHINE, &local), ERROR_SUCCESS) << name;
        RegCloseKey(local);
    }
    HKEY remote = nullptr;
    // No store exists yet for OTHER, and a name holding ".." is refused the same way.
    EXPECT_EQ(RegConnectRegistry("\\\\OTHER", HKEY_LOCAL_MACHINE, &remote), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(RegConnectRegistry("..\\x", HKEY_LOCAL_MACHINE, &remote), RPC_S_SERVER_UNAVAILABLE);
    ASSERT_EQ(RegCreateMachineStore("OTHER"), ERROR_SUCCESS);
    // Once the store is created, it is reached by its name in lower case too.
    ASSERT_EQ(RegConnectRegistry("\\\\other", HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(remote, "SOFTWARE\\X", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "Where", "remote"), ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY localKey = nullptr;
    // The key written on the remote store is absent locally, so each machine keeps its own tree.
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", KEY_READ, &localKey), ERROR_FILE_NOT_FOUND);
    RegCloseKey(remote);
}

// Another root's store is read through a connection of the reader's own, for reading only:
// what is set there, "" for a value or key that is not, and a store that is missing stays so.
TEST_F(RegistryStoreTest, AnotherStoreIsReadWithoutBeingMadeOrWritten) {
    ASSERT_EQ(RegCreateMachineStore("OTHER"), ERROR_SUCCESS);
    HKEY remote = nullptr, key = nullptr;
    ASSERT_EQ(RegConnectRegistry("OTHER", HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKey(remote, "SOFTWARE\\X\\Mail", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "BaseDirectory", "/srv/mail/"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(key, "Binary", REG_BINARY, "/srv/binary/"), ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(remote);
    const std::string other = HomePath("machines/OTHER.db");
    // Key and value names match whatever their case. A REG_BINARY value, a missing value and a
    // missing key each yield an empty string in their slot.
    const std::vector<StoreValueName> names{{"software\\x\\MAIL", "basedirectory"},
                                            {"SOFTWARE\\X\\Mail", "Binary"},
                                            {"SOFTWARE\\X\\Mail", "Missing"},
                                            {"SOFTWARE\\Y", "BaseDirectory"}};
    std::vector<std::string> texts;
    ASSERT_EQ(RegReadStoreValues(other, names, &texts), ERROR_SUCCESS);
    EXPECT_EQ(texts, (std::vector<std::string>{"/srv/mail/", "", "", ""}));
    // With this thread's connections closed, the read opens the file afresh. Its write time must
    // stay the same, so reading does not write the store.
    RegCloseThreadConnections();
    const auto written = std::filesystem::last_write_time(other);
    ASSERT_EQ(RegReadStoreValues(other, names, &texts), ERROR_SUCCESS);
    EXPECT_EQ(texts.front(), "/srv/mail/");
    EXPECT_EQ(std::filesystem::last_write_time(other), written);
    // A missing store fails with ERROR_FILE_NOT_FOUND, leaves one empty string per name, and is
    // not created.
    EXPECT_EQ(RegReadStoreValues(HomePath("machines/NONE.db"), names, &texts), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(texts, std::vector<std::string>(names.size()));
    EXPECT_FALSE(std::filesystem::exists(HomePath("machines/NONE.db")));
    // A file that is no store is not taken for one.
    tessaro::test::WriteFileText(HomePath("machines/TEXT.db"), "not a store at all, but long enough to be looked at");
    EXPECT_NE(RegReadStoreValues(HomePath("machines/TEXT.db"), names, &texts), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, RootPathsSplitWithLongAndShortNames) {
    HKEY root = nullptr;
    std::string rest;
    // HKLM is accepted as a short root name, and the rest comes back without the separator.
    ASSERT_TRUE(RegSplitRootPath("HKLM\\SOFTWARE\\X", &root, &rest));
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(rest, "SOFTWARE\\X");
    // A root alone, in lower case, leaves an empty rest.
    ASSERT_TRUE(RegSplitRootPath("hkey_current_user", &root, &rest));
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    EXPECT_EQ(rest, "");
    EXPECT_FALSE(RegSplitRootPath("HKEY_NOWHERE\\X", &root, &rest));
}

TEST_F(RegistryStoreTest, EachRootIsItsOwnTree) {
    HKEY user = nullptr;
    // A key made under HKEY_CURRENT_USER is not found under HKEY_LOCAL_MACHINE.
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Only", &user), ERROR_SUCCESS);
    RegCloseKey(user);
    HKEY machine = nullptr;
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Only", KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, ReadOnlyStoreFileDeniesWrites) {
    // Run as root, the test would otherwise write straight through the read-only mode.
    tessaro::test::FilePermissionsBindThisThread permissionsBind;
    ASSERT_TRUE(permissionsBind.Engaged()) << "cannot make file permissions bind this thread";
    HKEY key = Create("Locked");
    // Closing this thread's connections makes the next open reach the store file again after its
    // mode changes to 0440.
    RegCloseThreadConnections();
    ASSERT_EQ(chmod(RegLocalStorePath().c_str(), 0440), 0);
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Locked", KEY_ALL_ACCESS, &again), ERROR_SUCCESS);
    EXPECT_EQ(RegSetString(again, "x", "1"), ERROR_ACCESS_DENIED);
    RegCloseKey(again);
    (void)key;
}

}  // namespace
