/*
 * Reads the driver manager's odbc.ini files for one data source. OdbcFileConnectionString turns
 * the source's section into a DRIVER={...}; connection string. OdbcDataSourceDefinition turns the
 * section and its driver's section into a text that the pool compares for changes. Both search the
 * data-source files in order, stopping at the first file with a section of that name matched
 * without case. An empty name, or no such section, gives an empty string.
 */
#include "database/access/odbc_file_source.h"

#include <vector>

#include "platform/ini_file.h"
#include "platform/odbc_files.h"
#include "platform/path_util.h"

namespace {

// A value as a connection string carries it: plain, as drivers read most values, or in
// braces (a closing brace doubled) when it holds what would end or open one.
std::string Braced(const std::string& value) {
    // For example, "abc" stays plain, "a;b" becomes "{a;b}" and "x}" becomes "{x}}}". A value with
    // a leading or trailing space is braced, so the space is kept.
    bool plain = value.find_first_of(";{}") == std::string::npos &&
                 (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// Keys holding ; = { or } cannot be written in a connection string, and an empty key would give
// "=value"; such keys are left out.
bool UsableKey(const std::string& key) {
    return !key.empty() && key.find_first_of(";={}") == std::string::npos;
}

}  // namespace

std::string OdbcFileConnectionString(const std::string& dataSource, const std::string& user,
                                     const std::string& password) {
    namespace plat = tessaro::platform;
    if (dataSource.empty()) return {};
    for (const std::string& file : plat::OdbcDataSourceFiles()) {
        std::string section;
        for (const std::string& name : plat::IniSectionNames(file))
            if (plat::EqualsNoCase(name, dataSource)) section = name;
        if (section.empty()) continue;
        constexpr std::size_t kLongValue = 4096;
        std::string driver = plat::IniGetString(file, section, "Driver", "", kLongValue);
        // An empty driver, or one with a closing brace, ends the search with an empty string
        // without trying later files; such a brace would close DRIVER={...} early.
        if (driver.empty() || driver.find('}') != std::string::npos) return {};
        std::string text = "DRIVER={" + driver + "};";
        for (const std::string& key : plat::IniKeyNames(file, section)) {
            if (plat::EqualsNoCase(key, "Driver") || !UsableKey(key)) continue;
            text += key + "=" + Braced(plat::IniGetString(file, section, key, "", kLongValue)) + ";";
        }
        // Credentials are added only with a user name, and the password is then always written.
        // For example, user "sa" with an empty password gives "UID=sa;PWD=;".
        if (!user.empty()) text += "UID=" + Braced(user) + ";PWD=" + Braced(password) + ";";
        return text;
    }
    return {};
}

std::string OdbcDataSourceDefinition(const std::string& dataSource) {
    namespace plat = tessaro::platform;
    if (dataSource.empty()) return {};
    // Appends each key=value line to text and returns the section's Driver value; when Driver
    // repeats, the last one wins.
    auto entries = [](const std::string& file, const std::string& section, std::string* text) {
        std::string driver;
        for (const auto& [key, value] : plat::IniSectionEntries(file, section)) {
            *text += key + "=" + value + "\n";
            if (plat::EqualsNoCase(key, "Driver")) driver = value;
        }
        return driver;
    };
    for (const std::string& file : plat::OdbcDataSourceFiles()) {
        std::string section;
        for (const std::string& name : plat::IniSectionNames(file))
            if (plat::EqualsNoCase(name, dataSource)) section = name;
        if (section.empty()) continue;
        // The file path leads the text, so the same section moving to another file also counts as
        // a change.
        std::string text = file + "\n[" + section + "]\n";
        const std::string driver = entries(file, section, &text);
        const std::string drivers = plat::OdbcDriversFile();
        // Driver sections are matched without case, and every matching one is appended.
        for (const std::string& name : plat::IniSectionNames(drivers))
            if (!driver.empty() && plat::EqualsNoCase(name, driver)) {
                text += "[" + name + "]\n";
                entries(drivers, name, &text);
            }
        return text;
    }
    return {};
}
