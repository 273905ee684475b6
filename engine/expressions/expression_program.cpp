// Compiling a kept text's accepted parse into its program, and running the program: the
// same actions (ExprYaccClass::RunAction) on the same values in the same order as the parse,
// each right side read from the run's own stack of operands.
#include <algorithm>
#include <vector>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/numeric_text.h"
#include "engine/grammar/expression_symbols.h"
#include "engine/parser/ss_exception.h"

namespace prod = tessaro::grammar::expression_grammar::production;

bool ExprYaccClass::Compile(const SSParseTrace& steps, ExprProgram& program) {
    program.steps.clear();
    program.steps.reserve(steps.size());
    std::uint32_t values = 0;
    // What each operand on the stack is: a value (true) or a lexeme. A step that would take a
    // lexeme's operand for a value has no form here (no sound table makes one).
    std::vector<bool> isValue;
    const auto pushed = [&](bool value) {
        isValue.push_back(value);
        program.depth = std::max(program.depth, static_cast<std::uint32_t>(isValue.size()));
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SSParseStep& step = steps[i];
        ExprProgramStep compiled;
        if (step.lexeme) {
            compiled.lexeme = step.lexeme;
            // A one-symbol reduction right after the shift reads that lexeme alone: one step
            // pushes its value (a number, a name's value, a string's part).
            const SSParseStep* next = i + 1 < steps.size() ? &steps[i + 1] : nullptr;
            if (next != nullptr && !next->lexeme && next->rhsLength == 1 && next->production != prod::Goal_TopExpression &&
                !IsPoundSign(next->production) && PassedPosition(next->production) < 0) {
                compiled.kind = ExprProgramStep::kLeaf;
                compiled.production = next->production;
                compiled.rhsLength = 1;
                compiled.then = next->then;
                if (next->production == prod::Number_Int || next->production == prod::Number_Real)
                    compiled.hasNumber = ParseDecimalText(std::string(step.lexeme->view()).c_str(), compiled.number);
                values += 1 + (next->then.passOn ? 1 : 0);
                ++i;
            } else {
                compiled.kind = ExprProgramStep::kLexeme;
            }
            pushed(compiled.kind == ExprProgramStep::kLeaf);
            program.steps.push_back(std::move(compiled));
            continue;
        }
        if (step.rhsLength > isValue.size() || step.rhsLength > kMaxRightSide) return false;
        const std::size_t base = isValue.size() - step.rhsLength;
        compiled.production = step.production;
        compiled.rhsLength = step.rhsLength;
        compiled.then = step.then;
        if (step.production == prod::Goal_TopExpression) {
            // Its element is its right side's, which holds the value.
            if (step.rhsLength != 1 || step.then.any() || !isValue[base]) return false;
            compiled.kind = ExprProgramStep::kResult;
            program.steps.push_back(std::move(compiled));
            continue;
        }
        if (IsPoundSign(step.production)) {
            // The lexeme's operand stands for the pound sign, as its element does in a parse.
            if (step.rhsLength != 1 || step.then.any()) return false;
            continue;
        }
        if (const int passed = PassedPosition(step.production); passed >= 0) {
            if (static_cast<std::uint32_t>(passed) >= step.rhsLength || !isValue[base + passed]) return false;
            compiled.kind = ExprProgramStep::kPass;
            compiled.position = static_cast<std::uint32_t>(passed);
            values += 1 + (step.then.passOn ? 1 : 0);
        } else {
            compiled.kind = ExprProgramStep::kAction;
            values += 1 + (step.then.passOn ? 1 : 0);
        }
        program.steps.push_back(std::move(compiled));
        isValue.resize(base);
        pushed(true);
    }
    program.values = values;
    // Only a program that ends with the text's value on the stack alone is the whole parse.
    return isValue.size() == 1 && isValue[0] && !program.steps.empty() &&
           (program.steps.back().kind == ExprProgramStep::kResult || program.steps.back().then.result);
}

ExprYaccStackElement* ExprYaccClass::MadeValue(std::size_t index) {
    SSRefPtr<ExprYaccStackElement> made(new ExprYaccStackElement());
    if (index == m_pool.size())
        m_pool.push_back(std::move(made));
    else
        m_pool[index] = std::move(made);
    return m_pool[index].get();
}

ExprYaccStackElement* ExprYaccClass::PassedOnInRun(ExprYaccStackElement* element) {
    if (PassesItself(element)) return element;
    ExprYaccStackElement* copy = AcquireValue();
    CopyValue(*element, *copy);
    return copy;
}

void ExprYaccClass::ReleaseRunValues() {
    // The lists first: they let go of the values they hold.
    m_runLists.clear();
    for (std::size_t i = 0; i < m_poolUsed; ++i) {
        SSRefPtr<ExprYaccStackElement>& held = m_pool[i];
        // A value still held elsewhere is left to its holder.
        if (held->refCount() == 1)
            held->Reset();
        else
            held.reset();
    }
    m_poolUsed = 0;
}

void ExprYaccClass::Run(const ExprProgram& program) {
    struct Release {
        ExprYaccClass& parser;
        ~Release() { parser.ReleaseRunValues(); }
    } release{*this};
    if (m_runStack.size() < program.depth) m_runStack.resize(program.depth);
    if (m_pool.capacity() < program.values) m_pool.reserve(program.values);
    ExprOperand* const stack = m_runStack.data();
    std::uint32_t top = 0;
    // The value of an action on the operands from base up, made in a pooled value.
    const auto act = [&](const ExprProgramStep& step, const ExprOperand* rhs) {
        ExprYaccStackElement* made = AcquireValue();
        SSRefPtr<ExprYaccStackElement> replacement;
        RunAction(step.production, rhs, *made, replacement);
        if (!replacement) return made;
        m_runLists.push_back(std::move(replacement));
        return m_runLists.back().get();
    };
    for (const ExprProgramStep& step : program.steps) {
        // The checks of every parse step: the parse's clock, a stop asked for.
        if (!stepAllowed()) {
            reset();
            if (m_result.inType == 0) throw SSException(SSErrorInvalidParseTable, "parse failed");
            return;
        }
        ExprYaccStackElement* made = nullptr;
        switch (step.kind) {
            case ExprProgramStep::kLexeme:
                stack[top++] = ExprOperand{nullptr, step.lexeme.get()};
                continue;
            case ExprProgramStep::kLeaf: {
                const ExprOperand operand{nullptr, step.lexeme.get()};
                made = act(step, &operand);
                // The number's text, as the action made it, reads as the number read here.
                if (step.hasNumber) made->KnowNumber(step.number);
                ++top;
                break;
            }
            case ExprProgramStep::kAction:
                top -= step.rhsLength;
                made = act(step, stack + top);
                ++top;
                break;
            case ExprProgramStep::kPass:
                top -= step.rhsLength;
                made = PassedOnInRun(stack[top + step.position].value);
                ++top;
                break;
            case ExprProgramStep::kResult:
                MoveValue(*stack[top - 1].value, m_result);
                continue;
        }
        if (step.then.passOn) made = PassedOnInRun(made);
        stack[top - 1] = ExprOperand{made, nullptr};
        if (step.then.result) MoveValue(*made, m_result);
    }
}
