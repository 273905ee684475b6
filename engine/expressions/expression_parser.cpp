#include "engine/expressions/expression_parser.h"

#include <memory>
#include <string>
#include <typeinfo>

#include "engine/expressions/expression_exception.h"
#include "engine/expressions/expression_log.h"
#include "engine/expressions/logged_failure.h"
#include "engine/grammar/expression_symbols.h"
#include "engine/grammar/symbol_sets.h"
#include "engine/parser/ss_input_source.h"
#include "interfaces/tsx.h"

namespace tok = tessaro::grammar::expression_grammar::token;
namespace prod = tessaro::grammar::expression_grammar::production;
namespace lists = tessaro::grammar::expression_grammar::list;

namespace {

using tessaro::grammar::expression_grammar::kProductionCount;
namespace marked = tessaro::grammar::expression_grammar::production_set;
constexpr auto kValueOfFirst = tessaro::grammar::ProductionFlags<kProductionCount>(marked::valueOfFirst);
constexpr auto kValueOfSecond = tessaro::grammar::ProductionFlags<kProductionCount>(marked::valueOfSecond);
constexpr auto kPoundSign = tessaro::grammar::ProductionFlags<kProductionCount>(marked::poundSign);

// A fresh argument list for the parse stack; a list that cannot be made is logged by the
// operation that makes it.
ExprYaccArgumentList* NewArgumentList() {
    return RunLoggingFailure("ExprYaccClass::stackElementForArguments", "cannot create stack element",
                             [] { return new ExprYaccArgumentList(); });
}

}  // namespace

namespace {

constexpr const char* kTokenNames[] = {nullptr,
                                       nullptr,
                                       ",",
                                       "int",
                                       "real",
                                       "ident",
                                       "(",
                                       ")",
                                       "+",
                                       "-",
                                       "/",
                                       "\\",
                                       "*",
                                       "mod",
                                       "^",
                                       "true",
                                       "false",
                                       "yes",
                                       "no",
                                       "and",
                                       "or",
                                       "xor",
                                       "not",
                                       "eqv",
                                       "imp",
                                       "is",
                                       "isnot",
                                       "contains",
                                       "doesnotcontain",
                                       "gt",
                                       "gte",
                                       "lt",
                                       "lte",
                                       "&",
                                       "#",
                                       "\"",
                                       "'",
                                       "PreserveSingleQuotes",
                                       "ValueList",
                                       "QuotedValueList",
                                       "ParameterExists",
                                       "dqs_plain_text",
                                       "dqs#",
                                       "dqs_double_pound",
                                       "dqs_double_quote",
                                       "dqs_double_double_quote",
                                       "sqs_plain_text",
                                       "sqs#",
                                       "sqs_double_pound",
                                       "sqs_single_quote",
                                       "sqs_double_single_quote"};

// Binary operator numbers of productions 3 to 23, in production order.
constexpr unsigned kBinaryOperators[] = {10, 11, 9, 8, 7, 16, 17, 18, 19, 22, 23, 20, 21, 15, 0, 1, 5, 4, 2, 3, 6};

// Special function numbers of productions 85 to 88 and the names they call.
constexpr std::int32_t kSpecialNumbers[] = {1, 3, 2, 4};
constexpr const char* kSpecialNames[] = {nullptr, nullptr, "ValueList", "QuotedValueList", "ParameterExists"};

[[noreturn]] void ThrowInvalidProduction(std::uint32_t production) {
    ThrowLoggedExpressionError(
        "ExprYaccClass::reduce", FormatExpressionText("Invalid production number %u", production),
        expr_code::kParserError, "An unexpected parser error has occurred during the evaluation of the expression.");
}

const char* TextOf(const char* text) {
    return text != nullptr ? text : "";
}

const char* LexemeText(const SSToken* lexeme) {
    return lexeme ? lexeme->text() : "";
}

// On every way out of a parse: the lexer drops its borrowed source, and the parser the
// values still on its stack (a parser kept for reuse would hold them until its next parse)
// and whatever else the parse left, so the next parse starts on a parser as new.
struct ParseGuard {
    SSYacc& parser;
    SSLex& lexer;
    ~ParseGuard() {
        lexer.setSource(nullptr, false);
        parser.reset();
    }
};

}  // namespace

