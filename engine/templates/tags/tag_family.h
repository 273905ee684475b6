// The shape of a tag family: the grammar productions its tags reduce by, each
// with the action that runs at that reduction. Every family lives in a folder of
// its own, includes no other family's folder (what families share is the template
// core, engine/templates/core/) and is listed once in tag_families.def; the page
// dispatches through a table built from that list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class CPageTags;
class CQueryPage;

// The parse as an action sees it, and all of it an action may use. A parse that stands where
// it stood before (a loop's next turn, the file's next request) takes the steps it took from
// there again from a record, without the grammar's tables, and runs the same actions in the
// same order; such a replayed step restores exactly what this view shows, so an action
// behaves alike on a replayed step and a fresh one when it keeps to these rules:
//   - It reads the parse only through here: the texts of its production's lexemes, the line,
//     the file, the lookahead's place. Everything else it reads is the page's or its family's state,
//     which the replay leaves to the actions (the same actions ran before, in order).
//   - It never steers the parse: it reads no lexeme ahead and changes neither the input nor
//     the parse stack. The two ways out are a loop putting its input back (the page's loop
//     host, which tells the parse it came back to a point it passed) and Stop().
//   - It keeps nothing in the parse's elements or lexemes: a replay hands every turn the
//     same ones. What it keeps between productions goes in its TagFamilyState.
//   - It may throw: the error names the line and place the fresh parse would.
// TESSARO_KEPT_STEPS=off parses every step from the tables; a page that answers differently
// with it is an action breaking one of these rules.
class TagParse {
public:
    struct Place {
        long line = 0;
        long offset = 0;
    };
    // The text of the lexeme at this position of the production's right side (0 first); ""
    // for a nonterminal. Templates are read in text mode: every line ends in LF.
    std::string LexemeAt(std::uint32_t index) { return std::string(LexemeView(index)); }
    // The same text where the template holds it: valid while the action runs.
    virtual std::string_view LexemeView(std::uint32_t index) = 0;
    // The line the production's last lexeme ends on: the line an error of its action names.
    virtual long Line() = 0;
    // The template file the parse reads, as it was found on disk.
    virtual const std::string& File() = 0;
    // "line N of the template file F": where the production stands, as messages name it.
    std::string Where() { return "line " + std::to_string(Line()) + " of the template file " + File(); }
    // Where the lexeme read after the production starts (the same lexeme for the same tag
    // written in the same place, whichever turn); line 0 when there is none.
    virtual Place LookaheadPlace() = 0;
    // Ends this template's parse after the action: no later production runs (TSABORT, a
    // reply that replaces the page).
    virtual void Stop() = 0;

protected:
    ~TagParse() = default;
};

// State a family keeps for one page between its productions (the attributes
// of a tag read so far, say). Created on the family's first action on a page.
// Only that family's actions see it: what families share is the template core's,
// reached through CPageTags.
class TagFamilyState {
public:
    virtual ~TagFamilyState() = default;
};

// What an action works on: the page, the parse that reduced, the state the
// families share (queries, loops, sections, error pages) and its own family's.
struct TagContext {
    CQueryPage& page;
    TagParse& parse;
    CPageTags& tags;
    TagFamilyState* state = nullptr;

    template <class State>
    State& Own() {
        return static_cast<State&>(*state);
    }
};

// When an action runs, measured against the page's conditional output and a
// loop body being skipped. After TSABORT nothing runs.
enum class TagPhase {
    // Output on and no loop body skipped; a pending query block sees the
    // production first. Almost every action.
    Output,
    // No loop body skipped, output on or off: conditional blocks are counted
    // while their output is off.
    Conditional,
    // Output on, even while a loop body is skipped: nested loops are counted so
    // that the skipped loop finds its own end.
    LoopBoundary,
};

struct TagAction {
    std::uint32_t production;
    void (*run)(TagContext& context);
    TagPhase phase = TagPhase::Output;
};

struct TagFamily {
    // The tags, as a template writes them ("TSLOOP TSBREAK").
    const char* tags;
    std::span<const TagAction> actions;
    // The family's per-page state; null when it keeps none.
    std::unique_ptr<TagFamilyState> (*makeState)() = nullptr;
    // Sees every Output-phase production before its action (whichever family's,
    // or none); true consumes it. For a tag whose block takes what it encloses.
    bool (*intercept)(TagContext& context, std::uint32_t production) = nullptr;
    // While this answers false, intercept passes every production by and changes nothing, so
    // a production no family acts on is not shown to it (most of a page's productions are
    // such). Null: intercept is always asked.
    bool (*intercepting)(CPageTags& tags) = nullptr;
};

// Every family of the list, declared here for its own file and for the list.
#define TAG_FAMILY(name) extern const TagFamily name;
#include "engine/templates/tags/tag_families.def"
#undef TAG_FAMILY

// The families in the order of tag_families.def.
std::span<const TagFamily* const> TagFamilies();
