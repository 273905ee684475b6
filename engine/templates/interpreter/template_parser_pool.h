// Template parsers kept per thread: a request takes one for each template it runs (the
// page, Application.tsm, every TSINCLUDE and custom tag, nested) and gives it back when
// the page lets go of it, ready for the next request on the same thread. The parsers are
// the interpreter's own: a tag family sees the parse as TagParse and includes no header of
// the parser.
#pragma once

#include <memory>
#include <vector>

class CQueryPage;
class CTemplateParser;

struct TemplateParserReturn {
    void operator()(CTemplateParser* parser) const noexcept;
};
using TemplateParserLease = std::unique_ptr<CTemplateParser, TemplateParserReturn>;

// A parser in a new parser's state for `page`.
TemplateParserLease LeaseTemplateParser(CQueryPage& page);

// The parsers of the template files a page is processing, one inside the other: the
// innermost, the file being processed now, last.
class CPageParsers {
public:
    // A parser for one more file, now the innermost.
    CTemplateParser& Push(CQueryPage& page) {
        m_leases.push_back(LeaseTemplateParser(page));
        return *m_leases.back();
    }
    void Pop() { m_leases.pop_back(); }
    // Null when no file is being processed.
    CTemplateParser* Current() const { return m_leases.empty() ? nullptr : m_leases.back().get(); }
    void Clear() { m_leases.clear(); }

private:
    std::vector<TemplateParserLease> m_leases;
};

// The parser of the file `page` is processing now (null when none): for the page's hosts
// and error pages, which stand beside it in the interpreter.
CTemplateParser* CurrentTemplateParser(const CQueryPage& page);
