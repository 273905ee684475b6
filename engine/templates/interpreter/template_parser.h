// One template file's lexer and parser. The parser builds no tree: each
// reduction runs its action on the page at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parser/ss_lex.h"
#include "engine/parser/ss_yacc.h"
#include "engine/templates/interpreter/lexed_templates.h"
#include "engine/templates/tags/tag_family.h"
#include "platform/checked_file.h"

class CQueryPage;

class CTemplateLexer : public SSLex {
public:
    // Keeps at most this much of the unmatched text in the error.
    static constexpr std::size_t kMaxErrorText = 4096;
    SSRefPtr<SSToken> error(SSInputSource& source) override;

    // The text no token matched, to the end of its line, and where it stands (line 0: none was
    // met), for the error page.
    static constexpr std::size_t kMaxUnmatchedShown = 200;
    struct Unmatched {
        long line = 0;
        std::string text;
    };
    const Unmatched& unmatched() const { return m_unmatched; }
    void forgetUnmatched() { m_unmatched = {}; }

private:
    Unmatched m_unmatched;
};

// The parse the tag families see (TagParse) is this parser's: its rules for an action on a
// replayed step are stated there.
class CTemplateParser final : public SSYacc, public TagParse {
public:
    explicit CTemplateParser(CQueryPage& page) : m_page(&page) {}
    ~CTemplateParser() override = default;

    // Back to a new parser's state, for the next template of `page` (a parser kept for reuse).
    void Prepare(CQueryPage& page);
    // Drops what the last parse left: its file, stack, lookahead and pending error.
    void Release();

    // Parses a template file read already (its bytes as they are; fileName names it in
    // errors), sharing the engine's tables; throws SSException on a lexical or syntax
    // error. 0 when the template was accepted. The parser keeps the text: the error report
    // quotes it, so the file is never opened again by its name. The lexemes come from the
    // file's lexed form, kept by its stamp (a file without one is lexed for this parse only).
    int parseTemplateText(std::string text, const std::string& fileName,
                          const tessaro::platform::FileStamp& stamp = {});
    const std::string& templateText() const { return m_text; }
    CTemplateLexer& lexer() {
        CatchUpLexer();
        return m_lexer;
    }

    SSRefPtr<SSParseStackEntry> reduce(std::uint32_t production, std::uint32_t rhsLength) override;
    // The next lexeme of the lexed form, where the lexer stands at one of its places; the
    // lexer's own scan elsewhere (past the form's end, text no lexeme matches).
    SSRefPtr<SSToken> readNextToken() override;
    // The grammar has no recovery: a syntax error ends the parse in the state
    // where it was found, so that the error page can list what was expected.
    int error(std::uint32_t state, SSToken* lookahead) override;
    std::uint32_t errorState() const { return m_errorState; }
    // Notes where the shifted lexeme ends, for the line of an error found while its
    // construct runs.
    SSRefPtr<SSParseStackEntry> shift(SSToken* lookahead) override;
    // The line the error is on: for a syntax error the line of the lexeme that does not fit,
    // for an error of a running tag or expression the line its last lexeme ends on. The
    // lexer itself stands further on (it has read the next lexeme, blank lines included).
    long ErrorLine(bool syntaxError);

    // A tag the parser has read the start of ("<TSLOOP "): its name as written, upper-cased,
    // and its line. The words of a syntax error say which tag is not closed.
    struct OpenedTag {
        std::string name;
        long line = 0;
    };
    const OpenedTag& LastTag() const {
        SettleLastTag();
        return m_lastTag;
    }
    // The TSOUTPUT, TSMAIL and TSREPORT sections whose end tag has not come yet, outermost first.
    const std::vector<OpenedTag>& OpenSections() const { return m_openSections; }

    // The tag families' view of the parse.
    std::string_view LexemeView(std::uint32_t index) override;
    long Line() override { return ErrorLine(false); }
    const std::string& File() override { return m_fileName; }
    Place LookaheadPlace() override;
    void Stop() override { setAbort(1); }

    // A loop puts the input back to its body's start (state, saved there by lexer().saveState())
    // and reads the lookahead there. Refused: the lexer refused the state; Failed: the read.
    enum class Rewind { Done, Refused, Failed };
    Rewind RewindLoop(const SSLexState& state);

private:
    void NoteLoopRewind();
    SSRefPtr<SSToken> ReplayedLexeme();
    // A reduction's action: the tag families', unless the page was aborted.
    void RunAction(std::uint32_t production);

    // What a shifted lexeme leaves for the error reports: the line it ends on, the tag it
    // starts (its name, empty for none, and its line) and its token, which may open or close
    // a section. The reports name the tag upper-cased.
    struct ShiftNote {
        long endLine = 0;
        std::string_view tag;
        long tagLine = 0;
        std::uint32_t token = 0;
    };
    // The tag's name as written.
    static ShiftNote NoteOf(const SSToken& lexeme);
    // A shifted token that opens a TSOUTPUT, TSMAIL or TSREPORT section, or ends one.
    static bool OpensSection(std::uint32_t token);
    static bool ClosesSection(std::uint32_t token);
    void TakeNote(const ShiftNote& note);

