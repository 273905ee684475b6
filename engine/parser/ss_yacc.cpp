/*
 * Runs an LALR parse over an SSParseTables table and calls the grammar's hooks as it shifts and
 * reduces. parse loops on the action kind that lookupAction sets from the current state and
 * lookahead. A shift pushes an element and reads the next lookahead. A reduce builds the left-hand
 * element, pops the right side and follows the goto. A lookahead action runs an automaton over
 * further tokens, and an error calls error, whose default is recover. Lookaheads come from queue_
 * before the lexer, and the end of input is the shared eofLexeme_. With trace_ set, steps are
 * recorded for replay.
 */
#include "engine/parser/ss_yacc.h"

#include <algorithm>

using namespace ss_layout;

namespace {

// Token sets are small vectors searched linearly; addDistinct keeps each token once, in insertion
// order.
bool contains(const std::vector<std::uint32_t>& set, std::uint32_t token) {
    return std::find(set.begin(), set.end(), token) != set.end();
}

void addDistinct(std::vector<std::uint32_t>& set, std::uint32_t token) {
    if (!contains(set, token)) set.push_back(token);
}

}  // namespace

// A table named here is kept only if it is valid, but its load error is taken over either way.
// With no name, a table must be set later or parse raises SSErrorTableMissing.
SSYacc::SSYacc(const char* tableFile) {
    if (tableFile != nullptr) {
        auto table = std::make_unique<SSParseTables>(tableFile);
        error_.takeOver(table->pendingError());
        if (table->valid()) setTable(std::move(table));
    }
    // One end-of-input lexeme serves every read that finds the end, so every queued token and
    // lookahead for the end is this same object.
    eofLexeme_ = ssShare(new SSToken(kEndOfInputToken, "eof", 3, -1, -1));
    // The stack starts with one bottom element, which reset pushes again and recover never pops.
    stack_.push(ssShare(new SSParseStackEntry()));
}

SSYacc::~SSYacc() = default;

// Clears every run-time field and the stack, then pushes a fresh bottom element. The table and
// lexer are kept; the trace and the step hook are dropped.
void SSYacc::reset() {
    errorFlag_ = 0;
    abort_ = 0;
    state_ = 0;
    shifts_ = 0;
    automaton_ = 0;
    lookahead_.reset();
    endOfInput_ = false;
    queue_.clear();
    production_ = 0;
    rhsLength_ = 0;
    lhs_ = 0;
    actionKind_ = kError;
    reduceRhsLength_ = 0;
    readFailed_ = false;
    reductionsSinceShift_ = 0;
    depthAtShift_ = 0;
    stack_.reset();
    stack_.push(ssShare(new SSParseStackEntry()));
    error_.clear();
    trace_ = nullptr;
    stepHook_ = false;
}

// The table is borrowed: any owned table is freed, and the caller must keep this one alive while
// it is set.
void SSYacc::setTable(const SSParseTables* table) {
    ownedTable_.reset();
    table_ = table;
}

void SSYacc::setTable(std::unique_ptr<SSParseTables> table) {
    // table_ is taken before the move, since the move empties the unique_ptr.
    table_ = table.get();
    ownedTable_ = std::move(table);
}

// A null lexeme with readFailed_ still false means the end of input. Callers clear readFailed_
// before calling, so only this read can set it.
SSRefPtr<SSToken> SSYacc::readNextToken() {
    if (lexer_ == nullptr) {
        readFailed_ = true;
        error_.raise(SSErrorLexerMissing);
        return {};
    }
    SSRefPtr<SSToken> lexeme = lexer_->nextToken();
    // A lexer error must not pass for the end of input.
    if (!lexeme && error_.takeOver(lexer_->pendingError())) readFailed_ = true;
    return lexeme;
}

SSRefPtr<SSParseStackEntry> SSYacc::stackElement() {
    return ssShare(new SSParseStackEntry());
}

// The default element carries nothing; doShift and replayStep fill in its lexeme and state.
SSRefPtr<SSParseStackEntry> SSYacc::shift(SSToken* /*lookahead*/) {
    return stackElement();
}

// Returning nonzero from this hook stops the parse before the queued token is looked up.
int SSYacc::onQueuedToken(SSToken* /*lexeme*/) {
    return 0;
}

int SSYacc::error(std::uint32_t /*state*/, SSToken* /*lookahead*/) {
    return recover();
}

int SSYacc::errorInLookahead(std::uint32_t state, SSToken* lookahead, SSToken* /*lookLexeme*/) {
    return error(state, lookahead);
}

