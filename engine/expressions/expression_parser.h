// The expression parser. Every reduction computes its value at once, so the value of the
// whole expression is ready when the parser accepts. One object serves many evaluations in
// turn (each Parse starts from a clean state); the driver keeps one per thread and nesting
// level. Each short text the template wrote is kept compiled from its accepted parse: a
// page evaluates the same few expressions for every row, and their next evaluations run the
// same actions on a value stack of the parser's own, without lexing, the tables or the
// parser's stack of elements (expression_program.*).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/expressions/expression_program.h"
#include "engine/expressions/expression_value.h"
#include "engine/expressions/function_registry.h"
#include "engine/expressions/operators.h"
#include "engine/expressions/runtime_interface.h"
#include "engine/expressions/traced_source.h"
#include "engine/parser/ss_lex.h"
#include "engine/parser/ss_lex_tables.h"
#include "engine/parser/ss_parse_tables.h"
#include "engine/parser/ss_parse_trace.h"
#include "engine/parser/ss_yacc.h"

class ExprLexClass : public SSLex {
public:
    const char* tokenText(std::uint32_t token) override;
    // A "#" that closes an expression embedded in a string leaves the expression state.
    SSRefPtr<SSToken> onTokenAccepted(SSInputSource& source, std::uint32_t token,
                                      const SSAcceptPosition& accept) override;

    // While on, where each lexeme starts in the source (for a text of mixed origin).
    void RecordStarts(bool on);
    // The start of a lexeme this lexer made, or false when it has no record of it.
    bool StartOf(const SSToken* lexeme, std::size_t& start) const;

private:
    bool m_recordStarts = false;
    // The lexemes are kept so that no other can take an address while the parse lasts.
    std::vector<SSRefPtr<SSToken>> m_lexemes;
    std::unordered_map<const SSToken*, std::size_t> m_starts;
};

// The value of an argument list while it is being parsed.
class ExprYaccArgumentList : public ExprYaccStackElement {
public:
    CExprArgumentList list;
    bool hasList = false;
};

class ExprYaccClass : public SSYacc {
public:
    ExprYaccClass(const COperatorManager* operators, CRuntimeInterface* runtime, const CFunctionRegistry* functions);
    ~ExprYaccClass() override;

    // Points the next evaluations at other collaborators (a parser kept for reuse); without
    // keepSteps they neither keep steps nor take kept ones.
    void Rebind(const COperatorManager* operators, CRuntimeInterface* runtime, const CFunctionRegistry* functions,
                bool keepSteps);

    // Parses and evaluates the text; the value is left in result(). Failures are
    // SSException (lexer, parser) or CExpressionException* (actions, operators, functions).
    // The strings, numbers and words of the expression have the origin of the characters
    // they are written with. A text ends at its first NUL.
    void Parse(const CTracedView& text, int row, const SSLexStateTables* lexTables, const SSParseTables* parseTables);
    // A text the template wrote.
    void Parse(const char* text, int row, const SSLexStateTables* lexTables, const SSParseTables* parseTables) {
        Parse(CTracedView::Literal(text != nullptr ? text : ""), row, lexTables, parseTables);
    }

    ExprYaccStackElement& result() { return m_result; }

    // Texts up to this long have their steps kept, and this many texts at most (then the
    // kept ones are dropped and kept afresh).
    static constexpr std::size_t kKeptTextBytes = 512;
    static constexpr std::size_t kKeptTexts = 256;
    // The texts whose steps are kept now (tests).
    std::size_t KeptTexts() const { return m_kept.size(); }
    // Whether the last Parse ran a kept text's program (tests).
    bool RanKeptProgram() const { return m_ranProgram; }