const char* ExprLexClass::tokenText(std::uint32_t token) {
    if (token == 0xFFFFFFFEu) return "%error";
    if (token == 0xFFFFFFFFu) return "eof";
    if (token < sizeof kTokenNames / sizeof kTokenNames[0] && kTokenNames[token] != nullptr) return kTokenNames[token];
    return "SSLexTokenNotFound";
}

SSRefPtr<SSToken> ExprLexClass::onTokenAccepted(SSInputSource& source, std::uint32_t token,
                                                const SSAcceptPosition& accept) {
    // The lexeme is made from the mark: that is where it starts in the source's buffer, and
    // so in the text (a traced source drops nothing).
    const std::size_t start = m_recordStarts ? source.state().discarded + source.state().mark : 0;
    SSRefPtr<SSToken> lexeme = SSLex::onTokenAccepted(source, token, accept);
    if (token == tok::Hash && expressionListDepth() > 1 && currentExpressionList() == lists::expression) popExpressionList();
    if (m_recordStarts && lexeme) {
        m_starts[lexeme.get()] = start;
        m_lexemes.push_back(lexeme);
    }
    return lexeme;
}

void ExprLexClass::RecordStarts(bool on) {
    m_recordStarts = on;
    if (m_lexemes.empty()) return;
    m_starts.clear();
    m_lexemes.clear();
}

bool ExprLexClass::StartOf(const SSToken* lexeme, std::size_t& start) const {
    const auto it = m_starts.find(lexeme);
    if (it == m_starts.end()) return false;
    start = it->second;
    return true;
}

ExprYaccClass::ExprYaccClass(const COperatorManager* operators, CRuntimeInterface* runtime,
                             const CFunctionRegistry* functions)
    : m_operators(operators), m_runtime(runtime), m_functions(functions) {}

ExprYaccClass::~ExprYaccClass() = default;

void ExprYaccClass::Rebind(const COperatorManager* operators, CRuntimeInterface* runtime,
                           const CFunctionRegistry* functions, bool keepSteps) {
    m_keepSteps = keepSteps;
    m_operators = operators;
    m_runtime = runtime;
    m_functions = functions;
}

const ExprProgram* ExprYaccClass::KeptProgram(std::string_view text, const SSLexStateTables* lexTables,
                                              const SSParseTables* parseTables) {
    if (lexTables->serial() != m_keptLexSerial || parseTables->serial() != m_keptParseSerial) {
        ForgetKept();
        m_keptLexSerial = lexTables->serial();
        m_keptParseSerial = parseTables->serial();
    }
    // The same characters as a text found lately, compared whole: a place a text stood in
    // may hold another since.
    for (const RecentText& recent : m_recent)
        if (recent.data == text.data() && recent.kept != nullptr && recent.kept->first == text)
            return &recent.kept->second;
    const auto it = m_kept.find(text);
    if (it == m_kept.end()) return nullptr;
    m_recent[m_recentNext] = RecentText{text.data(), &*it};
    m_recentNext = (m_recentNext + 1) % m_recent.size();
    return &it->second;
}

void ExprYaccClass::ForgetKept() {
    m_kept.clear();
    m_recent.fill(RecentText());
}

