#include "recipe_web_servers.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

#include "lighttpd_server.h"
#include "platform/service_account.h"
#include "readme_lighttpd_lines.h"
#include "tests/common/file_text.h"
#include "tests/common/wait_until.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
using tessaro::test::ReadFileText;
using tessaro::test::WriteFileText;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kApacheStock = "/etc/apache2";
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kNginxStock = "/etc/nginx";
constexpr const char* kFcgiwrap = "/usr/sbin/fcgiwrap";
constexpr const char* kFcgiwrapUnit = "/lib/systemd/system/fcgiwrap.service";
constexpr const char* kFcgiwrapDefaults = "/etc/default/fcgiwrap";
// A port taken between the look and the server's bind makes it end at once; another is tried.
constexpr int kPortAttempts = 5;

// Folders below work that the web server's account writes.
bool MakeWebServersFolders(const std::string& work, const std::vector<std::string>& names, std::string* why) {
    tessaro::platform::AccountIdentity web;
    if (!tessaro::platform::LookUpAccount(kWebServerAccount, web)) {
        *why = "there is no www-data account";
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = work + "/" + name;
        fs::create_directories(path);
        if (::chown(path.c_str(), web.uid, web.gid) != 0) {
            *why = "cannot give " + path + " to www-data";
            return false;
        }
    }
    return true;
}

// text with the first line that reads from (its blanks around it aside, unless exact) replaced
// by to, which may be several lines; false when there is none.
bool ReplaceLine(std::string& text, const std::string& from, const std::string& to, bool exact = false) {
    std::istringstream lines(text);
    std::string result;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t last = line.find_last_not_of(" \t");
        const bool same = exact ? line == from : first != std::string::npos && line.substr(first, last - first + 1) == from;
        if (!found && same) {
            result += to + "\n";
            found = true;
            continue;
        }
        result += line + "\n";
    }
    text = result;
    return found;
}

// Starts a server on a free port, again on another while the one found was taken meanwhile.
template <class Start>
bool OnAFreePort(int* port, Start start) {
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        *port = FreeLoopbackPort();
        if (start()) return true;
    }
    return false;
}

// A copy of a stock configuration folder, its links kept as links.
void CopyStock(const std::string& stock, const std::string& copy) {
    fs::remove_all(copy);
    fs::copy(stock, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The README's recipe, for the test's runtime root.
std::string RecipeLines(const std::string& name, const std::string& home) {
    return Replaced(ReadmeRecipeText(name), "/var/lib/tessaro", home);
}

// NAME=VALUE lines as systemd reads an environment file into the variables: a value in double
// quotes loses them; blank lines and comments are skipped.
void ReadEnvironmentLines(const std::vector<std::string>& lines, std::map<std::string, std::string>& variables) {
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        variables[line.substr(0, equals)] = value;
    }
}

// The command Debian's fcgiwrap service runs once the README's lines stand in its defaults file:
// the unit's ExecStart, its ${NAME} words taken from the unit's Environment= and then from that
// file, as systemd does. Empty when the unit is not the one the README's lines are written for.
std::vector<std::string> FcgiwrapServiceCommand(std::string* why) {
    std::istringstream unit(ReadFileText(kFcgiwrapUnit));
    std::map<std::string, std::string> variables;
    std::string start;
    bool readsDefaults = false;
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("Environment=", 0) == 0) ReadEnvironmentLines({line.substr(12)}, variables);
        if (line == std::string("EnvironmentFile=-") + kFcgiwrapDefaults) readsDefaults = true;
        if (line.rfind("ExecStart=", 0) == 0) start = line.substr(10);
    }
    if (!readsDefaults || start.empty()) {
        *why = std::string(kFcgiwrapUnit) + " does not read " + kFcgiwrapDefaults + " as the README says";
        return {};
    }
    ReadEnvironmentLines(ReadmeRecipe("fcgiwrap"), variables);
    std::vector<std::string> command;
    std::istringstream words(start);
    for (std::string word; words >> word;) {
        if (word.size() > 3 && word.rfind("${", 0) == 0 && word.back() == '}') {
            std::istringstream value(variables[word.substr(2, word.size() - 3)]);
            for (std::string part; value >> part;) command.push_back(part);
        } else {
            command.push_back(word);
        }
    }
    return command;
}

class Apache final : public RecipeWebServer {
public:
    explicit Apache(RecipeSite site) : site_(std::move(site)), conf_(site_.work + "/apache2") {}
    ~Apache() override { server_.reset(); }

