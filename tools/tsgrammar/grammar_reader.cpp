// Line-oriented reader of the grammar files in tools/grammars (format described there).
#include <algorithm>
#include <cctype>
#include <sstream>

#include "tools/tsgrammar/grammar_model.h"
#include "tools/tsgrammar/grammar_numbers.h"

namespace tsgrammar {
namespace {

// Strips leading and trailing whitespace. Each char is cast to unsigned char so std::isspace stays
// defined for bytes above 127. An all-blank string gives "" because b reaches e.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Splits on runs of whitespace by stream extraction, so no word is ever empty. A blank string
// gives an empty vector, which callers treat as a missing name.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Turns one grammar text into a Grammar, one line at a time. Every error is a GrammarError that
// starts with origin and line_, the 1-based line being read. given_ spans all lists, so a token
// number given in one list is checked against every later list.
class Reader {
public:
    explicit Reader(const std::string& origin) : origin_(origin) {}

    // The line in the message is 0 for checks made after the last line, because read() resets
    // line_ then.
    [[noreturn]] void fail(const std::string& what) const {
        throw GrammarError(origin_ + ":" + std::to_string(line_) + ": " + what);
    }

    // Nine digits at most keeps the value below 10^9, so it fits a uint32_t, and std::stoul only
    // ever sees digits. Signs, spaces and hex are rejected. For example "0042" gives 42.
    std::uint32_t number(const std::string& w) const {
        if (w.empty() || w.size() > 9) fail("bad number '" + w + "'");
        for (char c : w)
            if (!std::isdigit(static_cast<unsigned char>(c))) fail("bad number '" + w + "'");
        return static_cast<std::uint32_t>(std::stoul(w));
    }

    // A letter or underscore, then letters, digits or underscores. "1x" and "a-b" fail.
    static bool isIdentifier(const std::string& w) {
        if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
        for (char c : w)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
        return true;
    }

    // The "words" that start at `open` (a double quote), with \" and \\ unescaped; `end`
    // is set past the closing quote.
    std::string quoted(const std::string& text, std::size_t open, std::size_t* end) const {
        // Collects characters from just after the opening quote. It returns at the first unescaped
        // quote, so for text "a \"b\"" it gives a "b" and sets *end past the last quote. An empty
        // result or no closing quote fails, and fail never returns.
        std::string out;
        for (std::size_t i = open + 1; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"') {
                *end = i + 1;
                if (out.empty()) fail("empty description");
                return out;
            }
            if (c == '\\') {
                // A backslash must be followed by a quote or a backslash; a backslash at the end
                // of the line fails too.
                if (i + 1 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\\'))
                    fail("in a description only \\\" and \\\\ are escapes");
                c = text[++i];
            }
            out += c;
        }
        fail("description without its closing quote");
    }

    // The first rule of a token name, in any list read so far; null when the name is new.
    static const LexRule* firstRuleOf(const Grammar& g, const std::string& name) {
        // Searches lists in file order and rules in order, so the earliest definition wins. The
        // pointer lives only until a rules vector or g.lists grows.
        for (const LexList& l : g.lists)
            for (const LexRule& r : l.rules)
                if (r.name == name) return &r;
        return nullptr;
    }

    // "token Name" alone: the token as its first rule defines it, recognised in this list too.
    bool readTokenAgain(Grammar& g, const std::string& rest) {
        // Only a single identifier with nothing else is a repeat. Anything more returns false, and
        // readToken parses a full rule.
        std::vector<std::string> head = words(rest);
        if (head.size() != 1 || !isIdentifier(head[0])) return false;
        const LexRule* first = firstRuleOf(g, head[0]);
        if (first == nullptr) fail("token " + head[0] + " is not defined yet: give its pattern");
        // The rule is copied before the push_back below, which may move the vector the pointer
        // refers into.
        LexRule rule = *first;
        // The description stays on the first rule only. The copy keeps everything else of the
        // first rule and takes this line for its errors.
        rule.description.clear();
        rule.line = line_;
        g.lists.back().rules.push_back(std::move(rule));
        return true;
    }

