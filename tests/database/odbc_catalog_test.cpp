/*
 * Checks the ODBC catalog layer in two ways. Parameterized cases check that each static
 * column-binding table lays its entries out in order inside its record struct. Fixture tests run
 * catalog iterators, callback enumerations and factory-made iterators against a live backend for
 * every backend that TS_ODBC_BACKENDS registers. Before each test the fixture builds cat_parent
 * and cat_child, linked by a foreign key, plus an index on cat_parent.name. After each test it
 * checks that the shared Columns and Tables binding tables still hold a zero cbValue. Two
 * odbcCONNECT subclasses override GetInfo to fake drivers whose answers must lead to forward-only
 * reading.
 */
#include "database/access/odbc_error_page.h"
#include "database/odbc/odbc_catalog_iterators.h"
#include "support/web_exception.h"
#include "tests/database/odbc_fixture.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace tessaro::database::testing {
namespace {

// One binding table to check: a name for failure messages, the table itself, its entry count and
// the sizeof of the record struct its offsets index into.
struct TableShape {
    const char* name;
    const sCOLBIND* table;
    unsigned short count;
    size_t recordSize;
};

class OdbcCatalogTables : public ::testing::TestWithParam<TableShape> {};

TEST_P(OdbcCatalogTables, EntriesMapTheRecordInOrder) {
    const TableShape& shape = GetParam();
    size_t previousEnd = 0;
    // Entries must be numbered 1, 2, 3… and must not overlap. For example, a SHORT at offset 10
    // ends at 12, so the next entry must start at 12 or later, and 12 must not exceed recordSize.
    for (unsigned short i = 0; i < shape.count; ++i) {
        const sCOLBIND& b = shape.table[i];
        EXPECT_EQ(b.icol, i + 1) << shape.name;
        EXPECT_GE(b.valueOffset, previousEnd) << shape.name << " column " << i + 1;
        // Each value buffer must end inside the record, so a fetch through this binding stays
        // within the struct.
        EXPECT_LE(b.valueOffset + static_cast<size_t>(b.cbValueMax), shape.recordSize);
        EXPECT_EQ(b.isPointer, 0);
        EXPECT_EQ(b.szColExtra, nullptr);
        // Only three C types appear, and the two numeric ones have fixed widths of 2 and 4 bytes.
        EXPECT_TRUE(b.fCType == SQL_C_CHAR || b.fCType == SQL_C_SHORT || b.fCType == SQL_C_LONG);
        if (b.fCType == SQL_C_SHORT) {
            EXPECT_EQ(b.cbValueMax, 2);
        } else if (b.fCType == SQL_C_LONG) {
            EXPECT_EQ(b.cbValueMax, 4);
        }
        // Records where this entry ends, for the next entry's overlap check.
        previousEnd = b.valueOffset + static_cast<size_t>(b.cbValueMax);
    }
}

// recordSize comes from sizeof of the record type, so it always matches the struct. Each count is
// written by hand and must equal the table's real length, since the test reads exactly that many
// entries.
#define TS_SHAPE(Name, Table, Count, Record) \
    TableShape {                             \
        Name, Table, Count, sizeof(Record)   \
    }
INSTANTIATE_TEST_SUITE_P(
    Shapes, OdbcCatalogTables,
    ::testing::Values(TS_SHAPE("Columns", kColumnsRSB, 12, sSQLCOLUMNSRESULTSET),
                      TS_SHAPE("SpecialColumns", kSpecialColumnsRSB, 7, sSQLSPECIALCOLRESULTSET),
                      TS_SHAPE("Tables", kTablesRSB, 5, sSQLTABLESRESULTSET),
                      TS_SHAPE("Statistics", kStatisticsRSB, 12, sSQLSTATISTICSRESULTSET),
                      TS_SHAPE("TypeInfo", kTypeInfoRSB, 13, sSQLTYPEINFORESULTSET),
                      TS_SHAPE("ProcedureColumns", kProcedureColumnsRSB, 13, sPROCEDURECOLUMNSRESULTSET),
                      TS_SHAPE("ColumnPrivileges", kColumnPrivilegesRSB, 8, sCOLUMNPRIVILEGESRESULTSET),
                      TS_SHAPE("Procedures", kProceduresRSB, 7, sPROCEDURESRESULTSET),
                      TS_SHAPE("ForeignKeys", kForeignKeysRSB, 12, sFOREIGNKEYSRESULTSET),
                      TS_SHAPE("TablePrivileges", kTablePrivilegesRSB, 7, sTABLEPRIVILEGESRESULTSET),
                      TS_SHAPE("PrimaryKeys", kPrimaryKeysRSB, 5, sPRIMARYKEYSRESULTSET)));
#undef TS_SHAPE

// Spot-checks single entries whose declared SQL type, nullability or width the generic layout test
// cannot catch.
TEST(OdbcCatalogTablesNamed, DeclaredTypesOfTheNamedTables) {
    EXPECT_STREQ(kPrimaryKeysRSB[4].szColName, "KEY_SEQ");
    EXPECT_EQ(kPrimaryKeysRSB[4].fSqlType, SQL_SMALLINT);
    EXPECT_EQ(kPrimaryKeysRSB[4].fNullable, 1);
    EXPECT_EQ(kPrimaryKeysRSB[2].fNullable, 0);
    EXPECT_EQ(kProceduresRSB[3].fSqlType, SQL_INTEGER);
    EXPECT_EQ(kProcedureColumnsRSB[5].fSqlType, SQL_VARCHAR);  // DATA_TYPE kept as text
    EXPECT_EQ(kProcedureColumnsRSB[6].cbValueMax, 129);        // TYPE_NAME holds "TIMESTAMP"
    EXPECT_EQ(kColumnsRSB[0].szColName[0], 0);
}

class OdbcCatalog : public OdbcFixture {
protected:
    void SetUp() override {
        OdbcFixture::SetUp();
        // When the base setup skipped this backend or failed fatally, the tables are not created,
        // because the connection cannot be used.
        if (IsSkipped() || HasFatalFailure()) return;
        // cat_child is dropped first because its REFERENCES clause points at cat_parent, which is
        // recreated next.
        Exec("DROP TABLE IF EXISTS cat_child");
        Recreate("cat_parent", "id INTEGER PRIMARY KEY, name VARCHAR(30), remark VARCHAR(5)");
        Exec(
            "CREATE TABLE cat_child (cid INTEGER PRIMARY KEY, parent_id INTEGER "
            "REFERENCES cat_parent(id))");
        // This index lets the Statistics test find "name" among the indexed columns.
        Exec("CREATE INDEX cat_parent_name ON cat_parent(name)");
    }
    void TearDown() override {
        // The shared binding tables are never written, whatever ran.
        for (unsigned short i = 0; i < 12; ++i) EXPECT_EQ(kColumnsRSB[i].cbValue, 0);
        for (unsigned short i = 0; i < 5; ++i) EXPECT_EQ(kTablesRSB[i].cbValue, 0);
        OdbcFixture::TearDown();
    }
};

TEST_P(OdbcCatalog, ColumnIteratorWalksTheColumnsInOrder) {
    // Null catalog and schema and a null column pattern, so every column of cat_parent is listed.
    odbcColumnIterator it(conn, nullptr, nullptr, C("cat_parent"), nullptr);
    ASSERT_TRUE(it.sqlsuccess()) << it.ErrMsg();
    std::vector<std::string> names;
    for (int ok = it.GetFirst(); ok; ok = it.GetNext()) {
        names.push_back(it.pColumnsResultSet()->COLUMN_NAME);
        // Stops a loop that would otherwise never end if GetNext kept returning rows.
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "remark"}));
    // Again from the start: a re-query, or the first rowset of a scrollable cursor.
    ASSERT_TRUE(it.GetFirst());
    EXPECT_STREQ(it.pColumnsResultSet()->COLUMN_NAME, "id");
    ASSERT_TRUE(it.GetNext());
    EXPECT_STREQ(it.pColumnsResultSet()->TABLE_NAME, "cat_parent");
    // name was declared VARCHAR(30), so its row reports SQL_VARCHAR with a precision of 30.
    EXPECT_EQ(it.pColumnsResultSet()->DATA_TYPE, SQL_VARCHAR);
    EXPECT_EQ(it.pColumnsResultSet()->PRECISION, 30);
    // Only a scrollable cursor can move to the last row or back one. Without one, both calls must
    // return 0.
    if (it.Scrollable()) {
        ASSERT_TRUE(it.GetLast());
        EXPECT_STREQ(it.pColumnsResultSet()->COLUMN_NAME, "remark");
        ASSERT_TRUE(it.GetPrev());
        EXPECT_STREQ(it.pColumnsResultSet()->COLUMN_NAME, "name");
    } else {
        EXPECT_EQ(it.GetLast(), 0);
        EXPECT_EQ(it.GetPrev(), 0);
    }
}

