#pragma once
// ksml as the web server runs it for a template request: the request from the CGI
// environment and standard input, the reply (or KSML's error page) to standard output, KSML's
// log lines to its log file or, where its account may not write one, to standard error.

namespace ksml {

// environment is the NULL-terminated NAME=VALUE list the program was started with. Never
// throws: a failure is answered with a page, or with nothing once nobody reads one.
void RunCgiRequest(const char* const* environment);

}  // namespace ksml