    void readToken(Grammar& g, const std::string& rest) {
        // Rules go into g.lists.back(), so a list line must come first.
        if (g.lists.empty()) fail("token before the first list");
        if (readTokenAgain(g, rest)) return;
        std::size_t colon = rest.find(" : ");
        // A description may stand among the options; the pattern starts after it.
        std::size_t quote = rest.find('"');
        std::string description;
        std::string headText = rest.substr(0, colon);
        // When a quote comes before " : ", the description is cut out and the colon is searched
        // for again after it, so a " : " inside the description is not taken as the separator. For
        // example, Id "identifier" weak : [a-z]+ gives the description identifier and the head
        // words Id, weak.
        if (quote != std::string::npos && (colon == std::string::npos || quote < colon)) {
            std::size_t end = 0;
            description = quoted(rest, quote, &end);
            colon = rest.find(" : ", end);
            headText = rest.substr(0, quote) + " " + rest.substr(end, colon == std::string::npos ? colon : colon - end);
        }
        if (colon == std::string::npos) fail("token rule needs ' : ' before its pattern");
        std::vector<std::string> head = words(headText);
        LexRule rule;
        rule.description = description;
        rule.pattern = trim(rest.substr(colon + 3));
        rule.line = line_;
        if (head.empty()) fail("token rule needs a name");
        // A token is named, and numbered by the numbers listing unless a number stands before
        // its name; a token defined before is named without its number.
        std::size_t options = 1;
        if (isIdentifier(head[0])) {
            rule.name = head[0];
            if (const LexRule* first = firstRuleOf(g, head[0])) rule.token = first->token;
        } else {
            if (head.size() < 2) fail("token rule needs a name after its number");
            rule.token = number(head[0]);
            if (rule.token == 0) fail("token numbers start at 1");
            rule.name = head[1];
            options = 2;
        }
        if (!isIdentifier(rule.name)) fail("bad token name '" + rule.name + "'");
        if (rule.pattern.empty()) fail("empty pattern");
        for (std::size_t i = options; i < head.size(); ++i) {
            const std::string& w = head[i];
            // w[0] exists because words() yields no empty words.
            if (w[0] == '@') {
                std::string mark = w.substr(1);
                if (!isIdentifier(mark)) fail("bad token mark '" + w + "'");
                if (std::find(rule.marks.begin(), rule.marks.end(), mark) != rule.marks.end())
                    fail("mark " + w + " given twice");
                rule.marks.push_back(std::move(mark));
            } else if (w == "discard") {
                rule.discard = true;
            } else if (w == "weak") {
                rule.weak = true;
            } else if (w == "give-back-last") {
                rule.giveBackLast = true;
            } else if (w == "pop") {
                // Pop, push and switch exclude one another. Push and switch take the next word as
                // the target list, which read() checks once every list is known.
                if (rule.action != ListAction::None) fail("two list actions");
                rule.action = ListAction::Pop;
            } else if (w == "push" || w == "switch") {
                if (rule.action != ListAction::None) fail("two list actions");
                if (i + 1 >= head.size()) fail(w + " needs a list");
                rule.action = w == "push" ? ListAction::Push : ListAction::Switch;
                rule.target = head[++i];
            } else {
                fail("unknown token option '" + w + "'");
            }
        }
        // Numbers the file gives: one name per number, one number per name.
        if (rule.token != 0) {
            auto known = given_.find(rule.token);
            if (known != given_.end() && known->second != rule.name)
                fail("token " + std::to_string(rule.token) + " named both " + known->second + " and " + rule.name);
            const LexRule* first = firstRuleOf(g, rule.name);
            if (first != nullptr && first->token != rule.token)
                fail("name " + rule.name + " used for two token numbers");
            given_[rule.token] = rule.name;
        }
        if (!rule.description.empty()) {
            // A name may be described once, whichever of its rules carries the description.
            auto [it, added] = g.descriptionsByName.emplace(rule.name, rule.description);
            if (!added) fail("token " + rule.name + " is described twice");
        }
        g.lists.back().rules.push_back(std::move(rule));
    }

    // The form is [number] Lhs = symbols @marks. An empty right side is allowed and leaves rhs
    // empty.
    void readProduction(Grammar& g, const std::string& rest) {
        std::size_t eq = rest.find('=');
        if (eq == std::string::npos) fail("production needs '='");
        std::vector<std::string> head = words(rest.substr(0, eq));
        // With two words the first is the number; head.back() is always the left side.
        if (head.empty() || head.size() > 2) fail("production needs a left side, and may have a number before it");
        Production p;
        if (head.size() == 2) {
            p.number = number(head[0]);
            p.numbered = true;
        }
        p.lhs = head.back();
        // Marks (@set) stand after the right side.
        for (std::string& w : words(rest.substr(eq + 1))) {
            if (w[0] == '@') {
                std::string mark = w.substr(1);
                if (!isIdentifier(mark)) fail("bad production mark '" + w + "'");
                if (std::find(p.marks.begin(), p.marks.end(), mark) != p.marks.end()) fail("mark " + w + " given twice");
                p.marks.push_back(std::move(mark));
            } else {
                // Once a mark is seen, any later plain word fails.
                if (!p.marks.empty()) fail("the marks of a production stand after its right side");
                p.rhs.push_back(std::move(w));
            }
        }
        p.line = line_;
        // A number the file gives is the production's place in it.
        if (p.numbered && p.number != g.productions.size())
            fail("production " + std::to_string(p.number) + " out of order: expected " +
                 std::to_string(g.productions.size()));
        g.productions.push_back(std::move(p));
    }