// A driver that cannot tell its fetch directions: asked for SQL_FETCH_DIRECTION it fails, as
// it does for an information type it does not know.
class NoFetchDirections : public odbcCONNECT {
public:
    using odbcCONNECT::odbcCONNECT;
    // Swaps SQL_FETCH_DIRECTION for 60000, an info type the base call does not know, so this one
    // query fails just as an unknown type would. Every other type passes through unchanged.
    short GetInfo(unsigned short infoType, void* buffer, short capacity, short* length) override {
        return odbcCONNECT::GetInfo(infoType == SQL_FETCH_DIRECTION ? 60000 : infoType, buffer, capacity, length);
    }
};

// Whether cursors scroll is a question with a safe answer: such a driver's cursors do not,
// and its catalog is read forward, even under the engine's policy, where a reported error
// ends the page.
TEST_P(OdbcCatalog, ADriverThatCannotTellItsFetchDirectionsIsReadForward) {
    NoFetchDirections connection(env.get(), C(IsPostgres() ? PgTestServer::kDsn : OdbcTestConfig::kDefaultDsn),
                                 C(PgTestServer::kUser), C(""), 0);
    ASSERT_TRUE(connection.Connected()) << connection.ErrMsg();
    // Under this policy a reported ODBC failure throws a CWebException pointer, which the catch
    // blocks below release with Delete.
    InstallEngineErrorPolicy(connection);
    // Asked on its own, the failure is reported: under this policy it ends the page.
    bool reported = false;
    try {
        connection.GetInfoUDWord(SQL_FETCH_DIRECTION);
    } catch (CWebException* e) {
        reported = true;
        e->Delete();
    }
    ASSERT_TRUE(reported);
    // Sets the connection's recorded code back to SQL_SUCCESS after the expected failure, before
    // the calls that must not report.
    connection.SignalRC(SQL_SUCCESS);
    try {
        // CursorsCanScroll must answer 0 without throwing. Any throw in this block becomes a test
        // failure that shows the message and detail.
        EXPECT_EQ(connection.CursorsCanScroll(), 0);
        odbcColumnIterator it(&connection, nullptr, nullptr, C("cat_parent"), nullptr);
        ASSERT_TRUE(it.sqlsuccess()) << it.ErrMsg();
        EXPECT_FALSE(it.Scrollable());
        std::vector<std::string> names;
        for (int ok = it.GetFirst(); ok && names.size() < 10; ok = it.GetNext())
            names.push_back(it.pColumnsResultSet()->COLUMN_NAME);
        EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "remark"}));
    } catch (CWebException* e) {
        ADD_FAILURE() << "reported: " << e->GetMessage() << e->GetDetail();
        e->Delete();
    }
    connection.Disconnect();
}

