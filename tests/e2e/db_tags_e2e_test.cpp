// The database tags through the whole road (browser -> lighttpd -> ksml -> tsengine) on a
// SQLite data source: form posts that insert and update rows, the Insert and Update actions, a
// transaction that keeps both of its rows or neither, and query tables.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"
#include "e2e_odbc.h"
#include "site_test.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Data source name that every page in the SQLite fixture uses. Query and the pages splice it into
// tag attributes between double quotes, so it must never contain a quote.
constexpr const char* kDsn = "e2e_staff";

class DbTagsThroughWebServer : public e2e::RoadSiteTest {
protected:
    // The SQLite data source is set up before the engine is installed. The hint test below expects
    // the engine to read the file that ODBCINI named at install time. The tables are then created
    // through a page, so they exist only if the whole road works.
    void SetUp() override {
        // A missing SQLite ODBC driver fails the test with this message rather than skipping it.
        ASSERT_TRUE(e2e::SQLiteOdbcDriverInstalled()) << "SQLite ODBC driver not installed";
        odbc_.emplace(site.home(), kDsn, site.home() + "/data/staff.db");
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // setup.tsm runs both CREATE statements and then prints ready. The exact body check below
        // therefore also expects the queries to add nothing of their own to the page.
        auto setup = Page("setup.tsm", Query("CREATE TABLE staff (id INTEGER PRIMARY KEY, name VARCHAR(30), note "
                                             "VARCHAR(30))") +
                                           Query("CREATE TABLE codes (code VARCHAR(10) UNIQUE)") + "ready");
        ASSERT_EQ(setup.status, 200) << setup.error << site.WebServerLog();
        ASSERT_EQ(setup.body, "ready") << setup.body;
        // COALESCE turns a SQL NULL note into the word NULL, so Rows can tell a stored NULL from
        // an empty string. Each row prints as id:name:note; for example "1:O'Neil:NULL;".
        site.WriteDocument("rows.tsm", "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) +
                                           "\">SELECT id, name, COALESCE(note, 'NULL') AS note FROM staff ORDER BY "
                                           "id</TSQUERY><TSOUTPUT QUERY=\"q\">#id#:#name#:#note#;</TSOUTPUT>");
    }

    // Wraps sql in an unnamed TSQUERY on kDsn. The SQL is pasted in unchanged, so callers pass
    // only fixed statements.
    static std::string Query(const std::string& sql) {
        return "<TSQUERY DATASOURCE=\"" + std::string(kDsn) + "\">" + sql + "</TSQUERY>";
    }

    // Sends body as a url-encoded form POST straight to the site's port. The caller must
    // percent-encode the body itself.
    e2e::HttpResponse Post(const std::string& target, const std::string& body) {
        return e2e::HttpRequest(site.port(), "POST", target, {"Content-Type: application/x-www-form-urlencoded"}, body);
    }

    // Reads the staff table back through rows.tsm, that is, through the same road as the writes
    // rather than from the database file.
    std::string Rows() { return site.Get("/rows.tsm").body; }

    // Held in an optional so that it is built in SetUp after the driver check, once site.home() is
    // known, and lives as long as the fixture.
    std::optional<e2e::SQLiteDataSource> odbc_;
};

TEST_P(DbTagsThroughWebServer, InsertPostAddsOneRowAndAForgedFieldIsRefused) {
    site.WriteDocument("insert.tsm", "<TSINSERT DATASOURCE=\"" + std::string(kDsn) + "\" TABLENAME=\"staff\">saved");
    // %27 decodes to an apostrophe, which must reach the row unchanged. The empty note must be
    // stored as NULL, as the Rows check expects.
    auto saved = Post("/insert.tsm", "id=1&name=O%27Neil&note=");
    ASSERT_EQ(saved.status, 200) << saved.error;
    EXPECT_EQ(saved.body, "saved");
    EXPECT_EQ(Rows(), "1:O'Neil:NULL;");

    // The third field name decodes to "name); DROP TABLE staff; --". It names no column of staff,
    // so the insert is refused and the table keeps its single row.
    auto forged = Post("/insert.tsm", "id=2&name=Bob&name%29%3B+DROP+TABLE+staff%3B+--=x");
    EXPECT_THAT(forged.body, HasSubstr("Field name not found in the specified table."));
    EXPECT_EQ(Rows(), "1:O'Neil:NULL;");
}