    // The first word of each trimmed line picks the directive; blank lines and # lines are
    // skipped. Precedence levels keep file order. Targets are checked after the last line, because
    // a list may be entered before the line that defines it.
    Grammar read(const std::string& text) {
        Grammar g;
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++line_;
            std::string lineText = trim(raw);
            if (lineText.empty() || lineText[0] == '#') continue;
            std::size_t sp = lineText.find_first_of(" \t");
            std::string key = lineText.substr(0, sp);
            // rest is "" for a directive alone, such as discard-start-of-input.
            std::string rest = sp == std::string::npos ? "" : trim(lineText.substr(sp));
            if (key == "grammar") {
                g.name = rest;
                if (!isIdentifier(g.name)) fail("bad grammar name");
            } else if (key == "resources") {
                auto w = words(rest);
                if (w.size() != 2) fail("resources needs the LEX and the YACC name");
                g.lexResource = w[0];
                g.yaccResource = w[1];
            } else if (key == "define") {
                std::size_t eq = rest.find('=');
                if (eq == std::string::npos) fail("define needs '='");
                std::string name = trim(rest.substr(0, eq));
                if (!isIdentifier(name)) fail("bad macro name");
                // A repeated define replaces the earlier body.
                g.macros[name] = trim(rest.substr(eq + 1));
            } else if (key == "discard-start-of-input") {
                g.discardStartOfInput = true;
            } else if (key == "list") {
                auto w = words(rest);
                if (w.empty()) fail("list needs a name");
                LexList l;
                l.name = w[0];
                // A name that is not an identifier must be digits. Numbered lists must be 0, 1, 2
                // in place, and a later name-only list still counts in g.lists.size().
                if (!isIdentifier(l.name)) {
                    // A list named by a number has it: its place in the file.
                    l.index = number(l.name);
                    if (l.index != g.lists.size()) fail("lists named by a number must be numbered in order from 0");
                }
                for (const LexList& other : g.lists)
                    if (other.name == l.name) fail("list " + l.name + " is defined twice");
                // rest starts with the name, since it was trimmed. After the name come an optional
                // quoted stateWords, then free text as the description.
                std::string after = trim(rest.substr(w[0].size()));
                if (!after.empty() && after[0] == '"') {
                    std::size_t end = 0;
                    l.stateWords = quoted(after, 0, &end);
                    after = trim(after.substr(end));
                }
                l.description = after;
                g.lists.push_back(std::move(l));
            } else if (key == "token") {
                readToken(g, rest);
            } else if (key == "left" || key == "right" || key == "nonassoc") {
                PrecedenceLevel level;
                level.assoc = key == "left" ? Assoc::Left : key == "right" ? Assoc::Right : Assoc::NonAssoc;
                level.tokens = words(rest);
                if (level.tokens.empty()) fail(key + " needs tokens");
                g.precedence.push_back(std::move(level));
            } else if (key == "production") {
                readProduction(g, rest);
            } else {
                fail("unknown directive '" + key + "'");
            }
        }
        line_ = 0;
        if (g.name.empty()) fail("missing 'grammar' line");
        if (g.lexResource.empty()) fail("missing 'resources' line");
        for (const auto& l : g.lists)
            for (const auto& r : l.rules)
                if ((r.action == ListAction::Push || r.action == ListAction::Switch) &&
                    std::none_of(g.lists.begin(), g.lists.end(), [&](const LexList& t) { return t.name == r.target; })) {
                    // The error points at the rule's own line.
                    line_ = r.line;
                    fail("token " + r.name + " enters list " + r.target + ", which does not exist");
                }
        return g;
    }

private:
    std::string origin_;
    int line_ = 0;
    std::map<std::uint32_t, std::string> given_;  // token numbers the file gives, and their names
};

}  // namespace

// Reads, then numbers. A null kept means an empty listing, so names the file leaves unnumbered
// take fresh numbers. Both steps may throw GrammarError.
Grammar ParseGrammar(const std::string& text, const std::string& origin, const NumberListing* kept) {
    Grammar g = Reader(origin).read(text);
    NumberGrammar(g, kept != nullptr ? *kept : NumberListing{}, origin);
    return g;
}

}  // namespace tsgrammar