    pid_t pid() const override { return server_ ? server_->pid() : -1; }
    std::string ErrorLog() const override {
        return ReadFileText(site_.work + "/log/error.log") + ReadFileText(site_.work + "/apache2.out");
    }

    bool Start(std::string* why) {
        if (!MakeWebServersFolders(site_.work, {".", "log", "run", "run/socks", "lock"}, why)) return false;
        CopyStock(kApacheStock, conf_);
        // The README's command, on the copy (and a state folder of its own).
        std::istringstream command(ReadmeRecipeText("apache modules"));
        std::vector<std::string> argv;
        for (std::string word; command >> word;) argv.push_back(argv.empty() ? "/usr/sbin/" + word : word);
        const std::string out = site_.work + "/a2enmod.out";
        if (argv.empty() ||
            RunProgram(argv, {{"APACHE_CONFDIR", conf_}, {"APACHE_STATE_DIRECTORY", site_.work + "/state"}}, out) != 0) {
            *why = "the README's module command failed: " + ReadFileText(out);
            return false;
        }
        return OnAFreePort(&port_, [&] { return StartOnPort(why); });
    }

private:
    bool StartOnPort(std::string* why) {
        const std::string port = std::to_string(port_);
        std::string ports = ReadFileText(std::string(kApacheStock) + "/ports.conf");
        std::string main = ReadFileText(std::string(kApacheStock) + "/apache2.conf");
        std::string siteConf = ReadFileText(std::string(kApacheStock) + "/sites-available/000-default.conf");
        // The stock site's lines, and the README's inside its VirtualHost, with the site's rule.
        const std::string added = RecipeLines("apache", site_.home) + "<Location " + site_.deniedFolder +
                                  ">\n  Require all denied\n</Location>\n";
        if (!ReplaceLine(ports, "Listen 80", "Listen 127.0.0.1:" + port) ||
            !ReplaceLine(main, "<Directory /var/www/>", "<Directory " + site_.documentRoot + "/>") ||
            !ReplaceLine(siteConf, "<VirtualHost *:80>", "<VirtualHost *:" + port + ">") ||
            !ReplaceLine(siteConf, "DocumentRoot /var/www/html", "DocumentRoot " + site_.documentRoot) ||
            !ReplaceLine(siteConf, "</VirtualHost>", added + "</VirtualHost>")) {
            *why = "Debian's Apache configuration is not the stock one this test adjusts";
            return false;
        }
        WriteFileText(conf_ + "/ports.conf", ports);
        WriteFileText(conf_ + "/apache2.conf", main);
        WriteFileText(conf_ + "/sites-available/000-default.conf", siteConf);
        // What Debian's envvars give the server, for the test's folders.
        const std::string& w = site_.work;
        const std::map<std::string, std::string> environment = {
            {"APACHE_RUN_USER", kWebServerAccount}, {"APACHE_RUN_GROUP", kWebServerAccount},
            {"APACHE_PID_FILE", w + "/run/apache2.pid"}, {"APACHE_RUN_DIR", w + "/run"},
            {"APACHE_LOCK_DIR", w + "/lock"}, {"APACHE_LOG_DIR", w + "/log"}, {"LANG", "C"}};
        server_ = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{kApache, "-d", conf_, "-f", conf_ + "/apache2.conf", "-DFOREGROUND"}, environment,
            w + "/apache2.out");
        if (WaitForPort(port_, server_->pid())) return true;
        *why = "Apache did not start: " + ErrorLog();
        server_.reset();
        return false;
    }

    RecipeSite site_;
    std::string conf_;
    std::unique_ptr<BackgroundProgram> server_;
};

class Nginx final : public RecipeWebServer {
public:
    explicit Nginx(RecipeSite site)
        : site_(std::move(site)), conf_(site_.work + "/nginx"), socket_(site_.work + "/fcgiwrap/fcgiwrap.socket") {}
    ~Nginx() override {
        nginx_.reset();
        fcgiwrap_.reset();
    }

    pid_t pid() const override { return nginx_ ? nginx_->pid() : -1; }
    std::string ErrorLog() const override {
        return ReadFileText(site_.work + "/log/error.log") + ReadFileText(site_.work + "/nginx.out") +
               ReadFileText(site_.work + "/fcgiwrap.out");
    }

