#pragma once
// LALR parser driver over an SSParseTables table and the lexemes of an SSLex.
//
// It builds no tree: at each reduction it calls `reduce`, which a grammar subclass
// implements and which returns the element for the left-hand side.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/parser/ss_exception.h"
#include "engine/parser/ss_lex.h"
#include "engine/parser/ss_lifo.h"
#include "engine/parser/ss_parse_check.h"
#include "engine/parser/ss_parse_tables.h"
#include "engine/parser/ss_parse_trace.h"
#include "engine/parser/ss_ref.h"
#include "engine/parser/ss_token.h"
#include "engine/parser/ss_token_queue.h"

// One element of the parser stack. Grammar subclasses derive their value-carrying
// elements from it.
class SSParseStackEntry : public SSRef {
public:
    SSParseStackEntry() = default;

    SSToken* lexeme() const { return lexeme_.get(); }
    void setLexeme(SSToken* lexeme) { lexeme_ = ssShare(lexeme); }
    std::uint32_t state() const { return state_; }
    void setState(std::uint32_t state) { state_ = state; }

private:
    SSRefPtr<SSToken> lexeme_;
    std::uint32_t state_ = 0;
};

class SSYacc {
public:
    enum ActionKind : std::uint32_t {
        kShift = 0,
        kError = 1,
        kReduce = 2,
        kAccept = 3,
        kLookahead = 4,
    };
    static constexpr std::uint32_t kStackCapacity = 64;
    static constexpr std::uint32_t kStackIncrement = 64;
    // The deepest the element stack grows by default: deeper input (parentheses inside
    // parentheses, a million levels deep) is refused at once with code 38, where it would
    // otherwise cost time and memory out of all proportion. No real text comes near it.
    static constexpr std::uint32_t kDefaultMaxStackDepth = 10000;

    // With a file name the table is read from that file and owned.
    explicit SSYacc(const char* tableFile = nullptr);
    SSYacc(const SSYacc&) = delete;
    SSYacc& operator=(const SSYacc&) = delete;
    virtual ~SSYacc();

    // Hooks, in the order a grammar subclass usually meets them.
    virtual int errorFlag() { return errorFlag_; }
    // Default: the lexer's next lexeme; code 21 without a lexer. Null is the end of input.
    virtual SSRefPtr<SSToken> readNextToken();
    // Default: a plain SSParseStackEntry.
    virtual SSRefPtr<SSParseStackEntry> stackElement();
    // The element pushed for a shifted lexeme; default stackElement().
    virtual SSRefPtr<SSParseStackEntry> shift(SSToken* lookahead);
    // Each lexeme taken back out of the lookahead queue; non-zero stops the parse.
    virtual int onQueuedToken(SSToken* lexeme);
    // A syntax error; 0 means recovered. Default: recovery through "%error".
    virtual int error(std::uint32_t state, SSToken* lookahead);
    // A lookahead automaton failed; default error(state, lookahead).
    virtual int errorInLookahead(std::uint32_t state, SSToken* lookahead, SSToken* lookLexeme);
    // The grammar action of a production; the right-hand elements are still on the stack
    // (elementFromProduction). Returns the left-hand element, null to stop the parse.
    virtual SSRefPtr<SSParseStackEntry> reduce(std::uint32_t production, std::uint32_t rhsLength) = 0;

    void setLex(SSLex* lexer) { lexer_ = lexer; }
    SSLex* lex() const { return lexer_; }
    // A shared table stays owned by the caller and must outlive the parser.
    void setTable(const SSParseTables* table);
    void setTable(std::unique_ptr<SSParseTables> table);
    const SSParseTables* table() const { return table_; }

    // 0 when the input was accepted without syntax errors, 1 otherwise.
    int parse();
    // Back to a new parser's state for the next parse by the same object: the stack, the
    // lookahead, queued lexemes, flags, any pending error and the recording of steps.
    // Tables and lexer stay set.
    void reset();

    // While set, each shift and reduction of parse() is appended to the trace; it holds a
    // whole parse only when parse() returned 0 with no error recovered.
    void recordSteps(SSParseTrace* trace) { trace_ = trace; }
    // Runs the steps of an earlier accepted parse of the same input with the same tables:
    // the same actions, in the same order, on the same lexemes, with the same states; the
    // lexer and the tables are not asked. Only for a grammar whose actions neither read the
    // lookahead nor steer the parse. Returns as parse() does.
    int replay(const SSParseTrace& trace);

    // During reduce: the element of right-hand symbol i (0 = leftmost); code 19 outside.
    SSParseStackEntry* elementFromProduction(std::uint32_t index);
    // The tokens the state has actions for; code 35 for a state not below the state count.
    std::vector<std::uint32_t> expectedTokens(std::uint32_t state);

