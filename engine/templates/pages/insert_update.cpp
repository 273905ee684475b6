/*
 * Turns a form post into one parameterized INSERT or UPDATE on a table named in the request, and
 * runs it on the request's data source. Run follows a fixed order: it picks the usable form
 * fields, reads the table's columns from the catalog, checks the values against float, date and
 * timestamp rules, reads the key for an update, then binds the values and builds the statement
 * text. ReadColumns must run first, because FindColumn, ReadKey and QualifiedTableName all read
 * the column list and the catalog spelling of the table that it stores. Execute wraps Run and adds
 * context to any error.
 */
#include "engine/templates/pages/insert_update.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>

#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_stmt.h"
#include "database/access/request_data_sources.h"
#include "engine/server/field_rules.h"
#include "engine/server/request_budget.h"
#include "engine/server/form_field_list.h"
#include "support/number_parse.h"
#include "engine/server/request_reader.h"
#include "support/text_helpers.h"
#include "support/timestamp_literal.h"
#include "support/web_exception.h"
#include "support/quoted_excerpt.h"
#include "engine/templates/pages/pooled_data_sources.h"
#include "engine/templates/pages/wdb_base_page.h"
#include "platform/clock.h"

namespace {

// The row id of a SQLite table, which selects the row of a table without a declared key.
const char* const kRowIdField = "_ROWID_";

// Run skips any form field whose upper-cased name is one of these, so these names are never
// written as columns.
const char* const kReservedFields[] = {"DATASOURCE",     "TABLENAME", "TABLEOWNER",
                                       "TABLEQUALIFIER", "NEXTPAGE",  "FIELDNAMES"};

bool IsReserved(const std::string& upperName) {
    for (const char* reserved : kReservedFields)
        if (upperName == reserved) return true;
    return false;
}

// Numeric means TINYINT, BIGINT, or any ODBC type code from SQL_NUMERIC through SQL_DOUBLE
// (NUMERIC, DECIMAL, INTEGER, SMALLINT, FLOAT, REAL, DOUBLE); CheckValues gives such columns the
// float rule.
bool IsNumericType(short t) {
    return t == SQL_TINYINT || t == SQL_BIGINT || (t >= SQL_NUMERIC && t <= SQL_DOUBLE);
}

// Both the ODBC 2 and the ODBC 3 type codes are accepted, since a driver may report either.
bool IsDateType(short t) {
    return t == SQL_DATE || t == SQL_TYPE_DATE;
}
bool IsTimestampType(short t) {
    return t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP;
}

// The date rule keeps the date alone, which would drop the time of a timestamp column's
// value; this one keeps both.
class CTimestampRule : public CDateTimeRule {
public:
    // The name given here matches the _TIMESTAMP companion fields that CheckValues adds for
    // timestamp columns.
    CTimestampRule() : CDateTimeRule("_TIMESTAMP") {}
    tessaro::foundation::DateTextParts GetParseParts() const override {
        return tessaro::foundation::DateTextParts::DateAndTime;
    }
    // Rewrites an accepted value as a timestamp literal, so the hour, minute and second survive.
    std::string Format(const tessaro::foundation::ParsedDateTime& d) const override {
        return FormatTimestampLiteral(d.year, d.month, d.day, d.hour, d.minute, d.second);
    }
};

// Run's stable_partition moves columns of these types to the end, so their parameters are bound
// after all others.
bool IsLongType(short t) {
    return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY || t == SQL_WLONGVARCHAR;
}

// Compares names without regard to case, because the catalog, the form and the key lists may spell
// the same name differently.
bool SameName(const std::string& a, const std::string& b) {
    return UpperCopy(a) == UpperCopy(b);
}

// An empty part becomes null, so the catalog call gets no pattern for it. A non-empty part is
// passed as a writable pointer into the string, so the string must outlive the call.
char* Pattern(std::string& text) {
    return text.empty() ? nullptr : text.data();
}

}  // namespace

