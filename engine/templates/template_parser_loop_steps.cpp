// A loop's body parsed again from the steps its last turn took (CTemplateParser::BodySteps).
#include <algorithm>
#include <utility>

#include "engine/templates/template_parser.h"
#include "platform/ascii_text.h"

void CTemplateParser::NoteLoopRewind() {
    // The input is where the loop put it: no place of a step is due any more.
    m_lexerDue = CLexedTemplate::kNone;
    m_rewound = true;
    requestStepHook();
}

// Runs before the first step after a loop put the input back: the turn that ends here was
// recorded, and the turn that begins is taken from a recording when one starts here. A turn
// taken so ends where its loop puts the input back again: the turn after it is looked for at
// once, not one step later.
int CTemplateParser::runStepHook() {
    while (m_rewound) {
        m_rewound = false;
        if (m_recordingActive) FinishRecording();
        const auto kept = std::find_if(m_bodies.begin(), m_bodies.end(),
                                       [&](const BodySteps& body) { return StandsAtStartOf(body); });
        if (kept == m_bodies.end()) {
            StartRecording();
            return 0;
        }
        if (ReplayBody(static_cast<std::size_t>(kept - m_bodies.begin())) != 0) return 1;
    }
    return 0;
}

// The lexer stands where the lexed form's first `place` lexemes left it.
bool CTemplateParser::AtPlace(std::size_t place) {
    SSInputSource* source = m_lexer.source();
    if (!m_lexed || source == nullptr || m_lexer.pendingError().pending() || place > m_lexed->Lexemes().size())
        return false;
    return source->state() == m_lexed->StateAfter(place) &&
           m_lexer.expressionLists() == m_lexed->Lists(m_lexed->ListsAfter(place));
}

// A step the parse may take from a record, or record: its lookahead is a lexeme of the lexed
// form read by the parse itself (none through the lookahead queue, not the end of input).
bool CTemplateParser::OnLexedForm(const SSToken* look) {
    return look != nullptr && !endOfInput() && queue().pending() == 0 && AtPlace(m_nextLexeme);
}

bool CTemplateParser::StandsAtStartOf(const BodySteps& body) {
    if (body.place != m_nextLexeme || body.state != state() || !OnLexedForm(lookahead())) return false;
    stackStates(m_stackScratch);
    return m_stackScratch == body.stack;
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
// lexed form, or one too many, ends the record.
void CTemplateParser::RecordStep(SSToken* look) {
    if (!OnLexedForm(look) || m_recording.places.size() >= kMaxBodySteps) {
        DropRecording();
        return;
    }
    m_recording.places.push_back(m_nextLexeme);
    m_recording.lookaheads.push_back(ssShare(look));
}

// Nothing more is kept of the turn (nor of what follows a loop that has ended).
void CTemplateParser::DropRecording() {
    recordSteps(nullptr);
    m_recordingActive = false;
    m_recording = {};
}

void CTemplateParser::FinishRecording() {
    recordSteps(nullptr);
    m_recordingActive = false;
    if (m_recording.steps.empty() || m_recording.steps.size() != m_recording.places.size()) return;
    MakeReady(m_recording);
    auto same = std::find_if(m_bodies.begin(), m_bodies.end(), [&](const BodySteps& kept) {
        return kept.place == m_recording.place && kept.state == m_recording.state && kept.stack == m_recording.stack;
    });
    if (same != m_bodies.end()) {
        *same = std::move(m_recording);
    } else {
        if (m_bodies.size() >= kKeptBodies) m_bodies.erase(m_bodies.begin());
        m_bodies.push_back(std::move(m_recording));
    }
    m_recording = {};
}

void CTemplateParser::PutLexerDue() {
    const std::size_t place = std::exchange(m_lexerDue, CLexedTemplate::kNone);
    m_lexer.source()->state() = m_lexed->StateAfter(place);
    const std::vector<std::uint32_t>& lists = m_lexed->Lists(m_lexed->ListsAfter(place));
    if (m_lexer.expressionLists() != lists) m_lexer.replaceExpressionLists(lists);
    m_nextLexeme = place;
}

// The steps of a record, each with what every turn takes from it made once.
void CTemplateParser::MakeReady(BodySteps& body) {
    body.taken.resize(body.steps.size());
    for (std::size_t i = 0; i < body.steps.size(); ++i) {
        const SSParseStep& step = body.steps[i];
        TakenStep& taken = body.taken[i];
        taken.element = ssShare(new SSParseStackEntry());
        if (step.lexeme) {
            taken.element->setLexeme(step.lexeme.get());
            const ShiftNote note = NoteOf(*step.lexeme);
            taken.endLine = note.endLine;
            taken.tagName = tessaro::platform::UpperAscii(note.tag);
            taken.tagLine = note.tagLine;
            taken.token = note.token;
        }
        taken.element->setState(step.state);
        taken.lookahead = std::move(body.lookaheads[i]);
        taken.place = body.places[i];
        taken.production = step.production;
        taken.rhsLength = step.rhsLength;
    }
    body.steps = {};
    body.places = {};
    body.lookaheads = {};
}

// One step as replayStep takes it, with the shifted lexeme's note and the reduction's action
// of this parser.
inline int CTemplateParser::TakeStep(const TakenStep& step) {
    if (!stepAllowed()) return 1;
    if (step.element->lexeme() != nullptr) {
        TakeNote({step.endLine, step.tagName, step.tagLine, step.token}, true);
        return placeShifted(step.element);
    }
    enterReduction(step.rhsLength);
    RunAction(step.production);
    return placeReduced(step.element, step.rhsLength);
}

int CTemplateParser::ReplayBody(std::size_t kept) {
    const std::vector<TakenStep>& steps = m_bodies[kept].taken;
    // Before each step the lexer is due where the parse would have it; it is put there when
    // something reads it (CatchUpLexer), and where the turn is left.
    int result = 0;
    try {
        for (const TakenStep& step : steps) {
            m_lexerDue = step.place;
            if (lookahead() != step.lookahead.get()) setLookahead(step.lookahead);
            if (TakeStep(step) != 0) {
                result = 1;
                break;
            }
            // A loop put the input back (this one at its end, or one inside it): its new
            // lookahead stands, and the next turn is looked for before the next step.
            if (m_rewound) break;
        }
    } catch (...) {
        CatchUpLexer();
        throw;
    }
    CatchUpLexer();
    // Else the turn ran out: its loop has ended, and the parse goes on from the tables.
    if (result == 0) lookUpNextAction();
    return result;
}

void CTemplateParser::ForgetBodies() {
    DropRecording();
    m_bodies.clear();
    m_rewound = false;
    m_lexerDue = CLexedTemplate::kNone;
}