TEST_P(DbTagsThroughWebServer, UpdatePostChangesOnlyTheKeyedRow) {
    // Two rows are seeded with plain queries so that the update has a row it must leave alone.
    ASSERT_EQ(Page("fill.tsm", Query("INSERT INTO staff VALUES (1, 'Ann', 'a')") +
                                   Query("INSERT INTO staff VALUES (2, 'Bob', 'b')") + "ok")
                  .body,
              "ok");
    site.WriteDocument("update.tsm", "<TSUPDATE DATASOURCE=\"" + std::string(kDsn) + "\" TABLENAME=\"staff\">done");
    // id=2 is the primary key that picks the row. The name and the empty note (stored as NULL)
    // change only row 2, and row 1 stays "1:Ann:a".
    auto done = Post("/update.tsm", "id=2&name=Bea&note=");
    ASSERT_EQ(done.status, 200) << done.error;
    EXPECT_EQ(done.body, "done");
    EXPECT_EQ(Rows(), "1:Ann:a;2:Bea:NULL;");
    // Without the key field the update is refused instead of being applied to every row.
    auto keyless = Post("/update.tsm", "name=Everyone");
    EXPECT_THAT(keyless.body, HasSubstr("Primary key field id not found."));
    EXPECT_EQ(Rows(), "1:Ann:a;2:Bea:NULL;");
    // The key's value is checked like any other before it selects a row.
    auto wordKey = Post("/update.tsm", "id=two&name=Everyone");
    EXPECT_THAT(wordKey.body, HasSubstr("Form Entries Incomplete or Invalid"));
    // The text after the tag must not be output when the update is refused.
    EXPECT_THAT(wordKey.body, Not(HasSubstr("done")));
    EXPECT_EQ(Rows(), "1:Ann:a;2:Bea:NULL;");
}

TEST_P(DbTagsThroughWebServer, InsertAndUpdateActionsWriteAndAnyOtherActionRunsTheTemplate) {
    // The form carries the data source, table and next page as fields. With an Insert or Update
    // action these fields, not the template's own tags, decide what is written.
    const std::string form = "DATASOURCE=" + std::string(kDsn) + "&TABLENAME=staff&NEXTPAGE=/rows.tsm&id=5&name=Eve";
    // The action is refused until the data source's AllowIUActions setting is turned on.
    auto refused = Post("/rows.tsm?action=Insert", form);
    EXPECT_THAT(refused.body, HasSubstr("Insert and Update Actions Not Permitted"));
    ASSERT_TRUE(e2e::Site::SetSetting("DataSources\\" + std::string(kDsn), "AllowIUActions", "1"));
    auto inserted = Post("/rows.tsm?action=Insert", form);
    // A successful action answers with a Location header. find() == 0 only checks that the header
    // starts with the NEXTPAGE value, so anything may follow it.
    EXPECT_EQ(inserted.Header("Location").find("/rows.tsm"), 0u) << inserted.headers << inserted.body;
    EXPECT_EQ(Rows(), "5:Eve:NULL;");
    // The action's name in any case.
    auto updated = Post("/rows.tsm?action=uPDATE", "DATASOURCE=" + std::string(kDsn) +
                                                     "&TABLENAME=staff&NEXTPAGE=/rows.tsm&id=5&name=Eva");
    EXPECT_EQ(updated.Header("Location").find("/rows.tsm"), 0u) << updated.headers << updated.body;
    EXPECT_EQ(Rows(), "5:Eva:NULL;");

    // Any other name is the template's own parameter: the template runs, and the form's
    // fields are written only where the template writes them.
    site.WriteDocument("edit.tsm", "<TSIF #URL.action# IS \"save\"><TSUPDATE DATASOURCE=\"" + std::string(kDsn) +
                                       "\" TABLENAME=\"staff\" FORMFIELDS=\"id,note\">saved<TSELSE>"
                                       "<TSOUTPUT>editing #URL.action#</TSOUTPUT></TSIF>");
    // This form names only id and note, so the FORMFIELDS update in edit.tsm can change only the
    // note.
    const std::string note = "DATASOURCE=" + std::string(kDsn) + "&TABLENAME=staff&NEXTPAGE=/rows.tsm&id=5&note=n";
    // A misspelled action is neither Insert nor Update, so rows.tsm renders as a normal page. The
    // body is the current rows, and Eve with id 5 is not written again.
    auto typo = Post("/rows.tsm?action=Insret", form);
    EXPECT_EQ(typo.status, 200) << typo.body;
    EXPECT_EQ(typo.body, "5:Eva:NULL;");
    // action=edit takes the TSELSE branch, which echoes #URL.action# and writes nothing.
    auto editing = Post("/edit.tsm?action=edit", note);
    EXPECT_EQ(editing.status, 200) << editing.body;
    EXPECT_EQ(editing.body, "editing edit");
    EXPECT_EQ(Rows(), "5:Eva:NULL;");
    // save reaches the TSUPDATE branch. With FORMFIELDS="id,note" only the note changes to n, and
    // the name stays Eva.
    auto saved = Post("/edit.tsm?action=save", note);
    EXPECT_EQ(saved.body, "saved");
    EXPECT_EQ(Rows(), "5:Eva:n;");
}

