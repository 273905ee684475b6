#pragma once
// The steps of one accepted parse: the lexemes shifted and the productions reduced, in
// order, with the states the tables gave them. Run again (SSYacc::replay), they make the
// same calls of the grammar's actions on the same lexemes without the lexer or the tables.

#include <cstdint>
#include <vector>

#include "engine/parser/ss_ref.h"
#include "engine/parser/ss_token.h"

// Reductions a parser folded into a step when it condensed its trace: what follows the
// step's own reduction (its reduceStep reads them). A trace as recorded folds nothing.
struct SSFoldedSteps {
    bool passOn = false;  // the element made goes on as a unit reduction passes its element on
    bool result = false;  // and is then the parse's result
    bool any() const { return passOn || result; }
};

struct SSParseStep {
    SSRefPtr<SSToken> lexeme;  // the shifted lexeme; null for a reduction
    std::uint32_t production = 0;
    std::uint32_t rhsLength = 0;
    std::uint32_t state = 0;  // the state entered
    SSFoldedSteps then;
};
using SSParseTrace = std::vector<SSParseStep>;