// A driver whose cursors scroll in every direction but offers neither keyset-driven nor static
// cursors (only forward-only and dynamic ones): no scrollable cursor is set up for its catalog,
// so the catalog is read forward, where a scroll through a cursor left forward-only would fail.
class ScrollsWithoutKeysetOrStaticCursors : public odbcCONNECT {
public:
    using odbcCONNECT::odbcCONNECT;
    // Answers both scroll questions itself: all four fetch directions are reported, but only
    // forward-only and dynamic scroll options. Every other info type still goes to the real
    // driver.
    short GetInfo(unsigned short infoType, void* buffer, short capacity, short* length) override {
        if (infoType != SQL_FETCH_DIRECTION && infoType != SQL_SCROLL_OPTIONS)
            return odbcCONNECT::GetInfo(infoType, buffer, capacity, length);
        const SQLUINTEGER value = infoType == SQL_FETCH_DIRECTION
                                      ? SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR
                                      : SQL_SO_FORWARD_ONLY | SQL_SO_DYNAMIC;
        // Copies the value as its raw bytes and sets the length when the caller asks for it. SetRC
        // makes lastRC report success, as a real driver call would.
        std::memcpy(buffer, &value, sizeof value);
        if (length) *length = sizeof value;
        SetRC(SQL_SUCCESS);
        return lastRC();
    }
};

