/*
 * Checks that CRuntimeFileGate refuses any path that reaches the server's private runtime files,
 * however it is spelled, and still admits ordinary site files. The first test adds one path to one
 * gate. It checks that matching goes by path component, that an added path belongs only to the
 * gate that learned it, where the template temp folder lies and that it is created, and how NUL
 * bytes are detected. The second test builds a home with symlinks, a hard link, an INI file and
 * ODBC files named by environment variables. It then runs a table of paths through a gate with
 * nothing added, while EnvironmentVariable puts the ODBC variables back when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/runtime_file_gate.h"
#include "tests/common/server_test_home.h"

namespace {

namespace fs = std::filesystem;

class RuntimeFileGateTest : public ServerTestHome {};

// Sets a variable for one scope and puts the old value back.
class EnvironmentVariable {
public:
    // The old text is copied into m_old before setenv runs, because setenv may replace the storage
    // that getenv's pointer refers to. m_had records whether there was anything to copy.
    EnvironmentVariable(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left set to an empty string.
    ~EnvironmentVariable() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

TEST_F(RuntimeFileGateTest, AddedPathsAndTheTemplatesTempFolder) {
    const std::string h = home();
    fs::create_directories(h + "/spool");
    CRuntimeFileGate gate;
    gate.AddPrivatePath(h + "/spool/");
    EXPECT_TRUE(gate.IsPrivate(h + "/spool/x.msg"));
    // This spelling has no trailing slash and contains a "." component, yet it still matches the
    // added "spool/", so paths are normalised before they are compared.
    EXPECT_TRUE(gate.IsPrivate(h + "/./spool"));
    // "spooled" starts with the text "spool" but is a different component, so it is not private.
    EXPECT_FALSE(gate.IsPrivate(h + "/spooled/x"));
    // What one gate learned is its own.
    EXPECT_FALSE(CRuntimeFileGate().IsPrivate(h + "/spool/x.msg"));
    // The folder comes back with a trailing slash, and the next line shows that asking for it also
    // creates it.
    EXPECT_EQ(TemplateTempDirectory(), h + "/tmp/templates/");
    EXPECT_TRUE(fs::is_directory(h + "/tmp/templates"));
    // The length argument is needed, since building from the literal alone would stop at the NUL.
    EXPECT_TRUE(PathHasNul(std::string("a\0b", 3)));
    EXPECT_FALSE(PathHasNul("ab"));
}

TEST_F(RuntimeFileGateTest, PrivateFilesAreRefusedInEverySpelling) {
    SetValue("Server", "Any", "1");  // the store and its WAL files exist
    const std::string h = home();
    fs::create_directories(h + "/site");
    fs::create_directories(h + "/windows");
    std::ofstream(h + "/windows/KSML.INI") << "[x]\n";
    std::ofstream(h + "/site/page.tsm") << "page";
    // Two aliases are made: a symlink to the store itself, and a symlink "up" to the whole home,
    // so private files can be reached through the public site folder.
    fs::create_symlink(h + "/state/registry.db", h + "/site/store.tsm");
    fs::create_symlink(h, h + "/site/up");
    // A hard link gives the store a second name with no link to follow. Because the table expects
    // hard.tsm to be refused, the gate must judge by more than the resolved name.
    ASSERT_EQ(::link((h + "/state/registry.db").c_str(), (h + "/site/hard.tsm").c_str()), 0);
    // The ODBC files the engine was started with, wherever they are.
    fs::create_directories(h + "/odbc");
    std::ofstream(h + "/odbc/odbc.ini") << "[x]\n";
    std::ofstream(h + "/odbc/odbcinst.ini") << "[y]\n";
    std::ofstream(h + "/odbc/other.ini") << "[z]\n";
    fs::create_symlink(h + "/odbc/odbc.ini", h + "/site/odbc-link.ini");
    // ODBCINI names the file and ODBCSYSINI names the folder that holds odbcinst.ini. Both are
    // restored in reverse order when the test returns.
    EnvironmentVariable ini("ODBCINI", h + "/odbc/odbc.ini"), sys("ODBCSYSINI", h + "/odbc");

    struct Case {
        std::string path;
        bool refused;
    } const cases[] = {
        {h + "/registry.db", true},
        {h + "/registry.db-wal", true},
        {h + "/registry.db-shm", true},
        {h + "/registry.db-journal", true},
        {h + "/REGISTRY.DB", true},
        {h + "\\registry.db", true},
        {h + "/./registry.db", true},
        {h + "/tmp/../registry.db", true},
        {h + "/site/store.tsm", true},
        {h + "/site/up/registry.db", true},
        {h + "/site/hard.tsm", true},
        {h + "/windows/KSML.INI", true},
        {h + "/site/up/windows/KSML.INI", true},
        {h + "/run/anything", true},
        {h + "/scm", true},
        {h + "/log/SERVER.LOG", true},
        {h + "/machines/OTHER.db", true},
        {h + "/Mail/SPOOL/BTS1.TSM", true},
        {h + "/tsr/chart.gif", true},
        {h + "/tmp/upload.TMP", true},
        {h + "/tmp/tsr/REQ1/REQUEST.DAT", true},
        {h + "/tmp", true},
        {h + "/tmp/templates/../body/x", true},
        {h + "/odbc/odbc.ini", true},
        {h + "/odbc/odbcinst.ini", true},
        {h + "/site/odbc-link.ini", true},
        {h + "/site/page.tsm" + std::string(1, '\0') + ".txt", true},
        {h + "/site/page.tsm", false},
        {h + "/tmp/templates/notes.txt", false},
        {h + "/tmp/templates", false},
        {h + "/odbc/other.ini", true},  // the folder of the ODBC files is private whole
        {h, true},
        {h + "/", true},
        {h + "/notes.txt", true},
        {h + "/site", false},
        // What the web server and root read and trust: the settings the gateway reads, the
        // programs and libraries, the web server's configuration.
        {h + "/gateway/settings.reg", true},
        {h + "/gateway", true},
        {h + "/bin/ksml", true},
        {h + "/lib/libtssmtp.so", true},
        {h + "/web/lighttpd.conf", true},
        {h + "/data/sample.db", false},
        {"/proc/self/environ", true},
        {"/proc/1/cmdline", true},
        {"/sys/kernel", true},
        {h + "/registry.dbx-backup/../site/page.tsm", false},
        {"/etc/hostname", false},
    };
    // No path is added to this gate, so every refusal below comes from its built-in rules. For
    // example, "registry.dbx-backup/../site/page.tsm" is admitted because ".." is resolved before
    // matching and "registry.dbx-backup" is not the store's name.
    const CRuntimeFileGate rootOnly;
    // Streaming the path names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(rootOnly.IsPrivate(c.path), c.refused) << c.path;
}

}  // namespace
