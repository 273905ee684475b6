// A parse that stands where it stood before takes the steps it took from there again
// (CTemplateParser::StepRecord).
#include <algorithm>
#include <utility>

#include "engine/templates/interpreter/template_parser.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/page_tags.h"
#include "platform/ascii_text.h"

// A loop's next turn puts back the state its last one did: the lexer is put where that turn's
// read of the lookahead left it, and the lookahead is the lexeme it read (the lexed form's
// lexemes are the same bytes each turn), without restoring the state and reading again.
CTemplateParser::Rewind CTemplateParser::RewindLoop(const SSLexState& state) {
    if (m_lexed && m_loopStart.form == m_lexed.get() && m_loopStart.state.input == state.input &&
        m_loopStart.state.lists == state.lists && m_lexer.source() != nullptr && !m_lexer.pendingError().pending()) {
        m_lexerDue = m_loopStart.place;
        CatchUpLexer();
        restartLookaheadWith(m_loopStart.lookahead);
        NoteLoopRewind();
        return Rewind::Done;
    }
    if (!lexer().restoreState(state)) return Rewind::Refused;
    if (restartLookahead() != 0) return Rewind::Failed;
    // Like kept steps, off with TESSARO_KEPT_STEPS=off: every turn reads its lookahead then.
    if (m_keepSteps && m_lexed && m_readFromForm && OnLexedForm(lookahead())) {
        m_loopStart.form = m_lexed.get();
        m_loopStart.state = state;
        m_loopStart.place = m_nextLexeme;
        m_loopStart.lookahead = ssShare(lookahead());
    } else {
        m_loopStart = {};
    }
    NoteLoopRewind();
    return Rewind::Done;
}

void CTemplateParser::NoteLoopRewind() {
    // The input is where the loop put it: no place of a step is due any more.
    m_lexerDue = CLexedTemplate::kNone;
    m_rewound = true;
    ComeBack();
}

void CTemplateParser::ComeBack() {
    if (!m_keepSteps) return;
    m_atKnownPoint = true;
    requestStepHook();
}

// Runs before the next step at a point the parse may have passed before: the steps recorded
// up to here are kept, and the steps from here are taken from a record when one starts here,
// else recorded. Steps taken so end at the next such point (their loop puts the input back
// again, or they run out), where the next record is looked for at once.
int CTemplateParser::runStepHook() {
    while (std::exchange(m_atKnownPoint, false)) {
        m_rewound = false;
        if (m_recordingActive) FinishRecording();
        const StepRecord* record = RecordStartingHere();
        if (record == nullptr) {
            StartRecording();
            return 0;
        }
        if (ReplayRecord(*record) != 0) return 1;
    }
    return 0;
}

// The lexer stands where the lexed form's first `place` lexemes left it.
bool CTemplateParser::AtPlace(std::size_t place) {
    SSInputSource* source = m_lexer.source();
    if (!m_lexed || source == nullptr || m_lexer.pendingError().pending() || place > m_lexed->Lexemes().size())
        return false;
    return source->state() == m_lexed->StateAfter(place) &&
           m_formLists.Of(m_lexer, *m_lexed) == m_lexed->ListsAfter(place);
}

// A step the parse may take from a record, or record: its lookahead is a lexeme of the lexed
// form read by the parse itself (none through the lookahead queue, not the end of input).
bool CTemplateParser::OnLexedForm(const SSToken* look) {
    return look != nullptr && !endOfInput() && queue().pending() == 0 && AtPlace(m_nextLexeme);
}

// The kept record whose steps start where the parse stands, if any.
const CTemplateParser::StepRecord* CTemplateParser::RecordStartingHere() {
    CatchUpLexer();
    bool stackRead = false;
    for (const StepRecord& record : m_records) {
        if (record.place != m_nextLexeme || record.state != state()) continue;
        if (!stackRead) {
            if (!OnLexedForm(lookahead())) return nullptr;
            stackStates(m_stackScratch);
            stackRead = true;
        }
        if (m_stackScratch == record.stack) return &record;
    }
    return nullptr;
}

void CTemplateParser::StartRecording() {
    if (!OnLexedForm(lookahead())) return;
    m_recording = {};
    m_recording.place = m_nextLexeme;
    m_recording.state = state();
    stackStates(m_recording.stack);
    m_recordingActive = true;
    recordSteps(&m_recording.steps);
}

// Each step, before it is taken: where the lexer stands and the lookahead. A step off the
// lexed form, or one too many, ends the record, and nothing is kept of it; after one too many
// the parse's start is not recorded again either.
void CTemplateParser::RecordStep(SSToken* look) {
    if (!OnLexedForm(look) || m_recording.places.size() >= kMaxRecordSteps) {
        if (m_recording.places.size() >= kMaxRecordSteps) m_recordFromStart = false;
        DropRecording();
        return;
    }
    m_recording.places.push_back(m_nextLexeme);
    m_recording.lookaheads.push_back(ssShare(look));
}