// A maxStackDepth_ of 0 means no limit. At the limit the push is refused, and the limit is given
// in the error.
bool SSYacc::pushElement(const SSRefPtr<SSParseStackEntry>& element) {
    if (maxStackDepth_ != 0 && stack_.count() >= maxStackDepth_) {
        error_.raise(SSErrorNestedTooDeeply, static_cast<long>(maxStackDepth_));
        return false;
    }
    return SSStackCall(error_, stack_, [&] { return stack_.push(element); });
}

bool SSYacc::popElement() {
    return SSStackCall(error_, stack_, [&] { return stack_.pop(); });
}

// kNoTransition stands for a missing top; every caller stops on it.
std::uint32_t SSYacc::topState() {
    SSRefPtr<SSParseStackEntry>* top = SSStackCall(error_, stack_, [&] { return stack_.top(); });
    return top == nullptr ? kNoTransition : (*top)->state();
}

// actionKind_ is reset to kError first, so a missing entry, or an entry with none of the four
// flags, ends as an error. A shift writes its target into state_ at once, and doShift then records
// it. A reduce loads the production's number, length and left-hand symbol.
void SSYacc::lookupAction(std::uint32_t state, std::uint32_t token) {
    actionKind_ = kError;
    if (table_ == nullptr) return;
    SSParseEntry entry;
    if (table_->findAction(state, token, entry)) {
        const std::uint32_t word = entry.value;
        const std::uint32_t value = word & kActionValueMask;
        if ((word & kActionShift) != 0) {
            actionKind_ = kShift;
            state_ = value;
        } else if ((word & kActionReduce) != 0) {
            actionKind_ = kReduce;
            production_ = value;
            const SSProduction p = table_->production(value);
            rhsLength_ = p.rhsLength;
            lhs_ = p.lhs;
        } else if ((word & kActionAccept) != 0) {
            actionKind_ = kAccept;
        } else if ((word & kActionLookahead) != 0) {
            actionKind_ = kLookahead;
            automaton_ = value;
        }
        return;
    }
}

// Returns 1 to stop the parse. A queued token comes first; otherwise the lexer is read. A null
// lexeme becomes eofLexeme_ with endOfInput_ set, so a later read past it raises
// SSErrorReadPastEof.
int SSYacc::nextLookahead() {
    if (SSRefPtr<SSToken> queued = queue_.dequeue()) {
        lookahead_ = queued;
        if (onQueuedToken(queued.get()) != 0) return 1;
        lookupAction(state_, queued->token());
        return 0;
    }
    if (endOfInput_) {
        error_.raise(SSErrorReadPastEof);
        return 1;
    }
    readFailed_ = false;
    SSRefPtr<SSToken> lexeme = readNextToken();
    if (!lexeme) {
        if (readFailed_) return 1;
        endOfInput_ = true;
        lexeme = eofLexeme_;
    }
    lookahead_ = lexeme;
    lookupAction(state_, lookahead_->token());
    return 0;
}

// Queued tokens and the end-of-input mark are dropped before reading again.
int SSYacc::restartLookahead() {
    queue_.clear();
    endOfInput_ = false;
    return nextLookahead();
}

// Unlike nextLookahead, this looks up no action and does not put eofLexeme_ in place of a null
// lexeme; the caller handles both.
SSRefPtr<SSToken> SSYacc::fetchToken() {
    if (SSRefPtr<SSToken> queued = queue_.dequeue()) return queued;
    readFailed_ = false;
    return readNextToken();
}

