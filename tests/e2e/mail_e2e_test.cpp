// TSMAIL through the whole road: browser -> lighttpd -> ksml -> tsengine, whose
// mail spooler delivers through libtssmtp.so to a real SMTP server (aiosmtpd).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e_odbc.h"
#include "site_test.h"
#include "tests/common/file_text.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"
#include "tests/mailer/parsed_message.h"
#include "tests/mailer/smtp_servers.h"

namespace {

using tessaro::test::kGenerousWait;
using tessaro::test::WaitUntil;
using namespace std::chrono_literals;

// The message's body: what follows the header part, less the three line ends the mailer
// closes the text with.
std::string BodyOf(const std::string& message) {
    std::size_t start = message.find("\r\n\r\n");
    if (start == std::string::npos) return "<no header end>";
    std::string body = message.substr(start + 4);
    const std::string closing = "\r\n\r\n\r\n";
    if (body.size() < closing.size() || body.compare(body.size() - closing.size(), closing.size(), closing) != 0)
        return body + "<not closed by three line ends>";
    body.resize(body.size() - closing.size());
    return body;
}

// The header part after the Date and Message-ID lines the mailer writes first.
std::string HeadOf(const std::string& message) {
    std::string head = message.substr(0, message.find("\r\n\r\n") + 2);
    std::size_t first = head.find("\r\n");
    std::size_t second = first == std::string::npos ? first : head.find("\r\n", first + 2);
    if (head.rfind("Date: ", 0) != 0 || second == std::string::npos || head.compare(first + 2, 12, "Message-ID: ") != 0)
        return "<no Date/Message-ID>" + head;
    return head.substr(second + 2);
}

class MailThroughWebServer : public e2e::RoadSiteTest {
protected:
    void StartSite(int smtpPort) {
        ASSERT_TRUE(e2e::Site::SetSetting("Mail", "MailServer", "127.0.0.1"));
        ASSERT_TRUE(e2e::Site::SetSetting("Mail", "SMTPPort", std::to_string(smtpPort)));
        ASSERT_TRUE(e2e::Site::SetSetting("Mail", "Timeout", "10"));
        ASSERT_TRUE(e2e::Site::SetSetting("Mail", "TimerSeconds", "2"));
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }
    std::string SinkDir() {
        std::string dir = site.home() + "/sink";
        std::filesystem::create_directories(dir);
        return dir;
    }
    int SpooledFiles() const {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(site.home() + "/Mail/SPOOL", ec))
            if (entry.path().filename().string().rfind("TSM", 0) == 0) ++n;
        return n;
    }
    bool WaitForEmptySpool() const {
        return WaitUntil([this] { return SpooledFiles() == 0; }, kGenerousWait, 50ms);
    }
    // Until the mail log holds the text.
    bool WaitForMailLog(const std::string& text) const {
        return WaitUntil([&] { return site.ReadHomeFile("Mail/LOG/ERRORS.LOG").find(text) != std::string::npos; },
                         kGenerousWait, 20ms);
    }
};