// A data source the engine's files do not name: the page's hint names the file the engine
// read (the one ODBCINI named when it was installed), not the sample's folder.
TEST_P(DbTagsThroughWebServer, AMissingDataSourcesHintNamesTheFileTheEngineRead) {
    // Shop is set up nowhere, so the query must fail with status 500.
    auto page = Page("missing.tsm", "<TSQUERY DATASOURCE=\"Shop\">SELECT 1</TSQUERY>");
    EXPECT_EQ(page.status, 500);
    EXPECT_THAT(page.body, HasSubstr("Data source name not found"));
    // The hint gives both paths the engine reads under the site's home, the ODBCINI file and the
    // ODBCSYSINI folder, and the odbcinst.ini that names the driver.
    EXPECT_THAT(page.body, HasSubstr("an odbc.ini file the engine reads: " + site.home() + "/odbc/odbc.ini (ODBCINI) or " +
                                     site.home() + "/odbc/odbc.ini (in ODBCSYSINI), with its driver in " + site.home() +
                                     "/odbc/odbcinst.ini."));
    EXPECT_THAT(page.body, Not(HasSubstr("run-home")));
}

// codes.code is UNIQUE, which is what lets a repeated value fail inside a transaction.
TEST_P(DbTagsThroughWebServer, TransactionKeepsBothRowsOrNeither) {
    auto both = Page("both.tsm", "<TSTRANSACTION>" + Query("INSERT INTO codes VALUES ('a')") +
                                     Query("INSERT INTO codes VALUES ('b')") + "</TSTRANSACTION>ok");
    EXPECT_EQ(both.body, "ok");
    // The second 'c' breaks UNIQUE, so the whole transaction rolls back and the first 'c' is
    // discarded too.
    auto clash = Page("clash.tsm", "<TSTRANSACTION>" + Query("INSERT INTO codes VALUES ('c')") +
                                       Query("INSERT INTO codes VALUES ('c')") + "</TSTRANSACTION>ok");
    EXPECT_THAT(clash.body, HasSubstr("was rolled back"));
    auto codes = Page("codes.tsm", "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) +
                                       "\">SELECT code FROM codes ORDER BY code</TSQUERY>"
                                       "<TSOUTPUT QUERY=\"q\">#code#;</TSOUTPUT>");
    // "a;b;" with no c shows that the rollback undid the insert that had succeeded.
    EXPECT_EQ(codes.body, "a;b;");
}

// An isolation level is named in any case, with blanks around it; a name that is none is
// refused rather than taken as the lowest level. (The SQLite driver offers SERIALIZABLE only.)
TEST_P(DbTagsThroughWebServer, IsolationNamesInAnyCaseAndWithBlanks) {
    // In each case the name is both the page name and the code inserted, isolation is the
    // attribute text, and shows is the text the page must contain.
    const struct {
        const char* name;
        const char* isolation;
        const char* shows;
    } cases[] = {
        {"lower", " serializable ", "saved"},
        {"mixed", "Serializable", "saved"},
        {"unsupported", "read_uncommitted",
         "The isolation level specified for your transaction (READ_UNCOMMITTED) is not supported"},
        {"unknown", "snapshot", "The isolation level specified for your transaction (snapshot) is not known."},
    };
    // Collects the names of the cases that should commit, in array order. The read-back is ORDER
    // BY code, so the comparison works only because "lower" sorts before "mixed".
    std::string saved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page =
            Page(std::string("isolation-") + c.name + ".tsm",
                 std::string("<TSTRANSACTION ISOLATION=\"") + c.isolation + "\">" +
                     Query(std::string("INSERT INTO codes VALUES ('") + c.name + "')") + "</TSTRANSACTION>saved");
        EXPECT_THAT(page.body, HasSubstr(c.shows));
        // Only the cases that show "saved" should commit.
        if (std::string(c.shows) == "saved") {
            EXPECT_EQ(page.status, 200) << page.body;
            saved += std::string(c.name) + ";";
        } else {
            // A refused transaction answers 500, and its code must be absent from the final
            // read-back.
            EXPECT_EQ(page.status, 500) << page.body;
        }
    }
    auto codes = Page("codes.tsm", "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) +
                                       "\">SELECT code FROM codes ORDER BY code</TSQUERY>"
                                       "<TSOUTPUT QUERY=\"q\">#code#;</TSOUTPUT>");
    // Only the two committed rows should be present: "lower;mixed;".
    EXPECT_EQ(codes.body, saved);
}

