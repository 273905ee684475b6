// The compiled form of a text the template wrote: the actions its accepted parse ran, in
// order, on a flat stack of operands, with none of the parser's states, lexemes to read or
// elements to count. ExprYaccClass makes one from the condensed steps of the parse and
// runs it for every later evaluation of the same text; the actions are the parser's own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/parser/ss_parse_trace.h"
#include "engine/parser/ss_ref.h"
#include "engine/parser/ss_token.h"

class ExprYaccStackElement;

// One right-side position of a reduction as its action reads it: a nonterminal's value, or
// a terminal's lexeme (a pound sign's nonterminal is its lexeme).
struct ExprOperand {
    ExprYaccStackElement* value = nullptr;
    const SSToken* lexeme = nullptr;
};

struct ExprProgramStep {
    enum Kind : std::uint8_t {
        kLexeme,  // push the lexeme
        kLeaf,    // push the value of the production's action on the lexeme alone
        kAction,  // the production's action on the top rhsLength operands, in their place
        kPass,    // the operand at position of the top rhsLength goes on in their place
        kResult,  // the top value is the text's value
    };
    Kind kind = kLexeme;
    SSFoldedSteps then;  // what follows on the value pushed (kLeaf, kAction, kPass)
    std::uint32_t production = 0;
    std::uint32_t rhsLength = 0;
    std::uint32_t position = 0;
    SSRefPtr<SSToken> lexeme;  // kLexeme, kLeaf
    // A number the template wrote (kLeaf): the value its text reads as, read once here.
    bool hasNumber = false;
    double number = 0;
};

struct ExprProgram {
    std::vector<ExprProgramStep> steps;
    std::uint32_t depth = 0;   // the most operands on the stack at once
    std::uint32_t values = 0;  // the most values the actions make in one run
};
