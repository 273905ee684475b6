/*
 * Gives a grammar's lists, tokens, productions and non-terminals numbers that stay the same from
 * one build to the next, and reads and writes the text listing that carries them between builds.
 * ReadNumberListing turns "kind name number" lines into the four maps of a NumberListing.
 * NumberGrammar uses those maps to number the Grammar in place, sorts its lists and productions by
 * number, and fills tokenNames, tokenDescriptions and nonterminalOrder. WriteNumberListing prints
 * those fields back in the form ReadNumberListing reads, so it must run after NumberGrammar. Every
 * failure throws GrammarError, prefixed with the origin.
 */
#include "tools/tsgrammar/grammar_numbers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "engine/parser/table_layout.h"

namespace tsgrammar {
namespace {

// Keeps the length and turns each non-alphanumeric character into '_', e.g. "a-b" becomes "a_b".
std::string cIdentifier(const std::string& s) {
    std::string out;
    for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

// A production's name but the start's: left side _ right side ("empty" for none).
std::string RuleName(const Production& p) {
    // Example: lhs "expr" with rhs {expr, +, term} gives "expr_expr___term", since '+' becomes '_'
    // after its own '_' separator; an empty rhs gives "list_empty" for lhs "list".
    std::string name = cIdentifier(p.lhs);
    if (p.rhs.empty()) name += "_empty";
    for (const std::string& s : p.rhs) name += "_" + cIdentifier(s);
    return name;
}

// Numbers `names` (in the order the file first names them) densely from `first`: those
// `kept` holds in its order, then the new ones. A name with a number already (`given`) keeps
// it; the others take the numbers left.
std::map<std::string, std::uint32_t> NumberDensely(const std::vector<std::string>& names,
                                                   const std::map<std::string, std::uint32_t>& kept,
                                                   const std::map<std::string, std::uint32_t>& given,
                                                   std::uint32_t first) {
    // Kept numbers fix only the relative order, not the values. With names {a,b,c,d}, given {d:0},
    // kept {a:2,b:5} and first 0, the result is d:0, a:1, b:2, c:3.
    std::vector<std::pair<std::uint32_t, std::string>> old;
    std::vector<std::string> fresh;
    for (const std::string& name : names) {
        if (given.count(name)) continue;
        auto found = kept.find(name);
        if (found != kept.end())
            old.emplace_back(found->second, name);
        else
            fresh.push_back(name);
    }
    std::sort(old.begin(), old.end());
    std::set<std::uint32_t> taken;
    // The returned map starts from `given`, so given numbers are never moved, and place() steps
    // past them. Because `next` only grows, no number is handed out twice.
    for (const auto& [name, number] : given) taken.insert(number);
    std::map<std::string, std::uint32_t> numbers = given;
    std::uint32_t next = first;
    auto place = [&](const std::string& name) {
        while (taken.count(next)) ++next;
        numbers[name] = next++;
    };
    for (const auto& entry : old) place(entry.second);
    for (const std::string& name : fresh) place(name);
    return numbers;
}

// Being noreturn lets callers use Fail where a value or a return would otherwise be needed.
[[noreturn]] void Fail(const std::string& origin, const std::string& what) {
    throw GrammarError(origin + ": " + what);
}

}  // namespace

std::string ProductionName(const Production& p) {
    // Number 0 belongs to the file's first production once NumberGrammar has run, and that
    // production is keyed as "start" there too. So the names written to the listing match the
    // names looked up on the next read.
    return p.number == 0 ? "start" : RuleName(p);
}

void NumberGrammar(Grammar& g, const NumberListing& kept, const std::string& origin) {
    // Lists: those named by a number have it.
    std::vector<std::string> listNames;
    std::map<std::string, std::uint32_t> givenLists;
    for (const LexList& list : g.lists) {
        listNames.push_back(list.name);
        // A list whose name starts with a digit keeps the index it already carries; every other
        // list is numbered densely from 0.
        if (list.NamedByNumber()) givenLists[list.name] = list.index;
    }
    const std::map<std::string, std::uint32_t> lists = NumberDensely(listNames, kept.lists, givenLists, 0);
    for (LexList& list : g.lists) list.index = lists.at(list.name);

    // Tokens: a number the file gives stays; the others the listing's, else the next free one.
    std::vector<std::string> tokenOrder;
    std::map<std::string, std::uint32_t> tokens;
    std::uint32_t highest = 0;
    // tokenOrder holds each rule name once, in file order. A name used in several lists is a
    // single token.
    for (const LexList& list : g.lists)
        for (const LexRule& rule : list.rules) {
            if (std::find(tokenOrder.begin(), tokenOrder.end(), rule.name) == tokenOrder.end())
                tokenOrder.push_back(rule.name);
            if (rule.token != 0) {
                tokens[rule.name] = rule.token;
                highest = std::max(highest, rule.token);
            }
        }
    std::set<std::uint32_t> used;
    for (const auto& [name, number] : tokens) used.insert(number);
    // Raising `highest` over every kept number means a new token never takes a number the listing
    // gave to any name, including a name the grammar no longer has.
    for (const auto& [name, number] : kept.tokens) highest = std::max(highest, number);
    for (const std::string& name : tokenOrder) {
        if (tokens.count(name)) continue;
        auto found = kept.tokens.find(name);
        // A kept number already taken by a number the file gives is not used. The name then falls
        // through to the new-number pass below.
        if (found != kept.tokens.end() && !used.count(found->second)) {
            tokens[name] = found->second;
            used.insert(found->second);
        }
    }
    // Example: if file-given numbers reach 10 and kept ones reach 12, the first token with neither
    // gets 13.
    for (const std::string& name : tokenOrder)
        if (!tokens.count(name)) used.insert(tokens[name] = ++highest);

    g.tokenNames.clear();
    for (const auto& [name, number] : tokens) g.tokenNames[number] = name;
    // tokenNames is keyed by number, so it ends up smaller than tokens exactly when two names
    // share a number, as when the file gives two tokens the same one.
    if (g.tokenNames.size() != tokens.size()) Fail(origin, "two tokens have one number");
    for (LexList& list : g.lists)
        for (LexRule& rule : list.rules) {
            rule.token = tokens.at(rule.name);
            // Push and Switch rules name their target list, which now resolves to that list's new
            // number.
            if (rule.action == ListAction::Push || rule.action == ListAction::Switch)
                rule.targetList = lists.at(rule.target);
        }
    g.tokenDescriptions.clear();
    for (const auto& [name, text] : g.descriptionsByName) g.tokenDescriptions[tokens.at(name)] = text;
    // After this sort the lists stand in order of their numbers.
    std::stable_sort(g.lists.begin(), g.lists.end(),
                     [](const LexList& a, const LexList& b) { return a.index < b.index; });

    // Productions: the first is the start, 0; one the file numbers has its place.
    std::vector<std::string> productionNames;
    std::map<std::string, std::uint32_t> givenProductions;
    std::set<std::string> seen;
    for (const Production& p : g.productions) {
        // The first production is always keyed "start". The others are keyed by RuleName, so two
        // productions with the same sides collide and fail here with the second one's line.
        const std::string name = productionNames.empty() ? "start" : RuleName(p);
        if (!seen.insert(name).second)
            Fail(origin + ":" + std::to_string(p.line), "production " + name + " is written twice");
        productionNames.push_back(name);
    }
    for (std::size_t i = 0; i < g.productions.size(); ++i)
        if (i == 0 || g.productions[i].numbered) givenProductions[productionNames[i]] = static_cast<std::uint32_t>(i);
    const std::map<std::string, std::uint32_t> productions =
        NumberDensely(productionNames, kept.productions, givenProductions, 0);
    for (std::size_t i = 0; i < g.productions.size(); ++i) g.productions[i].number = productions.at(productionNames[i]);
    // After this sort the productions stand in order of their numbers, and index 0 is the start
    // production.
    std::stable_sort(g.productions.begin(), g.productions.end(),
                     [](const Production& a, const Production& b) { return a.number < b.number; });

    // Non-terminals: the left sides but the start's, in the order the productions (by number)
    // first name them.
    std::set<std::string> leftSides;
    // Index 0, the start production after the sort, is skipped, so its left side counts only if
    // another production also has it.
    for (std::size_t i = 1; i < g.productions.size(); ++i) leftSides.insert(g.productions[i].lhs);
    std::vector<std::string> firstNamed;
    auto note = [&](const std::string& symbol) {
        if (leftSides.count(symbol) && std::find(firstNamed.begin(), firstNamed.end(), symbol) == firstNamed.end())
            firstNamed.push_back(symbol);
    };
    // Symbols that are no production's left side, i.e. tokens, are passed over by note().
    for (std::size_t i = 0; i < g.productions.size(); ++i) {
        if (i != 0) note(g.productions[i].lhs);
        for (const std::string& symbol : g.productions[i].rhs) note(symbol);
    }
    const std::map<std::string, std::uint32_t> nonterminals =
        NumberDensely(firstNamed, kept.nonterminals, {}, ss_layout::kFirstNonTerminal);
    g.nonterminalOrder.assign(firstNamed.size(), {});
    // With nothing given, the numbers run without gaps from kFirstNonTerminal, so each offset
    // falls within firstNamed's size and gives the slot.
    for (const auto& [name, number] : nonterminals) g.nonterminalOrder[number - ss_layout::kFirstNonTerminal] = name;
}

NumberListing ReadNumberListing(const std::string& text, const std::string& origin) {
    NumberListing listing;
    std::istringstream in(text);
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // Blank lines and lines starting with '#' are skipped, which includes the header that
        // WriteNumberListing prints.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind, name, number, more;
        fields >> kind >> name >> number;
        const std::string where = origin + ":" + std::to_string(lineNumber);
        // A missing number or a fourth field fails, so each line is exactly kind, name and number.
        if (number.empty() || (fields >> more)) Fail(where, "a line is a kind, a name and a number");
        std::map<std::string, std::uint32_t>* into = kind == "list"          ? &listing.lists
                                                     : kind == "token"       ? &listing.tokens
                                                     : kind == "nonterminal" ? &listing.nonterminals
                                                     : kind == "production"  ? &listing.productions
                                                                             : nullptr;
        if (into == nullptr) Fail(where, "unknown kind '" + kind + "'");
        std::size_t end = 0;
        unsigned long value = 0;
        try {
            // Base 0 accepts decimal, "0x" hex and leading-zero octal: "0x10" reads as 16 and
            // "010" as 8. Text left over, or a throw from stoul, makes end differ from the length,
            // and the line fails.
            value = std::stoul(number, &end, 0);
        } catch (const std::exception&) {
            end = 0;
        }
        if (end != number.size() || value > 0xFFFFFFFFul) Fail(where, "bad number '" + number + "'");
        // A name may appear once per kind; the same name under two different kinds is allowed.
        if (!into->emplace(name, static_cast<std::uint32_t>(value)).second) Fail(where, kind + " " + name + " listed twice");
    }
    return listing;
}

std::string WriteNumberListing(const Grammar& g) {
    std::ostringstream out;
    out << "# The numbers of the names of tools/grammars/" << g.name << ".grammar: written by tsgrammar and read\n"
        << "# again, so that a name keeps its number and a new name takes the next free one.\n";
    for (const LexList& list : g.lists) out << "list " << list.name << " " << list.index << "\n";
    for (const auto& [number, name] : g.tokenNames) out << "token " << name << " " << number << "\n";
    for (std::size_t i = 0; i < g.nonterminalOrder.size(); ++i) {
        char hex[16];
        // The buffer is large enough for "0x", eight hex digits and the terminator.
        // ReadNumberListing reads the hex form back through base 0.
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(ss_layout::kFirstNonTerminal + i));
        out << "nonterminal " << g.nonterminalOrder[i] << " " << hex << "\n";
    }
    // Productions go out in vector order, which is number order after NumberGrammar.
    for (const Production& p : g.productions) out << "production " << ProductionName(p) << " " << p.number << "\n";
    return out.str();
}

}  // namespace tsgrammar