// The parse reads on past what the lexed form holds. Right after a shift (the read of the
// lookahead that follows it) the record ends there, and a parse taking its steps reads on
// from there as this one does; anywhere else nothing is kept of it.
void CTemplateParser::CutRecording() {
    if (actionKind() == kShift && !m_recording.steps.empty() && m_recording.steps.back().lexeme)
        FinishRecording();
    else
        DropRecording();
}

void CTemplateParser::DropRecording() {
    recordSteps(nullptr);
    m_recordingActive = false;
    m_recording = {};
}

void CTemplateParser::FinishRecording() {
    SettleLastTag();
    recordSteps(nullptr);
    m_recordingActive = false;
    if (m_recording.steps.empty() || m_recording.steps.size() != m_recording.places.size()) return;
    MakeReady(m_recording);
    auto same = std::find_if(m_records.begin(), m_records.end(), [&](const StepRecord& kept) {
        return kept.place == m_recording.place && kept.state == m_recording.state && kept.stack == m_recording.stack;
    });
    if (same != m_records.end()) {
        *same = std::move(m_recording);
    } else {
        if (m_records.size() >= kKeptRecords) m_records.erase(m_records.begin());
        m_records.push_back(std::move(m_recording));
    }
    m_recording = {};
}

void CTemplateParser::PutLexerDue() {
    const std::size_t place = std::exchange(m_lexerDue, CLexedTemplate::kNone);
    m_lexer.source()->state() = m_lexed->StateAfter(place);
    m_formLists.Put(m_lexer, *m_lexed, m_lexed->ListsAfter(place));
    m_nextLexeme = place;
}

// The steps of a record, each with what every turn takes from it made once.
void CTemplateParser::MakeReady(StepRecord& record) {
    record.taken.resize(record.steps.size());
    // The stack's height above the record's start after each step: the highest it reaches.
    std::int64_t height = 0;
    std::int64_t highest = 0;
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
        const SSParseStep& step = record.steps[i];
        TakenStep& taken = record.taken[i];
        taken.element = ssShare(new SSParseStackEntry());
        if (step.lexeme) {
            taken.element->setLexeme(step.lexeme.get());
            const ShiftNote note = NoteOf(*step.lexeme);
            taken.shifts = true;
            taken.endLine = note.endLine;
            taken.tagName = tessaro::platform::UpperAscii(note.tag);
            taken.tagLine = note.tagLine;
            taken.opensSection = OpensSection(note.token);
            taken.closesSection = ClosesSection(note.token);
            taken.noted = !taken.tagName.empty() || taken.opensSection || taken.closesSection;
            height += 1;
        } else {
            height += 1 - static_cast<std::int64_t>(step.rhsLength);
        }
        highest = std::max(highest, height);
        taken.element->setState(step.state);
        taken.lookahead = std::move(record.lookaheads[i]);
        taken.place = record.places[i];
        taken.production = step.production;
        taken.rhsLength = step.rhsLength;
        taken.acts = !step.lexeme && CPageTags::HasAction(step.production);
    }
    record.rise = static_cast<std::uint32_t>(std::min<std::int64_t>(highest, UINT32_MAX));
    record.steps = {};
    record.places = {};
    record.lookaheads = {};
}

// TakeNote of the step's shifted lexeme.
[[gnu::always_inline]] inline void CTemplateParser::TakeKeptNote(const TakenStep& step) {
    m_lastShiftedLine = step.endLine;
    if (!step.noted) return;
    if (!step.tagName.empty()) {
        m_lastTagName = &step.tagName;
        m_lastTag.line = step.tagLine;
    }
    if (step.opensSection) {
        SettleLastTag();
        m_openSections.push_back(m_lastTag);
    }
    if (step.closesSection && !m_openSections.empty()) m_openSections.pop_back();
}

// The step's element in place, as replayStep places it. Where the stack has room for the whole
// record, without the checks of each push, and without counting references: the record holds
// every element it places while its steps are taken.
template <bool kInRoom>
[[gnu::always_inline]] inline int CTemplateParser::PlaceStep(const TakenStep& step) {
    if constexpr (kInRoom) {
        if (step.shifts)
            placeShiftedUncounted(step.element.get());
        else
            placeReducedUncounted(step.element.get(), step.rhsLength);
        return 0;
    } else {
        return step.shifts ? placeShifted(step.element) : placeReduced(step.element, step.rhsLength);
    }
}

int CTemplateParser::ReplayRecord(const StepRecord& record) {
    // The stack has room for the whole record unless the parse nests near its bound or the
    // stack must grow: then each step is placed with its checks.
    return roomFor(record.rise) ? TakeSteps<true>(record) : TakeSteps<false>(record);
}