TEST_P(OdbcCatalog, ADriverWithoutKeysetOrStaticCursorsIsReadForward) {
    ScrollsWithoutKeysetOrStaticCursors connection(
        env.get(), C(IsPostgres() ? PgTestServer::kDsn : OdbcTestConfig::kDefaultDsn), C(PgTestServer::kUser), C(""), 0);
    ASSERT_TRUE(connection.Connected()) << connection.ErrMsg();
    // Reporting fetch directions is enough for CursorsCanScroll to say 1, yet the iterator below
    // must still not be scrollable.
    ASSERT_EQ(connection.CursorsCanScroll(), 1);
    odbcColumnIterator it(&connection, nullptr, nullptr, C("cat_parent"), nullptr);
    ASSERT_TRUE(it.sqlsuccess()) << it.ErrMsg();
    EXPECT_FALSE(it.Scrollable());
    // The second pass checks that GetFirst on a forward-only cursor starts over at the first row
    // instead of returning nothing.
    for (int pass = 1; pass <= 2; ++pass) {
        std::vector<std::string> names;
        for (int ok = it.GetFirst(); ok && names.size() < 10; ok = it.GetNext())
            names.push_back(it.pColumnsResultSet()->COLUMN_NAME);
        EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "remark"})) << "pass " << pass;
    }
    EXPECT_EQ(it.GetLast(), 0);
    connection.Disconnect();
}

TEST_P(OdbcCatalog, NullCatalogValuesNeverKeepThePreviousRow) {
    odbcColumnIterator it(conn, nullptr, nullptr, C("cat_parent"), nullptr);
    sSQLCOLUMNSRESULTSET* rs = it.pColumnsResultSet();
    int rows = 0;
    for (;;) {
        // Fills the whole record with 'X' before each fetch, so any field that a NULL leaves
        // unwritten reads as "XXX".
        std::memset(rs, 'X', sizeof *rs);  // garbage a NULL column must not show
        // GetFirst is used for the first row and GetNext afterwards. A 0 from either ends the
        // walk.
        if (!(rows == 0 ? it.GetFirst() : it.GetNext())) break;
        ++rows;
        for (const char* field :
             {rs->TABLE_QUALIFIER, rs->TABLE_OWNER, rs->TABLE_NAME, rs->COLUMN_NAME, rs->TYPE_NAME, rs->REMARKS}) {
            // Only the first three characters are compared: a fetched field begins either with
            // real text or with its terminator.
            EXPECT_NE(std::string(field, 3), "XXX") << "row " << rows;
        }
    }
    // One row for each of cat_parent's three columns.
    EXPECT_EQ(rows, 3);
}

TEST_P(OdbcCatalog, EmptyResultGivesNoFirstRow) {
    // No table matches, so the result is empty, and neither GetFirst nor GetNext gives a row.
    odbcColumnIterator it(conn, nullptr, nullptr, C("no_such_table_z"), nullptr);
    EXPECT_EQ(it.GetFirst(), 0);
    EXPECT_EQ(it.GetNext(), 0);
}

