// Small grammars compiled by tsgrammar in a test, and what their tables do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/table_driver.h"
#include "tools/tsgrammar/grammar_compiler.h"

namespace tinygrammar {

// A grammar file around some token rules and productions.
inline std::string GrammarText(const std::string& body) {
    return "grammar tiny\nresources IDR_LEX_TINY IDR_YACC_TINY\ndiscard-start-of-input\n" + body;
}

inline tablecheck::Tables TablesOf(const tsgrammar::CompiledGrammar& c) {
    return tablecheck::Tables(c.lexBlob.data(), c.lexBlob.size(), c.parseBlob.data(), c.parseBlob.size());
}

inline std::vector<std::uint32_t> TokenNumbers(const tablecheck::LexResult& r) {
    std::vector<std::uint32_t> out;
    for (const auto& t : r.tokens) out.push_back(t.number);
    return out;
}

}  // namespace tinygrammar