    bool Start(std::string* why) {
        if (!MakeWebServersFolders(site_.work, {".", "log", "body", "fastcgi", "fcgiwrap"}, why)) return false;
        // fcgiwrap as Debian's service runs it with the README's defaults file: as www-data, with
        // nothing of the test's environment (ksml gets only what nginx passes), on the test's
        // socket where systemd hands the service its own.
        std::vector<std::string> command{"/usr/bin/env", "-i"};
        for (const std::string& word : AsWebServerAccount()) command.push_back(word);
        const std::vector<std::string> service = FcgiwrapServiceCommand(why);
        if (service.empty()) return false;
        command.insert(command.end(), service.begin(), service.end());
        command.insert(command.end(), {"-s", "unix:" + socket_});
        fcgiwrap_ = std::make_unique<BackgroundProgram>(command, std::map<std::string, std::string>{},
                                                        site_.work + "/fcgiwrap.out");
        if (!tessaro::test::WaitUntil([&] { return fs::exists(socket_) || !fcgiwrap_->Alive(); }) ||
            !fs::exists(socket_)) {
            *why = "fcgiwrap did not start: " + ErrorLog();
            return false;
        }
        CopyStock(kNginxStock, conf_);
        // The enabled site is a link to the stock file: to the copy's instead.
        fs::remove(conf_ + "/sites-enabled/default");
        fs::create_symlink("../sites-available/default", conf_ + "/sites-enabled/default");
        std::string main = ReadFileText(std::string(kNginxStock) + "/nginx.conf");
        const std::string& w = site_.work;
        main = Replaced(Replaced(main, "/etc/nginx/", conf_ + "/"), "/var/log/nginx/", w + "/log/");
        if (!ReplaceLine(main, "pid /run/nginx.pid;", "pid " + w + "/nginx.pid;") ||
            !ReplaceLine(main, "http {",
                         "http {\nclient_body_temp_path " + w + "/body;\nfastcgi_temp_path " + w + "/fastcgi;")) {
            *why = "Debian's nginx.conf is not the stock one this test adjusts";
            return false;
        }
        WriteFileText(conf_ + "/nginx.conf", main);
        return OnAFreePort(&port_, [&] { return StartOnPort(why); });
    }

private:
    bool StartOnPort(std::string* why) {
        std::string siteConf = ReadFileText(std::string(kNginxStock) + "/sites-available/default");
        // The README's lines, and the site's rule, before the end of the stock server block: its
        // first unindented "}" (its locations' are indented; the examples below are comments).
        const std::string added =
            Replaced(RecipeLines("nginx", site_.home), "unix:/run/fcgiwrap.socket", "unix:" + socket_) +
            "location ^~ " + site_.deniedFolder + " {\n  deny all;\n}\n";
        if (!ReplaceLine(siteConf, "listen 80 default_server;",
                         "listen 127.0.0.1:" + std::to_string(port_) + " default_server;") ||
            !ReplaceLine(siteConf, "listen [::]:80 default_server;", "") ||
            !ReplaceLine(siteConf, "root /var/www/html;", "root " + site_.documentRoot + ";") ||
            !ReplaceLine(siteConf, "}", added + "}", true)) {
            *why = "Debian's nginx site is not the stock one this test adjusts";
            return false;
        }
        WriteFileText(conf_ + "/sites-available/default", siteConf);
        nginx_ = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{kNginx, "-c", conf_ + "/nginx.conf", "-e", site_.work + "/log/error.log", "-g",
                                     "daemon off;"},
            std::map<std::string, std::string>{}, site_.work + "/nginx.out");
        if (WaitForPort(port_, nginx_->pid())) return true;
        *why = "nginx did not start: " + ErrorLog();
        nginx_.reset();
        return false;
    }

    RecipeSite site_;
    std::string conf_, socket_;
    std::unique_ptr<BackgroundProgram> fcgiwrap_, nginx_;
};

std::string Missing(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (!fs::exists(path)) return path;
    return {};
}

}  // namespace

std::unique_ptr<RecipeWebServer> StartRecipeApache(const RecipeSite& site, std::string* why) {
    auto server = std::make_unique<Apache>(site);
    if (!server->Start(why)) return nullptr;
    return server;
}

std::unique_ptr<RecipeWebServer> StartRecipeNginx(const RecipeSite& site, std::string* why) {
    auto server = std::make_unique<Nginx>(site);
    if (!server->Start(why)) return nullptr;
    return server;
}

std::string MissingApache() {
    return Missing({kApache, "/usr/sbin/a2enmod", std::string(kApacheStock) + "/apache2.conf"});
}

std::string MissingNginx() {
    return Missing({kNginx, kFcgiwrap, kFcgiwrapUnit, "/usr/bin/setpriv", std::string(kNginxStock) + "/nginx.conf"});
}

}  // namespace e2e