void ExprYaccClass::Parse(const CTracedView& text, int row, const SSLexStateTables* lexTables,
                          const SSParseTables* parseTables) {
    // The parser is as new: the guard of the last parse reset it, however that parse ended
    // (a failure stops a parse anywhere), and a run leaves its stack as it found it.
    m_result.Reset();
    m_row = row;
    m_ranProgram = false;
    if (m_runtime != nullptr) m_runtime->m_row = row;
    // What the lexer reads: the text up to its first NUL.
    const std::string_view read = text.text().substr(0, text.text().find('\0'));
    // A text of one origin is known to be the template's without copying it into the source.
    const bool uniform = text.InUniformText();
    if (!uniform) m_source.Assign(text);
    const bool literal = uniform ? !text.InValueText() : !m_source.FromValue();
    const bool keepable =
        m_keepSteps && literal && read.size() <= kKeptTextBytes && lexTables != nullptr && parseTables != nullptr;
    if (keepable) {
        if (const ExprProgram* program = KeptProgram(read, lexTables, parseTables)) {
            if (uniform) m_source.AssignUnreadLiteral();
            m_ranProgram = true;
            Run(*program);
            return;
        }
    }
    if (uniform) m_source.Assign(text);
    // Made before the guard, which stops the recording when the parse ends however it ends.
    SSParseTrace recording;
    ParseGuard guard{*this, m_lexer};
    setTable(parseTables);
    if (keepable) recordSteps(&recording);
    m_lexer.reset();
    m_lexer.RecordStarts(m_source.IsMixed());
    m_lexer.setSource(&m_source.Input(), false);
    m_lexer.setTables(lexTables);
    m_lexer.pushExpressionList(lists::expression);
    setLex(&m_lexer);
    const int failed = parse();
    // The runtime reported failure without throwing: the text is no expression.
    if (failed != 0 && m_result.inType == 0) throw SSException(SSErrorInvalidParseTable, "parse failed");
    // Only a parse accepted with no error recovered is the whole of the text's steps.
    if (keepable && failed == 0 && errorFlag() == 0) {
        ExprProgram program;
        if (!Compile(Condensed(std::move(recording)), program)) return;
        if (m_kept.size() >= kKeptTexts) ForgetKept();
        m_kept.emplace(std::string(read), std::move(program));
    }
}

SSRefPtr<SSParseStackEntry> ExprYaccClass::stackElement() {
    return ssShare<SSParseStackEntry>(new ExprYaccStackElement());
}

SSRefPtr<SSParseStackEntry> ExprYaccClass::shift(SSToken* /*lookahead*/) {
    return ssShare(new SSParseStackEntry());
}

CTracedText ExprYaccClass::LexemeCharacters(const SSToken* lexeme) {
    if (lexeme == nullptr) return CTracedText();
    if (!m_source.IsMixed()) return CTracedText::Uniform(std::string(lexeme->view()), m_source.FromValue());
    std::size_t start = 0;
    // A lexeme the lexer did not make (the error token) is trusted with nothing.
    if (!m_lexer.StartOf(lexeme, start)) return CTracedText::Value(std::string(lexeme->view()));
    return m_source.Characters(start, lexeme->length());
}

// Every element of a nonterminal was made by reduce(), so it is a value.
ExprYaccStackElement* ExprYaccClass::Element(std::uint32_t position) {
    return static_cast<ExprYaccStackElement*>(elementFromProduction(position));
}

// The grammar marks the productions whose value is that of one element on their right side.
int ExprYaccClass::PassedPosition(std::uint32_t production) {
    if (production >= kProductionCount) return -1;
    if (kValueOfFirst[production]) return 0;
    if (kValueOfSecond[production]) return 1;
    return -1;
}

SSRefPtr<ExprYaccStackElement> ExprYaccClass::PassedOn(ExprYaccStackElement* element) {
    if (PassesItself(element)) return ssShare(element);
    SSRefPtr<ExprYaccStackElement> copy(new ExprYaccStackElement());
    CopyValue(*element, *copy);
    return copy;
}

bool ExprYaccClass::IsPoundSign(std::uint32_t production) {
    return production < kProductionCount && kPoundSign[production];
}

