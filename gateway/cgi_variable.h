#pragma once
// A variable of the CGI environment the web server hands the gateway.

#include <string>
#include <string_view>

namespace ksml {

// The value of name in environment (a NULL-terminated NAME=VALUE list), or null.
const char* CgiVariable(const char* const* environment, std::string_view name);

// The same as text: empty when name is not there.
std::string CgiVariableText(const char* const* environment, std::string_view name);

}  // namespace ksml
