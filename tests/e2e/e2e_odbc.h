#pragma once
// One SQLite data source for the engine of an end-to-end test. The engine service takes its
// ODBC configuration from the environment it is installed from, so the configuration must be
// in place before InstallEngine.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/common/odbc_drivers.h"

namespace e2e {

inline bool SQLiteOdbcDriverInstalled() {
    return !tessaro::test::SQLiteOdbcDriverPath().empty();
}

// Writes <home>/odbc/odbcinst.ini (the SQLite driver as "Tessaro SQLite3", and the PostgreSQL
// driver as "Tessaro PostgreSQL" where it is installed) and odbc.ini with the given entries,
// and points ODBCSYSINI and ODBCINI at them; the variables are put back when destroyed.
class DataSourceFiles {
public:
    DataSourceFiles(const std::string& home, const std::string& entries) : odbc_(home + "/odbc") {
        std::filesystem::create_directories(odbc_);
        std::ofstream drivers(odbc_ + "/odbcinst.ini");
        drivers << "[Tessaro SQLite3]\nDriver=" << tessaro::test::SQLiteOdbcDriverPath() << "\n";
        if (!tessaro::test::PostgresOdbcDriverPath().empty())
            drivers << "[Tessaro PostgreSQL]\nDriver=" << tessaro::test::PostgresOdbcDriverPath() << "\n";
        drivers.close();
        Write(entries);
        for (int i = 0; i < 2; ++i) {
            const char* value = std::getenv(kNames[i]);
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        setenv("ODBCSYSINI", odbc_.c_str(), 1);
        setenv("ODBCINI", (odbc_ + "/odbc.ini").c_str(), 1);
    }
    ~DataSourceFiles() {
        for (int i = 0; i < 2; ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    DataSourceFiles(const DataSourceFiles&) = delete;
    DataSourceFiles& operator=(const DataSourceFiles&) = delete;

    // Rewrites odbc.ini in place, as an administrator's editor may.
    void Write(const std::string& entries) const { std::ofstream(odbc_ + "/odbc.ini") << entries; }
    // Writes a new odbc.ini beside it and renames it over the old one, as other editors do.
    void Replace(const std::string& entries) const {
        std::ofstream(odbc_ + "/odbc.ini.new") << entries;
        std::filesystem::rename(odbc_ + "/odbc.ini.new", odbc_ + "/odbc.ini");
    }
    std::string IniPath() const { return odbc_ + "/odbc.ini"; }

private:
    static constexpr const char* kNames[2] = {"ODBCSYSINI", "ODBCINI"};
    std::string odbc_;
    std::optional<std::string> saved_[2];
};

// The files above with the one data source `dsn` over the SQLite file `databaseFile`; the
// section's other lines are `options` (one "Key=value" a line).
class SQLiteDataSource : public DataSourceFiles {
public:
    SQLiteDataSource(const std::string& home, const std::string& dsn, const std::string& databaseFile,
                     const std::string& options = "StepAPI=1\n")
        : DataSourceFiles(home, "[" + dsn + "]\nDriver=Tessaro SQLite3\nDatabase=" + databaseFile + "\n" + options) {}
};

}  // namespace e2e