// Removes newlines, splits on commas, then trims and upper-cases each item; empty items are
// dropped. For example, 'id, Name,,x' gives ID, NAME, X.
std::vector<std::string> ParseFormFieldList(const std::string& value) {
    std::vector<std::string> fields;
    std::string text = RemoveChar(value, '\n');
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) fields.push_back(UpperCopy(TrimmedCopy(item)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// Strips a date, time or timestamp escape down to its quoted text: '{ d 'abc' }' gives abc. Any
// other shape is returned unchanged and untrimmed, so ordinary values pass through as they are.
std::string UnwrapOdbcLiteral(const std::string& value) {
    std::string text = TrimmedCopy(value);
    // Six characters is the shortest shape accepted below, as in {d ''}.
    if (text.size() < 6 || text.front() != '{' || text.back() != '}') return value;
    std::size_t open = text.find('\'');
    std::size_t close = text.rfind('\'');
    // close <= open also rejects text that holds only one quote.
    if (open == std::string::npos || close <= open) return value;
    std::string kind = UpperCopy(TrimmedCopy(text.substr(1, open - 1)));
    if (kind != "D" && kind != "T" && kind != "TS") return value;
    // Only whitespace may stand between the closing quote and the brace.
    if (!TrimmedCopy(text.substr(close + 1, text.size() - close - 2)).empty()) return value;
    return text.substr(open + 1, close - open - 1);
}

// With a quote string, wraps the name in it and doubles each embedded occurrence, so quote " and
// name a"b give "a""b". Without one, only names made of letters, digits and underscores that do
// not start with a digit are accepted, and any other name throws.
std::string QuoteIdentifier(const std::string& name, const std::string& quote) {
    if (quote.empty()) {
        bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
        for (char ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') plain = false;
        if (!plain)
            throw new CWebException("Invalid ODBC identifier",
                                    CWebMessage("The name '") + name +
                                        "' cannot be used in a statement: the data source has no identifier quote "
                                        "character and the name is not a plain identifier.");
        return name;
    }
    std::string quoted = quote;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Matches the whole quote, which may be several characters long, at position i, then skips
        // its remaining characters after doubling it.
        if (name.compare(i, quote.size(), quote) == 0) {
            quoted += quote + quote;
            i += quote.size() - 1;
        } else {
            quoted += name[i];
        }
    }
    return quoted + quote;
}

CInsertUpdate::CInsertUpdate(const CInsertUpdateRequest& request, CWDBBasePage& page,
                             ValidationWriter writeValidationPage)
    : m_request(request), m_page(page), m_writeValidationPage(std::move(writeValidationPage)) {}

// An explicit owner or qualifier turns splitting off, and the table name is used as given.
// Otherwise dots split the name: 'db.dbo.orders' gives qualifier, owner and table, 'dbo.orders'
// gives owner and table, and 'orders' gives the table alone.
CInsertUpdate::TableName CInsertUpdate::SplitTableName() const {
    const std::string& name = m_request.tableName;
    if (!m_request.tableOwner.empty() || !m_request.tableQualifier.empty())
        return {m_request.tableQualifier, m_request.tableOwner, name};
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() > 3)
        throw new CWebException("Invalid ODBC table name (contains more than 2 qualifiers)",
                                CWebMessage("Table Name = '") + name + "'");
    if (parts.size() == 3) return {parts[0], parts[1], parts[2]};
    if (parts.size() == 2) return {"", parts[0], parts[1]};
    return {"", "", parts[0]};
}

// Fills m_columns from the catalog and records in m_table the catalog's spelling of the parts the
// request named, so the statement names the table the way the catalog does.
void CInsertUpdate::ReadColumns(const TableName& name) {
    struct Reading {
        const TableName* wanted;
        TableName found;
        bool any = false;
        std::vector<Column>* columns;
    } reading{&name, {}, false, &m_columns};
    // The catalog takes the names as patterns ("_" and "%" match anything), so only
    // rows naming exactly the requested table count, and only those of one table.
    auto collect = [](const sSQLCOLUMNSRESULTSET& row, void* context) -> short {
        auto& r = *static_cast<Reading*>(context);
        if (!SameName(row.TABLE_NAME, r.wanted->table)) return 0;
        if (!r.wanted->owner.empty() && !SameName(row.TABLE_OWNER, r.wanted->owner)) return 0;
        if (!r.wanted->qualifier.empty() && !SameName(row.TABLE_QUALIFIER, r.wanted->qualifier)) return 0;
        TableName here{row.TABLE_QUALIFIER, row.TABLE_OWNER, row.TABLE_NAME};
        // The first exact match fixes which table is meant. Rows of any other table that also
        // matches, differing only in a part the request left blank, are skipped.
        if (!r.any) {
            r.found = here;
            r.any = true;
        } else if (here.qualifier != r.found.qualifier || here.owner != r.found.owner || here.table != r.found.table) {
            return 0;
        }
        r.columns->push_back(Column{row.COLUMN_NAME, row.DATA_TYPE, static_cast<long>(row.PRECISION), row.SCALE});
        return 0;
    };
    // Works on a copy, because Pattern hands out writable pointers into these strings.
    TableName pattern = name;
    odbcCONNECT* connect = RequestDataSourcesOf(m_page).GetConnect(m_request.login);
    connect->EnumColumns(Pattern(pattern.qualifier), Pattern(pattern.owner), Pattern(pattern.table), nullptr, collect,
                         &reading);
    // An empty list means no catalog row matched the requested parts exactly.
    if (m_columns.empty())
        throw new CWebException(
            CWebMessage("The table '") + m_request.tableName + "' was not found in the data source '" +
                m_request.login.dataSource + "'.",
            "This error may have been caused by not specifying the table name in the format which the ODBC data "
            "source expects (e.g. SQL Server table names must be qualified with the database name and table owner, "
            "as in 'customers.dbo.orders').<P>");
    // Only the parts the author gave are written; the catalog's spelling is used.
    m_table.table = reading.found.table;
    if (!name.owner.empty()) m_table.owner = reading.found.owner;
    if (!name.qualifier.empty()) m_table.qualifier = reading.found.qualifier;
}

// Takes the key from the primary key, then from the driver's best row identifier, then from the
// SQLite row id, stopping at the first that yields columns. It then requires every key column to
// be present in the form with a non-empty value.
std::vector<std::string> CInsertUpdate::ReadKey(const TableName& name) {
    // Parts the request left blank stay blank so the catalog does not filter on them; the others
    // use the spelling ReadColumns stored, so ReadColumns must run first.
    TableName catalog{name.qualifier.empty() ? std::string() : m_table.qualifier,
                      name.owner.empty() ? std::string() : m_table.owner, m_table.table};
    odbcCONNECT* connect = RequestDataSourcesOf(m_page).GetConnect(m_request.login);
    std::vector<std::pair<short, std::string>> primary;
    connect->PrimaryKeys(
        Pattern(catalog.qualifier), Pattern(catalog.owner), catalog.table.data(),
        [](const sPRIMARYKEYSRESULTSET& row, void* context) -> short {
            static_cast<std::vector<std::pair<short, std::string>>*>(context)->emplace_back(row.KEY_SEQ,
                                                                                            row.column_name);
            return 0;
        },
        &primary);
    std::vector<std::string> key;
    // Sorting the (KEY_SEQ, name) pairs puts a composite key in its declared order: (2,B),(1,A)
    // becomes A, B.
    std::sort(primary.begin(), primary.end());
    for (const auto& [seq, column] : primary) key.push_back(column);
    if (key.empty()) {
        connect->EnumSpecialColumns(
            SQL_BEST_ROWID, Pattern(catalog.qualifier), Pattern(catalog.owner), catalog.table.data(), SQL_SCOPE_CURROW,
            SQL_NULLABLE,
            [](const sSQLSPECIALCOLRESULTSET& row, void* context) -> short {
                static_cast<std::vector<std::string>*>(context)->push_back(row.COLUMN_NAME);
                return 0;
            },
            &key);
    }
    // A table without a declared key still has its row id there.
    if (key.empty() && connect->IsSQLiteDriver()) key.push_back(kRowIdField);
    if (key.empty())
        throw new CWebException(
            CWebMessage("Primary key not found for table ") + m_request.tableName + ".",
            CWebMessage("The table you are attempting to UPDATE (") + m_request.tableName +
                ") does not have a primary key (a field or set of fields which uniquely identify each record).<P>In "
                "order to update rows in a table you must have a primary key. If your database system does not "
                "support direct specification of primary keys then you can usually create one yourself by adding a "
                "unique index to one of the fields in your table.");
    CRequestReader* reader = m_page.GetReader();
    for (const std::string& column : key) {
        if (!reader->HasFormField(column))
            throw new CWebException(CWebMessage("Primary key field ") + column + " not found.",
                                    CWebMessage("The field ") + column +
                                        " was not found in the Form input. This field is required in order to do an "
                                        "UPDATE because it is part of the primary key for the " +
                                        m_request.tableName + " table.");
        // Without a value the WHERE clause would select no row, or with NULL
        // semantics of some drivers every row: the UPDATE is refused.
        if (reader->GetFormField(column).empty())
            throw new CWebException(CWebMessage("Primary key field ") + column + " is empty.",
                                    CWebMessage("The field ") + column +
                                        " has no value in the Form input. An UPDATE needs a value for every field of "
                                        "the primary key of the " +
                                        m_request.tableName +
                                        " table, so that it changes only the row that key identifies.");
    }
    return key;
}

// Searches the columns ReadColumns read, ignoring case, and returns null if the name is absent.
const CInsertUpdate::Column* CInsertUpdate::FindColumn(const std::string& field) const {
    std::string upper = UpperCopy(field);
    for (const Column& column : m_columns)
        if (UpperCopy(column.name) == upper) return &column;
    return nullptr;
}

// Always throws, so callers treat a call to it as not returning.
void CInsertUpdate::FieldNotFound(const std::string& field) const {
    throw new CWebException("Field name not found in the specified table.",
                            CWebMessage("Table = '") + m_request.tableName + "' Field = '" + field + "'");
}

// Each value is shown to the rule set beside an empty companion field named after it plus _FLOAT,
// _DATE or _TIMESTAMP, chosen by the column's type. If any check fails, the validation page is
// handed to the callback and false is returned; otherwise each value is replaced by the rules'
// rewritten form.
bool CInsertUpdate::CheckValues(std::vector<std::pair<std::string, std::string>>& fields) {
    CFormFieldList checked;
    for (const auto& [name, value] : fields) {
        const Column* column = FindColumn(name);
        // A table without a declared key is updated by its row id, a number but no column.
        if (column == nullptr && !m_request.insert && SameName(name, kRowIdField)) {
            checked.Add(name + "_FLOAT", "");
            checked.Add(name, value);
            continue;
        }
        // FieldNotFound throws, so column is non-null from here on.
        if (column == nullptr) FieldNotFound(name);
        if (IsNumericType(column->sqlType)) checked.Add(name + "_FLOAT", "");
        if (IsDateType(column->sqlType)) checked.Add(name + "_DATE", "");
        if (IsTimestampType(column->sqlType)) checked.Add(name + "_TIMESTAMP", "");
        checked.Add(name, value);
    }
    CFieldRuleSet rules;
    rules.AddRule(std::make_unique<CFloatRule>());
    rules.AddRule(std::make_unique<CDateTimeRule>());
    rules.AddRule(std::make_unique<CTimestampRule>());
    std::string list, page;
    if (!rules.WriteErrorPage(checked, "", list, "", page)) {
        // The callback decides how the page reaches the client; Run builds and executes nothing
        // after a failed check.
        m_writeValidationPage(page, list);
        return false;
    }
    // The rules rewrite the values they accept into one shape.
    for (auto& [name, value] : fields) value = checked.GetValue(name);
    return true;
}

// A value whose upper-cased, whitespace-free form is CURRENTTIME(), CURRENTDATE(),
// CURRENTDATETIME() or REMOTEADDRESS() becomes the local time as HH:MM:SS, the date as YYYY-MM-DD,
// both joined by a space, or the client address; ' current date ( ) ' therefore becomes today's
// date. A value beginning with 'CGI.' (matched case-sensitively) is replaced by that CGI variable
// only if the variable exists.
std::string CInsertUpdate::ConvertValue(const std::string& value, const Column& column) const {
    std::string result = value;
    std::string squeezed = UpperCopy(RemoveWhitespace(value));
    // One clock reading feeds both the date and the time, so CURRENTDATETIME() cannot straddle
    // midnight between the two.
    const std::time_t now = std::time(nullptr);
    const std::string date = tessaro::platform::FormatLocalTime(now, "%Y-%m-%d");
    const std::string time = tessaro::platform::FormatLocalTime(now, "%H:%M:%S");
    CRequestReader* reader = m_page.GetReader();
    if (squeezed == "CURRENTTIME()")
        result = time;
    else if (squeezed == "CURRENTDATE()")
        result = date;
    else if (squeezed == "CURRENTDATETIME()")
        result = date + " " + time;
    else if (squeezed == "REMOTEADDRESS()")
        result = reader->GetCgiVariable("REMOTE_ADDR");
    else if (value.rfind("CGI.", 0) == 0 && reader->HasCgiVariable(value.substr(4)))
        result = reader->GetCgiVariable(value.substr(4));
    // A BIT column gets 0 only for a value ParseBoolean reads as false, and 1 for anything else,
    // including text it cannot read.
    if (column.sqlType == SQL_BIT) result = ParseBoolean(result) == BOOLEAN_FALSE ? "0" : "1";
    // Unwrapping comes last, so an ODBC escape from the form or from a substitution is bound as
    // its bare text.
    return UnwrapOdbcLiteral(result);
}

// Quotes each part separately. The qualifier goes at the start or the end according to the data
// source's qualifier location, joined by its separator, or by '.' when it reports none. With quote
// ", qualifier db, owner dbo and table t placed at the start, this gives "db"."dbo"."t".
std::string CInsertUpdate::QualifiedTableName() const {
    std::string name = QuoteIdentifier(m_table.table, m_quote);
    if (!m_table.owner.empty()) name = QuoteIdentifier(m_table.owner, m_quote) + "." + name;
    if (!m_table.qualifier.empty()) {
        CRequestDataSources& sources = RequestDataSourcesOf(m_page);
        std::string separator = sources.GetQualifierSeparator(m_request.login);
        if (separator.empty()) separator = ".";
        std::string qualifier = QuoteIdentifier(m_table.qualifier, m_quote);
        name = sources.GetQualifierLocation(m_request.login) == SQL_QL_START ? qualifier + separator + name
                                                                             : name + separator + qualifier;
    }
    return name;
}

// Every failure marks the page's connections for closing. When the budget stopped the request, the
// stop's error is thrown instead; when SQL debugging is on, the data source and the full SQL are
// added to the shown detail; otherwise only a shortened excerpt of the SQL goes to the log detail.
bool CInsertUpdate::Execute() {
    try {
        return Run();
    } catch (CWebException* e) {
        m_page.SetCloseConnections(true);
        // A statement the budget's stop interrupted fails with the stop's reason.
        CRequestBudget* budget = m_page.Budget();
        if (budget != nullptr && budget->StoppedBy() != RequestStop::None) throw budget->FailureError(e);
        if (m_page.IsSQLDebugOn()) {
            e->AppendDetail(CWebMessage("Data Source = \"") + m_request.login.dataSource + "\"");
            if (!m_statement.empty()) e->AppendDetail(CWebMessage("SQL = \"") + m_statement + "\"");
        } else if (!m_statement.empty()) {
            e->AppendLogDetail(CWebMessage("SQL = \"") + LoggedExcerpt(m_statement) + "\"");
        }
        throw;
    }
}

bool CInsertUpdate::Run() {
    // A page whose time is already spent sends nothing.
    if (CRequestBudget* budget = m_page.Budget()) budget->Check();
    CRequestDataSources& sources = RequestDataSourcesOf(m_page);
    // Trimmed because ODBC reports a blank when identifiers cannot be quoted; an empty quote makes
    // QuoteIdentifier accept only plain names.
    m_quote = TrimmedCopy(sources.GetIdentifierQuoteChar(m_request.login));

    std::vector<std::pair<std::string, std::string>> fields;
    const CFormFieldList& form = m_page.GetReader()->GetFormFields();
    for (int i = 0; i < form.GetCount(); ++i) {
        std::string name, value;
        form.GetAt(i, name, value);
        std::string upper = UpperCopy(name);
        // Fields that a validation rule answers to are skipped, along with the reserved names.
        if (IsReserved(upper) || m_page.FindValidationRule(upper) != nullptr) continue;
        // When the request carries a field list, only names in it pass. ParseFormFieldList
        // upper-cases its entries, so they compare directly with upper.
        if (m_request.fieldList) {
            bool listed = false;
            for (const std::string& wanted : *m_request.fieldList) listed = listed || wanted == upper;
            if (!listed) continue;
        }
        fields.emplace_back(upper, value);
    }

    // ReadColumns fills the state that CheckValues, FindColumn, ReadKey and QualifiedTableName
    // read, so it must come before all of them.
    TableName requested = SplitTableName();
    ReadColumns(requested);
    std::vector<std::string> key;
    // Captures key by reference, so the lambda tests the key ReadKey fills in later, not the empty
    // vector here.
    auto isKey = [&key](const std::string& field) {
        for (const std::string& k : key)
            if (SameName(k, field)) return true;
        return false;
    };
    // Every name and value, the key's included, is checked against the catalog before the
    // key is read and before any statement is built: a bad key value gets the validation page.
    if (!CheckValues(fields)) return false;
    // The key selects the row (it may be the row id, no column); it is not set.
    if (!m_request.insert) {
        key = ReadKey(requested);
        std::erase_if(fields, [&isKey](const auto& field) { return isKey(field.first); });
    }
    // Non-long fields keep their relative order and come first, and long ones follow, so the long
    // columns' parameters are bound last.
    std::stable_partition(fields.begin(), fields.end(),
                          [this](const auto& field) { return !IsLongType(FindColumn(field.first)->sqlType); });

    odbcSTMT* statement = sources.AllocStmt(m_request.login);
    // Closes the statement on every exit from Run, including a throw; a null statement is left
    // alone.
    struct CloseStatement {
        odbcSTMT* statement;
        ~CloseStatement() {
            if (statement == nullptr) return;
            statement->AutoReport(0);
            statement->Close();
        }
    } close{statement};
    if (statement == nullptr)
        throw new CWebException(
            "Unable to open a statement",
            CWebMessage("No statement could be opened on the data source '") + m_request.login.dataSource + "'.");

    // Each bound value stays where it is until the statement has run.
    std::deque<std::string> values;
    // A deque keeps existing elements in place when one is appended, so the buffers and length
    // pointers already handed to BindParameter stay valid until ExecDirect.
    std::deque<SQLLEN> lengths;
    // Parameter numbers start at 1 and follow the order of the bind calls, which matches the order
    // of the ? marks in the text built below.
    unsigned short bound = 0;
    auto bind = [&](const Column& column, const std::string& value) {
        values.push_back(value);
        lengths.push_back(static_cast<SQLLEN>(values.back().size()));
        // The column's precision sizes the parameter; without one, the value's own length is used,
        // so precision 0 and value 'abc' give 3.
        SQLULEN size = column.precision > 0 ? static_cast<SQLULEN>(column.precision) : values.back().size();
        statement->BindParameter(++bound, SQL_PARAM_INPUT, SQL_C_CHAR, column.sqlType, size, column.scale,
                                 values.back().data(), static_cast<SQLLEN>(values.back().size()), &lengths.back());
    };

    std::string columnList = "( ", valueList = "( ", setList;
    for (const auto& [field, value] : fields) {
        // An insert leaves out empty values, so the column takes its default; an update sets them
        // to NULL below without binding anything.
        if (m_request.insert && value.empty()) continue;
        const Column* column = FindColumn(field);
        if (column == nullptr) FieldNotFound(field);
        std::string name = QuoteIdentifier(column->name, m_quote);
        if (!m_request.insert && value.empty()) {
            setList += " " + name + " = NULL,";
            continue;
        }
        // Binding and appending the text happen together, so the nth ? always meets the nth bound
        // value.
        bind(*column, ConvertValue(value, *column));
        if (m_request.insert) {
            columnList += " " + name + " ,";
            valueList += "?,";
        } else {
            setList += " " + name + " = ?,";
        }
    }

    if (m_request.insert) {
        // bound counts only the values that were set, so zero means every field was empty or no
        // field was left.
        if (bound == 0)
            throw new CWebException(CWebMessage("No values to insert into the table ") + m_request.tableName + ".",
                                    CWebMessage("The form holds no value for any column of the table '") +
                                        m_request.tableName + "', so no row was inserted.");
        // Turns the trailing comma into the closing parenthesis, so '(  "a" , "b" ,' becomes '(
        // "a" , "b" )'.
        columnList.back() = ')';
        valueList.back() = ')';
        m_statement = "INSERT INTO " + QualifiedTableName() + " " + columnList + " VALUES " + valueList;
    } else {
        // Nothing to change: no statement.
        if (setList.empty()) return true;
        // Blanks out the trailing comma of the SET list.
        setList.back() = ' ';
        std::string where = " WHERE ";
        // Key values are bound after the SET values, matching the statement, where the WHERE
        // clause's ? marks follow those of SET. The final ' AND ' (five characters) is cut off
        // after the loop.
        for (const std::string& k : key) {
            const Column* column = FindColumn(k);
            // A key with no catalog column, such as the row id, is bound as VARCHAR with no
            // precision, so its size comes from its value.
            Column rowId{k, SQL_VARCHAR, 0, 0};
            if (column == nullptr) column = &rowId;
            bind(*column, m_page.GetReader()->GetFormField(k));
            where += " " + QuoteIdentifier(column->name, m_quote) + " = ? AND ";
        }
        where.resize(where.size() - 5);
        m_statement = "UPDATE " + QualifiedTableName() + " SET " + setList + " " + where;
    }
    // The statement's work (a trigger that runs for minutes) cannot look at the clock: a stop
    // of the request's budget cancels it, and the run fails at once.
    CRequestBudget* budget = m_page.Budget();
    // Checked again just before execution, so a request whose time ran out while the statement was
    // built sends nothing.
    if (budget != nullptr) budget->Check();
    std::optional<CRequestBudget::CancelScope> cancel;
    // The cancel scope lasts until Run returns, so a stop during ExecDirect calls CancelRunning on
    // this statement.
    if (budget != nullptr) cancel.emplace(*budget, [statement] { statement->CancelRunning(); });
    statement->ExecDirect(m_statement.c_str());
    // Tells the budget the statement finished, and whether the page now holds no open transaction.
    if (budget != nullptr) budget->StatementCompleted(!m_page.HoldsTransactionOpen());
    return true;
}
