/*
 * Parses the INI-style text of a report definition into a ReportDefinition and checks it. Each
 * line is trimmed, blank lines and lines starting with ';' or '#' are skipped, "[Section]" lines
 * switch among report, table and formulas, and every other line is a key=value pair matched
 * without regard to case. When the text ends, whole-definition checks run on the table and the
 * columns. Errors come back as "line N: reason", and LoadReportDefinition reads the file and wraps
 * that text with the path.
 */
#include "printengine/report_definition.h"

#include <cctype>
#include <sstream>

#include "printengine/report_file_read.h"
#include "platform/ascii_text.h"

namespace tessaro::print {

// Strips only spaces, tabs, carriage returns and line feeds.
std::string Trim(const std::string& text) {
    return std::string(platform::TrimAscii(text, " \t\r\n"));
}

// Splits at commas that are outside quotes, braces and parentheses, trimming each item: "{a,b},
// f(x,y), 'c,d'" gives three items. Braces and parentheses share one depth counter, and a closer
// at depth 0 counts as an ordinary character.
std::vector<std::string> SplitTopLevel(const std::string& text) {
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '{' || c == '(') {
            ++depth;
        } else if ((c == '}' || c == ')') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(Trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // Empty text gives no items, but once a comma has been seen a trailing empty item is kept:
    // "a," gives {"a", ""}.
    if (!Trim(current).empty() || !items.empty()) items.push_back(Trim(current));
    return items;
}

namespace {

// Accepts only ASCII letters, digits and '_', and a leading digit is allowed.
bool IsIdentifier(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

}  // namespace

bool ParseReportDefinition(const std::string& text, ReportDefinition* def, std::string* error) {
    std::istringstream in(text);
    std::string line, section;
    int number = 0;
    bool sawTable = false;
    // error must not be null. fail returns false so that each check can return through it.
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']') return fail("a section name is not closed");
            section = platform::LowerAscii(Trim(trimmed.substr(1, trimmed.size() - 2)));
            if (section != "report" && section != "table" && section != "formulas")
                return fail("unknown section [" + section + "]");
            // A [Table] header counts even when it has no keys, and a section may appear again;
            // keys set later overwrite earlier ones.
            sawTable = sawTable || section == "table";
            continue;
        }
        // The split is at the first '=', so a value may contain '='.
        size_t eq = trimmed.find('=');
        if (eq == std::string::npos) return fail("a line without '='");
        std::string key = Trim(trimmed.substr(0, eq));
        std::string value = Trim(trimmed.substr(eq + 1));
        std::string lkey = platform::LowerAscii(key);
        if (section == "report") {
            if (lkey == "title")
                def->title = value;
            else if (lkey == "columns")
                def->columns = SplitTopLevel(value);
            else if (lkey == "headings")
                def->headings = SplitTopLevel(value);
            else if (lkey == "selection")
                def->selection = value;
            else if (lkey == "sort")
                def->sort = value;
            else if (lkey == "image")
                def->image = value;
            else if (lkey == "picture")
                def->picture = value;
            else
                return fail("unknown key " + key + " in [Report]");
        } else if (section == "table") {
            TableDefinition& t = def->table;
            if (lkey == "databaselibrary")
                t.databaseLibrary = value;
            else if (lkey == "name")
                t.name = value;
            else if (lkey == "description")
                t.description = value;
            else if (lkey == "databasetype")
                t.databaseType = std::atoi(value.c_str());
            else if (lkey == "fields")
                t.fields = SplitTopLevel(value);
            else if (lkey == "server")
                t.server = value;
            else if (lkey == "database")
                t.database = value;
            else if (lkey == "user")
                t.user = value;
            else if (lkey == "password")
                t.password = value;
            else if (lkey == "table")
                t.table = value;
            else if (lkey == "sql")
                t.sql = value;
            else if (lkey == "file")
                t.file = value;
            else
                return fail("unknown key " + key + " in [Table]");
        } else if (section == "formulas") {
            // One leading '@' is dropped. Duplicates are compared without regard to case because
            // PrintJob keys formulas by their lowercase name.
            std::string name = key[0] == '@' ? key.substr(1) : key;
            if (!IsIdentifier(name)) return fail("the formula name " + key + " is not a name");
            for (const NamedFormula& f : def->formulas) {
                if (platform::LowerAscii(f.name) == platform::LowerAscii(name)) return fail("the formula " + key + " is defined twice");
            }
            def->formulas.push_back({name, value});
        } else {
            // Only reachable before the first header, since section stays empty until then.
            return fail("a key before the first section");
        }
    }
    const TableDefinition& t = def->table;
    number = 0;
    if (!sawTable) return fail("no [Table] section");
    if (t.databaseLibrary.empty()) return fail("[Table] has no DatabaseLibrary");
    if (t.fields.empty()) return fail("[Table] has no Fields");
    for (const std::string& f : t.fields) {
        if (!IsIdentifier(f)) return fail("the field name '" + f + "' is not a name");
    }
    // For instance, setting both Table and SQL fails here, and so does setting none of the three.
    if (int(!t.table.empty()) + int(!t.sql.empty()) + int(!t.file.empty()) != 1)
        return fail("[Table] needs exactly one of Table, SQL and File");
    if (!t.table.empty() && !IsIdentifier(t.table)) return fail("the table name '" + t.table + "' is not a name");
    if (def->columns.empty()) return fail("[Report] has no Columns");
    return true;
}

bool LoadReportDefinition(const std::string& path, platform::PrivateFileFacts& privateFiles, ReportDefinition* def,
                          std::string* error) {
    std::string text;
    if (!ReadReportFile(path, privateFiles, &text)) {
        *error = "The report file " + path + " cannot be opened.";
        return false;
    }
    // Stored before parsing, so it is set even if parsing fails; PicturePath and the file row
    // reader resolve relative names from it.
    def->path = path;
    if (!ParseReportDefinition(text, def, error)) {
        *error = "The report file " + path + " is not valid (" + *error + ").";
        return false;
    }
    return true;
}

}  // namespace tessaro::print
