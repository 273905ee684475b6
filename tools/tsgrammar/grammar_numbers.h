#pragma once
// The numbers of a grammar's names. A grammar file names its lists, tokens, non-terminals and
// productions; tsgrammar numbers them and writes what it gave into a listing, which is kept
// beside the grammar (tools/grammars/<name>.numbers) and read again by the next build: a name
// the listing holds keeps its number there, a new name takes the next free one. So adding a
// tag takes no number, and the numbers the tables and the engine's messages carry stay.

#include <cstdint>
#include <map>
#include <string>

#include "tools/tsgrammar/grammar_model.h"

namespace tsgrammar {

struct NumberListing {
    std::map<std::string, std::uint32_t> lists;
    std::map<std::string, std::uint32_t> tokens;
    std::map<std::string, std::uint32_t> nonterminals;  // from 0x4001
    std::map<std::string, std::uint32_t> productions;   // by ProductionName
};

// Reads a listing WriteNumberListing wrote; `origin` names it in error messages.
NumberListing ReadNumberListing(const std::string& text, const std::string& origin);

// Numbers what the file leaves unnumbered:
//   - a list or production the file numbers (a list named by a number, a production with its
//     number) has that number, which is its place in the file;
//   - a token the file numbers keeps that number; any other token takes the listing's, else
//     the number after the highest one given, in the file or the listing (a number the
//     listing gave a token that is gone is not given again);
//   - lists, non-terminals and productions are numbered densely (from 0, 0x4001 and 0): first
//     those the listing holds, in its order, then the new ones in the order the file first
//     names them. The first production of the file, the start, is 0.
// Then puts the lists and productions in number order and resolves the lists the tokens
// enter. Throws GrammarError when two names end up with one number.
void NumberGrammar(Grammar& grammar, const NumberListing& kept, const std::string& origin);

// A production's name in the listing and the symbols header: "start" for the start, else
// left side _ right side ("empty" for none).
std::string ProductionName(const Production& production);

// Every name of the numbered grammar with its number, one per line, lists first; the file
// ReadNumberListing reads.
std::string WriteNumberListing(const Grammar& grammar);

}  // namespace tsgrammar