TEST_P(OdbcCatalog, TablesKeysIndexesAndRowIdentifiers) {
    // The pattern "cat_%" with table type "TABLE" matches exactly the two fixture tables.
    odbcTableIterator tables(conn, nullptr, nullptr, C("cat_%"), C("TABLE"));
    std::set<std::string> names;
    for (int ok = tables.GetFirst(); ok; ok = tables.GetNext()) names.insert(tables.pTablesResultSet()->TABLE_NAME);
    EXPECT_EQ(names, (std::set<std::string>{"cat_child", "cat_parent"}));

    odbcPrimaryKeysIterator keys(conn, nullptr, nullptr, C("cat_parent"));
    ASSERT_TRUE(keys.GetFirst()) << keys.ErrMsg();
    EXPECT_STREQ(keys.pPrimaryKeysResultSet()->column_name, "id");
    // cat_parent's key has one column, so it is key position 1.
    EXPECT_EQ(keys.pPrimaryKeysResultSet()->KEY_SEQ, 1);

    // The referenced table cat_parent comes first and the referencing table cat_child comes last.
    odbcForeignKeysIterator fks(conn, nullptr, nullptr, C("cat_parent"), nullptr, nullptr, C("cat_child"));
    ASSERT_TRUE(fks.GetFirst()) << fks.ErrMsg();
    EXPECT_STREQ(fks.pForeignKeysResultSet()->FKCOLUMN_NAME, "parent_id");
    EXPECT_STREQ(fks.pForeignKeysResultSet()->PKCOLUMN_NAME, "id");

    // SQL_INDEX_ALL includes non-unique indexes such as cat_parent_name.
    odbcStatisticsIterator stats(conn, nullptr, nullptr, C("cat_parent"), SQL_INDEX_ALL, SQL_QUICK);
    std::set<std::string> indexed;
    for (int ok = stats.GetFirst(); ok; ok = stats.GetNext()) indexed.insert(stats.pStatisticsResultSet()->COLUMN_NAME);
    EXPECT_EQ(indexed.count("name"), 1u);

    odbcSpecialColumnIterator special(conn, SQL_BEST_ROWID, nullptr, nullptr, C("cat_parent"), SQL_SCOPE_CURROW,
                                      SQL_NULLABLE);
    ASSERT_TRUE(special.sqlsuccess()) << special.ErrMsg();
    // The row-identifier pseudo column is only checked on the non-Postgres backend. On Postgres,
    // only the call's success is checked.
    if (!IsPostgres()) {
        ASSERT_TRUE(special.GetFirst()) << special.ErrMsg();
        EXPECT_STREQ(special.pSpecialColsResultSet()->COLUMN_NAME, "_ROWID_");  // pseudo column
    }
}

TEST_P(OdbcCatalog, TypeInfo) {
    odbcTypeInfoIterator it(conn);
    int rows = 0;
    for (int ok = it.GetFirst(); ok; ok = it.GetNext()) ++rows;
    EXPECT_GT(rows, 3);

    sSQLTYPEINFORESULTSET rec{};
    // Fills one record for one SQL type and returns SQL_SUCCESS when a row is found.
    EXPECT_EQ(conn->GetTypeInfo(SQL_INTEGER, rec), SQL_SUCCESS);
    EXPECT_EQ(rec.DATA_TYPE, SQL_INTEGER);
    EXPECT_NE(rec.TYPE_NAME[0], 0);

    sSQLTYPEINFORESULTSET untouched{};
    std::strcpy(untouched.TYPE_NAME, "unchanged");
    // The test expects no row for this type code. Whether the call gives no data or an error, the
    // record must be left untouched.
    short rc = conn->GetTypeInfo(static_cast<unsigned short>(-150), untouched);
    EXPECT_TRUE(rc == SQL_NO_DATA_FOUND || rc == SQL_ERROR) << rc;
    EXPECT_STREQ(untouched.TYPE_NAME, "unchanged");
}

