#pragma once
// Apache httpd and nginx (with fcgiwrap) as the README's recipes set them up: Debian's stock
// configuration copied into a test's folder, changed only where a test must differ (a free
// loopback port, the document root, its own logs, pid and run files), with the README's lines
// added where it says. Run by root, each server runs its CGI programs as www-data, in the
// foreground as the test's child, and is stopped with the object.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "child_process.h"

namespace e2e {

struct RecipeSite {
    std::string work;           // a folder of www-data's: configuration, logs, sockets
    std::string documentRoot;   // the site's templates
    std::string home;           // the runtime root the README's lines name (/var/lib/tessaro)
    std::string deniedFolder;   // a URL folder ("/sub/") that an access rule of the site refuses
};

class RecipeWebServer {
public:
    virtual ~RecipeWebServer() = default;
    int port() const { return port_; }
    // The server's own process: the CGI programs are among its descendants.
    virtual pid_t pid() const = 0;
    // Where the server writes what went wrong, and what ksml said.
    virtual std::string ErrorLog() const = 0;

protected:
    int port_ = 0;
};

// Apache httpd 2.4: the README's a2enmod command run on the copy, its lines inside the
// site's <VirtualHost>. Null when it would not start; why says so.
std::unique_ptr<RecipeWebServer> StartRecipeApache(const RecipeSite& site, std::string* why);

// nginx: the README's lines inside the default site's server block; fcgiwrap as Debian's
// service runs it with the README's defaults file, on a socket of the test's, as www-data.
std::unique_ptr<RecipeWebServer> StartRecipeNginx(const RecipeSite& site, std::string* why);

// What a server needs of the machine that is missing ("" when nothing is).
std::string MissingApache();
std::string MissingNginx();

}  // namespace e2e
