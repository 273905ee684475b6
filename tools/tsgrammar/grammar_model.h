#pragma once
// In-memory form of a grammar file: the lexer's expression lists with their token rules,
// and the parser's productions with operator precedence. The file names lists, tokens,
// non-terminals and productions; their numbers come from the grammar's numbers listing
// (grammar_numbers.h), which keeps each name's number from one build to the next.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsgrammar {

// Every failure of the generator: bad grammar file, bad pattern, unsettled conflict.
struct GrammarError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ListAction { None, Push, Pop, Switch };

struct LexRule {
    std::uint32_t token = 0;  // 0 until numbered, unless the file gives the number
    std::string name;
    std::string pattern;
    ListAction action = ListAction::None;
    std::string target;            // for Push and Switch: the list's name
    std::uint32_t targetList = 0;  // and its number, once numbered
    bool discard = false;
    bool giveBackLast = false;  // the pattern's last character is context, not part of the token
    bool weak = false;          // loses a tie against any other rule (identifiers against keywords)
    std::string description;    // the token's words on the syntax-error page; empty when none
    std::vector<std::string> marks;  // the sets (@name) the token belongs to
    int line = 0;
};

struct LexList {
    std::uint32_t index = 0;  // its number, once numbered (a list named by a number has it)
    std::string name;
    std::string description;
    std::string stateWords;  // what the lexer reads while the list is current; empty when none
    std::vector<LexRule> rules;
    // Named by a number (its place in the file) rather than by a name of its own.
    bool NamedByNumber() const { return !name.empty() && name[0] >= '0' && name[0] <= '9'; }
};

enum class Assoc { Left, Right, NonAssoc };

struct PrecedenceLevel {
    Assoc assoc = Assoc::Left;
    std::vector<std::string> tokens;  // token names
};

// One production; symbols are non-terminal names, token names or "$end". The first one of
// the file is the start production, number 0.
struct Production {
    std::uint32_t number = 0;
    bool numbered = false;  // the file gives the number
    std::string lhs;
    std::vector<std::string> rhs;
    std::vector<std::string> marks;  // the sets (@name) the production belongs to
    int line = 0;
};

struct Grammar {
    std::string name;
    std::string lexResource;
    std::string yaccResource;
    std::map<std::string, std::string> macros;
    bool discardStartOfInput = false;
    std::vector<LexList> lists;  // by number, once numbered
    std::map<std::uint32_t, std::string> tokenNames;  // every token number the lexer can return
    std::map<std::uint32_t, std::string> tokenDescriptions;  // the described tokens, by number
    std::map<std::string, std::string> descriptionsByName;   // the same by token name, as read
    std::vector<Production> productions;        // by number, once numbered
    std::vector<std::string> nonterminalOrder;  // numbered from 0x4001 in this order
    std::vector<PrecedenceLevel> precedence;    // loosest first
};

struct NumberListing;

// Reads the text of a grammar file and numbers it, keeping the numbers `kept` gives (null:
// none kept); `origin` names the file in error messages.
Grammar ParseGrammar(const std::string& text, const std::string& origin, const NumberListing* kept = nullptr);

}  // namespace tsgrammar
