// tsgrammar: builds the LEX and YACC tables of a grammar file at build time.
//
//   tsgrammar GRAMMAR --prefix NAME --namespace NS --source OUT.cpp
//             [--numbers KEPT.numbers] [--write-numbers OUT.numbers]
//             [--symbols OUT.h] [--descriptions OUT.h] [--check-symbols CHECKED_IN.h]
//             [--table-dump OUT.txt] [--allow-conflicts]
//
// --numbers names the listing whose numbers the grammar's names keep (grammar_numbers.h);
// --write-numbers writes the numbers this run gave, the listing to keep for the next.
// Exit status 1 on any grammar error, on a conflict that precedence does not settle
// (unless --allow-conflicts), and when the checked-in symbols header is out of date.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/tsgrammar/grammar_compiler.h"

namespace {

// Binary mode keeps bytes exactly. On failure it returns false and leaves *text as it was.
bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// When the file already holds text, nothing is written, so its modification time stays. A missing
// file is written; a failed open or write returns false.
bool writeIfChanged(const std::string& path, const std::string& text) {
    std::string old;
    if (readFile(path, &old) && old == text) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Exit status 2 is kept for a bad command line, apart from 1 for grammar and file errors.
int usage() {
    std::cerr << "usage: tsgrammar GRAMMAR --prefix NAME --namespace NS --source OUT.cpp [--numbers KEPT.numbers]"
                 " [--write-numbers OUT.numbers] [--symbols OUT.h] [--descriptions OUT.h] [--check-symbols FILE.h]"
                 " [--table-dump OUT.txt] [--allow-conflicts]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string grammarPath, prefix, ns, source, symbols, descriptions, checkSymbols, tableDump, numbers,
        writeNumbers;
    bool allowConflicts = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the value. A flag given last, with no value, makes value()
        // return false and the run ends in usage().
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--prefix") {
            if (!value(&prefix)) return usage();
        } else if (a == "--namespace") {
            if (!value(&ns)) return usage();
        } else if (a == "--source") {
            if (!value(&source)) return usage();
        } else if (a == "--symbols") {
            if (!value(&symbols)) return usage();
        } else if (a == "--descriptions") {
            if (!value(&descriptions)) return usage();
        } else if (a == "--check-symbols") {
            if (!value(&checkSymbols)) return usage();
        } else if (a == "--table-dump") {
            if (!value(&tableDump)) return usage();
        } else if (a == "--numbers") {
            if (!value(&numbers)) return usage();
        } else if (a == "--write-numbers") {
            if (!value(&writeNumbers)) return usage();
        } else if (a == "--allow-conflicts") {
            allowConflicts = true;
        } else if (grammarPath.empty() && a.rfind("--", 0) != 0) {
            grammarPath = a;
        } else {
            return usage();
        }
    }
    if (grammarPath.empty() || prefix.empty() || ns.empty() || source.empty()) return usage();
    std::string text;
    if (!readFile(grammarPath, &text)) {
        std::cerr << "tsgrammar: cannot read " << grammarPath << "\n";
        return 1;
    }
    try {
        // Stays empty without --numbers, and then the grammar is numbered afresh.
        tsgrammar::NumberListing kept;
        if (!numbers.empty()) {
            std::string listing;
            if (!readFile(numbers, &listing)) {
                std::cerr << "tsgrammar: cannot read " << numbers << "\n";
                return 1;
            }
            kept = tsgrammar::ReadNumberListing(listing, numbers);
        }
        tsgrammar::CompiledGrammar c = tsgrammar::CompileGrammar(text, grammarPath, &kept);
        // Conflicts settled by precedence are the grammar working as written; the report is
        // only news when something is left unsettled.
        if (c.parse.unsettled()) std::cout << tsgrammar::ConflictReport(c);
        // The dump and the numbers listing are written before the conflict check, so they exist
        // even when the run then fails on unsettled conflicts.
        if (!tableDump.empty() && !writeIfChanged(tableDump, tsgrammar::WriteTableDump(c.lex, c.parse))) {
            std::cerr << "tsgrammar: cannot write " << tableDump << "\n";
            return 1;
        }
        if (!writeNumbers.empty() && !writeIfChanged(writeNumbers, tsgrammar::WriteNumberListing(c.grammar))) {
            std::cerr << "tsgrammar: cannot write " << writeNumbers << "\n";
            return 1;
        }
        if (c.parse.unsettled() && !allowConflicts) {
            std::cerr << "tsgrammar: " << grammarPath << ": conflicts not settled by precedence\n";
            return 1;
        }
        // Built once, both for the comparison and for --symbols.
        std::string header = tsgrammar::WriteSymbolsHeader(c.grammar, ns);
        if (!checkSymbols.empty()) {
            std::string checkedIn;
            // A checked-in file that cannot be read counts as a mismatch. The printed command
            // rewrites only the header, sending the tables source to /dev/null.
            if (!readFile(checkSymbols, &checkedIn) || checkedIn != header) {
                std::cerr << "tsgrammar: " << checkSymbols << " does not match " << grammarPath
                          << "; rewrite it with: tsgrammar " << grammarPath << " --prefix " << prefix << " --namespace "
                          << ns << (numbers.empty() ? "" : " --numbers " + numbers) << " --source /dev/null --symbols "
                          << checkSymbols << "\n";
                return 1;
            }
        }
        if (!symbols.empty() && !writeIfChanged(symbols, header)) {
            std::cerr << "tsgrammar: cannot write " << symbols << "\n";
            return 1;
        }
        if (!descriptions.empty() &&
            !writeIfChanged(descriptions, tsgrammar::WriteDescriptionsHeader(c.grammar, ns))) {
            std::cerr << "tsgrammar: cannot write " << descriptions << "\n";
            return 1;
        }
        // The tables source is written last, only after every check has passed.
        if (!writeIfChanged(source, tsgrammar::WriteTablesSource(c.grammar, prefix, c.lexBlob, c.parseBlob))) {
            std::cerr << "tsgrammar: cannot write " << source << "\n";
            return 1;
        }
    } catch (const tsgrammar::GrammarError& e) {
        std::cerr << "tsgrammar: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