int SSYacc::parse() {
    if (table_ == nullptr) {
        error_.raise(SSErrorTableMissing);
        return 1;
    }
    if (nextLookahead() != 0) return 1;
    reductionsSinceShift_ = 0;
    // depthAtShift_ starts at the current depth so that doReduce's limit holds before the first
    // shift.
    depthAtShift_ = stack_.count();
    for (;;) {
        // The step hook is a one-shot request, cleared before it runs.
        if (stepHook_) {
            stepHook_ = false;
            if (runStepHook() != 0) return 1;
        }
        if (!stepAllowed()) return 1;
        switch (actionKind_) {
            case kShift:
                if (doShift() != 0) return 1;
                break;
            case kReduce:
                if (doReduce() != 0) return 1;
                break;
            // On acceptance, parse returns errorFlag() rather than 0; errorFlag_ was set to 1 by
            // any error handled on the way.
            case kAccept:
                return errorFlag();
            case kError:
            case kLookahead: {
                // Recovery that reports success but changes nothing would loop for ever.
                const ActionKind kind = actionKind_;
                const std::uint32_t state = state_;
                const SSToken* look = lookahead_.get();
                const std::uint32_t depth = stack_.count();
                const std::uint32_t automaton = automaton_;
                const std::uint32_t queued = queue_.pending();
                if (kind == kError) {
                    errorFlag_ = 1;
                    if (error(state_, lookahead_.get()) != 0) return 1;
                    // shifts_ counts the shifts since the last error and restarts here.
                    shifts_ = 0;
                } else {
                    if (resolveByAutomaton() != 0) return 1;
                }
                // The six saved values are the parse's whole position. If neither error handling
                // nor the automaton changed any of them, the next turn would repeat this one.
                if (actionKind_ == kind && state_ == state && lookahead_.get() == look && stack_.count() == depth &&
                    automaton_ == automaton && queue_.pending() == queued) {
                    error_.raise(SSErrorNoValidToken);
                    return 1;
                }
                break;
            }
            default:
                error_.raise(SSErrorInvalidParseTable);
                return 1;
        }
    }
}

// state_ already holds the target that lookupAction took from the shift entry. Returns 1 to stop
// the parse.
int SSYacc::doShift() {
    SSRefPtr<SSParseStackEntry> element = shift(lookahead_.get());
    if (!element) return 1;
    element->setLexeme(lookahead_.get());
    element->setState(state_);
    if (!pushElement(element)) return 1;
    if (trace_ != nullptr) trace_->push_back({lookahead_, 0, 0, state_, {}});
    // Each shift restarts the reduction count and records the depth from which doReduce measures
    // its cycle limit.
    reductionsSinceShift_ = 0;
    depthAtShift_ = stack_.count();
    if (nextLookahead() != 0) return 1;
    // shifts_ grows only after the next lookahead was read without failure.
    ++shifts_;
    return 0;
}

int SSYacc::doReduce() {
    // A damaged table could reduce in a cycle without ever shifting; a sound one needs far
    // fewer steps than this between two shifts.
    const std::uint64_t limit = 4ULL * (depthAtShift_ + table_->stateCount()) + 64;
    // For example, with depthAtShift_ at 10 and 100 states, the limit is 4 * 110 + 64 = 504
    // reductions.
    if (++reductionsSinceShift_ > limit) {
        error_.raise(SSErrorInvalidParseTable);
        return 1;
    }
    // The action may read a new lookahead (a rewind), which looks up a new action: the
    // reduction in progress keeps its own numbers.
    const std::uint32_t production = production_;
    const std::uint32_t rhsLength = rhsLength_;
    const std::uint32_t lhs = lhs_;
    // reduceRhsLength_ bounds elementFromProduction while reduce runs. The right side is still on
    // the stack because popping comes after reduce.
    reduceRhsLength_ = rhsLength;
    SSRefPtr<SSParseStackEntry> element = reduce(production, rhsLength);
    if (!element) return 1;
    for (std::uint32_t i = 0; i < rhsLength; ++i) {
        if (!popElement()) return 1;
    }
    const std::uint32_t top = topState();
    if (top == kNoTransition) return 1;
    std::uint32_t target = kNoTransition;
    // With no goto entry, target stays kNoTransition, which raises SSErrorInvalidGoto with the
    // left-hand symbol.
    if (table_->findGoto(top, lhs, target)) target &= kActionValueMask;
    if (target == kNoTransition) {
        error_.raise(SSErrorInvalidGoto, static_cast<long>(lhs));
        return 1;
    }
    element->setState(target);
    if (!pushElement(element)) return 1;
    if (trace_ != nullptr) trace_->push_back({nullptr, production, rhsLength, target, {}});
    state_ = target;
    // A reduction leaves the lookahead unchanged, so the next action is looked up for it in the
    // goto target.
    lookupAction(target, lookahead_->token());
    return 0;
}

// Steps run in order, and the first failure stops the replay; an empty trace returns errorFlag()
// at once.
int SSYacc::replay(const SSParseTrace& trace) {
    for (const SSParseStep& step : trace) {
        if (replayStep(step) != 0) return 1;
    }
    return errorFlag();
}

int SSYacc::replayStep(const SSParseStep& step) {
    if (!stepAllowed()) return 1;
    // A shift step carries a lexeme and takes the state recorded with it; reduction steps carry
    // none.
    if (step.lexeme) {
        SSRefPtr<SSParseStackEntry> element = shift(step.lexeme.get());
        if (!element) return 1;
        element->setLexeme(step.lexeme.get());
        element->setState(step.state);
        return placeShifted(element);
    }
    enterReduction(step.rhsLength);
    SSRefPtr<SSParseStackEntry> element = reduceStep(step);
    if (!element) return 1;
    element->setState(step.state);
    return placeReduced(element, step.rhsLength);
}

