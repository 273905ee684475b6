/*
 * Builds and tears down one end-to-end test's site: a temporary runtime root, a document root
 * holding a few templates, registry settings, the engine service and a lighttpd in front of the
 * gateway. The constructor prepares folders and settings. InstallEngine then registers the engine,
 * by `tsengine -INSTALL` on the desktop road or by scripts/install as root on the production road,
 * and StartWebServer puts lighttpd in front of it. Files the test writes are handed to the runtime
 * root's owner through GiveToEngineAccount. On the production road that call queues paths in
 * toGive_ until the install has made the account.
 */
#include "e2e_site.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "platform/registry_store.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/service_account.h"
#include "platform/service/service_manager.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"

namespace e2e {

namespace plat = tessaro::platform;

// The name EngineState, EnginePid, StopEngine and the tests all address the engine by.
constexpr const char* kEngineService = "Brendlow Tessaro 2.0";

std::string BuiltProgram(const std::string& name) {
    return std::string(TESSARO_BINARY_DIR) + "/bin/" + name;
}

std::vector<Road> Roads() {
    // Under CI without root the production road is still listed, so its test fails at the
    // install's root check instead of being skipped.
    if (::geteuid() == 0 || tessaro::test::RunningInCI()) return {Road::Desktop, Road::Production};
    return {Road::Desktop};
}

std::string RoadName(Road road) {
    return road == Road::Production ? "Production" : "Desktop";
}

Site::Site(Road road) : road_(road) {
    docs_ = home_.path() + "/docs";
    if (road_ == Road::Production) {
        // Not root (under CI): the install refuses, and the test fails saying so.
        account_.emplace();
        web_.emplace("tsweb");
        // The site lies outside the runtime root, as the README's does: a folder of the
        // account's among root's own entries would be set aside by the next root step.
        site_.emplace("tssite");
        // 0755 lets accounts other than the folder's owner, such as the web server's, enter it and
        // read what it holds.
        std::filesystem::permissions(site_->path(), std::filesystem::perms(0755));
        docs_ = site_->path() + "/docs";
    }
    // The folder must exist before LogFilePath names it.
    std::filesystem::create_directories(home_.path() + "/log");
    SetSetting("Logging", "LogFilePath", home_.path() + "/log");
    // lighttpd runs the gateway only for files that exist.
    for (const char* page : {"x.tsm", "y.ksm", "up.tsm", "sub/z.tsm"})
        WriteDocument(page, "<P>template " + std::string(page) + "\n");
}

Site::~Site() {
    // lighttpd goes first, so no later request can start the engine again once StopEngine has
    // stopped it.
    server_.reset();
    StopEngine();
    plat::RegCloseThreadConnections();
}

void Site::WriteDocument(const std::string& relative, const std::string& text) const {
    std::filesystem::path path = docs_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    // With it, what the test made beside it for the page to change.
    GiveToEngineAccount(docs_);
}

void Site::GiveToEngineAccount(const std::string& path) const {
    // Only root can change owners, so other users skip every step.
    if (::geteuid() != 0) return;
    // A prefix test with the slash: for a home of /tmp/h, /tmp/h/docs is inside but /tmp/hx is
    // not.
    const bool inside = path.rfind(home() + "/", 0) == 0;
    if (!inside && road_ == Road::Desktop) {
        tessaro::test::GiveFolderToServiceAccount(path);
        return;
    }
    uid_t owner = 0;
    // With no owner yet, or root still owning the root, the production road remembers the path
    // once, and InstallEngine replays it; the desktop road drops it.
    if (!plat::RuntimeRootOwner(home(), &owner) || owner == 0) {
        if (road_ == Road::Production && std::find(toGive_.begin(), toGive_.end(), path) == toGive_.end())
            toGive_.push_back(path);
        return;
    }
    plat::AccountIdentity account;
    if (!plat::LookUpAccountById(owner, account)) return;
    // lchown changes a symlink itself, never what it points to.
    auto give = [&](const std::filesystem::path& p) { ::lchown(p.c_str(), account.uid, account.gid); };
    std::error_code ec;
    give(path);
    // Walks up through parent folders but stops before home itself: for /tmp/h/docs/sub/z.tsm it
    // gives /tmp/h/docs/sub and /tmp/h/docs.
    for (std::filesystem::path p = std::filesystem::path(path).parent_path();
         inside && p.string().size() > home().size() && p.string().rfind(home(), 0) == 0; p = p.parent_path())
        give(p);
    // symlink_status keeps a link to a folder from being descended; errors land in ec and end the
    // walk quietly.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec)) give(entry.path());
}

std::string Site::account() const {
    if (account_) return account_->name();
    // With no account of the test's own, root gets the default service account and any other user
    // gets itself.
    return ::geteuid() == 0 ? plat::kDefaultServiceAccount : plat::CurrentAccountName();
}

std::string Site::Program(const std::string& name) const {
    return road_ == Road::Production ? home() + "/bin/" + name : BuiltProgram(name);
}

std::vector<std::string> Site::GatewayCommand() const {
    // The desktop road runs the build's gateway directly, as the current user.
    if (road_ == Road::Desktop) return {BuiltProgram("ksml")};
    // setpriv becomes the account and runs the gateway in its own process, whose id is then
    // the gateway's.
    std::vector<std::string> command = AsWebServerAccount();
    command.push_back(Program("ksml"));
    return command;
}

bool Site::InstallEngine() {
    if (road_ == Road::Desktop) {
        // The root template folder must be set before the install for the service to use it.
        if (!SetSetting("Templates", "/", docs_)) return false;
        if (RunProgram({BuiltProgram("tsengine"), "-INSTALL"}) != 0) return false;
        engine_installed_ = true;
        // Success also requires the new service to exist and be stopped.
        return EngineState() == plat::SERVICE_STOPPED;
    }
    // EXPECT rather than ASSERT: the failure is recorded, the install is still tried, and its
    // words explain it.
    EXPECT_EQ(::geteuid(), 0u) << "only root places a runtime root for an account of its own";
    const std::string said = web_->path() + "/install.out";
    // Old output is removed so that ReadFileText sees only this run's words.
    std::filesystem::remove(said);
    std::map<std::string, std::string> environment = OdbcFilesOfTheRoot();
    environment["TESSARO_HOME"] = home();
    const int status = RunProgram({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                   std::string(TESSARO_BINARY_DIR) + "/bin", "--account", account_->name(), "--site",
                                   docs_},
                                  environment, said);
    installWords_ = tessaro::test::ReadFileText(said);
    // Set even on failure, so the destructor still tries to stop whatever was installed.
    engine_installed_ = true;
    EXPECT_EQ(status, 0) << installWords_;
    // std::exchange empties toGive_ first, so a path queued again during the loop goes into the
    // emptied member, not into the vector being walked.
    for (const std::vector<std::string> waiting = std::exchange(toGive_, {}); const std::string& path : waiting)
        GiveToEngineAccount(path);
    return status == 0 && EngineState() == plat::SERVICE_STOPPED;
}

std::map<std::string, std::string> Site::OdbcFilesOfTheRoot() const {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    const std::string folder = variable("ODBCSYSINI"), sources = variable("ODBCINI");
    const std::string own = home() + "/odbc";
    // No copy and no overrides when both variables are unset or already point into home/odbc.
    if ((folder.empty() || folder == own) && (sources.empty() || sources.rfind(own + "/", 0) == 0)) return {};
    std::string drivers = "odbcinst.ini";
    // ODBCINSTINI names the drivers file inside the ODBCSYSINI folder, replacing the default
    // odbcinst.ini.
    if (!variable("ODBCINSTINI").empty()) drivers = variable("ODBCINSTINI");
    std::filesystem::create_directories(own);
    if (!folder.empty()) {
        tessaro::test::WriteFileText(own + "/odbcinst.ini", tessaro::test::ReadFileText(folder + "/" + drivers));
    }
    // The folder's odbc.ini, a newline, then the file ODBCINI names, each empty when its variable
    // is unset.
    tessaro::test::WriteFileText(own + "/odbc.ini", (folder.empty() ? "" : tessaro::test::ReadFileText(folder + "/odbc.ini")) +
                                                        "\n" + (sources.empty() ? "" : tessaro::test::ReadFileText(sources)));
    // Empty: the install takes the root's own.
    return {{"ODBCSYSINI", ""}, {"ODBCINI", ""}, {"ODBCINSTINI", ""}};
}

std::string Site::GatewayLog() const {
    if (road_ == Road::Desktop) return ReadHomeFile("log/KSML.LOG");
    // On the production road, the web server's log followed by the gateway error file.
    return WebServerLog() + tessaro::test::ReadFileText(GatewayErrorFile());
}

std::string Site::GatewayErrorFile() const {
    // Without a web folder, reading /dev/null yields empty text.
    return web_ ? web_->path() + "/gateways.err" : "/dev/null";
}

std::uint32_t Site::EngineState() const {
    std::uint32_t state = 0;
    plat::SC_HANDLE manager = plat::OpenSCManager(plat::GENERIC_READ_ACCESS);
    // 0 stands for unknown: the manager or service cannot be opened, or the query fails.
    if (!manager) return 0;
    if (plat::SC_HANDLE service = plat::OpenService(manager, kEngineService, plat::GENERIC_READ_ACCESS)) {
        plat::SERVICE_STATUS status;
        if (plat::QueryServiceStatus(service, &status)) state = status.dwCurrentState;
        plat::CloseServiceHandle(service);
    }
    plat::CloseServiceHandle(manager);
    return state;
}

pid_t Site::EnginePid() const {
    // Looks for a line such as "Pid=1234" in the service's status file and returns 1234; it
    // returns -1 when there is no such line.
    std::ifstream status(plat::ScmServiceDirectory(kEngineService) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Pid=", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 4));
    return -1;
}

void Site::StopEngine() {
    if (!engine_installed_) return;
    // Waits up to 15 seconds for a clean stop before checking whether the process is still alive.
    RunProgram({Program("tsscm"), "stop", kEngineService, "--wait", "15"});
    pid_t pid = EnginePid();
    // SIGKILL only when the process still runs and the service does not report itself stopped.
    if (pid > 0 && ProcessRunning(pid) && EngineState() != plat::SERVICE_STOPPED) ::kill(pid, SIGKILL);
}

bool Site::StartWebServer(const std::map<std::string, std::string>& environment) {
    LighttpdOptions options;
    // On the desktop road lighttpd keeps its files in home/web.
    options.work_dir = web_ ? web_->path() : home_.path() + "/web";
    options.document_root = docs_;
    options.ksml = Program("ksml");
    options.home = home_.path();
    options.environment = environment;
    if (road_ == Road::Production) options.account = kWebServerAccount;
    server_ = std::make_unique<LighttpdServer>(options);
    return server_->running();
}

namespace {

std::string SettingsKey(const std::string& section) {
    // For the section "Logging" this gives the Tessaro root followed by a backslash and Logging.
    return std::string(plat::kTessaroRegistryRoot) + "\\" + section;
}

}  // namespace

bool Site::SetSetting(const std::string& section, const std::string& name, const std::string& value) {
    plat::HKEY key = nullptr;
    // The key is created when it is missing, so a setting never fails merely because its section
    // is new.
    if (plat::RegCreateKey(plat::HKEY_LOCAL_MACHINE, SettingsKey(section), &key) != 0) return false;
    bool ok = plat::RegSetString(key, name, value) == 0;
    // The key is closed whether or not the write succeeded.
    plat::RegCloseKey(key);
    return ok;
}

bool Site::MakeKey(const std::string& section) {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKey(plat::HKEY_LOCAL_MACHINE, SettingsKey(section), &key) != 0) return false;
    plat::RegCloseKey(key);
    return true;
}

std::string Site::ReadHomeFile(const std::string& relative) const {
    return tessaro::test::ReadFileText(home_.path() + "/" + relative);
}

}  // namespace e2e
