// ksml: the CGI program the web server runs for every template request. It hands the
// request to tsengine and relays the reply; its exit status is always 0, since a failure
// is answered with an HTML page.

#include "gateway/cgi_request.h"

int main(int, char**, char** environment) {
    ksml::RunCgiRequest(environment);
    return 0;
}
