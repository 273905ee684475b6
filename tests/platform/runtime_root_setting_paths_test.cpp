// Where a runtime root's settings put its files: the ODBC files its engine's service was
// installed with (as the service's config records them), the folders its Mail\BaseDirectory and
// its Logging\LogFilePath name, as its programs take them. What cannot be read is said so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/engine_names.h"
#include "platform/registry_store.h"
#include "platform/service/runtime_root_setting_paths.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_records.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::WriteFileText;

class RootSettingPathsTest : public TempHomeTest {
protected:
    // The setting, or none when value is empty.
    static void Set(const std::string& section, const std::string& name, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, std::string(kTessaroRegistryRoot) + "\\" + section, &key),
                  ERROR_SUCCESS);
        const long result = value.empty() ? RegDeleteValue(key, name) : RegSetString(key, name, value);
        EXPECT_TRUE(result == ERROR_SUCCESS || (value.empty() && result == ERROR_FILE_NOT_FOUND)) << result;
        RegCloseKey(key);
    }

    // The engine's service as installed with the environment given; none when it is null.
    void InstallService(const std::vector<std::string>* environment) const {
        const std::string folder = home() + "/scm/" + ScmFoldServiceName(kEngineServiceName);
        fs::remove_all(folder);
        if (environment == nullptr) return;
        fs::create_directories(folder);
        ::chmod((home() + "/scm").c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        ServiceConfig config;
        config.serviceName = kEngineServiceName;
        config.environment = *environment;
        WriteFileText(folder + "/config", ServiceConfigText(config));
    }
};

TEST_F(RootSettingPathsTest, WhatTheSettingsNameIsFoundWhereverItLies) {
    const std::vector<std::string> odbcNamed{"ODBCSYSINI=/srv/odbc", "ODBCINI=/srv/odbc/user.ini", "LANG=C"};
    const std::vector<std::string> homeOnly{"HOME=/home/shop"};
    const struct Case {
        const char* what;
        std::string mail, log;
        const std::vector<std::string>* service;
        std::vector<std::string> paths;
    } cases[] = {
        {"nothing set, no service", "", "", nullptr, {}},
        {"the folders, as set", "/srv/mail", "\\srv\\logs\\", nullptr, {"/srv/mail/", "/srv/logs/"}},
        {"a relative folder, from where a service starts", "", "var/log/shop", nullptr, {"/var/log/shop/"}},
        {"the service's ODBC files",
         "",
         "",
         &odbcNamed,
         {"/srv/odbc/user.ini", "/srv/odbc/odbc.ini", "/srv/odbc/odbcinst.ini"}},
        {"the system's ODBC files and the account's own", "/srv/mail/", "", &homeOnly,
         {"/home/shop/.odbc.ini", "/etc/odbc.ini", "/etc/odbcinst.ini", "/srv/mail/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set("Mail", "BaseDirectory", c.mail);
        Set("Logging", "LogFilePath", c.log);
        InstallService(c.service);
        const RootSettingPaths found = PrivatePathsOfRootSettings(home());
        EXPECT_TRUE(found.read);
        EXPECT_EQ(found.paths, c.paths);
    }
}

// Another root's settings: none without a store; a store that cannot be read is no empty one.
TEST_F(RootSettingPathsTest, AStoreThatCannotBeReadIsSaidSo) {
    tessaro::test::TempFolder other("tsother");
    EXPECT_TRUE(PrivatePathsOfRootSettings(other.path()).read);
    EXPECT_TRUE(PrivatePathsOfRootSettings(other.path()).paths.empty());
    EXPECT_FALSE(fs::exists(other.path() + "/state/registry.db"));
    fs::create_directories(other.path() + "/state");
    WriteFileText(other.path() + "/state/registry.db", "no store, but long enough to be looked at as one");
    EXPECT_FALSE(PrivatePathsOfRootSettings(other.path()).read);
    fs::remove(other.path() + "/state/registry.db");
    ASSERT_EQ(::mkfifo((other.path() + "/state/registry.db").c_str(), 0600), 0);
    EXPECT_FALSE(PrivatePathsOfRootSettings(other.path()).read);
}

}  // namespace