    SSRefPtr<SSParseStackEntry> stackElement() override;
    // A shifted lexeme's element holds the lexeme and no value: no action reads a value of
    // a terminal, only its lexeme (ExprOperand::lexeme).
    SSRefPtr<SSParseStackEntry> shift(SSToken* lookahead) override;
    SSRefPtr<SSParseStackEntry> reduce(std::uint32_t production, std::uint32_t rhsLength) override;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // The longest right side of the grammar's productions.
    static constexpr std::uint32_t kMaxRightSide = 6;
    // Drops every kept text.
    void ForgetKept();
    // The kept program of the text, after forgetting those of other tables; null when none.
    const ExprProgram* KeptProgram(std::string_view text, const SSLexStateTables* lexTables,
                                   const SSParseTables* parseTables);
    // The value of the nonterminal at a right-side position.
    ExprYaccStackElement* Element(std::uint32_t position);
    // For a production whose value is that of one right-side element, the element's
    // position; -1 for the others.
    static int PassedPosition(std::uint32_t production);
    // Readies a plain value a reduction made (no lexeme, no list) to stand for a left side
    // (or an argument) whose value is its own, as a copy of it would be; false for any other
    // element, which goes on as a copy of its value.
    static bool PassesItself(ExprYaccStackElement* element) {
        if (element->lexeme() != nullptr || typeid(*element) != typeid(ExprYaccStackElement)) return false;
        element->PassOn();
        return true;
    }
    SSRefPtr<ExprYaccStackElement> PassedOn(ExprYaccStackElement* element);
    // A pound sign's production: its element is its lexeme's, and holds no value.
    static bool IsPoundSign(std::uint32_t production);
    // The steps to keep of an accepted parse: a reduction that only passes its one element
    // on is folded into the step that pushed that element (then.passOn), as is the last one,
    // which takes the element's value as the result (then.result), and a pound sign's into
    // its lexeme's shift. The same actions on the same values, in fewer steps.
    static SSParseTrace Condensed(SSParseTrace steps);
    // The program of a condensed parse; false (nothing to keep) for steps it has no form for.
    static bool Compile(const SSParseTrace& steps, ExprProgram& program);
    // Runs a kept program as the parse it was compiled from would run (expression_program.cpp).
    void Run(const ExprProgram& program);
    // A pooled value for an action of a run to make, as new.
    ExprYaccStackElement* AcquireValue() {
        const std::size_t index = m_poolUsed++;
        if (index < m_pool.size() && m_pool[index]) [[likely]]
            return m_pool[index].get();
        return MadeValue(index);
    }
    // A new value in the pool's place index (the pool grows once, to the most a run uses).
    ExprYaccStackElement* MadeValue(std::size_t index);
    // The value a run passes on from a right-side element (PassedOn, on the pool).
    ExprYaccStackElement* PassedOnInRun(ExprYaccStackElement* element);
    // After a run however it ended: the pool's values as new, no argument list kept.
    void ReleaseRunValues();
    // The action of a production on its right side (both a parse and a run call it), with
    // the failures of the request mapped to the evaluator's.
    void RunAction(std::uint32_t production, const ExprOperand* rhs, ExprYaccStackElement& result,
                   SSRefPtr<ExprYaccStackElement>& replacement);
    void Reduce(std::uint32_t production, const ExprOperand* rhs, ExprYaccStackElement& result,
                SSRefPtr<ExprYaccStackElement>& replacement);
    void LookupVariable(std::string_view name, ExprYaccStackElement& result);
    void CallSpecialFunction(const ExprOperand* rhs, ExprYaccStackElement& result);
    // The characters of a lexeme, each with its origin in the source.
    CTracedText LexemeCharacters(const SSToken* lexeme);
    // A value wrote a character of that lexeme.
    bool LexemeFromValue(const SSToken* lexeme) {
        return m_source.FromValue() && LexemeCharacters(lexeme).Origin().FromValue();
    }

    ExprYaccStackElement m_result;
    ExprLexClass m_lexer;
    // The text is lexed as its bytes: a carriage return is no white space, so one outside a
    // string is an invalid character, and one inside a string stays part of its text.
    CTracedSource m_source;
    const COperatorManager* m_operators;
    CRuntimeInterface* m_runtime;
    const CFunctionRegistry* m_functions;
    int m_row = -1;
    bool m_keepSteps = true;
    // Only texts the template wrote, whole: a value's characters, or a text of mixed origin,
    // are lexed each time (their lexemes carry where they stand).
    std::unordered_map<std::string, ExprProgram, TextHash, std::equal_to<>> m_kept;
    // The texts found kept lately, by where their characters stood: a page evaluates the
    // same few texts from the same places row after row, and their programs are found
    // without hashing the text (a kept entry stays where it is until the texts are forgotten).
    struct RecentText {
        const char* data = nullptr;
        const std::pair<const std::string, ExprProgram>* kept = nullptr;
    };
    std::array<RecentText, 4> m_recent{};
    std::size_t m_recentNext = 0;
    // A run's stack of right-side operands and the values its actions made, kept from one
    // run to the next: a number or a variable's value costs no allocation.
    std::vector<ExprOperand> m_runStack;
    std::vector<SSRefPtr<ExprYaccStackElement>> m_pool;
    std::size_t m_poolUsed = 0;
    // The argument lists a run made (each holds the values it was given), dropped first.
    std::vector<SSRefPtr<ExprYaccStackElement>> m_runLists;
    bool m_ranProgram = false;
    std::string m_lookupName;
    // The looked-up text, in memory kept from one lookup to the next.
    std::string m_lookupValue;
    std::uint64_t m_keptLexSerial = 0;
    std::uint64_t m_keptParseSerial = 0;
};
