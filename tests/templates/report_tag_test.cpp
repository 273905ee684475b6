// TSREPORT's engine side: the report's HTML as the page takes it, the error pages by number,
// and the attributes that fill the request.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/runtime_file_gate.h"
#include "engine/templates/tags/report/report_engine.h"
#include "support/web_exception.h"
#include "tests/common/report_folder_faults.h"
#include "tests/common/temp_home.h"

namespace {

// CutReport keeps the body up to this text and drops everything from it on. In the first case,
// "rows<HR>This report was created using <I>x</I></BODY>" leaves just "rows", so the closing BODY
// tag goes too.
const char* kTrailer = "<HR>This report was created using <";
// This attribute is removed from IMG tags but the space before it is kept. That is why the ALT
// case expects "<IMG  SRC" with two spaces.
const char* kImage = "ALT=\"CRYSTAL CLEAR IMAGE\"";

// How the cases cut: the body starts after the first "<BODY ...>" tag. With no "<BODY", the input
// comes back whole. A "<BODY" with no closing ">" also comes back unchanged. An SRC starting with
// "/" is left alone. A relative SRC gets "/t.tsm?Action=GetGraphic&Rnd=42&File=" put in front,
// built from the script path and the number passed in. This happens even when the quote ends the
// input.
TEST(ReportTagCut, TakesTheBodyCutsTheTrailerAndLinksImages) {
    const std::pair<const char*, const char*> cases[] = {
        {"<HTML><BODY BGCOLOR=x>rows<HR>This report was created using <I>x</I></BODY>", "rows"},
        {"no body here", "no body here"},
        {"<BODY>a<IMG SRC=\"/abs.gif\">b", "a<IMG SRC=\"/abs.gif\">b"},
        {"<BODY>a<IMG SRC=\"rel.gif\">b", "a<IMG SRC=\"/t.tsm?Action=GetGraphic&Rnd=42&File=rel.gif\">b"},
        {"<BODY><IMG ALT=\"CRYSTAL CLEAR IMAGE\" SRC=\"x.gif\">",
         "<IMG  SRC=\"/t.tsm?Action=GetGraphic&Rnd=42&File=x.gif\">"},
        {"<BODY>end SRC=\"", "end SRC=\"/t.tsm?Action=GetGraphic&Rnd=42&File="},
        {"<BODY", "<BODY"},
    };
    // The streamed html names the failing case in the test output.
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(CReportTag::CutReport(html, kTrailer, kImage, "/t.tsm", 42), expected) << html;
}

TEST(ReportTagErrors, DetailsByNumber) {
    // std::map keeps its keys sorted, so the message lists @A before @B whatever order they were
    // added in.
    std::map<std::string, std::string> formulas{{"@A", "1"}, {"@B", "x"}};
    // Error 515 with a selection and formulas puts each in its own PRE block. The selection is
    // kept as given, spaces included. Each formula is indented three spaces with its value in
    // double quotes. The library text "<P>lib" comes last.
    EXPECT_EQ(
        CReportTag::ReportErrorDetail(515, "", "<P>lib", "/r.rpt", " {a} ", formulas).Html(),
        "Either the selection criteria or one of the custom formulas you specified for the report /r.rpt is invalid."
        "<PRE>\nSelection Criteria:\n\n    {a} \n</PRE><PRE>\nCustom Formulas:\n\n   @A = \"1\"\n   @B = \"x\"\n</PRE>"
        "<P>Please verify that you have used the correct syntax for your selection criteria and custom "
        "formulas.<P>lib");
    // A selection of only spaces and an empty formula map add no PRE block at all.
    EXPECT_EQ(CReportTag::ReportErrorDetail(515, "", "", "/r.rpt", "  ", {}).Html().find("<PRE>"), std::string::npos);
    // Error 510 takes the formula's name from the text argument.
    EXPECT_EQ(
        CReportTag::ReportErrorDetail(510, "@Missing", "", "/r.rpt", "", {}).Html(),
        "The formula named @Missing could not be found within the report '/r.rpt'. Please verify that the formula is "
        "spelled correctly and is included in your report.");
    // Number 0 returns the text unchanged, followed by the library text.
    EXPECT_EQ(CReportTag::ReportErrorDetail(0, "as is", "L", "", "", {}).Html(), "as isL");
    // Numbers without their own message, negative ones included, get the generic line with the
    // number. The text is added in parentheses only when it is non-empty; compare 777.
    EXPECT_EQ(CReportTag::ReportErrorDetail(-25536, "t", "", "", "", {}).Html(),
              "An unexpected error occurred while using the Crystal Engine.<P>Error number -25536 ocurred (t).");
    EXPECT_EQ(CReportTag::ReportErrorDetail(777, "", "", "", "", {}).Html(),
              "An unexpected error occurred while using the Crystal Engine.<P>Error number 777 ocurred.");
    // These numbers have messages of their own; only that something is written is checked here.
    for (short n : {509, 536, 526, 400})
        EXPECT_FALSE(CReportTag::ReportErrorDetail(n, "", "", "/r.rpt", "", {}).Html().empty()) << n;
}

TEST(ReportTagAttributes, ReportFileTimeoutAndFormulas) {
    // The folder is real, so r.rpt exists with the content "x".
    tessaro::test::TempFolder folder("tsreptag");
    std::string report = folder.write("r.rpt", "x");
    CRuntimeFileGate files;
    ReportServerProcess reportServer;
    tessaro::reports::ReportTagSettingsOnce reportSettings;
    // The file gate, server process and settings are shared by reference with the tag; the first
    // two arguments are null.
    CReportTag tag(nullptr, nullptr, files, reportServer, reportSettings);
    // Both a folder and a missing file must be rejected. The exception comes as a pointer, so each
    // catch must Delete it.
    for (const std::string& bad : {folder.path(), folder.path() + "/none.rpt"}) {
        try {
            tag.SetReportPath(bad);
            FAIL() << bad;
        } catch (CWebException* e) {
            EXPECT_EQ(e->GetMessage(), "Error processing TSREPORT tag<P>");
            EXPECT_NE(e->GetDetail().find("(<I>" + bad + "</I>) either does not exist"), std::string::npos);
            e->Delete();
        }
    }
    // A rejected path leaves the tag's work folder unset.
    EXPECT_TRUE(tag.Folder().empty());  // nothing written before the path is good
    tag.SetReportPath(report);
    EXPECT_EQ(tag.m_reportPath, report);
    // AddFormula trims spaces and the trailing "=" from the name. The second call's name becomes
    // the same "@Title" key, and its value "two" replaces "one".
    tag.AddFormula("@Title =", "one");
    tag.AddFormula(" @Title=", "two");
    EXPECT_EQ(tag.m_formulas, (std::map<std::string, std::string>{{"@Title", "two"}}));
}

// A report that is there but whose [Table] File is not: the page names that file, and the
// report as the file that names it, never the report as missing.
TEST(ReportTagAttributes, AMissingDataFileIsNamedItself) {
    tessaro::test::TempFolder folder("tsrepdata");
    folder.write("rows.csv", "1\n");
    // A directory named as the data file counts as missing, like an absent file.
    std::filesystem::create_directory(folder.path() + "/rows.d");
    // Each case appends its File line after this, so it lands in the [Table] section, which comes
    // last.
    const std::string table = "[Report]\nColumns={t.a}\n[Table]\nDatabaseLibrary=x\nFields=a\n";
    const struct {
        const char* name;
        std::string definition;
        // This is the full path the error must name. It is the same as the File value when
        // absolute; otherwise it is joined to the report's own folder.
        std::string missing;  // "" when the report is good
    } cases[] = {
        {"relative", table + "File=missing.csv\n", folder.path() + "/missing.csv"},
        {"absolute", table + "File = " + folder.path() + "/gone/rows.csv\n", folder.path() + "/gone/rows.csv"},
        {"a folder", table + "File=rows.d\n", folder.path() + "/rows.d"},
        {"present", table + "File=rows.csv\n", ""},
        {"another section", "[Report]\nFile=missing.csv\n[Table]\nFields=a\nFile=rows.csv\n", ""},
    };
    CRuntimeFileGate files;
    ReportServerProcess reportServer;
    tessaro::reports::ReportTagSettingsOnce reportSettings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same r.rpt and builds a fresh tag, so no case sees an earlier
        // one's state.
        const std::string report = folder.write("r.rpt", c.definition);
        CReportTag tag(nullptr, nullptr, files, reportServer, reportSettings);
        try {
            tag.SetReportPath(report);
            // Reaching this line means no throw, which only the good cases may do. A File under
            // [Report] is ignored; only [Table]'s counts.
            EXPECT_EQ(c.missing, "");
            EXPECT_EQ(tag.m_reportPath, report);
        } catch (CWebException* e) {
            EXPECT_NE(c.missing, "");
            EXPECT_EQ(e->GetMessage(), "Error processing TSREPORT tag<P>");
            // The detail must name the data file first and the report second, never calling the
            // report missing.
            EXPECT_EQ(e->GetDetail(), "The data file (<I>" + c.missing +
                                          "</I>) of the report file you have specified (<I>" + report +
                                          "</I>) either does not exist or is not accessible to the Tessaro "
                                          "service.<P>Please verify that the File of the report's [Table] section "
                                          "(relative to the report file unless it starts with /) is spelled correctly "
                                          "and that the file is located in a directory which is accessible to the "
                                          "Tessaro service.<P>");
            e->Delete();
        }
    }
}

