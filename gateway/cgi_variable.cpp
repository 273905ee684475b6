/*
 * Finds a CGI variable's value by exact, case-sensitive name in a NAME=VALUE list; the first entry
 * that matches wins.
 */
#include "gateway/cgi_variable.h"

namespace ksml {

const char* CgiVariable(const char* const* environment, std::string_view name) {
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // PATH does not match PATH_INFO=x: the character right after the name must be '='.
        if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=')
            return *entry + name.size() + 1;
    }
    return nullptr;
}

std::string CgiVariableText(const char* const* environment, std::string_view name) {
    const char* value = CgiVariable(environment, name);
    return value ? value : std::string();
}

}  // namespace ksml
