// A loop's body parsed again from the steps its last turn took (CTemplateParser::BodySteps).
#include <algorithm>

#include "engine/templates/template_parser.h"

void CTemplateParser::NoteLoopRewind() {
    m_rewound = true;
    requestStepHook();
}

// Runs before the first step after a loop put the input back: the turn that ends here was
// recorded, and the turn that begins is taken from a recording when one starts here.
int CTemplateParser::runStepHook() {
    if (!m_rewound) return 0;
    m_rewound = false;
    if (m_recordingActive) FinishRecording();
    for (std::size_t kept = 0; kept < m_bodies.size(); ++kept)
        if (StandsAtStartOf(m_bodies[kept])) return ReplayBody(kept);
    StartRecording();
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

void CTemplateParser::PutLexerAt(std::size_t place, std::uint32_t& lexerLists) {
    m_lexer.source()->state() = m_lexed->StateAfter(place);
    const std::uint32_t lists = m_lexed->ListsAfter(place);
    if (lists != lexerLists) {
        if (m_lexer.expressionLists() != m_lexed->Lists(lists)) m_lexer.replaceExpressionLists(m_lexed->Lists(lists));
        lexerLists = lists;
    }
    m_nextLexeme = place;
}

int CTemplateParser::ReplayBody(std::size_t kept) {
    const BodySteps& body = m_bodies[kept];
    constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
    std::uint32_t lexerLists = kUnknown;
    for (std::size_t i = 0; i < body.steps.size(); ++i) {
        PutLexerAt(body.places[i], lexerLists);
        setLookahead(body.lookaheads[i]);
        if (replayStep(body.steps[i]) != 0) return 1;
        // A loop put the input back (this one at its end, or one inside it): its new
        // lookahead stands, and the next turn is looked for before the next step.
        if (m_rewound) break;
    }
    lookUpNextAction();
    return 0;
}

void CTemplateParser::ForgetBodies() {
    DropRecording();
    m_bodies.clear();
    m_rewound = false;
}