    // A parse that stands again where it stood before takes the same steps from there: the
    // lexemes come from the file's lexed form, and the grammar is a flat list of items whose
    // actions never steer the parse (only a loop puts the input back). The points it comes back
    // to are its start (the next request for the same file), a loop putting the input back
    // (the body's next turn) and the end of steps taken from a record. The steps from one such
    // point to the next (or to a read past the lexed form, or to where the parse stopped) are
    // recorded once and then taken again without the tables, each under the lookahead and
    // with the lexer where the parse would have them. Records are kept from one parse of a
    // file to the next by the same parser while the file's lexed form is the same object
    // (their lexemes are the form's) and the records are small.
    //
    // A step kept is made ready once, when its record ends: its element (with the lexeme
    // shifted and the state entered; the same object each time, as nothing changes an element
    // once it is on the stack) and the note of its shifted lexeme. Only the lexemes' texts are
    // read by the actions, so the element of a turn before is as good as a new one.
    struct TakenStep {
        SSRefPtr<SSParseStackEntry> element;  // a reduction's has no lexeme
        SSRefPtr<SSToken> lookahead;          // the step is taken under
        std::size_t place = 0;                // of the lexed form: where the lexer stands
        std::uint32_t production = 0;
        std::uint32_t rhsLength = 0;
        bool shifts = false;
        bool acts = false;  // a reduction some tag family has an action for
        // A shift's note, its tag's name upper-cased. Most shifted lexemes start no tag and
        // open or close no section: their note is the line alone (noted false).
        bool noted = false;
        bool opensSection = false;
        bool closesSection = false;
        long endLine = 0;
        long tagLine = 0;
        std::string tagName;
    };
    // The steps from one point the parse comes back to (the file's start, a loop's input put
    // back, the end of a record's steps) to the next.
    struct StepRecord {
        std::size_t place = 0;  // of the lexed form: the lexer stands after lexeme place - 1
        std::uint32_t state = 0;
        std::vector<std::uint32_t> stack;  // the states below, bottom first
        // While the steps are recorded: the steps, where the lexer stood at each and the lookahead.
        SSParseTrace steps;
        std::vector<std::size_t> places;
        std::vector<SSRefPtr<SSToken>> lookaheads;
        // Once the record is kept: its steps made ready, and the most elements the stack
        // stands above its start while they are taken.
        std::vector<TakenStep> taken;
        std::uint32_t rise = 0;
    };
    static constexpr std::size_t kKeptRecords = 8;
    static constexpr std::size_t kMaxRecordSteps = 4096;
    // The steps of all records kept for the next parse of the same file, at most.
    static constexpr std::size_t kStepsKeptBetweenParses = 4096;
    // Comes back to a point the parse may have passed before (m_atKnownPoint).
    void ComeBack();
    int runStepHook() override;
    bool AtPlace(std::size_t place);
    bool OnLexedForm(const SSToken* lookahead);
    const StepRecord* RecordStartingHere();
    void StartRecording();
    void FinishRecording();
    void CutRecording();
    void RecordStep(SSToken* lookahead);
    void DropRecording();
    static void MakeReady(StepRecord& record);
    int ReplayRecord(const StepRecord& record);
    template <bool kInRoom>
    int TakeSteps(const StepRecord& record);
    template <bool kInRoom>
    int PlaceStep(const TakenStep& step);
    // While steps are taken from a record, the lexer is put where the parse would have it
    // only when something reads it: through lexer(), the next read, ErrorLine, or once the
    // steps are left.
    void CatchUpLexer() {
        if (m_lexerDue != CLexedTemplate::kNone) PutLexerDue();
    }
    void PutLexerDue();
    // For the next parse: the records stay while they are small, for the same file.
    void KeepRecordsForNextParse();
    void ForgetRecords();

    CTemplateLexer m_lexer;
    CQueryPage* m_page;
    std::string m_fileName;
    std::string m_text;
    std::shared_ptr<const CLexedTemplate> m_lexed;
    // Which of m_lexed's expression-list stacks the lexer stands on.
    CFormListsOfLexer m_formLists;
    std::size_t m_nextLexeme = 0;  // of m_lexed
    std::size_t m_lexerDue = CLexedTemplate::kNone;  // the place of m_lexed the lexer is to be put at
    std::uint32_t m_errorState = 0;
    long m_lastShiftedLine = 0;
    // A kept step's shifted tag names the last tag by its own upper-cased name (pointed to here)
    // until something reads it, or the records that hold the name go (SettleLastTag first).
    mutable OpenedTag m_lastTag;
    mutable const std::string* m_lastTagName = nullptr;
    void SettleLastTag() const {
        if (m_lastTagName == nullptr) return;
        m_lastTag.name.assign(*m_lastTagName);
        m_lastTagName = nullptr;
    }
    void TakeKeptNote(const TakenStep& step);
    std::vector<OpenedTag> m_openSections;
    std::vector<StepRecord> m_records;
    // The lexed form the records are of, and whether the parse's start may be recorded (not
    // once the records of the form grew too large to keep).
    std::weak_ptr<const CLexedTemplate> m_recordsForm;
    bool m_recordFromStart = true;
    // Off (TESSARO_KEPT_STEPS=off): nothing is recorded, and every step is the tables'.
    bool m_keepSteps = true;
    StepRecord m_recording;
    bool m_recordingActive = false;
    bool m_rewound = false;
    bool m_atKnownPoint = false;
    std::vector<std::uint32_t> m_stackScratch;
    // A loop's last rewind that read its lookahead from the lexed form: the state put back, and
    // where the lexer then stood and what it read. The next turn of the loop puts the same
    // state back and reads the same lexeme: it takes them from here. Its lexeme is of this
    // parse's text, so a new parse forgets it.
    struct LoopStart {
        const CLexedTemplate* form = nullptr;
        SSLexState state;
        std::size_t place = 0;
        SSRefPtr<SSToken> lookahead;
    };
    LoopStart m_loopStart;
    bool m_readFromForm = false;  // the last lexeme read came from the lexed form
};