TEST_P(DbTagsThroughWebServer, QueryTablesPreformattedAndHtml) {
    ASSERT_EQ(Page("fill.tsm", Query("INSERT INTO staff VALUES (1, 'Ann', 'a')") +
                                   Query("INSERT INTO staff VALUES (2, 'Bob', 'b')") + "ok")
                  .body,
              "ok");
    // The same two-row query feeds both the preformatted table and the HTML table.
    const std::string query =
        "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) + "\">SELECT id, name FROM staff ORDER BY id</TSQUERY>";
    // HEADERLINES="1" adds one header line taken from each column's HEADER. The id column is set
    // to WIDTH 2 and ALIGN RIGHT.
    auto pre = Page("pre.tsm", query +
                                   "<TSTABLE QUERY=\"q\" HEADERLINES=\"1\"><TSCOL TEXT=\"#name#\" WIDTH=\"4\" "
                                   "HEADER=\"Who\"><TSCOL TEXT=\"#id#\" WIDTH=\"2\" ALIGN=\"RIGHT\"></TSTABLE>");
    // Every line, including the header, comes out exactly 10 characters wide inside PRE.
    EXPECT_EQ(pre.body, "<PRE>\nWho       \nAnn    1  \nBob    2  \n</PRE>\n");
    // HTMLTABLE switches the output to TABLE markup. WIDTH 50 becomes WIDTH=50% on each cell, and
    // the alignment defaults to LEFT.
    auto html = Page("html.tsm", query +
                                     "<TSTABLE QUERY=\"q\" HTMLTABLE><TSCOL TEXT=\"#name#\" WIDTH=\"50\">"
                                     "</TSTABLE>");
    EXPECT_EQ(html.body,
              "<TABLE  ><TR><TD  ALIGN=LEFT  WIDTH=50% >Ann</TD></TR>\n"
              "<TR><TD  ALIGN=LEFT  WIDTH=50% >Bob</TD></TR>\n</TABLE>\n");
}

TEST_P(DbTagsThroughWebServer, TableHeaderReadsTheTableQuerysFirstRow) {
    ASSERT_EQ(Page("fill.tsm", Query("INSERT INTO staff VALUES (1, 'Ann', 'Sales')") +
                                   Query("INSERT INTO staff VALUES (2, 'Bob', 'Stock')") + "ok")
                  .body,
              "ok");
    // HEADER="#dept#" is filled from the query's first row, so the header line reads Sales, not a
    // column name.
    auto table = Page("dept.tsm", "<TSQUERY NAME=\"q\" DATASOURCE=\"" + std::string(kDsn) +
                                      "\">SELECT name, note AS dept FROM staff ORDER BY id</TSQUERY>"
                                      "<TSTABLE QUERY=\"q\" HEADERLINES=\"1\"><TSCOL HEADER=\"#dept#\" "
                                      "TEXT=\"#name#\" WIDTH=\"5\"></TSTABLE>");
    ASSERT_EQ(table.status, 200) << table.error << table.body;
    // The header "Sales  " is padded to the same 7 characters as each data line, "Ann    ".
    EXPECT_EQ(table.body, "<PRE>\nSales  \nAnn    \nBob    \n</PRE>\n");
}

}  // namespace

namespace {

// The same pages on the private PostgreSQL server, whose data source the engine finds in the
// tests' ODBC configuration.
class DbTagsOnPostgresThroughWebServer : public e2e::RoadSiteTest {
protected:
    // Runs once before the suite's tests, so both singletons exist before any site sets up its
    // private TMPDIR.
    static void SetUpTestSuite() {
        // Before any site's private TMPDIR, which the server's user cannot reach.
        tessaro::database::OdbcTestConfig::Instance();
        tessaro::database::PgTestServer::Instance();
    }

    void SetUp() override {
        auto& pg = tessaro::database::PgTestServer::Instance();
        // If PostgreSQL is unavailable, the test fails and reports the server's reason.
        ASSERT_TRUE(pg.Available()) << "PostgreSQL not available: " << pg.Reason();
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // The tables are dropped first so that tables left by an earlier run with the same process
        // id cannot make CREATE fail.
        auto made =
            Page("setup.tsm", Query("DROP TABLE IF EXISTS " + staff_) + Query("DROP TABLE IF EXISTS " + codes_) +
                                  Query("CREATE TABLE " + staff_ + " (id int PRIMARY KEY, name varchar(30))") +
                                  Query("CREATE TABLE " + codes_ + " (code varchar(10) UNIQUE)") + "ready");
        ASSERT_EQ(made.body, "ready") << made.error << made.body;
    }