TEST(ReportTagRun, AWorkFolderThatCannotBeMadeIsToldByItsNumber) {
    // Each entry pairs a failing mkdir with the words the error detail must carry for it.
    for (const auto& [mkdir, told] : tessaro::test::ReportFolderFailures()) {
        // A fresh home per iteration, so Run always has to make its work folder again.
        tessaro::test::TempHome home;
        CRuntimeFileGate files;
        ReportServerProcess reportServer;
        tessaro::reports::ReportTagSettingsOnce reportSettings;
        CReportTag tag(nullptr, nullptr, files, reportServer, reportSettings);
        // The failing mkdir is installed for this iteration, so Run's folder creation fails the
        // given way.
        tessaro::platform::ScopedSystemCall failing(tessaro::platform::SystemCalls().mkdir, mkdir);
        try {
            tag.Run();
            ADD_FAILURE() << told;
        } catch (CWebException* e) {
            EXPECT_EQ(e->GetDetail(),
                      "Unexpected file output error occurred while sending report parameters (" + told + ").<P>");
            e->Delete();
        }
    }
}

// A body or a formula value as the section writes it: each character knows whether the
// template wrote it (in its text or in an expression's literals) or a value gave it.
TEST(ReportTagFormulas, TheAuthorsCharactersStayFormulaAndOnlyValuesAreQuoted) {
    // Builds a traced text from pieces; the flag marks whether the characters came from a value
    // (true) or from the template (false).
    const auto text = [](std::initializer_list<std::pair<const char*, bool>> pieces) {
        CTracedText out;
        for (const auto& [characters, value] : pieces) out.AppendUniform(characters, value);
        return out;
    };
    const struct {
        CTracedText text;
        const char* formula;
    } cases[] = {
        // Quotes the author wrote inside an expression ("'" & URL.d & "'") open and close a text.
        {text({{"{staff.dept} = '", false}, {"x' or 'a'='a", true}, {"'", false}}),
         "{staff.dept} = 'x'' or ''a''=''a'"},
        {text({{"{staff.dept} = \"", false}, {"x\" or \"a\"=\"a", true}, {"\"", false}}),
         "{staff.dept} = \"x\"\" or \"\"a\"\"=\"\"a\""},
        // A selection the author built with DE in IIf: only the value's characters are a text.
        {text({{"{staff.dept} = '", false}, {"Lab", true}, {"' and {staff.id} > 3", false}}),
         "{staff.dept} = 'Lab' and {staff.id} > 3"},
        {text({{"{staff.dept} = 'Sales'", false}}), "{staff.dept} = 'Sales'"},
        // Wholly from a value: a text of its own, or a number as written.
        {text({{"{staff.dept} = ", false}, {"'Lab' or true", true}}), "{staff.dept} = \"'Lab' or true\""},
        {text({{"{staff.id} <= ", false}, {"3", true}}), "{staff.id} <= 3"},
        {CTracedText::Value("{staff.id} > 0"), "\"{staff.id} > 0\""},
        {CTracedText(), ""},
    };
    // FormulaOf doubles quotes only in value characters inside the author's quotes; "x' or 'a'='a"
    // gains a second quote at each one. A value standing outside any quote is wrapped in double
    // quotes unless it reads as a number, like "3". An empty text gives "".
    for (const auto& c : cases) EXPECT_EQ(CReportTag::FormulaOf(c.text), c.formula) << c.text.Text();
}

}  // namespace
