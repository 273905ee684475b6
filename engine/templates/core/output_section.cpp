/*
 * Builds and runs TSOUTPUT and TSMAIL sections. The template parser feeds each open section its
 * text and its TSIF, TSELSEIF, TSELSE, TSSET and nested-section instructions, which become a list
 * of nodes, and a section run executes that list once per emitted query row. COutputSectionStack
 * holds the open sections: closing a nested one turns it into a group node of its outer section,
 * while closing a top-level one runs it and returns the page text, or spools one mail per row. A
 * closed top-level section hands its text nodes back to the stack, and the next top-level section
 * compares the text it reads with the node at the same place, taking that node again when they
 * match so a loop's repeated turns do not split the same text again. Sections reach queries,
 * expressions, variables, the running line and the mail spool only through COutputSectionHost.
 */
#include "engine/templates/core/output_section.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "engine/templates/core/if_block_stack.h"
#include "engine/templates/core/query_results.h"
#include "engine/templates/core/reply_header_rules.h"
#include "platform/ascii_text.h"
#include "platform/checked_file.h"
#include "support/query_not_executed.h"
#include "support/number_parse.h"
#include "support/runtime_file_gate.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

namespace {

// The title shared by the TSMAIL attribute errors below.
constexpr const char* kMailSyntaxTitle = "Syntax error in TSMAIL tag";

// A bare name (scope.name included) can be resolved once for the whole section;
// anything else is an expression evaluated per row.
bool IsSimpleName(std::string_view text) {
    // Only letters, digits, underscore and dot qualify: "a.b_1" passes, while "a + 1" and "x(1)"
    // do not. An empty text, such as an all-blank run once trimmed, never does.
    if (text.empty()) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

// A run of template text within a section. It is split once into literal and expression runs, its
// bare names are resolved for the section, and it is then written once per row. It may outlive its
// section and be taken again by a later section of the same host.
class CTextNode : public CTemplateNode {
public:
    // m_section is a pointer so that Renew can point the node at the later section that takes it
    // again.
    CTextNode(COutputSectionHost& host, const COutputSection& section, std::string text, long line)
        : CTemplateNode(line), m_host(host), m_section(&section), m_text(std::move(text)) {}

    bool IsText() const override { return true; }
    // The same text of a section of the same host: its runs are the same, and they stay.
    bool Fits(const COutputSectionHost& host, const std::string& text) const {
        // Renewable already requires the runs to exist, so a node that was never executed never
        // fits.
        return Renewable(host) && m_text == text;
    }
    // A node a section of this host may take again, if its text turns out the same.
    bool Renewable(const COutputSectionHost& host) const { return &host == &m_host && m_runs != nullptr; }
    // Used by OfferedTextAt to match newly read text against this node without copying it.
    const std::string& Text() const { return m_text; }
    // A node of a new section, as a new one would be; the names are resolved for it again.
    void Renew(const COutputSection& section, long line) {
        // Clearing m_split makes the next Execute resolve the bare names against the new section
        // and row. The runs and pieces stay, since they depend only on the text.
        m_section = &section;
        m_line = line;
        m_split = false;
    }

    // The ifs stack decides whether anything is written for this row; the node writes nothing
    // while output is off.
    void Execute(int row, std::string& out, CIfBlockStack& ifs) override {
        if (!ifs.IsOutputOn()) return;
        // The split happens on the first row executed, and bare names are resolved with that row.
        // With row -1 no name is resolved, so every expression stays live until the node is
        // renewed.
        if (!m_split) Split(row);
        int loopRow = 0;
        bool noQuery = m_section->GetEffectiveQuery().empty();
        // Row -1, or row 0 of a section without a query, takes the innermost loop's query row
        // instead. A loop on its 1-based row 3 makes this row 2.
        if ((row == -1 || (row == 0 && noQuery)) && m_host.LoopQueryRow(loopRow)) row = loopRow - 1;
        // Column segments read row 0 while there is still no row.
        int columnRow = row == -1 ? 0 : row;
        // With recorded runs, every byte written here is also recorded, together with whether it
        // came from a value.
        CTracedText* runs = m_section->RecordedRuns();
        for (const Segment& s : m_segments) {
            const std::size_t start = out.size();
            switch (s.kind) {
                case Segment::Literal:
                    out += *s.text;
                    break;
                case Segment::Value:
                    out += s.value;
                    break;
                case Segment::Column:
                    out += s.query->GetColumnValue(columnRow, s.column);
                    break;
                case Segment::Expression: {
                    if (m_line > 0) m_host.SetRunningLine(s.line);
                    if (runs == nullptr) {
                        out += m_host.EvaluateExpression(*s.text, row);
                        break;
                    }
                    // A traced value carries its own runs, so it is appended as it is, and the
                    // continue skips the uniform append below.
                    const CTracedText value = m_host.EvaluateTracedExpression(*s.text, row);
                    out += value.Text();
                    runs->Append(value);
                    continue;
                }
            }
            // Everything this segment added since start is recorded as one run, marked as a value
            // unless it is literal text.
            if (runs != nullptr)
                runs->AppendUniform(std::string_view(out).substr(start), s.kind != Segment::Literal);
        }
    }

private:
    // A run of the split text, or what a bare name in it was resolved to for the section.
    struct Segment {
        // A Column segment reads the query on the current row each time, a Value segment is fixed
        // text, and an Expression segment is evaluated per row.
        enum Kind { Literal, Value, Column, Expression } kind;
        const std::string* text = nullptr;  // a literal's or an expression's run (m_runs holds it)
        std::string value{};                // a value resolved once for the section
        // Set only for a Column segment.
        CTSXQueryImp* query = nullptr;
        // Stays -1 unless the kind is Column.
        int column = -1;
        long line = 0;  // where the expression stands in the template
    };
    // What a run is whatever section the text stands in: taken once per text, as its runs.
    struct Piece {
        bool isExpression = false;
        bool simpleName = false;   // a bare name, resolved for each section
        long lineFeedsBefore = 0;  // in the text, before the run
        std::string name{};        // the bare name, trimmed
    };

    void Survey() {
        // Survey looks only at the runs, so its result holds for every section that later takes
        // this node.
        m_pieces.clear();
        m_pieces.reserve(m_runs->size());
        long lineFeeds = 0;
        for (const auto& [isExpression, text] : *m_runs) {
            Piece piece{.isExpression = isExpression, .lineFeedsBefore = lineFeeds};
            if (isExpression) {
                const std::string_view name = tessaro::platform::TrimAscii(text);
                piece.simpleName = IsSimpleName(name);
                if (piece.simpleName) piece.name.assign(name);
            }
            m_pieces.push_back(std::move(piece));
            // Line feeds are counted after the piece is stored, so a run's own line feeds count
            // only for the runs after it. The runs "a\n", "x", "b\nc\n", "y" get 0, 1, 1 and 3.
            lineFeeds += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        }
    }

    void Split(int row) {
        // The runs are asked of the host only once per node; a renewed node keeps them.
        if (m_runs == nullptr) {
            m_runs = m_host.SplitText(m_text);
            Survey();
        }
        const TextRuns& runs = *m_runs;
        // Segments are rebuilt in place, one per run. Their text pointers point into m_runs, which
        // this node keeps alive.
        m_segments.resize(runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Piece& piece = m_pieces[i];
            Segment& segment = m_segments[i];
            segment.text = &runs[i].second;
            segment.value.clear();
            segment.query = nullptr;
            segment.column = -1;
            if (!piece.isExpression) {
                segment.kind = Segment::Literal;
                segment.line = 0;
                continue;
            }
            const long line = m_line + piece.lineFeedsBefore;
            segment.kind = Segment::Expression;
            segment.line = line;
            // Only a value that cannot change within the section is kept; a
            // variable may be changed by a TSSET in the body, so it stays live.
            if (row == -1 || !piece.simpleName) continue;
            // Setting the line first makes an unknown-name error report this expression's own
            // line.
            if (m_line > 0) m_host.SetRunningLine(line);
            SectionResolution r;
            try {
                r = m_host.ResolveParameter(piece.name, row);
            } catch (CWebException* e) {
                // A name no scope knows: the page says where it is written.
                e->PrependDetail(CWebMessage::FromHtml(m_host.PositionReport()));
                throw;
            }
            // A name bound to the current-row column of a query is read per row from that query. A
            // fixed value is copied once. Anything else stays an expression evaluated per row.
            if (r.currentColumn && r.query != nullptr) {
                segment.kind = Segment::Column;
                segment.query = r.query;
                segment.column = r.column;
            } else if (r.fixed) {
                segment.kind = Segment::Value;
                segment.value = std::move(r.value);
            }
        }
        m_split = true;
    }

    COutputSectionHost& m_host;
    const COutputSection* m_section;
    std::string m_text;
    bool m_split = false;
    std::shared_ptr<const TextRuns> m_runs;
    std::vector<Piece> m_pieces;  // one per run of m_runs
    std::vector<Segment> m_segments;
};

// The conditional nodes only drive the row's CIfBlockStack; the text, TSSET and group nodes
// consult it to decide whether they act.
class CIfNode : public CTemplateNode {
public:
    CIfNode(std::string condition, long line) : CTemplateNode(line), m_condition(std::move(condition)) {}
    void Execute(int, std::string&, CIfBlockStack& ifs) override { ifs.If(m_condition); }

private:
    std::string m_condition;
};

class CElseIfNode : public CTemplateNode {
public:
    CElseIfNode(std::string condition, long line) : CTemplateNode(line), m_condition(std::move(condition)) {}
    void Execute(int, std::string&, CIfBlockStack& ifs) override { ifs.ElseIf(m_condition); }

private:
    std::string m_condition;
};

class CElseNode : public CTemplateNode {
public:
    using CTemplateNode::CTemplateNode;
    void Execute(int, std::string&, CIfBlockStack& ifs) override { ifs.Else(); }
};

class CEndIfNode : public CTemplateNode {
public:
    using CTemplateNode::CTemplateNode;
    void Execute(int, std::string&, CIfBlockStack& ifs) override { ifs.EndIf(); }
};

class CSetNode : public CTemplateNode {
public:
    CSetNode(COutputSectionHost& host, std::string name, std::string expression, long line)
        : CTemplateNode(line), m_host(host), m_name(std::move(name)), m_expression(std::move(expression)) {}
    void Execute(int row, std::string&, CIfBlockStack& ifs) override {
        // This runs per row, so a later expression in the same row sees the new value. A TSSET
        // inside a false branch does nothing.
        if (ifs.IsOutputOn()) m_host.SetVariableFromExpression(m_name, m_expression, row);
    }

private:
    COutputSectionHost& m_host;
    std::string m_name;
    std::string m_expression;
};

class CGroupNode : public CTemplateNode {
public:
    explicit CGroupNode(std::unique_ptr<COutputSection> section) : m_section(std::move(section)) {}
    void Execute(int row, std::string& out, CIfBlockStack& ifs) override {
        // The nested section starts at the outer row and, as ExecuteSection shows, stops where an
        // enclosing GROUP value changes. It writes into the page text, never as mail.
        if (ifs.IsOutputOn()) m_section->ExecuteSection(out, false, row);
    }

private:
    std::unique_ptr<COutputSection> m_section;
};

// Restores the page's running-section query when a section run ends.
class RunningQuery {
public:
    // SetRunningSectionQuery returns the query in force before. The destructor puts it back even
    // when the run throws, so a nested run leaves its outer section's query in place.
    RunningQuery(COutputSectionHost& host, const std::string& query)
        : m_host(host), m_previous(host.SetRunningSectionQuery(query)) {}
    ~RunningQuery() { m_host.SetRunningSectionQuery(m_previous); }
    RunningQuery(const RunningQuery&) = delete;
    RunningQuery& operator=(const RunningQuery&) = delete;

private:
    COutputSectionHost& m_host;
    std::string m_previous;
};

}  // namespace

COutputSection::~COutputSection() = default;

void COutputSection::AddText(std::string_view text) {
    // The parser has just read this text: it stands on the line the text ends on (a text that
    // ends with its line feed ends on the line of that line feed).
    if (!m_hasPendingText) {
        long lineFeeds = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        if (!text.empty() && text.back() == '\n') --lineFeeds;
        m_pendingLine = m_host.CurrentLine() - lineFeeds;
        m_hasPendingText = true;
        // The text node a section closed before had at this place: while the text read is its
        // text so far, nothing is copied (a loop's turns read the same text every time).
        m_matchedOffered = OfferedTextAt(m_nodes.size());
        m_matchedBytes = 0;
    }
    // While the text read so far is a prefix of the offered node's text, only the count of matched
    // bytes moves.
    if (m_matchedOffered != nullptr) {
        if (m_matchedOffered->size() - m_matchedBytes >= text.size() &&
            std::string_view(*m_matchedOffered).substr(m_matchedBytes, text.size()) == text) {
            m_matchedBytes += text.size();
            return;
        }
        // On a mismatch the matched prefix is first copied into the pending text, so the new text
        // is appended after it in order.
        StopMatching();
    }
    m_pendingText += text;
}

// This relies on m_offered holding only text nodes or nulls, which GiveBackTextNodes keeps by
// resetting every other node. A node of another host, or one never split, is not offered.
const std::string* COutputSection::OfferedTextAt(std::size_t at) const {
    if (at >= m_offered.size() || m_offered[at] == nullptr) return nullptr;
    const CTextNode& node = static_cast<const CTextNode&>(*m_offered[at]);
    return node.Renewable(m_host) ? &node.Text() : nullptr;
}

void COutputSection::StopMatching() {
    if (m_matchedOffered == nullptr) return;
    // The pending text is empty while matching, so the assignment only brings back the bytes that
    // were skipped.
    m_pendingText.assign(*m_matchedOffered, 0, m_matchedBytes);
    m_matchedOffered = nullptr;
    m_matchedBytes = 0;
}

void COutputSection::OfferTextNodes(std::vector<std::unique_ptr<CTemplateNode>>& nodes,
                                    std::vector<std::unique_ptr<CTemplateNode>>& room) {
    // The stack's spare nodes become this section's offered ones, indexed by node position, and
    // the stack's vector is left empty.
    m_offered.clear();
    m_offered.swap(nodes);
    // An empty node list takes the spare vector's storage instead of growing from nothing.
    if (m_nodes.empty()) m_nodes.swap(room);
}

void COutputSection::GiveBackTextNodes(std::vector<std::unique_ptr<CTemplateNode>>& nodes,
                                       std::vector<std::unique_ptr<CTemplateNode>>& room) {
    // Non-text nodes are reset to null rather than removed, so each text node keeps the index a
    // later section will look it up by.
    for (std::unique_ptr<CTemplateNode>& node : m_nodes)
        if (node != nullptr && !node->IsText()) node.reset();
    nodes.clear();
    // The whole node list, nulls included, becomes the stack's spare nodes, and the emptied
    // offered vector goes back as room.
    nodes.swap(m_nodes);
    m_offered.clear();
    room.clear();
    room.swap(m_offered);
}

void COutputSection::FlushText() {
    if (!m_hasPendingText) return;
    // A loop's turns close the same section again and again: the text node of the last one
    // at this place, for the same text, is taken again with its runs.
    const std::size_t at = m_nodes.size();
    // In the first case every byte read matched the offered node's whole text, so the node is
    // renewed and moved in without a copy. Its slot in m_offered becomes null.
    if (m_matchedOffered != nullptr && m_matchedBytes == m_matchedOffered->size()) {
        m_matchedOffered = nullptr;
        m_matchedBytes = 0;
        static_cast<CTextNode&>(*m_offered[at]).Renew(*this, m_pendingLine);
        m_nodes.push_back(std::move(m_offered[at]));
        m_hasPendingText = false;
        return;
    }
    // In the second case the text was gathered by copying but may still equal the offered node's
    // text.
    StopMatching();
    if (at < m_offered.size() && m_offered[at] != nullptr &&
        static_cast<CTextNode&>(*m_offered[at]).Fits(m_host, m_pendingText)) {
        static_cast<CTextNode&>(*m_offered[at]).Renew(*this, m_pendingLine);
        m_nodes.push_back(std::move(m_offered[at]));
        m_pendingText.clear();
        m_hasPendingText = false;
        return;
    }
    // Otherwise a new node is made, and its runs are split on its first execution.
    m_nodes.push_back(std::make_unique<CTextNode>(m_host, *this, std::move(m_pendingText), m_pendingLine));
    m_pendingText.clear();
    m_hasPendingText = false;
}

void COutputSection::AddIf(const std::string& condition) {
    // Pending text is flushed first so that the node list keeps template order. Each node carries
    // the parser's current line.
    FlushText();
    m_nodes.push_back(std::make_unique<CIfNode>(condition, m_host.CurrentLine()));
}

void COutputSection::AddElseIf(const std::string& condition) {
    FlushText();
    m_nodes.push_back(std::make_unique<CElseIfNode>(condition, m_host.CurrentLine()));
}

void COutputSection::AddElse() {
    FlushText();
    m_nodes.push_back(std::make_unique<CElseNode>(m_host.CurrentLine()));
}

void COutputSection::AddEndIf() {
    FlushText();
    m_nodes.push_back(std::make_unique<CEndIfNode>(m_host.CurrentLine()));
}

void COutputSection::AddSet(const std::string& name, const std::string& expression) {
    FlushText();
    m_nodes.push_back(std::make_unique<CSetNode>(m_host, name, expression, m_host.CurrentLine()));
}

void COutputSection::AddNestedSection(std::unique_ptr<COutputSection> section) {
    FlushText();
    // The nested section becomes a single node of this section, executed at that position on each
    // row.
    m_nodes.push_back(std::make_unique<CGroupNode>(std::move(section)));
}

void COutputSection::SetQuery(const std::string& name) {
    // For a mail section, QUERY is only accepted before any of SUBJECT, FROM, TO or CC is set.
    if (m_isMail && (!m_subject.empty() || !m_from.empty() || !m_to.empty() || !m_cc.empty()))
        throw new CWebException(kMailSyntaxTitle,
                                "The syntax of the TSMAIL tag requires that you specify the QUERY attribute prior to "
                                "specifying the SUBJECT, FROM, TO, or CC attributes. ");
    // Quote characters are dropped from the stored name.
    m_query = RemoveChar(name, '"');
}

void COutputSection::SetGroup(const std::string& group) {
    // Stored trimmed; an empty group means no grouping.
    m_group = TrimmedCopy(group);
}

// Always throws. It is called where a GROUP names a column that the query lacks.
void COutputSection::GroupColumnError(const std::string& column, const std::string& query) const {
    throw new CWebException("Invalid column specified in GROUP attribute for TSOUTPUT tag.",
                            CWebMessage("The column '") + column +
                                "' was specified as the GROUP attribute for a TSOUTPUT section which draws its data "
                                "from the query named '" +
                                query +
                                "'. However, this column is invalid as a GROUP attribute because it is not "
                                "contained in the specified query.<P>");
}

void COutputSection::CheckAttachment(const std::string& path) const {
    // The mailer takes the value as a comma-separated list: each file named there passes
    // the gate, exists as a plain file (a FIFO or a device would hold the mailer), and
    // holds no zero byte.
    bool valid = !PathHasNul(path);
    // The loop runs while start is at most the length, so a trailing comma yields one last empty
    // item, which is skipped. "a.pdf, ,b.txt" checks "a.pdf" and "b.txt" only.
    for (std::size_t start = 0; valid && start <= path.size();) {
        std::size_t comma = path.find(',', start);
        if (comma == std::string::npos) comma = path.size();
        std::string item = TrimmedCopy(path.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        // Judged as the mailer judges it at delivery: by what is opened.
        tessaro::platform::CheckedFile file;
        // Each item is opened for reading under the host's private-files check. A non-zero result
        // marks the whole value invalid and ends the loop.
        valid = tessaro::platform::OpenCheckedFile(item, tessaro::platform::FileAccess::Read,
                                                   m_host.PrivateFiles().Check(), &file) == 0;
    }
    if (valid) return;
    // The message names the whole value, not the item that failed.
    throw new CWebException(kMailSyntaxTitle,
                            CWebMessage("An invalid file name (") + path +
                                ") was specified in the MIMEATTACH attribute. Please verify that this file exists and "
                                "that the Tessaro service has the priviliges required to access it.");
}

void COutputSection::Validate() {
    // A missing SERVER falls back to the host's default mail server; if that is still empty, it is
    // an error.
    if (m_server.empty()) m_server = m_host.DefaultMailServer();
    if (m_server.empty())
        throw new CWebException("No SMTP Server Specified for TSMAIL",
                                "In order to send SMTP mail messages, Tessaro requires that a default SMTP server be "
                                "specified. You can set the default SMTP server using the 'Mail' page of the Tessaro "
                                "Administrator (here: the value MailServer of the key Mail, set with tsreg; see "
                                "README.md, section \"Sending mail\").<P>");
    // SUBJECT, FROM and TO are required, while CC and MIMEATTACH are optional.
    if (m_subject.empty())
        throw new CWebException(kMailSyntaxTitle,
                                "The TSMAIL tag requires the inclusion of the SUBJECT attribute to "
                                "indicate the subject line of the mail message(s) to be sent.");
    if (m_from.empty())
        throw new CWebException(kMailSyntaxTitle,
                                "The TSMAIL tag requires the inclusion of the FROM attribute to "
                                "indicate the e-mail address of the sender.");
    if (m_to.empty())
        throw new CWebException(kMailSyntaxTitle,
                                "The TSMAIL tag requires the inclusion of the TO attribute to "
                                "indicate the recipients of the mail message(s) to be sent.");
    // A path with #...# parts is checked per row, once evaluated.
    if (!m_mimeAttach.empty() && m_mimeAttach.find('#') == std::string::npos) CheckAttachment(m_mimeAttach);
}

std::string COutputSection::Run() {
    if (m_isMail) Validate();
    std::string out;
    // STARTROW is 1-based and the run takes 0-based rows, so STARTROW 1 starts at row 0.
    ExecuteSection(out, m_isMail, m_startRow - 1);
    if (m_isMail) {
        // A mail section's rows went to the spool one by one, so the page gets no text from it.
        m_host.MailPosted();
        return {};
    }
    return out;
}

void COutputSection::ExecuteSection(std::string& out, bool asMail, int firstRow) {
    // Text read after the last instruction becomes a node before the list runs.
    FlushText();
    // The effective query is fixed on the first run and kept for later runs.
    if (m_effectiveQuery.empty()) m_effectiveQuery = m_query;

    CTSXQueryImp* query = nullptr;
    int groupColumn = kColumnUnknown;
    if (!m_effectiveQuery.empty()) {
        query = m_host.FindQuery(m_effectiveQuery);
        if (query == nullptr)
            throw new CWebException("Invalid QUERY specified in TSOUTPUT tag",
                                    QueryNotYetExecutedText(m_effectiveQuery));
        if (!m_group.empty()) {
            groupColumn = query->GetColumnIndex(m_group);
            if (groupColumn == kColumnUnknown) GroupColumnError(m_group, m_effectiveQuery);
        }
    }
    // grouped means this section skips rows that repeat its GROUP value. nested means its parent
    // groups, so this section ends where a group of an enclosing section ends.
    const bool grouped = query != nullptr && !m_group.empty();
    const bool nested = m_parent != nullptr && !m_parent->m_group.empty();

    // Without a query the section has a single row.
    const long long rowCount = query != nullptr ? query->GetRowCount() : 1;
    // With a GROUP, MAXROWS counts groups, so only the emitted count stops the run.
    long long last = (m_maxRows >= 0 && !grouped) ? static_cast<long long>(firstRow) + m_maxRows - 1 : rowCount - 1;
    // With firstRow 4, MAXROWS 3 and 10 rows, last is 6 and rows 4 to 6 run. MAXROWS 20 would be
    // clamped to row 9.
    if (query != nullptr && last > rowCount - 1) last = rowCount - 1;
    // Without a query there is one row to show, whatever MAXROWS says.
    if (query == nullptr && last > firstRow) last = firstRow;

    std::string text;
    // Held for the whole row loop; the page's running query comes back when the section ends.
    RunningQuery running(m_host, m_effectiveQuery);
    int emitted = 0;
    bool first = true;
    std::string groupValue;
    for (long long i = firstRow; i <= last; ++i) {
        const int row = static_cast<int>(i);
        // Mail runs skip the page's request-time check.
        if (!asMail) m_host.CheckRequestTime();
        // MAXROWS 0 emits no row. With a GROUP, emitted counts groups.
        if (m_maxRows >= 0 && emitted >= m_maxRows) break;
        // A nested section starts on its parent's current row. On each later row it compares every
        // grouping ancestor's column with the row before and stops at the first change.
        if (nested && i > firstRow) {
            bool ended = false;
            for (const COutputSection* s = m_parent; s != nullptr && !ended; s = s->m_parent) {
                if (s->m_group.empty()) continue;
                int column = query != nullptr ? query->GetColumnIndex(s->m_group) : kColumnUnknown;
                // Without a query, GroupColumnError throws here before any column is read.
                if (column == kColumnUnknown) GroupColumnError(s->m_group, m_effectiveQuery);
                ended = query->GetColumnValue(row - 1, column) != query->GetColumnValue(row, column);
            }
            if (ended) break;
        }
        if (grouped) {
            std::string value = query->GetColumnValue(row, groupColumn);
            // Only a change from the last emitted value starts a group: the values A, A, B, A from
            // row 0 emit rows 0, 2 and 3.
            if (!first && value == groupValue) continue;
            groupValue = std::move(value);
            first = false;
        }
        // A row of the page is written where the page's text goes; a mail row is a message.
        if (asMail) {
            // Each mail body is built from empty, so every message holds only its own row.
            text.clear();
            RunNodeList(row, text);
            SpoolRow(row, text);
        } else {
            RunNodeList(row, out);
        }
        ++emitted;
    }
}

void COutputSection::RunNodeList(int row, std::string& out) {
    // The TSIF and TSELSEIF conditions of this pass are evaluated against this row.
    struct RowConditions final : CIfBlockStack::Host {
        RowConditions(COutputSectionHost& host, int row) : host(host), row(row) {}
        bool EvaluateCondition(const std::string& condition) override { return host.EvaluateCondition(condition, row); }
        COutputSectionHost& host;
        int row;
    } conditions{m_host, row};
    // A new conditional stack for each row, so the branch state of one row does not reach the
    // next.
    CIfBlockStack ifs(conditions);
    std::string piece;
    // Each instruction's errors name its own line; the line in force before comes back after.
    struct LineGuard {
        COutputSectionHost& host;
        long previous;
        ~LineGuard() { host.SetRunningLine(previous); }
    } guard{m_host, m_host.SetRunningLine(0)};
    for (const auto& node : m_nodes) {
        m_host.SetRunningLine(node->Line());
        // Without recorded runs, nodes write straight into out.
        if (m_runs == nullptr) {
            node->Execute(row, out, ifs);
            continue;
        }
        piece.clear();
        // The recording's size is compared with bytes of piece, so the growth during this node
        // tells how much of piece the node recorded itself.
        const std::size_t runsBefore = m_runs->size();
        node->Execute(row, piece, ifs);
        // Text a node wrote without saying where it came from counts as a value.
        const std::size_t recorded = m_runs->size() - runsBefore;
        // A node that wrote 10 bytes and recorded 4 gets its last 6 bytes recorded as value text.
        if (recorded < piece.size()) m_runs->AppendUniform(std::string_view(piece).substr(recorded), true);
        out += piece;
    }
    // Set back before the end check, so anything reported by that check sees the line in force
    // before the section.
    m_host.SetRunningLine(guard.previous);
    ifs.CheckAtEnd();
}

void COutputSection::SpoolRow(int row, const std::string& body) {
    SectionMailMessage message;
    // Server, port and timeout come from the section; subject, sender, recipients, copies and
    // attachment are evaluated for this row.
    message.server = m_server;
    message.port = m_port;
    message.timeout = m_timeout;
    // Row data must not add header lines to the spooled message.
    message.subject = RemoveLineBreaks(m_host.EvaluateField(m_subject, row));
    message.from = RemoveLineBreaks(m_host.EvaluateField(m_from, row));
    message.to = RemoveLineBreaks(m_host.EvaluateField(m_to, row));
    if (!m_cc.empty()) message.cc = RemoveLineBreaks(m_host.EvaluateField(m_cc, row));
    if (!m_mimeAttach.empty()) {
        message.attachment = RemoveLineBreaks(m_host.EvaluateField(m_mimeAttach, row));
        // An attachment built from row data is checked once evaluated, under the same rules
        // Validate applies to a fixed one.
        CheckAttachment(message.attachment);
    }
    message.html = m_html;
    message.body = body;
    m_host.SpoolMail(message);
}

// --- open sections -------------------------------------------------------------

void ThrowInvalidSectionTag(const std::string& elementText) {
    // Always throws, with the offending tag's text shown in bold inside the message.
    throw new CWebException("Error processing TSOUTPUT tag",
                            CWebMessage("The tag <B>") + elementText +
                                "</B> was parsed from within a TSOUTPUT section. This tag is not valid within TSOUTPUT "
                                "sections. The tags which are valid in this context are: "
                                "<UL><LI>TSSET<BR><LI>TSIF<BR><LI>TSELSEIF<BR><LI>TSELSE<BR></UL><P>If you wish to "
                                "iterate over Tessaro tags other than the ones listed above you should use the TSLOOP "
                                "tag.");
}

void COutputSectionStack::CheckNesting() const {
    // Opening is refused once kMaxSectionNesting sections are open; the message counts the
    // sections already open.
    if (m_open.size() < kMaxSectionNesting) return;
    throw new CWebException("An error occurred while attempting to process a TSOUTPUT tag.",
                            CWebMessage::FromHtml(m_host.PositionReport()) +
                                "This TSOUTPUT section would be nested inside " +
                                std::to_string(m_open.size()) +
                                " other sections, which is deeper than sections may be nested.");
}

void COutputSectionStack::OpenOutput(bool reportOpen) {
    COutputSection* current = Current();
    // While a report is open, a TSOUTPUT inside it opens no new section.
    if (current != nullptr && reportOpen) return;
    CheckNesting();
    // A nested section takes its query from the outer one, so the outer section must have a QUERY
    // by now.
    if (current != nullptr && current->GetQuery().empty())
        throw new CWebException(
            "No QUERY attribute specified for top-level TSOUTPUT tag",
            "If you wish to nest TSOUTPUT statements then you must define a QUERY attribute for the outermost "
            "TSOUTPUT tag. This query is then used for the TSOUTPUT tags which are nested within the outer tag.<P> "
            "Note that this error may be caused by forgetting to terminate a TSOUTPUT with a closing tag "
            "(/TSOUTPUT). Please be sure that all of your TSOUTPUT tags are properly terminated.");
    auto section = std::make_unique<COutputSection>(m_host, false);
    // A top-level section starts with no query of its own.
    if (current != nullptr) section->SetQuery(current->GetQuery());
    // Only a top-level section is offered the spare text nodes left by the previous top-level
    // close.
    if (current == nullptr) section->OfferTextNodes(m_spareTextNodes, m_spareRoom);
    m_open.push_back(std::move(section));
}

// A mail section is pushed without the nesting check, an inherited query or spare text nodes.
void COutputSectionStack::OpenMail() {
    m_open.push_back(std::make_unique<COutputSection>(m_host, true));
}

void COutputSectionStack::OpenReport() {
    OpenOutput(false);
    m_reportOpen = true;
}

void COutputSectionStack::OnQuery(const std::string& value) {
    COutputSection* current = Current();
    // With no open section the attribute is ignored.
    if (current == nullptr) return;
    // A nested section already holds its outer query, copied when it opened, so a QUERY of its own
    // is refused.
    if (!current->GetQuery().empty())
        throw new CWebException("Invalid use of QUERY attribute on nested TSOUTPUT tag",
                                "The QUERY attribute is not valid for TSOUTPUT tags which are nested within other "
                                "TSOUTPUT tags. This is because nested TSOUTPUT tags automatically use the QUERY "
                                "defined for the TSOUTPUT tag which contains them.");
    // Stored upper-cased. The existence check drops quote characters, as SetQuery does when
    // storing the name.
    std::string name = UpperCopy(value);
    if (m_host.FindQuery(RemoveChar(name, '"')) == nullptr)
        throw new CWebException("Invalid QUERY specified in TSOUTPUT tag", QueryNotYetExecutedText(name));
    current->SetQuery(name);
}

void COutputSectionStack::OnGroup(const std::string& value) {
    if (COutputSection* current = Current()) current->SetGroup(value);
}

void COutputSectionStack::OnMaxRows(const std::string& value, const std::string& positionReport) {
    // A negative count is an error, and values above the int range are clamped to its maximum.
    long rows = AsciiToLong(value);
    if (rows < 0)
        throw new CWebException("An error occurred while attempting to process a TSOUTPUT tag.",
                                CWebMessage::FromHtml(positionReport) +
                                    "The MAXROWS attribute of the TSOUTPUT tag, which evaluates to " +
                                    std::to_string(rows) + ", must be a non-negative number.");
    if (COutputSection* current = Current())
        current->SetMaxRows(rows > 0x7FFFFFFFL ? 0x7FFFFFFF : static_cast<int>(rows));
}

void COutputSectionStack::OnStartRow(const std::string& value, const std::string& positionReport) {
    long row = AsciiToLong(value);
    // STARTROW counts from 1, so 0 or less is refused.
    if (row < 1)
        throw new CWebException("An error occurred while attempting to process a TSOUTPUT tag.",
                                CWebMessage::FromHtml(positionReport) +
                                    "The STARTROW attribute of the TSOUTPUT tag, which evaluates to " +
                                    std::to_string(row) + ", must be a positive number.");
    if (COutputSection* current = Current())
        current->SetStartRow(row > 0x7FFFFFFFL ? 0x7FFFFFFF : static_cast<int>(row));
}

void COutputSectionStack::OnSubject(const std::string& raw) {
    // The mail attributes are stored raw and evaluated per row in SpoolRow.
    if (COutputSection* current = Current()) current->SetSubject(raw);
}
void COutputSectionStack::OnFrom(const std::string& raw) {
    if (COutputSection* current = Current()) current->SetFrom(raw);
}
void COutputSectionStack::OnTo(const std::string& raw) {
    if (COutputSection* current = Current()) current->SetTo(raw);
}
void COutputSectionStack::OnCc(const std::string& raw) {
    if (COutputSection* current = Current()) current->SetCc(raw);
}

void COutputSectionStack::CloseNested(bool reportOpen) {
    // Inside an open report, or with only one section open, there is nothing to nest into.
    if (reportOpen || m_open.size() < 2) return;
    std::unique_ptr<COutputSection> inner = std::move(m_open.back());
    m_open.pop_back();
    COutputSection& outer = *m_open.back();
    // The inner section's trailing text becomes a node before the section is handed over.
    inner->FlushText();
    inner->SetParent(&outer);
    if (outer.GetGroup().empty()) {
        // A mail section lacking a GROUP is given RECORDCOUNT instead of raising an error.
        if (outer.IsMail()) {
            outer.SetGroup("RECORDCOUNT");
        } else {
            throw new CWebException(
                "No GROUP attribute specified for top-level TSOUTPUT tag",
                "If you wish to nest TSOUTPUT statements then you must define a GROUP attribute for all TSOUTPUT "
                "sections except the innermost one.<P>For example, to group a set of results based on a field named "
                "'Region', you would use GROUP=&quot;Region&quot; for the outer TSOUTPUT and no group attribute for "
                "the inner TSOUTPUT.");
        }
    }
    // The inner section now belongs to the outer section's node list and runs once per outer row
    // or group.
    outer.AddNestedSection(std::move(inner));
}

std::string COutputSectionStack::CloseTopLevel(CTracedText* runs) {
    if (m_open.empty()) return {};
    std::unique_ptr<COutputSection> section = std::move(m_open.back());
    // runs may be null, and then no traced runs are kept.
    section->RecordRuns(runs);
    m_open.pop_back();
    // The report flag ends with the last open section.
    if (m_open.empty()) m_reportOpen = false;
    int loopRow = 0;
    // Inside a loop over a query, a section without a query shows the loop's current row, once.
    if (section->GetQuery().empty() && m_host.LoopQueryRow(loopRow)) {
        section->SetStartRow(loopRow);
        section->SetMaxRows(1);
    }
    std::string text = section->Run();
    // Its text nodes go back to the stack for the next top-level section, such as the next turn of
    // a loop.
    section->GiveBackTextNodes(m_spareTextNodes, m_spareRoom);
    return text;
}
