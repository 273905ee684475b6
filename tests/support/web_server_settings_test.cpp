#include "support/web_server_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32_error.h"
#include "support/registry.h"
#include "tests/common/file_text.h"
#include "tests/common/registry_home_fixture.h"

namespace {

namespace fs = std::filesystem;

class WebServerSettingsTest : public RegistryHomeTest {
protected:
    std::string Folder() const { return home() + "/" + kWebServerSettingsFolder; }
    std::string File() const { return Folder() + "/" + kWebServerSettingsFile; }

    static void Set(const std::string& section, const std::string& name, const std::string& text) {
        std::unique_ptr<CRegistryKey> root = OpenTessaroRootKey();
        std::unique_ptr<CRegistryKey> key(root->CreateSubKey(section));
        key->SetString(name, text);
    }
    static void Delete(const std::string& section, const std::string& name) {
        std::unique_ptr<CRegistryKey> root = OpenTessaroRootKey();
        std::unique_ptr<CRegistryKey> key(root->CreateSubKey(section));
        key->DeleteValue(name);
    }

    WebServerSettings Published() const {
        WebServerSettings settings;
        EXPECT_TRUE(ParseWebServerSettingsText(tessaro::test::ReadFileText(File()), &settings));
        return settings;
    }
};

// The text keeps every value as it is, quotes, backslashes and line breaks included, and
// holds nothing else of the store.
TEST_F(WebServerSettingsTest, TheTextKeepsTheValuesAsTheyAre) {
    const WebServerSettings settings{"web \"master\" \\ <a@b>\nsecond line", {"127.0.0.1", "::1", "none"}};
    WebServerSettings read;
    ASSERT_TRUE(ParseWebServerSettingsText(WebServerSettingsText(settings), &read));
    EXPECT_EQ(read.adminEmail, settings.adminEmail);
    EXPECT_EQ(read.debugClients, settings.debugClients);

    ASSERT_TRUE(ParseWebServerSettingsText(WebServerSettingsText({}), &read));
    EXPECT_EQ(read.adminEmail, "");
    EXPECT_TRUE(read.debugClients.empty());
    EXPECT_FALSE(ParseWebServerSettingsText("[unclosed\n", &read));
    // Values of other keys are no settings of the web server's.
    ASSERT_TRUE(ParseWebServerSettingsText(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion\\Server]\n\"AdminEMail\"=\"x\"\n", &read));
    EXPECT_EQ(read.adminEmail, "");
}

// Published only into the folder a placed root has; the file is replaced whole with what the
// store holds now, readable by the folder's group, and nothing is left beside it.
TEST_F(WebServerSettingsTest, PublishingWritesWhatTheStoreHoldsNow) {
    Set("Logging", "AdminEMail", "admin@example.com");
    Set("Logging", "LogFilePath", home() + "/log");
    EXPECT_EQ(PublishWebServerSettings(), tessaro::platform::ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(Folder()));

    fs::create_directory(Folder());
    ASSERT_EQ(PublishWebServerSettings(), 0);
    EXPECT_EQ(Published().adminEmail, "admin@example.com");
    EXPECT_TRUE(Published().debugClients.empty());
    EXPECT_EQ(tessaro::test::ReadFileText(File()).find("LogFilePath"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    Set("Logging", "AdminEMail", "web@example.com");
    Set("Debug\\DebugIPList", "192.0.2.7", "");
    Set("Debug\\DebugIPList", "none", "no debug client");
    ASSERT_EQ(PublishWebServerSettings(), 0);
    EXPECT_EQ(Published().adminEmail, "web@example.com");
    EXPECT_EQ(Published().debugClients.size(), 2u);
    Delete("Logging", "AdminEMail");
    ASSERT_EQ(PublishWebServerSettings(), 0);
    EXPECT_EQ(Published().adminEmail, "");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) ++entries;
    EXPECT_EQ(entries, 1);

    // Where the store can be read, it is what counts.
    WebServerSettings read;
    Set("Logging", "AdminEMail", "later@example.com");
    ASSERT_TRUE(ReadWebServerSettings(&read));
    EXPECT_EQ(read.adminEmail, "later@example.com");
}

// Where the store cannot be read, what was last published stands in for it; without either,
// nothing is known.
TEST_F(WebServerSettingsTest, WhereTheStoreCannotBeReadThePublishedSettingsCount) {
    fs::create_directories(home() + "/state/registry.db");  // no store can be opened there
    WebServerSettings read;
    EXPECT_FALSE(ReadWebServerSettings(&read));
    fs::create_directory(Folder());
    tessaro::test::WriteFileText(File(), WebServerSettingsText({"admin@example.com", {"192.0.2.7"}}));
    ASSERT_TRUE(ReadWebServerSettings(&read));
    EXPECT_EQ(read.adminEmail, "admin@example.com");
    EXPECT_EQ(read.debugClients, std::vector<std::string>{"192.0.2.7"});
}

}  // namespace