SSParseTrace ExprYaccClass::Condensed(SSParseTrace steps) {
    SSParseTrace kept;
    kept.reserve(steps.size());
    for (SSParseStep& step : steps) {
        // Each of these reductions pops one element and pushes the same one (or, passed on,
        // one of the same value) in the state it gives: that state is given by the step that
        // pushed the element, and a value it made is passed on there.
        const bool unit = !step.lexeme && step.rhsLength == 1 && !kept.empty();
        if (unit && kept.back().lexeme && IsPoundSign(step.production)) {
            kept.back().state = step.state;
            continue;
        }
        if (unit && !kept.back().lexeme && PassedPosition(step.production) == 0) {
            kept.back().then.passOn = true;
            kept.back().state = step.state;
            continue;
        }
        if (unit && !kept.back().lexeme && step.production == prod::Goal_TopExpression) {
            kept.back().then.result = true;
            kept.back().state = step.state;
            continue;
        }
        kept.push_back(std::move(step));
    }
    return kept;
}

SSRefPtr<SSParseStackEntry> ExprYaccClass::reduce(std::uint32_t production, std::uint32_t rhsLength) {
    // The value of the whole text, and nothing else of it, is wanted after the parse.
    if (production == prod::Goal_TopExpression) {
        MoveValue(*Element(0), m_result);
        return ssShare<SSParseStackEntry>(Element(0));
    }
    // A pound sign has no value, and no action reads one of it: its lexeme's element stands
    // for it.
    if (IsPoundSign(production)) return ssShare(elementFromProduction(0));
    // The left side's value is that of one element: it goes up the stack itself.
    if (const int passed = PassedPosition(production); passed >= 0)
        return PassedOn(Element(static_cast<std::uint32_t>(passed)));
    // The action reads its right side through operands, as a run of a kept program does.
    ExprOperand rhs[kMaxRightSide];
    if (rhsLength > kMaxRightSide) ThrowInvalidProduction(production);
    for (std::uint32_t i = 0; i < rhsLength; ++i) {
        SSParseStackEntry* entry = elementFromProduction(i);
        rhs[i].lexeme = entry->lexeme();
        rhs[i].value = dynamic_cast<ExprYaccStackElement*>(entry);
    }
    SSRefPtr<ExprYaccStackElement> fresh(new ExprYaccStackElement());
    SSRefPtr<ExprYaccStackElement> replacement;
    RunAction(production, rhs, *fresh, replacement);
    return replacement ? SSRefPtr<SSParseStackEntry>(replacement) : SSRefPtr<SSParseStackEntry>(fresh);
}

void ExprYaccClass::RunAction(std::uint32_t production, const ExprOperand* rhs, ExprYaccStackElement& result,
                              SSRefPtr<ExprYaccStackElement>& replacement) {
    try {
        Reduce(production, rhs, result, replacement);
    } catch (const CRuntimeInterfaceExceptionBase& e) {
        // A request failure that reached here outside a variable lookup.
        ThrowExpressionError(expr_code::kLookupFailed,
                             CWebMessage::FromHtml(e.GetFirst()) + "<P>" + CWebMessage::FromHtml(e.GetSecond()));
    } catch (CTSXException* e) {
        // An extension tag's error that reached the expression through the request.
        const std::unique_ptr<CTSXException> owned(e);
        ThrowExpressionError(expr_code::kExtensionTag,
                             CWebMessage::FromHtml(FormatExpressionText("%s<BR>%s\n", TextOf(e->GetTitle()),
                                                                        TextOf(e->GetDetail()))));
    }
}

void ExprYaccClass::LookupVariable(std::string_view name, ExprYaccStackElement& result) {
    if (m_runtime == nullptr)
        ThrowExpressionError(expr_code::kLookupFailed, CWebMessage("Variable not found<P>") + std::string(name));
    try {
        // The name is written into a text the parser keeps: no text is made for it per lookup.
        m_lookupName.assign(name);
        m_runtime->LookupVariable(m_lookupName, m_row, m_lookupValue, 0);
    } catch (const CRuntimeInterfaceExceptionBase& e) {
        ThrowExpressionError(expr_code::kLookupFailed,
                             CWebMessage::FromHtml(e.GetFirst()) + "<P>" + CWebMessage::FromHtml(e.GetSecond()));
    }
    // The text stays as it is: functions work on the real value, and SQL text doubles the
    // quotes that came from values once, at the end (EvaluateToString), which no cut can split.
    // Copied into the value's own kept memory: neither text is made anew per lookup.
    result.SetUniformText(m_lookupValue, true);
    // A kept parser holds no long text it no longer needs.
    if (m_lookupValue.capacity() > 256) std::string().swap(m_lookupValue);
}