    // Bounds the element stack (0: no bound).
    void setMaxStackDepth(std::uint32_t depth) { maxStackDepth_ = depth; }
    std::uint32_t maxStackDepth() const { return maxStackDepth_; }

    // A non-zero value stops the parse with failure at its next step.
    void setAbort(int value) { abort_ = value; }

    std::uint32_t state() const { return state_; }
    SSToken* lookahead() const { return lookahead_.get(); }
    ActionKind actionKind() const { return actionKind_; }
    bool endOfInput() const { return endOfInput_; }
    std::uint32_t stackDepth() const { return stack_.count(); }

    // Empties the lookahead queue (a rewind of the input makes the queued lexemes stale).
    SSTokenQueue& queue() { return queue_; }
    // Takes the next lookahead (queue first, then readNextToken) and looks up its action in
    // the current state. 0 on success; code 14 after the end of input.
    int nextLookahead();
    // After the lexer was put back to an earlier state: drops the queue and the end of
    // input, then reads a fresh lookahead for the current state.
    int restartLookahead();

    SSErrorSlot& pendingError() { return error_; }

protected:
    // Sets the action kind (and state, production or automaton) for a token in a state.
    void lookupAction(std::uint32_t state, std::uint32_t token);

    // Once asked for, parse() calls runStepHook() before its next step (one call for each
    // request); non-zero stops the parse. A grammar that takes recorded steps of its own
    // (the body of a loop, again) takes them there.
    void requestStepHook() { stepHook_ = true; }
    virtual int runStepHook() { return 0; }
    // A recorded reduction's action as replay() runs it; default reduce().
    virtual SSRefPtr<SSParseStackEntry> reduceStep(const SSParseStep& step) {
        return reduce(step.production, step.rhsLength);
    }
    // One recorded step as replay() takes it, after the same checks as a step of parse()
    // (the abort flag, the parse's clock): the same action, pops, element and state.
    int replayStep(const SSParseStep& step);
    // The same, in parts, for a subclass that takes its recorded steps with their elements
    // made once, ahead (each with the lexeme shifted and the state entered), and does its own
    // bookkeeping and actions in between: the checks every step makes first (false: the
    // parse stops), then for a reduction the right-hand length its action reads elements by,
    // and last the element in place of the right-hand ones (non-zero: the parse stops).
    bool stepAllowed() {
        if (abort_ != 0) return false;
        if (++stepsToCheck_ >= SSParseCheckScope::kStepsPerCheck) runParseCheck();
        return true;
    }
    void enterReduction(std::uint32_t rhsLength) { reduceRhsLength_ = rhsLength; }
    // The same checks for a subclass that takes a run of steps at once: the abort flag can only
    // be raised by what runs in a step (an action), so the run reads it at its start and after
    // each action; and the run counts its steps itself, from stepsBeforeCheck (the steps it may
    // take before the one whose check runCheckNow runs) and back through setStepsBeforeCheck
    // whenever anything but its own loop may read the count.
    bool abortRequested() const { return abort_ != 0; }
    std::uint32_t stepsBeforeCheck() const { return SSParseCheckScope::kStepsPerCheck - 1 - stepsToCheck_; }
    void setStepsBeforeCheck(std::uint32_t steps) { stepsToCheck_ = SSParseCheckScope::kStepsPerCheck - 1 - steps; }
    void runCheckNow() { runParseCheck(); }
    // Whether the element stack takes a run of steps that never stands more than `rise` elements
    // above where it stands now without growing or reaching its bound. Then the run may place
    // its elements without the checks and without counting references, when every element it
    // places is held elsewhere for the whole run (the run's own references would only cancel
    // out): beginUncountedRun first, then each step placed by placeShiftedUncounted or
    // placeReducedUncounted, and endUncountedRun before anything else than the run's actions
    // may change the stack (every way out of the run, thrown ones too). Between them the stack
    // reads as usual.
    bool roomFor(std::uint32_t rise) const {
        const std::uint64_t highest = static_cast<std::uint64_t>(stack_.count()) + rise;
        return (maxStackDepth_ == 0 || highest <= maxStackDepth_) && stack_.hasRoomFor(rise);
    }
    void beginUncountedRun() { uncountedFrom_ = stack_.count(); }
    [[gnu::always_inline]] void placeShiftedUncounted(SSParseStackEntry* element) {
        std::vector<SSRefPtr<SSParseStackEntry>>& entries = stack_.entriesInPlace();
        entries.push_back(SSRefPtr<SSParseStackEntry>::adopt(element));
        reductionsSinceShift_ = 0;
        depthAtShift_ = entries.size();
        state_ = element->state();
    }
    [[gnu::always_inline]] void placeReducedUncounted(SSParseStackEntry* element, std::uint32_t rhsLength) {
        std::vector<SSRefPtr<SSParseStackEntry>>& entries = stack_.entriesInPlace();
        if (rhsLength == 0) {
            entries.push_back(SSRefPtr<SSParseStackEntry>::adopt(element));
        } else {
            const std::size_t at = entries.size() - rhsLength;
            // Below uncountedFrom_ the elements were counted before the run and are released;
            // from it up the run placed them uncounted, and they are let go of.
            if (at < uncountedFrom_) {
                for (std::size_t i = at; i < uncountedFrom_; ++i) entries[i].reset();
                uncountedFrom_ = at;
            }
            for (std::uint32_t taken = 1; taken < rhsLength; ++taken) {
                entries.back().detach();
                entries.pop_back();
            }
            entries.back().detach();
            entries.back() = SSRefPtr<SSParseStackEntry>::adopt(element);
        }
        state_ = element->state();
    }
    void endUncountedRun() {
        std::vector<SSRefPtr<SSParseStackEntry>>& entries = stack_.entriesInPlace();
        for (std::size_t i = uncountedFrom_; i < entries.size(); ++i) entries[i]->addRef();
        uncountedFrom_ = entries.size();
    }
    int placeShifted(const SSRefPtr<SSParseStackEntry>& element) {
        if (!replaceTop(0, element)) return 1;
        reductionsSinceShift_ = 0;
        depthAtShift_ = stack_.count();
        return 0;
    }
    int placeReduced(const SSRefPtr<SSParseStackEntry>& element, std::uint32_t rhsLength) {
        return replaceTop(rhsLength, element) ? 0 : 1;
    }
    // For steps a subclass replays: the lookahead a step was taken under, set without a
    // read, and after the last of them the action for the lookahead in the current state.
    void setLookahead(const SSRefPtr<SSToken>& lexeme) { lookahead_ = lexeme; }
    void lookUpNextAction() { lookupAction(state_, lookahead_->token()); }
    // restartLookahead for a subclass that knows the lexeme the read would give (the lexer put
    // where that read leaves it): the same lookahead and action, without the read.
    void restartLookaheadWith(const SSRefPtr<SSToken>& lexeme) {
        queue_.clear();
        endOfInput_ = false;
        readFailed_ = false;
        lookahead_ = lexeme;
        lookupAction(state_, lookahead_->token());
    }
    // The states of the element stack, bottom first.
    void stackStates(std::vector<std::uint32_t>& states) const;