TEST_P(MailThroughWebServer, TsmailIsDeliveredWithItsDotsAndLineEnds) {
    mailtest::SinkServer sink(SinkDir());
    ASSERT_TRUE(sink.Running()) << "aiosmtpd (python3-aiosmtpd) must run under /usr/bin/python3";
    StartSite(sink.port());
    auto page = Page("mail.tsm",
                     "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"s\">line1\n.line2"
                     "</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "sent");
    ASSERT_EQ(sink.WaitForMessages(1), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(sink.Envelope(1), "b@example.test\na@example.test\n");
    EXPECT_EQ(HeadOf(sink.Message(1)),
              "From: b@example.test\r\nTo: a@example.test\r\nSubject: s\r\n"
              "X-Mailer: Brendlow Tessaro 2.0\r\n");
    EXPECT_EQ(BodyOf(sink.Message(1)), "line1\r\n.line2");
    EXPECT_TRUE(WaitForEmptySpool());
}

// TIMEOUT="0" is no time-out given: the message waits Mail\Timeout for a server that takes
// more than a second over each reply (a wait that fails at once would deliver nothing).
TEST_P(MailThroughWebServer, ATimeOutOfZeroWaitsTheSetting) {
    mailtest::FakeServer slow("slow:0.6", site.home() + "/fake.log");
    ASSERT_TRUE(slow.Running());
    StartSite(slow.port());
    auto page = Page("slow.tsm",
                     "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"s\" TIMEOUT=\"0\">hi</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "sent");
    WaitUntil([&] { return SpooledFiles() == 0 && slow.Count("QUIT") > 0; }, kGenerousWait, 100ms);
    EXPECT_EQ(SpooledFiles(), 0) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(slow.Count("mail from"), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(site.ReadHomeFile("Mail/LOG/ERRORS.LOG").find("Timed out"), std::string::npos)
        << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
}

TEST_P(MailThroughWebServer, PostedSubjectWithLineBreakAddsNoHeader) {
    mailtest::SinkServer sink(SinkDir());
    ASSERT_TRUE(sink.Running());
    StartSite(sink.port());
    site.WriteDocument("inject.tsm",
                       "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" "
                       "SUBJECT=\"#FORM.subj#\">hello</TSMAIL>sent");
    auto page =
        e2e::HttpRequest(site.port(), "POST", "/inject.tsm", {"Content-Type: application/x-www-form-urlencoded"},
                         "subj=Hi%0D%0ABcc%3A+x%40example.test");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "sent");
    ASSERT_EQ(sink.WaitForMessages(1), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(sink.Envelope(1), "b@example.test\na@example.test\n");
    std::string head = HeadOf(sink.Message(1));
    EXPECT_EQ(head.find("\nBcc:"), std::string::npos) << head;
    EXPECT_NE(head.find("Subject: Hi"), std::string::npos) << head;
    EXPECT_NE(head.find("Bcc: x@example.test\r\nX-Mailer"), std::string::npos) << "kept inside the subject: " << head;
    EXPECT_EQ(BodyOf(sink.Message(1)), "hello");
}

TEST_P(MailThroughWebServer, TimerDeliversWhatTheServerCouldNotTakeAtFirst) {
    int port = mailtest::FreePort();
    StartSite(port);
    auto page = Page("later.tsm",
                     "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"later\">"
                     "kept</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    // Nothing listens yet: the message waits in the spool for the next pass.
    EXPECT_TRUE(WaitForMailLog("[NV_CONNREFUSED]")) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(SpooledFiles(), 1);
    mailtest::SinkServer sink(SinkDir(), port);
    ASSERT_TRUE(sink.Running());
    ASSERT_EQ(sink.WaitForMessages(1), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(BodyOf(sink.Message(1)), "kept");
    EXPECT_TRUE(WaitForEmptySpool());
}

// Mail servers that accept and never answer hold only their own messages: one for another
// server, sent while sixteen such servers are awaited (for as long as their ten-minute
// time-outs allow), is delivered at once.
TEST_P(MailThroughWebServer, SilentServersHoldOnlyTheirOwnMessages) {
    mailtest::SinkServer sink(SinkDir());
    ASSERT_TRUE(sink.Running()) << "aiosmtpd (python3-aiosmtpd) must run under /usr/bin/python3";
    constexpr int kSilent = 16;
    std::vector<std::unique_ptr<mailtest::FakeServer>> silent;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(
            std::make_unique<mailtest::FakeServer>("silent", site.home() + "/silent" + std::to_string(i) + ".log"));
        ASSERT_TRUE(silent.back()->Running());
    }
    ASSERT_TRUE(e2e::Site::SetSetting("Mail", "LogSeverity", "0"));
    StartSite(sink.port());
    std::string held;
    for (int i = 0; i < kSilent; ++i)
        held += "<TSMAIL TO=\"held" + std::to_string(i) +
                "@example.test\" FROM=\"b@example.test\" SUBJECT=\"held\" SERVER=\"127.0.0.1\" PORT=\"" +
                std::to_string(silent[i]->port()) + "\" TIMEOUT=\"600\">held</TSMAIL>";
    auto page = Page("held.tsm", held + "sent");
    ASSERT_EQ(page.status, 200) << page.error;
    // The pass has taken the messages for the silent servers.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return tessaro::test::CountOf(site.ReadHomeFile("Mail/LOG/ERRORS.LOG"), "Message restored (recipient='held") ==
                   kSilent;
        },
        kGenerousWait, 20ms))
        << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    const auto sent = std::chrono::steady_clock::now();
    auto other = Page("other.tsm",
                      "<TSMAIL TO=\"other@example.test\" FROM=\"b@example.test\" SUBJECT=\"other\">other</TSMAIL>sent");
    ASSERT_EQ(other.status, 200) << other.error;
    ASSERT_EQ(sink.WaitForMessages(1), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    RecordProperty("delivered_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - sent)
                                                      .count()));
    EXPECT_EQ(BodyOf(sink.Message(1)), "other");
    EXPECT_EQ(SpooledFiles(), kSilent);  // the silent servers', still awaited
}

// What follows DATA, byte for byte as the server receives it: the message text and three line
// ends before the closing "." line; with an attachment, the closing boundary and two.
TEST_P(MailThroughWebServer, TheMessageTextEndsAsTheServerReceivesIt) {
    mailtest::FakeServer peer("plain", site.home() + "/peer.log");
    ASSERT_TRUE(peer.Running());
    StartSite(peer.port());
    const std::string attachment = site.document_root() + "/note.txt";
    std::ofstream(attachment) << "abc";
    auto page = Page("ends.tsm",
                     "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"plain\">plain text</TSMAIL>"
                     "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"file\" MIMEATTACH=\"" +
                         attachment + "\">with a file</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    ASSERT_TRUE(WaitUntil([&] { return tessaro::test::CountOf(peer.Data(), "\r\n.\r\n") == 2; }, kGenerousWait, 20ms))
        << site.ReadHomeFile("Mail/LOG/ERRORS.LOG") << peer.Data();
    const std::string data = peer.Data();
    EXPECT_NE(data.find("\r\n\r\nplain text\r\n\r\n\r\n.\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("\r\nYWJj\r\n\r\n--==========_080815456==_--\r\n\r\n.\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("\r\nwith a file\r\n\r\n--==========_080815456==_\r\n"), std::string::npos) << data;
}

// A QUIT the server refuses fails the close, and the mail log says so in the mailer's words;
// the message the server took is delivered all the same.
TEST_P(MailThroughWebServer, AQuitTheServerRefusesIsLogged) {
    mailtest::FakeServer peer("quit:554 5.0.0 not now", site.home() + "/peer.log");
    ASSERT_TRUE(peer.Running());
    StartSite(peer.port());
    auto page = Page("bye.tsm", "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"bye\">bye</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_TRUE(WaitForMailLog("\"Error occurred while attempting to close connection. - [NV_ERROR] General error (554 "
                               "5.0.0 not now)  - \""))
        << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    EXPECT_EQ(peer.Count("QUIT"), 1);
    EXPECT_TRUE(WaitForEmptySpool());
    EXPECT_EQ(tessaro::test::CountOf(site.ReadHomeFile("Mail/LOG/ERRORS.LOG"), "\"Error\""), 1)
        << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
}

// The mailer reads an attachment when it delivers: a folder of its path swapped for a link
// to a private folder while the message waited in the spool sends nothing private.
TEST_P(MailThroughWebServer, AnAttachmentIsJudgedAgainWhenItIsDelivered) {
    int port = mailtest::FreePort();
    StartSite(port);
    const std::string folder = site.document_root() + "/attach", windows = site.home() + "/windows";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/secret.ini") << "decoy";
    std::ofstream(windows + "/secret.ini") << "private-bytes";
    auto page =
        Page("later.tsm", "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"later\" MIMEATTACH=\"" +
                              folder + "/secret.ini\">kept</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.body;
    WaitForMailLog("[NV_CONNREFUSED]");
    ASSERT_EQ(SpooledFiles(), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    std::filesystem::rename(folder, folder + ".real");
    std::filesystem::create_directory_symlink(windows, folder);
    mailtest::SinkServer sink(SinkDir(), port);
    ASSERT_TRUE(sink.Running());
    EXPECT_TRUE(WaitForMailLog("could not be read")) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    // The line is written once the delivery has ended, and the server keeps a message before
    // it answers its end: one sent would be there now.
    EXPECT_EQ(sink.Count(), 0);
}

TEST_P(MailThroughWebServer, QueryDrivenMessagesWithCopiesAndAnAttachment) {
    ASSERT_TRUE(e2e::SQLiteOdbcDriverInstalled()) << "the SQLite ODBC driver is part of the project's setup";
    mailtest::SinkServer sink(SinkDir());
    ASSERT_TRUE(sink.Running());
    e2e::SQLiteDataSource odbc(site.home(), "e2e_mail", site.home() + "/data/mail.db");
    StartSite(sink.port());
    std::string attachment = site.document_root() + "/report.bin";
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    std::ofstream(attachment, std::ios::binary) << bytes;
    auto query = [](const std::string& name, const std::string& sql) {
        return "<TSQUERY " + (name.empty() ? std::string() : "NAME=\"" + name + "\" ") + "DATASOURCE=\"e2e_mail\">" +
               sql + "</TSQUERY>";
    };
    auto setup = Page("setup.tsm", query("", "CREATE TABLE people (id INTEGER, name VARCHAR(20))") +
                                       query("", "INSERT INTO people VALUES (1, 'ann')") +
                                       query("", "INSERT INTO people VALUES (2, 'bob')") + "ready");
    ASSERT_EQ(setup.body, "ready") << setup.body;
    auto page = Page("rows.tsm", query("q", "SELECT name FROM people ORDER BY id") +
                                     "<TSMAIL QUERY=\"q\" TO=\"#name#@example.test\" CC=\"boss@example.test\" "
                                     "FROM=\"shop@example.test\" SUBJECT=\"For #name#\" MIMEATTACH=\"" +
                                     attachment + "\">Dear #name#\n.signed</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "sent");
    ASSERT_EQ(sink.WaitForMessages(2), 2) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    std::set<std::string> envelopes{sink.Envelope(1), sink.Envelope(2)};
    EXPECT_EQ(envelopes, (std::set<std::string>{"shop@example.test\nann@example.test\nboss@example.test\n",
                                                "shop@example.test\nbob@example.test\nboss@example.test\n"}));
    for (int n = 1; n <= 2; ++n) {
        std::string message = sink.Message(n);
        std::string name = message.find("To: ann@") != std::string::npos ? "ann" : "bob";
        EXPECT_NE(message.find("Subject: For " + name + "\r\n"), std::string::npos) << message;
        EXPECT_NE(message.find("CC: boss@example.test\r\n"), std::string::npos);
        EXPECT_NE(message.find("\r\nDear " + name + "\r\n.signed\r\n"), std::string::npos) << message;
        EXPECT_NE(message.find("Content-Disposition: attachment; filename=\"report.bin\""), std::string::npos);
    }
    EXPECT_TRUE(WaitForEmptySpool());
}

// One visitor's TSMAIL pages, each starting a delivery pass, while the mail server is down:
// a message that waits counts its attempts on its own schedule (one per timer period) and
// stays spooled until they are spent, however many passes the others start.
TEST_P(MailThroughWebServer, AFloodOfTsmailPagesDoesNotSpendAWaitingMessagesAttempts) {
    ASSERT_TRUE(e2e::Site::SetSetting("Mail", "MailServer", "127.0.0.1"));
    ASSERT_TRUE(e2e::Site::SetSetting("Mail", "SMTPPort", std::to_string(mailtest::FreePort())));
    ASSERT_TRUE(e2e::Site::SetSetting("Mail", "TimerSeconds", "1"));
    ASSERT_TRUE(e2e::Site::SetSetting("Mail", "ConnectAttempts", "8"));
    ASSERT_TRUE(e2e::Site::SetSetting("Mail", "LogSeverity", "0"));
    ASSERT_TRUE(site.InstallEngine());
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    site.WriteDocument("mail.tsm",
                       "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"#URL.s#\">kept</TSMAIL>sent");
    auto log = [this] { return site.ReadHomeFile("Mail/LOG/ERRORS.LOG"); };
    auto passes = [&] { return tessaro::test::CountOf(log(), "\"Entered mail processing loop.\""); };
    const auto spooled = std::chrono::steady_clock::now();
    ASSERT_EQ(site.Get("/mail.tsm?s=first").body, "sent");
    WaitForMailLog("[NV_CONNREFUSED]");
    ASSERT_EQ(SpooledFiles(), 1) << log();
    std::string first;
    for (const auto& entry : std::filesystem::directory_iterator(site.home() + "/Mail/SPOOL"))
        if (entry.path().filename().string().rfind("TSM", 0) == 0) first = entry.path().string();
    // When it leaves the spool, looked at between the pages and afterwards.
    std::optional<std::chrono::steady_clock::duration> stayed;
    auto look = [&] {
        if (!stayed && !std::filesystem::exists(first)) stayed = std::chrono::steady_clock::now() - spooled;
    };
    const std::size_t passesBefore = passes();
    for (int page = 0; page < 19; ++page) {
        EXPECT_EQ(site.Get("/mail.tsm?s=flood" + std::to_string(page)).body, "sent");
        look();
    }
    // More passes than its attempts have run: each would have spent one.
    EXPECT_TRUE(WaitUntil([&] { return passes() >= passesBefore + 8; }, kGenerousWait, 20ms)) << log();
    WaitUntil(
        [&] {
            look();
            return stayed.has_value();
        },
        kGenerousWait, 25ms);
    // Its eight attempts, at least 0.9 s apart, spent on its own clock.
    ASSERT_TRUE(stayed.has_value()) << log();
    EXPECT_GE(*stayed, std::chrono::milliseconds(6300)) << log();
    bool archived = false;
    for (const auto& entry : std::filesystem::directory_iterator(site.home() + "/Mail/UNDELIVR"))
        archived = archived ||
                   tessaro::test::ReadFileText(entry.path().string()).find("Subject: first\r\n") != std::string::npos;
    EXPECT_TRUE(archived);
    EXPECT_NE(log().find("Message not delivered due to error in establishing connection - Undelivered message file "
                         "archived to '"),
              std::string::npos);
    // Every entry of the log is one line.
    EXPECT_EQ(log().find("\n\n"), std::string::npos);
}

// A TSMAIL with a UTF-8 subject and body and one attachment, as a mail reader sees it.
TEST_P(MailThroughWebServer, Utf8SubjectBodyAndAnAttachmentArriveAsWritten) {
    mailtest::SinkServer sink(SinkDir());
    ASSERT_TRUE(sink.Running());
    StartSite(sink.port());
    std::string attachment = site.document_root() + "/plan.pdf";
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 13) ^ (i >> 2));
    std::ofstream(attachment, std::ios::binary) << bytes;
    const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
    const std::string body = "Liebe Gr\xC3\xBC\xC3\x9F" "e,\nda ist der Plan \xE2\x9C\x93";
    auto page = Page("utf8.tsm", "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"" + subject +
                                     "\" MIMEATTACH=\"" + attachment + "\">" + body + "</TSMAIL>sent");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "sent");
    ASSERT_EQ(sink.WaitForMessages(1), 1) << site.ReadHomeFile("Mail/LOG/ERRORS.LOG");
    mailtest::ParsedMessage parsed = mailtest::ParseWithPython(SinkDir() + "/1.eml");
    ASSERT_TRUE(parsed.ran) << parsed.output;
    EXPECT_TRUE(parsed.dateParses) << parsed.output;
    EXPECT_NE(parsed.messageId.find("@example.test>"), std::string::npos) << parsed.output;
    EXPECT_EQ(parsed.subject, subject);
    EXPECT_EQ(parsed.charset, "utf-8");
    EXPECT_NE(parsed.body.find("Liebe Gr\xC3\xBC\xC3\x9F" "e,\r\nda ist der Plan \xE2\x9C\x93"), std::string::npos)
        << parsed.output;
    ASSERT_EQ(parsed.attachments.size(), 1u) << parsed.output;
    EXPECT_EQ(parsed.attachments[0].name, "plan.pdf");
    EXPECT_TRUE(parsed.attachments[0].bytes == bytes);
    EXPECT_EQ(parsed.defects, 0) << parsed.output;
    EXPECT_NE(sink.Message(1).find("Subject: =?utf-8?B?"), std::string::npos) << sink.Message(1);
    EXPECT_TRUE(WaitForEmptySpool());
}

INSTANTIATE_ON_ROADS(MailThroughWebServer);

}  // namespace