// Pops one element at a time, so a failure returns false with the stack partly popped. On success,
// state_ follows the new top.
bool SSYacc::replaceTopStepwise(std::uint32_t rhsLength, const SSRefPtr<SSParseStackEntry>& element) {
    for (std::uint32_t i = 0; i < rhsLength; ++i) {
        if (!popElement()) return false;
    }
    if (!pushElement(element)) return false;
    state_ = element->state();
    return true;
}

void SSYacc::runParseCheck() {
    stepsToCheck_ = 0;
    SSParseCheckScope::RunCurrent();
}

// states run from the bottom of the stack to its top; recover walks entries() from the last one
// down.
void SSYacc::stackStates(std::vector<std::uint32_t>& states) const {
    states.clear();
    for (const SSRefPtr<SSParseStackEntry>& entry : stack_.entries()) states.push_back(entry->state());
}

// Runs the lookahead automaton named by automaton_ over the current lookahead and then the queued
// tokens in order. It reads and queues more tokens from the lexer until it reaches an accepting
// record or a move fails. Queued tokens stay for nextLookahead, so no token is read twice. The
// accepting record names either a production to reduce or a state to shift into.
int SSYacc::resolveByAutomaton() {
    const SSLexExpressionList* automaton = table_->automaton(automaton_);
    if (automaton == nullptr) {
        error_.raise(SSErrorInvalidParseTable);
        return 1;
    }
    // The automaton starts in its state 0 with the current lookahead, which is never queued; queue
    // position k holds the (k+1)-th token after it.
    std::uint32_t at = automaton->next(0, lookahead_->token());
    SSToken* look = nullptr;
    std::uint32_t k = 0;
    bool failed = at == kNoTransition;
    while (!failed && (automaton->record(at).flags & kLexAccepting) == 0) {
        look = queue_.peek(k);
        if (look == nullptr) {
            // Once the end of input is queued, a move that needs yet another token fails.
            if (endOfInput_) {
                failed = true;
                break;
            }
            readFailed_ = false;
            SSRefPtr<SSToken> lexeme = readNextToken();
            if (!lexeme) {
                if (readFailed_) return 1;
                endOfInput_ = true;
                lexeme = eofLexeme_;
            }
            queue_.enqueue(lexeme);
            look = lexeme.get();
        }
        ++k;
        at = automaton->next(at, look->token());
        failed = at == kNoTransition;
    }
    // look is the token the automaton failed on, or null when the very first move failed.
    if (failed) {
        errorFlag_ = 1;
        if (errorInLookahead(state_, lookahead_.get(), look) != 0) return 1;
        shifts_ = 0;
        return 0;
    }
    const SSLexRecord record = automaton->record(at);
    // The record's token field is a production number when kLexReduce is set and a state number
    // otherwise. Both are range-checked here.
    if ((record.flags & kLexReduce) != 0) {
        if (record.token >= table_->productionCount()) {
            error_.raise(SSErrorInvalidParseTable);
            return 1;
        }
        actionKind_ = kReduce;
        production_ = record.token;
        const SSProduction p = table_->production(record.token);
        rhsLength_ = p.rhsLength;
        lhs_ = p.lhs;
    } else {
        if (record.token >= table_->stateCount()) {
            error_.raise(SSErrorInvalidParseTable);
            return 1;
        }
        actionKind_ = kShift;
        state_ = record.token;
    }
    return 0;
}