    void TearDown() override {
        // The drop goes through a page, so it is attempted only when the site has a nonzero port.
        if (site.port() != 0)
            Page("drop.tsm", Query("DROP TABLE IF EXISTS " + staff_) + Query("DROP TABLE IF EXISTS " + codes_));
    }

    // Builds the DATASOURCE and USERNAME attributes that every PostgreSQL tag in this fixture
    // shares.
    static std::string Login() {
        return std::string("DATASOURCE=\"") + tessaro::database::PgTestServer::kDsn + "\" USERNAME=\"" +
               tessaro::database::PgTestServer::kUser + "\"";
    }
    static std::string Query(const std::string& sql) { return "<TSQUERY " + Login() + ">" + sql + "</TSQUERY>"; }
    // Returns the table's names in id order; for example "O'Neil;Bea;".
    std::string Names(const std::string& table) {
        return Page("names.tsm", "<TSQUERY NAME=\"q\" " + Login() + ">SELECT name FROM " + table +
                                     " ORDER BY id</TSQUERY><TSOUTPUT QUERY=\"q\">#name#;</TSOUTPUT>")
            .body;
    }
    e2e::HttpResponse Post(const std::string& target, const std::string& body) {
        return e2e::HttpRequest(site.port(), "POST", target, {"Content-Type: application/x-www-form-urlencoded"}, body);
    }

    // The process id in the table names keeps processes that share the server from using the same
    // tables.
    const std::string staff_ = "e2e_staff_" + std::to_string(getpid());
    const std::string codes_ = "e2e_codes_" + std::to_string(getpid());
};

TEST_P(DbTagsOnPostgresThroughWebServer, InsertUpdateAndTransaction) {
    // Here TABLENAME is qualified with the public schema, while the update below uses the bare
    // name, so both forms are exercised.
    site.WriteDocument("insert.tsm", "<TSINSERT " + Login() + " TABLENAME=\"public." + staff_ + "\">saved");
    EXPECT_EQ(Post("/insert.tsm", "id=1&name=O%27Neil").body, "saved");
    EXPECT_EQ(Post("/insert.tsm", "id=2&name=Bob").body, "saved");
    // The forged field name decodes to a DROP statement. Because it is not a column, the insert
    // must be refused.
    auto forged = Post("/insert.tsm", "id=3&name%29%3B+DROP+TABLE+x%3B+--=x");
    EXPECT_THAT(forged.body, HasSubstr("Field name not found in the specified table."));

    site.WriteDocument("update.tsm", "<TSUPDATE " + Login() + " TABLENAME=\"" + staff_ + "\">done");
    EXPECT_EQ(Post("/update.tsm", "id=2&name=Bea").body, "done");
    EXPECT_EQ(Names(staff_), "O'Neil;Bea;");

    // The rolled-back transaction runs first, so the final "a;b;" also shows that no 'c' survived.
    auto rolled = Page("rolled.tsm", "<TSTRANSACTION>" + Query("INSERT INTO " + codes_ + " VALUES ('c')") +
                                         Query("INSERT INTO " + codes_ + " VALUES ('c')") + "</TSTRANSACTION>");
    EXPECT_THAT(rolled.body, HasSubstr("was rolled back"));
    auto kept = Page("kept.tsm", "<TSTRANSACTION>" + Query("INSERT INTO " + codes_ + " VALUES ('a')") +
                                     Query("INSERT INTO " + codes_ + " VALUES ('b')") + "</TSTRANSACTION>ok");
    EXPECT_EQ(kept.body, "ok");
    auto codes = Page("codes.tsm", "<TSQUERY NAME=\"q\" " + Login() + ">SELECT code FROM " + codes_ +
                                       " ORDER BY code</TSQUERY><TSOUTPUT QUERY=\"q\">#code#;</TSOUTPUT>");
    EXPECT_EQ(codes.body, "a;b;");
}

// Each parameterized fixture is instantiated over the roads that INSTANTIATE_ON_ROADS supplies.
INSTANTIATE_ON_ROADS(DbTagsThroughWebServer);
INSTANTIATE_ON_ROADS(DbTagsOnPostgresThroughWebServer);

}  // namespace