void ExprYaccClass::CallSpecialFunction(const ExprOperand* rhs, ExprYaccStackElement& result) {
    ExprYaccStackElement* which = rhs[0].value;
    ExprYaccStackElement* argument = rhs[2].value;
    const std::int32_t number = which->AsInt();
    // Written by a value (an evaluated request text), the call is the value's: no value may
    // ask for its quotes to be kept.
    const bool calledByValue = which->FromValue() || argument->FromValue();
    if (number == 1) {
        std::string value;
        if (m_runtime == nullptr)
            ThrowExpressionError(expr_code::kLookupFailed,
                                 CWebMessage("Variable not found<P>") + argument->AsStdString());
        try {
            m_runtime->LookupVariable(argument->AsStdString(), m_row, value, 0);
        } catch (const CRuntimeInterfaceExceptionBase& e) {
            ThrowExpressionError(expr_code::kLookupFailed,
                                 CWebMessage::FromHtml(e.GetFirst()) + "<P>" + CWebMessage::FromHtml(e.GetSecond()));
        }
        result.SetText(std::move(value));
        result.SetUniformOrigin(calledByValue);
        return;
    }
    if (number < 2 || number > 4)
        ThrowLoggedExpressionError("ExprYaccClass::reduce",
                                   FormatExpressionText("Invalid special function number %d", number),
                                   expr_code::kInvalidSpecialFunction, "Invalid special function number");
    CExprArgumentList arguments;
    arguments.Append(PassedOn(argument));
    m_functions->FindFunction(m_runtime, kSpecialNames[number], &arguments, &result);
    if (calledByValue) result.MarkFromValue();
}