// Each step as replayStep takes it, with the shifted lexeme's note and the reduction's action
// of this parser. What holds for the whole record is asked once: the abort flag, the loop's
// rewind and whether a block intercepts change only in an action, so they are asked again only
// after one; the steps up to the parse's next check are counted here.
template <bool kInRoom>
int CTemplateParser::TakeSteps(const StepRecord& record) {
    // Before each step the lexer is due where the parse would have it; it is put there when
    // something reads it (CatchUpLexer), and where the steps are left.
    const TakenStep* step = record.taken.data();
    const TakenStep* const end = step + record.taken.size();
    std::uint32_t beforeCheck = stepsBeforeCheck();
    if constexpr (kInRoom) beginUncountedRun();
    // Every way out of the steps: the count of steps and the stack's references as the parse
    // keeps them, and the lexer where the parse would have it.
    auto leave = [&] {
        if constexpr (kInRoom) endUncountedRun();
        setStepsBeforeCheck(beforeCheck);
        CatchUpLexer();
    };
    // The parse stops before the step (the abort flag is raised).
    auto stopBefore = [&](const TakenStep& next) {
        m_lexerDue = next.place;
        if (lookahead() != next.lookahead.get()) setLookahead(next.lookahead);
        leave();
        return 1;
    };
    // The step's element found no place: the parse stops.
    auto stopHere = [&] {
        leave();
        return 1;
    };
    if (step != end && abortRequested()) return stopBefore(*step);
    // Most reductions are no family's: they do nothing while no block intercepts, and once
    // TSABORT ran RunAction is what stops the parse.
    bool interceptKnown = false;
    bool intercepting = false;
    try {
        for (; step != end; ++step) {
            m_lexerDue = step->place;
            if (lookahead() != step->lookahead.get()) setLookahead(step->lookahead);
            if (beforeCheck == 0) {
                beforeCheck = SSParseCheckScope::kStepsPerCheck - 1;
                runCheckNow();
            } else {
                --beforeCheck;
            }
            if (step->shifts) {
                TakeKeptNote(*step);
                if (PlaceStep<kInRoom>(*step) != 0) return stopHere();
                continue;
            }
            enterReduction(step->rhsLength);
            bool runs = step->acts;
            if (!runs) {
                if (!interceptKnown) {
                    intercepting = m_page->IsAborted() || m_page->Tags().Intercepting();
                    interceptKnown = true;
                }
                runs = intercepting;
            }
            if (runs) {
                setStepsBeforeCheck(beforeCheck);
                RunAction(step->production);
                beforeCheck = stepsBeforeCheck();
                interceptKnown = false;
            }
            if (PlaceStep<kInRoom>(*step) != 0) return stopHere();
            if (runs) {
                // A loop put the input back (this one at its end, or one inside it): its new
                // lookahead stands, and the next record is looked for before the next step.
                if (m_rewound) break;
                if (abortRequested() && step + 1 != end) return stopBefore(step[1]);
            }
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    if (!m_rewound) {
        // The steps ran out where their record ended (here its loop ends, or the recorded
        // parse read past the lexed form or stopped): the parse goes on from here as the
        // recorded one did, and another record may start here. After a shift the recorded
        // parse read the next lookahead.
        ComeBack();
        if (step != record.taken.data() && step[-1].shifts) return nextLookahead();
    }
    lookUpNextAction();
    return 0;
}

void CTemplateParser::KeepRecordsForNextParse() {
    SettleLastTag();
    // A parse that stopped while recording (TSABORT, an error) took the steps recorded so far
    // as any other would: a parse taking them goes on from their end as this one did.
    if (m_recordingActive) {
        const std::size_t taken = m_recording.steps.size();
        if (m_recording.places.size() > taken) {
            m_recording.places.resize(taken);
            m_recording.lookaheads.resize(taken);
        }
        FinishRecording();
    }
    m_rewound = false;
    m_atKnownPoint = false;
    m_lexerDue = CLexedTemplate::kNone;
    std::size_t steps = 0;
    for (const StepRecord& record : m_records) steps += record.taken.size();
    // Records of a form no longer kept are of no use; large ones hold too much memory, and
    // then the start is not recorded for the next parses of the form.
    if (m_recordsForm.expired()) m_records.clear();
    if (steps > kStepsKeptBetweenParses) {
        m_records.clear();
        m_recordFromStart = false;
    }
}

void CTemplateParser::ForgetRecords() {
    SettleLastTag();
    DropRecording();
    m_records.clear();
    m_rewound = false;
    m_atKnownPoint = false;
    m_lexerDue = CLexedTemplate::kNone;
}
