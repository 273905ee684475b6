/*
 * Runs odbcSTMT against each ODBC backend. Statements bound to a packed Row record are prepared
 * and executed at construction, rebound and rerun, run directly, or fail while binding, and each
 * outcome is checked by reading stmt_test back through Rows. Every test starts from a freshly
 * recreated stmt_test, so each expected string holds only the rows that test wrote. Rebinding
 * clears the executed state, so a rerun needs SetParmBindings, then SetParams, then Execute, in
 * that order.
 */
#include "tests/database/odbc_fixture.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace tessaro::database::testing {
namespace {

class OdbcStmt : public OdbcFixture {
protected:
    void SetUp() override {
        OdbcFixture::SetUp();
        // When the base SetUp skipped or failed, returning here keeps Recreate from running on a
        // fixture that never connected properly.
        if (IsSkipped() || HasFatalFailure()) return;
        Recreate("stmt_test", "id INTEGER, name VARCHAR(40), amount FLOAT");
    }

    // Reads back "id:name:amount" rows in id order.
    std::string Rows() {
        odbcCURSOR cur(conn, C("SELECT id, name, amount FROM stmt_test ORDER BY id"), 0, 1, 1, nullptr, 0, nullptr,
                       nullptr, 0, nullptr);
        std::string out;
        for (int ok = cur.GetFirst(); ok; ok = cur.GetNext()) {
            // amount goes through int, so 2.5 reads back as 2, and the expected strings in the
            // tests rely on that truncation.
            out += std::to_string(cur.ColResultAsLong(1)) + ":" + cur.ColResultAsLPSTR(2) + ":" +
                   std::to_string(static_cast<int>(cur.ColResultAsDouble(3))) + ";";
        }
        return out;
    }
};

// The parameter record: each sPARMBIND entry names a field by its offsetof, so this layout decides
// where every bound value is read from.
struct Row {
    int32_t id;
    char name[41];
    double amount;
};

TEST_P(OdbcStmt, PreparedInsertWithBoundParameters) {
    Row row{5, "five", 2.5};
    char external[] = "outside";
    sPARMBIND parms[3] = {};
    parms[0] = {1, SQL_C_LONG, SQL_INTEGER, 0, 0, offsetof(Row, id), nullptr, 0, 0};
    parms[1] = {2, SQL_C_CHAR, SQL_VARCHAR, 40, 0, offsetof(Row, name), nullptr, SQL_NTS, 0};
    parms[2] = {3, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, offsetof(Row, amount), nullptr, 0, SQL_PARAM_INPUT};
    // With both flags at 1, the constructor binds, prepares and runs the insert at once, which is
    // why Executed and a row count of 1 hold right after.
    odbcSTMT stmt(conn, "INSERT INTO stmt_test VALUES (?, ?, ?)", 1, 1, parms, 3, &row);
    EXPECT_FALSE(stmt.ErrorFlag()) << stmt.ErrMsg();
    EXPECT_TRUE(stmt.Prepared());
    EXPECT_TRUE(stmt.Executed());
    EXPECT_EQ(stmt.RowCount(), 1);
    EXPECT_EQ(stmt.NumParams(), 3);
    EXPECT_EQ(stmt.pParmStruct(), &row);

    // Re-execute with new values, one of them taken by address.
    row.id = 6;
    // PARM_VALUE_BY_ADDRESS makes this entry read valueAddress instead of an offset into row, so
    // row 6 takes "outside" while id and amount still come from row.
    parms[1].valueOffset = PARM_VALUE_BY_ADDRESS;
    parms[1].valueAddress = external;
    // Rebinding resets the executed state, so the parameters must be set again before Execute.
    stmt.SetParmBindings(parms, 3, &row);
    EXPECT_FALSE(stmt.Executed());
    ASSERT_TRUE(stmt.SetParams());
    EXPECT_EQ(stmt.Execute(), SQL_SUCCESS) << stmt.ErrMsg();
    EXPECT_EQ(Rows(), "5:five:2;6:outside:2;");
}

TEST_P(OdbcStmt, NullTextOnlyBindsTheParameters) {
    Row row{1, "x", 0};
    sPARMBIND parms[1] = {};
    parms[0] = {1, SQL_C_LONG, SQL_INTEGER, 0, 0, offsetof(Row, id), nullptr, 0, 0};
    // A null text only binds the parameters: there is nothing to prepare or execute.
    odbcSTMT stmt(conn, static_cast<const char*>(nullptr), 1, 1, parms, 1, &row);
    EXPECT_FALSE(stmt.ErrorFlag());
    EXPECT_FALSE(stmt.Prepared());
    EXPECT_FALSE(stmt.Executed());
    EXPECT_EQ(stmt.LastParmProcessed(), 1);  // walked past the only entry
    // The bound parameter then serves a direct execution.
    EXPECT_EQ(stmt.ExecDirect("INSERT INTO stmt_test (id) VALUES (?)"), SQL_SUCCESS) << stmt.ErrMsg();
    EXPECT_EQ(stmt.RowCount(), 1);
}

TEST_P(OdbcStmt, ExecuteWithoutPrepareRunsDirectly) {
    odbcSTMT stmt(conn, "INSERT INTO stmt_test VALUES (1, 'a', 1)", 0, 1, nullptr, 0, nullptr);
    EXPECT_FALSE(stmt.ErrorFlag());
    EXPECT_FALSE(stmt.Prepared());
    EXPECT_TRUE(stmt.Executed());
    EXPECT_EQ(stmt.SetParams(), 0);  // no bindings: nothing happens
    EXPECT_FALSE(stmt.ErrorFlag());
}

TEST_P(OdbcStmt, FailingParameterStopsBindingAndIsReported) {
    Row row{9, "nine", 9};
    sPARMBIND parms[3] = {};
    parms[0] = {1, SQL_C_LONG, SQL_INTEGER, 0, 0, offsetof(Row, id), nullptr, 0, 0};
    // Binding stops at this entry, so the count stays at the one entry walked past, entry 3 is
    // never bound, the insert never runs, and the table stays empty.
    parms[1] = {2, 999, SQL_VARCHAR, 40, 0, offsetof(Row, name), nullptr, SQL_NTS, 0};  // no such C type
    parms[2] = {3, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, offsetof(Row, amount), nullptr, 0, 0};
    odbcSTMT stmt(conn, "INSERT INTO stmt_test VALUES (?, ?, ?)", 1, 1, parms, 3, &row);
    EXPECT_TRUE(stmt.ErrorFlag());
    EXPECT_FALSE(stmt.Executed());
    EXPECT_EQ(stmt.LastParmProcessed(), 1);
    EXPECT_EQ(stmt.lastRC(), SQL_ERROR);
    EXPECT_EQ(Rows(), "");
}

// A driver that binds a parameter with a warning (SQL_SUCCESS_WITH_INFO): the binding goes
// on, so the statement runs with every parameter bound rather than with the later ones
// unbound while the binding reports success.
class WarningOnSecondParameter : public odbcSTMT {
public:
    explicit WarningOnSecondParameter(odbcCONNECT* connection)
        : odbcSTMT(connection, static_cast<const char*>(nullptr), 0, 0, nullptr, 0, nullptr) {}
    short BindParameter(unsigned short ipar, short paramType, short cType, short sqlType, SQLULEN colDef, short scale,
                        void* value, SQLLEN valueMax, SQLLEN* length) override {
        short rc = odbcSTMT::BindParameter(ipar, paramType, cType, sqlType, colDef, scale, value, valueMax, length);
        // Only a success on parameter 2 becomes a warning; failures pass through unchanged, so the
        // other entries bind as usual.
        return ipar == 2 && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
    }
};

TEST_P(OdbcStmt, AWarningOnOneParameterLeavesNoLaterOneUnbound) {
    // The driver must report SQLBindParameter, the call this override wraps; otherwise the test
    // stops here.
    ASSERT_NE(conn->GetFunctions(SQL_API_SQLBINDPARAMETER), 0);
    Row row{9, "nine", 7};
    sPARMBIND parms[3] = {};
    parms[0] = {1, SQL_C_LONG, SQL_INTEGER, 0, 0, offsetof(Row, id), nullptr, 0, 0};
    parms[1] = {2, SQL_C_CHAR, SQL_VARCHAR, 40, 0, offsetof(Row, name), nullptr, SQL_NTS, 0};
    parms[2] = {3, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, offsetof(Row, amount), nullptr, 0, 0};
    WarningOnSecondParameter stmt(conn);
    stmt.SetParmBindings(parms, 3, &row);
    stmt.SetStmt("INSERT INTO stmt_test VALUES (?, ?, ?)");
    // Prepare walks the bindings; the warning on parameter 2 must not end that walk, so all three
    // are bound before Execute.
    EXPECT_TRUE(odbcSucceeded(stmt.Prepare())) << stmt.ErrMsg();
    EXPECT_FALSE(stmt.ErrorFlag());
    EXPECT_EQ(stmt.LastParmProcessed(), 3);  // walked past every entry
    EXPECT_EQ(stmt.Execute(), SQL_SUCCESS) << stmt.ErrMsg();
    EXPECT_EQ(Rows(), "9:nine:7;");
}

TEST_P(OdbcStmt, QueriesAnswerZeroWhenTheDriverFails) {
    odbcSTMT stmt(conn, static_cast<const char*>(nullptr), 0, 0, nullptr, 0, nullptr);
    // The driver fails this request, and the query answers 0 with sqlsuccess false instead of an
    // unset value.
    EXPECT_EQ(stmt.GetStmtOption(60000), 0u);
    EXPECT_FALSE(stmt.sqlsuccess());
    EXPECT_EQ(stmt.NumParams(), 0);  // nothing prepared
}

TEST_P(OdbcStmt, RowCountOfAnUpdate) {
    Exec("INSERT INTO stmt_test VALUES (1, 'a', 1)");
    Exec("INSERT INTO stmt_test VALUES (2, 'b', 1)");
    Exec("INSERT INTO stmt_test VALUES (3, 'c', 2)");
    odbcSTMT stmt(conn, "UPDATE stmt_test SET name = 'z' WHERE amount = 1", 0, 1, nullptr, 0, nullptr);
    // Starting at -1 means a RowCount that left count untouched cannot pass; rows 1 and 2 have
    // amount 1, hence 2.
    SQLLEN count = -1;
    EXPECT_EQ(stmt.RowCount(&count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Rows(), "1:z:1;2:z:1;3:c:2;");
}

TEST_P(OdbcStmt, DescribeParamFillsTheRecord) {
    odbcSTMT stmt(conn, "INSERT INTO stmt_test (id, name) VALUES (?, ?)", 1, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(stmt.Prepared()) << stmt.ErrMsg();
    sPARMBIND rec;
    // ipar and valueOffset start nonzero so the test can see that DescribeParam resets them to 0
    // rather than leaving them as they were.
    rec.ipar = 7;
    rec.valueOffset = 3;
    short rc = stmt.DescribeParam(2, &rec);
    if (!odbcSucceeded(rc)) GTEST_SKIP() << "driver cannot describe parameters";
    EXPECT_EQ(rec.ipar, 0);
    EXPECT_EQ(rec.valueOffset, 0);
    EXPECT_NE(rec.fSqlType, 0);
    EXPECT_EQ(rec.fCType, stmt.CTypeFromSqlType(rec.fSqlType));
    EXPECT_GE(rec.cbValue, 0);  // the nullability
    EXPECT_LE(rec.cbValue, 2);
}

TEST(OdbcStmtTypes, CTypeFromSqlType) {
    OdbcTestConfig::Instance();
    // Built with no connection: CTypeFromSqlType needs no handle, GetHstmt stays null and Execute
    // must fail.
    odbcSTMT stmt(static_cast<odbcCONNECT*>(nullptr), static_cast<const char*>(nullptr), 0, 0, nullptr, 0, nullptr);
    struct {
        short sql, c;
    } cases[] = {{SQL_NUMERIC, SQL_C_CHAR}, {SQL_REAL, SQL_C_FLOAT},
                 {SQL_BIGINT, SQL_C_CHAR},  {SQL_LONGVARBINARY, SQL_C_BINARY},
                 {SQL_INTEGER, SQL_C_LONG}, {SQL_SMALLINT, SQL_C_SHORT},
                 {SQL_FLOAT, SQL_C_DOUBLE}, {SQL_TIMESTAMP, SQL_C_TIMESTAMP},
                 {SQL_BIT, SQL_C_BIT},      {SQL_TINYINT, SQL_C_TINYINT},
                 {SQL_DATE, SQL_C_DATE},    {SQL_TIME, SQL_C_TIME},
                 {SQL_VARCHAR, SQL_C_CHAR}, {SQL_WVARCHAR, 0}};
    // SQL_NUMERIC and SQL_BIGINT map to character data, and SQL_WVARCHAR to 0, a type the mapping
    // leaves without a C type.
    for (auto& c : cases) EXPECT_EQ(stmt.CTypeFromSqlType(c.sql), c.c) << "SQL type " << c.sql;
    EXPECT_EQ(stmt.GetHstmt(), nullptr);  // no connection: nothing allocated, nothing crashes
    EXPECT_FALSE(odbcSucceeded(stmt.Execute()));
}

TS_ODBC_BACKENDS(OdbcStmt);

}  // namespace
}  // namespace tessaro::database::testing
