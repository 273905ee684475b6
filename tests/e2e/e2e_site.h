#pragma once
// One test's web site: a private TESSARO_HOME (logs in its log/ folder), a document root with
// a few template files, a lighttpd in front of the gateway and, when installed, the engine as
// a service that the first request starts. Everything is stopped with the object.
//
// It goes one of two roads:
// - the desktop road: the programs of the build, `tsengine -INSTALL` run by the test, lighttpd
//   running ksml as the test's own user;
// - the production road, which the README sends users down: the root placed by
//   scripts/install for an account of its own (made for the test, removed after it), its own
//   programs in bin/ (root's commands are those), the site in a folder beside the root,
//   lighttpd running ksml as www-data with the README's lines, and the engine started through
//   the root's bin/tsstart by the first visitor's request. Only root takes it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_fixtures.h"
#include "http_client.h"
#include "lighttpd_server.h"
#include "own_service_account.h"
#include "tests/common/temp_home.h"

namespace e2e {

// A program built next to the tests: TESSARO_BINARY_DIR/bin/<name>.
std::string BuiltProgram(const std::string& name);

enum class Road { Desktop, Production };

// The roads a suite runs on: both where the production road can be taken (run by root, or
// under CI, where a test that cannot take it fails), else the desktop road.
std::vector<Road> Roads();
// "Desktop" or "Production": the last part of a parameterized test's name.
std::string RoadName(Road road);
// The same where GoogleTest prints a test's parameter.
inline void PrintTo(Road road, std::ostream* out) {
    *out << RoadName(road);
}

class Site {
public:
    explicit Site(Road road = Road::Desktop);
    ~Site();

    Road road() const { return road_; }
    const std::string& home() const { return home_.path(); }
    // The account the engine runs as: the root's own on the production road, the service's
    // default (or this user, not run by root) on the desktop road.
    std::string account() const;
    // The path of a program a test runs on this root as root's commands are run: the root's own
    // copy on the production road, the build's on the desktop road.
    std::string Program(const std::string& name) const;
    // The command that runs the gateway as the site's web server runs it: on the production
    // road the root's ksml as www-data, on the desktop road the build's as this user.
    std::vector<std::string> GatewayCommand() const;
    const std::string& document_root() const { return docs_; }
    // Writes a file below the document root (folders are created). Run by root once the
    // engine is installed, the document root is then the engine account's, everything the test
    // made in it included, as an author's files are.
    void WriteDocument(const std::string& relative, const std::string& text) const;
    // Gives a file or folder (with everything in it, and the folders between it and the
    // runtime root) that the test made to the account the runtime root belongs to: run by root,
    // the test makes files the engine's account must be able to change. A folder outside the
    // root is given with what it holds; on the production road, before the install has made
    // the account, once it has.
    void GiveToEngineAccount(const std::string& path) const;

    // Installs tsengine as the service "Brendlow Tessaro 2.0", stopped, with the document root
    // as the root template directory: on the production road with the README's scripts/install
    // (with the ODBC files this process's ODBCSYSINI and ODBCINI name, the runtime root's
    // odbc/ when unset), whose words InstallWords() then holds.
    bool InstallEngine();
    const std::string& InstallWords() const { return installWords_; }
    // The service's state (1 stopped ... 4 running; 0 when unknown) and its process id.
    std::uint32_t EngineState() const;
    pid_t EnginePid() const;

    // Starts lighttpd; extra variables go to the gateway (and so to the engine's request).
    bool StartWebServer(const std::map<std::string, std::string>& environment = {});
    int port() const { return server_ ? server_->port() : 0; }
    pid_t WebServerPid() const { return server_ ? server_->pid() : -1; }
    std::string WebServerLog() const { return server_ ? server_->ErrorLog() : ""; }
    // What the gateway logged: its log in the root's log/ on the desktop road; on the production
    // road, where www-data may not write there, the web server's log, which gets the gateway's
    // standard error, and GatewayErrorFile(), where a test sends that of a gateway it runs itself.
    std::string GatewayLog() const;
    std::string GatewayErrorFile() const;

    HttpResponse Get(const std::string& target) { return HttpGet(port(), target); }

    // A registry value below HKEY_LOCAL_MACHINE\SOFTWARE\Brendlow\Tessaro\CurrentVersion.
    static bool SetSetting(const std::string& section, const std::string& name, const std::string& value);
    // The key below it, made when missing (with no value, a list that is empty).
    static bool MakeKey(const std::string& section);
    // The text of a file below the runtime root ("" when missing).
    std::string ReadHomeFile(const std::string& relative) const;

private:
    void StopEngine();
    // The production road's root gets the data sources and drivers of this process's ODBC
    // configuration when that lies outside the root (the tests' own): in its odbc/ files, where
    // the README has an administrator add them. The variables for the install.
    std::map<std::string, std::string> OdbcFilesOfTheRoot() const;

    Road road_;
    // Gone last: the account outlives every process and file of its root.
    std::optional<OwnServiceAccount> account_;
    tessaro::test::TempHome home_;
    // lighttpd's own files: beside the runtime root on the production road, where it writes
    // them as www-data.
    std::optional<tessaro::test::TempFolder> web_;
    // The site's folder: docs/ in the runtime root on the desktop road, beside the root on the
    // production road.
    std::optional<tessaro::test::TempFolder> site_;
    std::string docs_;
    std::string installWords_;
    // Given to the engine's account once the install has made it.
    mutable std::vector<std::string> toGive_;
    bool engine_installed_ = false;
    std::unique_ptr<LighttpdServer> server_;
};

}  // namespace e2e

// Runs every TEST_P of the suite on each road, named .../Desktop and .../Production.
#define INSTANTIATE_ON_ROADS(Suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Roads, Suite, ::testing::ValuesIn(::e2e::Roads()),            \
                             [](const ::testing::TestParamInfo<::e2e::Road>& info) {       \
                                 return ::e2e::RoadName(info.param);                       \
                             })
