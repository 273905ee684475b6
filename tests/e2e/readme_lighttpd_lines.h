#pragma once
// The README's lighttpd lines and commands, and the guide's examples, as they stand there, for
// the tests that run them as written.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/file_text.h"

namespace e2e {

inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The lines to append to lighttpd's configuration: the one text of them, which every test's
// lighttpd gets (lighttpd_server.cpp) and scripts/serve reads too.
inline std::string ReadmeLighttpdLines() {
    std::istringstream readme(tessaro::test::ReadSourceText("README.md"));
    std::string lines;
    bool in = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("    server.modules += (\"mod_access\"", 0) == 0) in = true;
        if (in) lines += line.substr(4) + "\n";
        if (in && line.rfind("    setenv.add-environment", 0) == 0) break;
    }
    return lines;
}

// The same lines for a server of a test's own or of scripts/serve: its gateway and runtime
// root in place of the recipe's, and without the recipe's breakage log (ksml's messages stay
// on lighttpd's standard error).
inline std::string ReadmeLighttpdLinesFor(const std::string& ksml, const std::string& home) {
    std::istringstream lines(
        Replaced(Replaced(ReadmeLighttpdLines(), "/var/lib/tessaro/bin/ksml", ksml), "/var/lib/tessaro", home));
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("server.breakagelog", 0) != 0) kept += line + "\n";
    return kept;
}

// The arguments of the one install command (after scripts/install).
inline std::vector<std::string> ReadmeInstallArguments() {
    std::istringstream readme(tessaro::test::ReadSourceText("README.md"));
    const std::string command = "    scripts/install ";
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind(command, 0) != 0) continue;
        std::istringstream words(line.substr(command.size()));
        std::vector<std::string> arguments;
        for (std::string word; words >> word;) arguments.push_back(word);
        return arguments;
    }
    return {};
}

// The README's command that makes a folder whose path ends in `folder` (its words after the
// program's name); empty when the README has none.
inline std::vector<std::string> ReadmeFolderCommand(const std::string& folder) {
    std::istringstream readme(tessaro::test::ReadSourceText("README.md"));
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("    install -d ", 0) != 0 || line.size() < folder.size() ||
            line.compare(line.size() - folder.size(), folder.size(), folder) != 0)
            continue;
        std::istringstream words(line.substr(4));
        std::vector<std::string> command;
        for (std::string word; words >> word;) command.push_back(word);
        return command;
    }
    return {};
}

// The README's command that makes a folder the web server serves uploads from, with the site's
// folder /var/www/html.
inline std::vector<std::string> ReadmeUploadsFolderCommand() {
    return ReadmeFolderCommand("/uploads");
}

// The lines of the README's block marked <!-- recipe: NAME --> (the indented block after the
// marker, without its indent), as they stand there.
inline std::vector<std::string> ReadmeRecipe(const std::string& name) {
    std::istringstream readme(tessaro::test::ReadSourceText("README.md"));
    std::vector<std::string> lines;
    bool marked = false;
    for (std::string line; std::getline(readme, line);) {
        if (!marked) {
            marked = line == "<!-- recipe: " + name + " -->";
            continue;
        }
        if (line.rfind("    ", 0) != 0) break;
        lines.push_back(line.substr(4));
    }
    return lines;
}

// The same as one text, a line break after each line.
inline std::string ReadmeRecipeText(const std::string& name) {
    std::string text;
    for (const std::string& line : ReadmeRecipe(name)) text += line + "\n";
    return text;
}

// The template of the guide's example named name (the fenced block after its marker).
inline std::string GuideExampleTemplate(const std::string& name) {
    std::istringstream guide(tessaro::test::ReadSourceText("docs/templates.md"));
    std::string text;
    bool marked = false, in = false;
    for (std::string line; std::getline(guide, line);) {
        if (!marked) {
            marked = line.rfind("<!-- example: " + name + " ", 0) == 0 || line == "<!-- example: " + name + " -->";
            continue;
        }
        if (!in) {
            in = line.rfind("```", 0) == 0;
            continue;
        }
        if (line.rfind("```", 0) == 0) return text;
        text += line + "\n";
    }
    return {};
}

// Debian's stock lighttpd.conf (its text) with the settings named in `adjusted` set to the values
// given there (a test's port, document root, logs), the change of user left out unless keepUser;
// `seen` gets the names that were found and set, each followed by a blank.
inline std::string AdjustedLighttpdConfig(const std::string& stockText, const std::map<std::string, std::string>& adjusted,
                                          bool keepUser, std::string* seen) {
    std::istringstream stock(stockText);
    std::string config;
    for (std::string line; std::getline(stock, line);) {
        const std::string name = line.substr(0, line.find_first_of(" \t="));
        if (!keepUser && (name == "server.username" || name == "server.groupname")) continue;
        auto it = adjusted.find(name);
        if (it != adjusted.end() && line.find('=') != std::string::npos) {
            config += name + " = " + it->second + "\n";
            *seen += name + " ";
            continue;
        }
        config += line + "\n";
    }
    return config;
}

}  // namespace e2e