TEST_P(OdbcCatalog, EnumerationsHandEachRowToTheCallback) {
    struct Context {
        int calls = 0;
        short answer = 0;
        std::vector<std::string> names;
    } ctx;
    // The callback's return value drives the enumeration. With 0 it keeps going and EnumTables
    // returns lastRC. With 1 it stops after the first row and EnumTables returns that 1.
    auto onTable = [](const sSQLTABLESRESULTSET& r, void* p) -> short {
        auto* c = static_cast<Context*>(p);
        ++c->calls;
        c->names.push_back(r.TABLE_NAME);
        return c->answer;
    };
    EXPECT_EQ(conn->EnumTables(nullptr, nullptr, C("cat_%"), C("TABLE"), onTable, &ctx), conn->lastRC());
    EXPECT_EQ(ctx.calls, 2);
    ctx = Context{};
    ctx.answer = 1;
    EXPECT_EQ(conn->EnumTables(nullptr, nullptr, C("cat_%"), C("TABLE"), onTable, &ctx), 1);
    EXPECT_EQ(ctx.calls, 1);

    // Sets the recorded code to SQL_SUCCESS before the column enumerations, whose results are
    // compared against SQL_SUCCESS.
    conn->SignalRC(SQL_SUCCESS);
    auto onColumn = [](const sSQLCOLUMNSRESULTSET&, void* p) -> short {
        ++static_cast<Context*>(p)->calls;
        return 0;
    };
    ctx = Context{};
    // An empty result counts as SQL_SUCCESS with no callbacks, not as a no-data code.
    EXPECT_EQ(conn->EnumColumns(nullptr, nullptr, C("no_such_table_z"), nullptr, onColumn, &ctx), SQL_SUCCESS);
    EXPECT_EQ(ctx.calls, 0);
    // ctx is still zero from the empty run, so the count of 2 matches cat_child's two columns, cid
    // and parent_id.
    EXPECT_EQ(conn->EnumColumns(nullptr, nullptr, C("cat_child"), nullptr, onColumn, &ctx), SQL_SUCCESS);
    EXPECT_EQ(ctx.calls, 2);

    ctx = Context{};
    EXPECT_TRUE(odbcSucceeded(conn->PrimaryKeys(
        nullptr, nullptr, C("cat_child"),
        [](const sPRIMARYKEYSRESULTSET& r, void* p) -> short {
            static_cast<Context*>(p)->names.push_back(r.column_name);
            return 0;
        },
        &ctx)));
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"cid"}));
}

TEST_P(OdbcCatalog, UnsupportedCatalogFunctionFailsCleanly) {
    conn->AutoRetrieve(1);
    odbcColumnPrivilegesIterator it(conn, nullptr, nullptr, C("cat_parent"), nullptr);
    // Neither driver offers column privileges through the driver manager.
    EXPECT_FALSE(it.sqlsuccess());
    // ErrMsg's text is cast so that strstr can search it for the driver manager's "not support"
    // wording.
    EXPECT_NE(std::strstr(reinterpret_cast<const char*>(it.ErrMsg()), "not support"), nullptr) << it.ErrMsg();
    // An iterator that failed to open yields no rows.
    EXPECT_EQ(it.GetFirst(), 0);
}

TEST_P(OdbcCatalog, IteratorsFromTheConnectionFactory) {
    // Factory-made iterators are handed back through the matching DeAlloc call once used.
    odbcTableIterator* tables = conn->AllocTableIterator(nullptr, nullptr, C("cat_parent"), nullptr);
    ASSERT_NE(tables, nullptr);
    EXPECT_TRUE(tables->GetFirst());
    conn->DeAllocTableIterator(tables);
    odbcProceduresIterator* procs = conn->AllocProceduresIterator(nullptr, nullptr, C("none_x"));
    ASSERT_NE(procs, nullptr);
    EXPECT_EQ(procs->GetFirst(), 0);
    conn->DeAllocProceduresIterator(procs);
}

// Instantiates the OdbcCatalog tests once for each registered backend.
TS_ODBC_BACKENDS(OdbcCatalog);

}  // namespace
}  // namespace tessaro::database::testing