void ExprYaccClass::Reduce(std::uint32_t production, const ExprOperand* rhs, ExprYaccStackElement& result,
                           SSRefPtr<ExprYaccStackElement>& replacement) {
    switch (production) {
        case prod::Expression_Not_Expression:
            m_operators->EvaluateUnary(m_runtime, expr_op::kNot, rhs[1].value, &result);
            return;
        case prod::Operand_Minus_Number:
        case prod::Operand_Minus_VariableRef:
        case prod::Operand_Minus_FunctionCall:
            m_operators->EvaluateUnary(m_runtime, expr_op::kUnaryMinus, rhs[1].value, &result);
            return;
        case prod::Operand_Plus_Number:
        case prod::Operand_Plus_VariableRef:
        case prod::Operand_Plus_FunctionCall:
            m_operators->EvaluateUnary(m_runtime, expr_op::kUnaryPlus, rhs[1].value, &result);
            return;
        case prod::Operand_Minus_LeftParen_Expression_RightParen:
            m_operators->EvaluateUnary(m_runtime, expr_op::kUnaryMinus, rhs[2].value, &result);
            return;
        case prod::Operand_Plus_LeftParen_Expression_RightParen:
            m_operators->EvaluateUnary(m_runtime, expr_op::kUnaryPlus, rhs[2].value, &result);
            return;
        case prod::Operand_True:
            result.SetBoolean(true);
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::Operand_False:
            result.SetBoolean(false);
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::Operand_Yes:
            result.SetText("YES");
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::Operand_No:
            result.SetText("NO");
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::VariableName_Ident:
            LookupVariable(rhs[0].lexeme != nullptr ? rhs[0].lexeme->view() : std::string_view(), result);
            return;
        case prod::PlainCall_Ident_LeftParen_OptionalArguments_RightParen: {
            auto* arguments = dynamic_cast<ExprYaccArgumentList*>(rhs[2].value);
            CExprArgumentList* list = arguments != nullptr && arguments->hasList ? &arguments->list : nullptr;
            m_functions->FindFunction(m_runtime, LexemeText(rhs[0].lexeme), list, &result);
            // A call a value wrote computes what the value chose.
            if (LexemeFromValue(rhs[0].lexeme)) result.MarkFromValue();
            return;
        }
        case prod::OptionalArguments_empty:
            replacement = SSRefPtr<ExprYaccStackElement>(NewArgumentList());
            return;
        case prod::OptionalArguments_ArgumentList:
        case prod::ArgumentList_ArgumentList_Comma_Expression: {
            auto* list = NewArgumentList();
            replacement = SSRefPtr<ExprYaccStackElement>(list);
            if (auto* previous = dynamic_cast<ExprYaccArgumentList*>(rhs[0].value)) {
                list->list = std::move(previous->list);
                previous->list.Clear();
                previous->hasList = false;
            }
            list->hasList = true;
            if (production == prod::ArgumentList_ArgumentList_Comma_Expression) list->list.Append(PassedOn(rhs[2].value));
            return;
        }
        case prod::ArgumentList_Expression: {
            auto* list = NewArgumentList();
            replacement = SSRefPtr<ExprYaccStackElement>(list);
            list->list.Append(PassedOn(rhs[0].value));
            list->hasList = true;
            return;
        }
        case prod::Number_Real:
        case prod::Number_Int:
        case prod::DqPart_DqsPlainText:
        case prod::SqPart_SqsPlainText:
        case prod::SpecialArgument_Ident:
            // The characters as written, each with the origin it has in the source (a source
            // of one origin gives it to all of them, written in place).
            if (rhs[0].lexeme != nullptr && !m_source.IsMixed())
                result.SetUniformText(rhs[0].lexeme->view(), m_source.FromValue());
            else
                result.SetTracedText(LexemeCharacters(rhs[0].lexeme));
            return;
        case prod::DqBody_empty:
        case prod::SqBody_empty:
            result.SetText(std::string());
            return;
        case prod::DqParts_DqParts_DqPart:
        case prod::SqParts_SqParts_SqPart: {
            // The head is popped after this reduction: taking its text keeps a string of many
            // parts (every doubled quote is one) linear to build.
            ConcatenateTexts(*rhs[0].value, *rhs[1].value, result, true,
                             m_runtime != nullptr && m_runtime->EscapeSingleQuotes() != 0);
            return;
        }
        case prod::DqPart_DqsDoublePound:
        case prod::SqPart_SqsDoublePound:
            result.SetText("#");
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::DqPart_DqsDoubleDoubleQuote:
            result.SetText("\"");
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::SqPart_SqsDoubleSingleQuote:
            // One quote of two: from a value when either was.
            result.SetText("'");
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        case prod::SpecialCall_SpecialName_LeftParen_SpecialArgument_RightParen:
            CallSpecialFunction(rhs, result);
            return;
        case prod::SpecialName_PreserveSingleQuotes:
        case prod::SpecialName_QuotedValueList:
        case prod::SpecialName_ValueList:
        case prod::SpecialName_ParameterExists:
            result.SetInteger(kSpecialNumbers[production - prod::SpecialName_PreserveSingleQuotes]);
            result.SetUniformOrigin(LexemeFromValue(rhs[0].lexeme));
            return;
        default:
            break;
    }
    if (production >= prod::Expression_Expression_Eqv_Expression &&
        production <= prod::Expression_Expression_Caret_Expression) {
        ExprYaccStackElement* left = rhs[0].value;
        ExprYaccStackElement* right = rhs[2].value;
        m_operators->EvaluateBinary(m_runtime,
                                    kBinaryOperators[production - prod::Expression_Expression_Eqv_Expression], left,
                                    right, &result);
        return;
    }
    ThrowInvalidProduction(production);
}