// Recovers from an error in three phases. First it collects the tokens the stack could resume on.
// Then it skips input until the lookahead is one of them. Then it pops the stack until a state
// accepts that token. Returns 1 when nothing can resume.
int SSYacc::recover() {
    if (table_ == nullptr) return 1;
    std::vector<std::uint32_t> resumable;
    // Walks the stack from the top down. Rows flagged kRowRecoverAll offer every action token, and
    // rows flagged kRowRecoverMarked offer only actions marked kActionRecover. A row with an error
    // entry adds every token of its error state.
    for (std::uint32_t i = 0; i < stack_.count(); ++i) {
        const std::uint32_t state = stack_.entries()[stack_.count() - 1 - i]->state();
        const std::uint32_t flags = table_->rowFlags(state);
        const std::uint32_t actions = table_->actionCount(state);
        for (std::uint32_t a = 0; a < actions; ++a) {
            const SSParseEntry entry = table_->action(state, a);
            if ((flags & kRowRecoverAll) != 0 ||
                ((flags & kRowRecoverMarked) != 0 && (entry.value & kActionRecover) != 0)) {
                addDistinct(resumable, entry.symbol);
            }
        }
        std::uint32_t errorTarget = 0;
        if ((flags & kRowErrorEntry) != 0 && table_->errorState(state, errorTarget)) {
            const std::uint32_t count = table_->actionCount(errorTarget);
            for (std::uint32_t a = 0; a < count; ++a) {
                addDistinct(resumable, table_->action(errorTarget, a).symbol);
            }
        }
    }
    if (resumable.empty()) {
        error_.raise(SSErrorNoValidToken);
        return 1;
    }

    // Skipped tokens are dropped, and the new lookahead gets no action until the third phase looks
    // one up.
    while (!contains(resumable, lookahead_->token())) {
        // The end of input with nothing queued means no resumable token can follow.
        if (endOfInput_ && queue_.pending() == 0) {
            error_.raise(SSErrorRecoveryEof);
            return 1;
        }
        SSRefPtr<SSToken> lexeme = fetchToken();
        if (!lexeme) {
            if (readFailed_) return 1;
            endOfInput_ = true;
            lexeme = eofLexeme_;
        }
        lookahead_ = lexeme;
    }

    const std::uint32_t token = lookahead_->token();
    // The bottom element is never popped. Reaching it without a match raises SSErrorNoValidToken
    // with actionKind_ left at kError.
    for (;;) {
        const std::uint32_t state = topState();
        if (state == kNoTransition) return 1;
        const std::uint32_t flags = table_->rowFlags(state);
        std::uint32_t errorTarget = 0;
        // An error entry resumes in its target state only if that state has an action for the
        // token. A "%error" element is then pushed in that state, as if the error token had been
        // shifted.
        if ((flags & kRowErrorEntry) != 0 && table_->errorState(state, errorTarget)) {
            state_ = errorTarget;
            lookupAction(errorTarget, token);
            if (actionKind_ != kError) {
                SSRefPtr<SSParseStackEntry> element = stackElement();
                if (!element) return 1;
                element->setLexeme(new SSToken(kErrorToken, "%error", 6, 0, 0));
                element->setState(errorTarget);
                if (!pushElement(element)) return 1;
                return 0;
            }
        }
        if ((flags & kRowRecoverAll) != 0) {
            state_ = state;
            lookupAction(state, token);
            if (actionKind_ != kError) return 0;
        }
        // Any action of the row for the token resumes here; lookupAction then uses the row's first
        // entry for it.
        if ((flags & kRowRecoverMarked) != 0) {
            const std::uint32_t actions = table_->actionCount(state);
            for (std::uint32_t a = 0; a < actions; ++a) {
                if (table_->action(state, a).symbol == token) {
                    state_ = state;
                    lookupAction(state, token);
                    return 0;
                }
            }
        }
        if (stack_.count() <= 1) {
            state_ = state;
            actionKind_ = kError;
            error_.raise(SSErrorNoValidToken);
            return 1;
        }
        if (!popElement()) return 1;
        // state_ follows the new top, so a later failure leaves it at the deepest state tried.
        state_ = topState();
    }
}

// Valid only while a reduction runs, since index is checked against reduceRhsLength_. With a right
// side of 3, index 0 reads stack_.at(2) and index 2 reads stack_.at(0).
SSParseStackEntry* SSYacc::elementFromProduction(std::uint32_t index) {
    if (index >= reduceRhsLength_) {
        error_.raise(SSErrorInvalidElementIndex, static_cast<long>(index));
        return nullptr;
    }
    SSRefPtr<SSParseStackEntry>* entry =
        SSStackCall(error_, stack_, [&] { return stack_.at(reduceRhsLength_ - 1 - index); });
    return entry == nullptr ? nullptr : entry->get();
}

// Lists the token of each action in row order, duplicates included. An unknown state or a missing
// table raises SSErrorInvalidState and gives an empty list.
std::vector<std::uint32_t> SSYacc::expectedTokens(std::uint32_t state) {
    if (table_ == nullptr || state >= table_->stateCount()) {
        error_.raise(SSErrorInvalidState, static_cast<long>(state));
        return {};
    }
    std::vector<std::uint32_t> tokens;
    const std::uint32_t count = table_->actionCount(state);
    tokens.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) tokens.push_back(table_->action(state, i).symbol);
    return tokens;
}