    SSErrorSlot error_;

private:
    void runParseCheck();
    int doShift();
    int doReduce();
    int resolveByAutomaton();
    int recover();
    bool pushElement(const SSRefPtr<SSParseStackEntry>& element);
    bool popElement();
    // The right-hand elements popped and the element pushed, as a step of parse() does, in
    // one move where nothing can fail; else one by one.
    [[gnu::always_inline]] bool replaceTop(std::uint32_t rhsLength, const SSRefPtr<SSParseStackEntry>& element) {
        const std::uint32_t depth = stack_.count();
        const bool room = maxStackDepth_ == 0 || (depth >= rhsLength && depth - rhsLength < maxStackDepth_);
        if (!room || !stack_.replaceTop(rhsLength, element)) return replaceTopStepwise(rhsLength, element);
        state_ = element->state();
        return true;
    }
    bool replaceTopStepwise(std::uint32_t rhsLength, const SSRefPtr<SSParseStackEntry>& element);
    std::uint32_t topState();
    SSRefPtr<SSToken> fetchToken();

    SSLex* lexer_ = nullptr;
    const SSParseTables* table_ = nullptr;
    std::unique_ptr<SSParseTables> ownedTable_;
    int errorFlag_ = 0;
    int abort_ = 0;
    std::uint32_t state_ = 0;
    std::uint32_t shifts_ = 0;
    std::uint32_t automaton_ = 0;
    SSRefPtr<SSToken> lookahead_;
    bool endOfInput_ = false;
    SSTokenQueue queue_;
    std::uint32_t production_ = 0;
    std::uint32_t rhsLength_ = 0;
    std::uint32_t lhs_ = 0;
    ActionKind actionKind_ = kError;
    std::uint32_t reduceRhsLength_ = 0;  // of the reduction whose action runs now
    bool readFailed_ = false;            // the last read ended in an error, not the end of input
    std::uint64_t reductionsSinceShift_ = 0;
    std::uint32_t maxStackDepth_ = kDefaultMaxStackDepth;
    std::uint32_t stepsToCheck_ = 0;
    std::uint64_t depthAtShift_ = 0;
    SSLifo<SSRefPtr<SSParseStackEntry>> stack_{kStackCapacity, kStackIncrement};
    SSRefPtr<SSToken> eofLexeme_;
    SSParseTrace* trace_ = nullptr;
    bool stepHook_ = false;
    std::size_t uncountedFrom_ = 0;  // of an uncounted run: the lowest element it placed
};
