/*
 * Builds a report job from a definition file and turns table rows into an HTML page written to the
 * export path. The constructor loads the definition and parses the named formulas, the columns,
 * the selection and the sort into Formula objects, using Names() to resolve field references to
 * column indexes and to check formula names. Render filters the rows by the selection,
 * stable-sorts them by the evaluated sort keys, evaluates the column formulas into text cells and
 * passes them to RenderHtml. Print reads rows from ODBC or a file, renders them, writes the page
 * and then copies the picture beside it. SetExport must have run before Print.
 */
#include "printengine/print_job.h"

#include <algorithm>
#include <fstream>

#include "interfaces/print_api.h"
#include "platform/ascii_text.h"
#include "printengine/report_file_read.h"

namespace tessaro::print {

namespace {

// Trims the name, then drops one leading '@', so "@total" and "total" find the same formula; a
// name of just "@" becomes empty.
std::string WithoutAt(const std::string& name) {
    std::string n = Trim(name);
    return !n.empty() && n[0] == '@' ? n.substr(1) : n;
}

}  // namespace

// Gives Evaluate its view of a row: column indexes read the row, and formula names go back to the
// job. It holds references, so each use here is a temporary inside one Evaluate call.
class JobRow : public FormulaRow {
public:
    JobRow(const PrintJob& job, const Row& row) : m_job(job), m_row(row) {}
    Value Column(int index) const override {
        // An index out of range, including the -1 from FieldColumn, gives a default Value instead
        // of throwing.
        return index >= 0 && size_t(index) < m_row.size() ? m_row[size_t(index)] : Value{};
    }
    Value NamedFormula(const std::string& name, int depth) const override {
        return m_job.EvaluateNamed(name, m_row, depth);
    }

private:
    const PrintJob& m_job;
    const Row& m_row;
};

PrintJob::PrintJob(const std::string& reportPath) {
    std::string error;
    if (!LoadReportDefinition(reportPath, m_privateFiles, &m_def, &error)) throw FormulaError(kErrReportFile, error);
    // Keys are lowercased, so names that differ only by case share one entry. The parsed slot
    // stays null until every name is a key.
    for (const NamedFormula& f : m_def.formulas) m_formulas[platform::LowerAscii(f.name)] = {f.text, nullptr};
    // Parsed once every name is known, so formulas may refer to each other in any order.
    for (auto& [name, entry] : m_formulas) entry.second = ParseFormula(entry.first, Names());
    // Keeps the definition's order, so m_columns[i] matches m_def.columns[i], which Render relies
    // on when it fills in headings.
    for (const std::string& column : m_def.columns) m_columns.push_back(ParseFormula(column, Names()));
    SetSelection(m_def.selection);
    // Sort text "a desc, b" gives field 0 = "a" descending and field 1 = "b" ascending; n counts
    // up from 0, so each call appends.
    int n = 0;
    for (const std::string& item : SplitTopLevel(m_def.sort)) {
        std::string field = item;
        bool ascending = true;
        std::string lower = platform::LowerAscii(field);
        // The suffix is matched without regard to case, and Trim removes what remains of the
        // space, so "{staff.name} DESC" becomes "{staff.name}".
        if (lower.size() > 5 && lower.ends_with(" desc")) {
            ascending = false;
            field.resize(field.size() - 5);
        } else if (lower.size() > 4 && lower.ends_with(" asc"))
            field.resize(field.size() - 4);
        SetSortField(n++, Trim(field), ascending);
    }
    // Copied from the definition; callers can change it through TableLogOn before Print.
    m_logOn = {m_def.table.server, m_def.table.database, m_def.table.user, m_def.table.password};
}

// Matching ignores case, and a table prefix must name the definition's table or the result is -1.
// With table "staff" and fields {id, name}, "Staff.Name" gives 1. Only the first dot splits, so
// "a.b.c" compares "b.c" with the fields.
int PrintJob::FieldColumn(const std::string& reference) const {
    std::string ref = platform::LowerAscii(Trim(reference));
    size_t dot = ref.find('.');
    if (dot != std::string::npos) {
        if (ref.substr(0, dot) != platform::LowerAscii(m_def.table.name)) return -1;
        ref = ref.substr(dot + 1);
    }
    for (size_t i = 0; i < m_def.table.fields.size(); ++i) {
        if (platform::LowerAscii(m_def.table.fields[i]) == ref) return int(i);
    }
    return -1;
}

// Both lambdas capture this, so the FormulaNames must not outlive the job. The second one reports
// whether a name exists, even before that formula is parsed.
FormulaNames PrintJob::Names() const {
    return {[this](const std::string& f) { return FieldColumn(f); },
            [this](const std::string& f) { return m_formulas.count(platform::LowerAscii(f)) != 0; }};
}

void PrintJob::SetSelection(const std::string& text) {
    // The parse comes first, so a throwing parse leaves the old selection and its text in place;
    // SetFormula keeps the same order.
    m_selection = ParseFormula(text, Names());
    m_selectionText = text;
}

std::string PrintJob::GetFormula(const std::string& name) const {
    auto it = m_formulas.find(platform::LowerAscii(WithoutAt(name)));
    if (it == m_formulas.end()) throw FormulaError(kErrUnknownFormula, "There is no formula named " + name + ".");
    return it->second.first;
}

void PrintJob::SetFormula(const std::string& name, const std::string& text) {
    auto it = m_formulas.find(platform::LowerAscii(WithoutAt(name)));
    if (it == m_formulas.end()) throw FormulaError(kErrUnknownFormula, "There is no formula named " + name + ".");
    it->second.second = ParseFormula(text, Names());
    it->second.first = text;
}

void PrintJob::SetSortField(int n, const std::string& field, bool ascending) {
    // n may equal the size, which appends, but gaps are refused: with 2 fields, n = 2 appends and
    // n = 3 throws.
    if (n < 0 || size_t(n) > m_sort.size())
        throw FormulaError(kErrUnknownField, "Sort field " + std::to_string(n) + " is out of order.");
    Formula key;
    // Any parse error is thrown again as an unknown-field error, with the original message
    // appended.
    try {
        key = ParseFormula(field, Names());
    } catch (const FormulaError& e) {
        throw FormulaError(kErrUnknownField, "The sort field " + field + " is not valid: " + e.what());
    }
    if (!key) throw FormulaError(kErrUnknownField, "A sort field is empty.");
    SortField sort{field, key, ascending};
    if (size_t(n) == m_sort.size())
        m_sort.push_back(sort);
    else
        m_sort[size_t(n)] = sort;
}

// lowerName must already be lowercase. A missing or unparsed formula gives empty text, not an
// error, and depth goes on to Evaluate unchanged.
Value PrintJob::EvaluateNamed(const std::string& lowerName, const Row& row, int depth) const {
    auto it = m_formulas.find(lowerName);
    if (it == m_formulas.end() || !it->second.second) return Value::OfText("");
    return Evaluate(it->second.second, JobRow(*this, row), depth);
}

// rows is taken by value so that kept rows can be moved, not copied.
std::string PrintJob::Render(std::vector<Row> rows) const {
    std::vector<Row> kept;
    for (Row& row : rows) {
        if (!m_selection || IsTrue(Evaluate(m_selection, JobRow(*this, row)))) kept.push_back(std::move(row));
    }
    if (!m_sort.empty()) {
        // Each row's keys are evaluated once and paired with its position in kept, so the
        // comparator never evaluates formulas.
        std::vector<std::pair<std::vector<Value>, size_t>> keys;
        for (size_t i = 0; i < kept.size(); ++i) {
            std::vector<Value> k;
            for (const SortField& s : m_sort) k.push_back(Evaluate(s.key, JobRow(*this, kept[i])));
            keys.push_back({std::move(k), i});
        }
        // Rows equal on every key keep their input order. A descending field reverses that field's
        // test, so c > 0 puts a first.
        std::stable_sort(keys.begin(), keys.end(), [this](const auto& a, const auto& b) {
            for (size_t f = 0; f < m_sort.size(); ++f) {
                int c = CompareValues(a.first[f], b.first[f]);
                if (c != 0) return m_sort[f].ascending ? c < 0 : c > 0;
            }
            return false;
        });
        std::vector<Row> sorted;
        for (auto& k : keys) sorted.push_back(std::move(kept[k.second]));
        kept = std::move(sorted);
    }
    std::vector<std::vector<std::string>> cells;
    for (const Row& row : kept) {
        std::vector<std::string> line;
        for (const Formula& column : m_columns) line.push_back(ValueText(Evaluate(column, JobRow(*this, row))));
        cells.push_back(std::move(line));
    }
    std::vector<std::string> headings = m_def.headings;
    // Headings that are missing come from the column text with its braces removed: "{staff.name}"
    // becomes "staff.name". Because the size must exceed 2, "{}" stays as it is.
    for (size_t i = headings.size(); i < m_def.columns.size(); ++i) {
        std::string h = m_def.columns[i];
        if (h.size() > 2 && h.front() == '{' && h.back() == '}') h = h.substr(1, h.size() - 2);
        headings.push_back(h);
    }
    // Headings beyond the number of columns are dropped.
    headings.resize(m_def.columns.size());
    return RenderHtml(m_def.title, headings, cells, m_def.image, m_subtype, PictureFileName(m_def));
}

// An empty or absolute picture is returned as it is. A relative one is joined to the report's
// folder: "/r/a.rpt" with "img/p.png" gives "/r/img/p.png". When the report path has no slash, the
// picture is returned unchanged.
std::string PicturePath(const ReportDefinition& definition) {
    const std::string& picture = definition.picture;
    if (picture.empty() || picture[0] == '/') return picture;
    size_t slash = definition.path.rfind('/');
    return (slash == std::string::npos ? std::string() : definition.path.substr(0, slash + 1)) + picture;
}

// Takes the last component after either '/' or '\\', so "img\\p.png" gives "p.png".
std::string PictureFileName(const ReportDefinition& definition) {
    const std::string& picture = definition.picture;
    size_t slash = picture.find_last_of("/\\");
    return slash == std::string::npos ? picture : picture.substr(slash + 1);
}

namespace {

// Copies the report's picture beside the exported page, where the page's link finds it.
void ExportPicture(const ReportDefinition& definition, const std::string& exportPath,
                   platform::PrivateFileFacts& privateFiles) {
    // When no picture is named, nothing is copied.
    std::string name = PictureFileName(definition);
    if (name.empty()) return;
    std::string source = PicturePath(definition);
    std::string bytes;
    if (!ReadReportFile(source, privateFiles, &bytes))
        throw FormulaError(kErrExport, "The picture file " + source + " cannot be read.");
    size_t slash = exportPath.rfind('/');
    std::string target = (slash == std::string::npos ? std::string() : exportPath.substr(0, slash + 1)) + name;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream state after close reflects a failed open, write or close alike.
    if (!out) throw FormulaError(kErrExport, "The picture could not be written to " + target + ".");
}

}  // namespace

void PrintJob::Print(void* privateConnection) const {
    if (!m_exportSet) throw FormulaError(kErrExport, "No export destination was set for the report.");
    // An empty File means an ODBC table; the parser requires exactly one of Table, SQL and File.
    std::vector<Row> rows = m_def.table.file.empty() ? ReadOdbcRows(m_def.table, privateConnection, m_logOn)
                                                     : ReadFileRows(m_def.table, m_def.path, m_privateFiles);
    std::string html = Render(std::move(rows));
    std::ofstream out(m_exportPath, std::ios::binary | std::ios::trunc);
    out << html;
    out.close();
    if (!out) throw FormulaError(kErrExport, "The report could not be written to " + m_exportPath + ".");
    // Runs after the page is written, so a picture failure throws even though the page already
    // exists.
    ExportPicture(m_def, m_exportPath, m_privateFiles);
}

}  // namespace tessaro::print
