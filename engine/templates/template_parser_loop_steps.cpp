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

// The lexer stands where the lexed form's lexeme place - 1 left it (the form's start for 0).
bool CTemplateParser::AtPlace(std::size_t place) {
    SSInputSource* source = m_lexer.source();
    if (!m_lexed || source == nullptr || m_lexer.pendingError().pending()) return false;
    const std::vector<CLexedTemplate::Lexeme>& lexemes = m_lexed->Lexemes();
    if (place > lexemes.size()) return false;
    const SSInputState& expected = place == 0 ? m_lexed->Start() : lexemes[place - 1].after;
    const std::uint32_t lists = place == 0 ? 0 : lexemes[place - 1].lists;
    return source->state() == expected && m_lexer.expressionLists() == m_lexed->Lists(lists);
}

bool CTemplateParser::StandsAtStartOf(const BodySteps& body) {
    if (body.place != m_nextLexeme || body.state != state() || lookahead() == nullptr || endOfInput() ||
        queue().pending() != 0 || !AtPlace(m_nextLexeme))
        return false;
    stackStates(m_stackScratch);
    return m_stackScratch == body.stack;
}

void CTemplateParser::StartRecording() {
    if (lookahead() == nullptr || endOfInput() || queue().pending() != 0 || !AtPlace(m_nextLexeme)) return;
    m_recording.place = m_nextLexeme;
    m_recording.state = state();
    stackStates(m_recording.stack);
    m_recording.steps.clear();
    m_recording.places.clear();
    m_recording.lookaheads.clear();
    m_recordingActive = true;
    m_recordingSpoiled = false;
    recordSteps(&m_recording.steps);
}

// Each step, before it is taken: where the lexer stands and the lookahead. A lexeme the
// lexer scanned itself, one taken through the queue, or the end of input spoil the record.
void CTemplateParser::RecordStep(SSToken* look) {
    if (m_recordingSpoiled) return;
    if (look == nullptr || endOfInput() || queue().pending() != 0 || m_recording.places.size() >= kMaxBodySteps ||
        !AtPlace(m_nextLexeme)) {
        SpoilRecording();
        return;
    }
    m_recording.places.push_back(m_nextLexeme);
    m_recording.lookaheads.push_back(ssShare(look));
}

// Nothing more is kept of the turn (nor of what follows a loop that has ended).
void CTemplateParser::SpoilRecording() {
    m_recordingSpoiled = true;
    recordSteps(nullptr);
    m_recording.steps.clear();
    m_recording.places.clear();
    m_recording.lookaheads.clear();
}

void CTemplateParser::FinishRecording() {
    recordSteps(nullptr);
    m_recordingActive = false;
    if (m_recordingSpoiled || m_recording.steps.empty() || m_recording.steps.size() != m_recording.places.size())
        return;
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
    const std::vector<CLexedTemplate::Lexeme>& lexemes = m_lexed->Lexemes();
    m_lexer.source()->state() = place == 0 ? m_lexed->Start() : lexemes[place - 1].after;
    const std::uint32_t lists = place == 0 ? 0 : lexemes[place - 1].lists;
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
    recordSteps(nullptr);
    m_recordingActive = false;
    m_recordingSpoiled = false;
    m_recording = {};
    m_bodies.clear();
    m_rewound = false;
}
