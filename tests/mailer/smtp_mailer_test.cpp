// The mailer library against a real SMTP server (aiosmtpd) and the scripted fake
// one: what arrives, byte for byte, and the error texts of every failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/server/mail_message.h"
#include "mailer/mail_text.h"
#include "mailer/netvane_smtp.h"
#include "mailer/smtp_mailer.h"
#include "platform/module_library.h"
#include "platform/system_calls.h"
#include "tests/common/file_text.h"
#include "tests/mailer/parsed_message.h"
#include "tests/mailer/smtp_servers.h"
#include "tests/common/temp_home.h"

namespace {

using tessaro::test::ReadFileText;

// Extra header lines handed to each CMailMessage. They end in a blank line, so in the expected
// texts below this blank line is what separates the header block from the body.
const char* const kExtra = "X-Mailer: Brendlow Tessaro 2.0\r\n\r\n";

// Decodes standard Base64 and skips every other character, so CRLF line breaks and '=' padding
// need no handling. Each letter adds 6 bits, and a byte is written whenever 8 or more are held.
// For example, "TQ==" gives T=19, then Q=16, so value=1232 with 12 bits. That writes
// (1232>>4)&0xFF = 77, which is 'M', and the 4 bits left over are dropped.
std::string Base64Decode(const std::string& text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        // Unsigned shifting wraps and loses old high bits. That is harmless because at most 12 low
        // bits are ever read before they are consumed.
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// The message less its first two lines, which must be the Date and Message-ID the
// client writes; "<no Date/Message-ID>" when they are not there.
std::string AfterDateAndId(const std::string& message) {
    // These are the end of the first line and the end of the second line. If there is no first
    // CRLF, the second is npos too, and the check below returns the marker.
    std::size_t first = message.find("\r\n");
    std::size_t second = first == std::string::npos ? first : message.find("\r\n", first + 2);
    // "Message-ID: <" is exactly 13 characters, and it is compared right after the first CRLF.
    if (message.rfind("Date: ", 0) != 0 || second == std::string::npos ||
        message.compare(first + 2, 13, "Message-ID: <") != 0)
        return "<no Date/Message-ID>";
    // What is left starts at the third line, usually "From: ".
    return message.substr(second + 2);
}

// A fake server's log without the Date and Message-ID lines.
std::string WithoutDateAndId(const std::string& log) {
    // The fake server's log ends its lines in '\n' alone. Each kept line keeps its own '\n', so
    // the result reads exactly like the log.
    std::string out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        // For a last line with no '\n', end points at the final character, so the substr below
        // still takes the whole remainder.
        if (end == std::string::npos) end = log.size() - 1;
        std::string line = log.substr(start, end - start + 1);
        // Only lines that begin with these two prefixes are dropped. A "Date:" inside a body line
        // that does not start the line is kept.
        if (line.rfind("Date: ", 0) != 0 && line.rfind("Message-ID: ", 0) != 0) out += line;
        start = end + 1;
    }
    return out;
}

// Fixture on top of TempHomeTest. Each test's files live under home().
class MailerTest : public TempHomeTest {
protected:
    // Creates the folder under home() if it is missing and returns its path. create_directories
    // does not fail on an existing folder, so calling Dir again with the same name just yields the
    // path.
    std::string Dir(const std::string& name) {
        std::string dir = home() + "/" + name;
        std::filesystem::create_directories(dir);
        return dir;
    }
};

}  // namespace

// A bare LF and a bare CR each become CRLF. A dot that starts a line is doubled once. Text not
// ending in CRLF gets one, then ".\r\n" closes the stream. Empty text becomes the lone terminator,
// and a dot in the middle of a line is left alone.
TEST(MailText, DataStreamEndsLinesInCrLfAndStuffsEachLeadingDotOnce) {
    struct Case {
        const char* text;
        const char* stream;
    } cases[] = {
        {"line1\r\n.line2", "line1\r\n..line2\r\n.\r\n"},
        {"a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\r\n.\r\nrset\r\n", "a\r\n..\r\nrset\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {"bare\rcr", "bare\r\ncr\r\n.\r\n"},
        {"", ".\r\n"},
        {"mid.dot .x\r\n", "mid.dot .x\r\n.\r\n"},
    };
    // The input text goes with each failure, so the failing case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(DataStream(c.text), c.stream) << c.text;
}

// Base64Lines pads with '=', ends every line in CRLF, and gives nothing at all for empty input.
TEST(MailText, Base64LinesOf72) {
    EXPECT_EQ(Base64Lines(""), "");
    EXPECT_EQ(Base64Lines("M"), "TQ==\r\n");
    EXPECT_EQ(Base64Lines("Ma"), "TWE=\r\n");
    EXPECT_EQ(Base64Lines("Man"), "TWFu\r\n");
    // 100 bytes encode to 34 groups, 136 characters: a 72-character line and then a 64-character
    // line.
    std::string bytes(100, '\xff');
    std::string lines = Base64Lines(bytes);
    EXPECT_EQ(lines.find("\r\n"), 72u);
    EXPECT_EQ(Base64Decode(lines), bytes);
}

// Loads the built shared library and looks up its two exported procedures by name, as the engine
// would.
TEST_F(MailerTest, ExportsCreateAndDelete) {
    long error = 0;
    void* library = tessaro::platform::LoadModule(std::string(TESSARO_BINARY_DIR) + "/lib/libtssmtp.so", &error);
    ASSERT_NE(library, nullptr) << error;
    auto create =
        reinterpret_cast<CreateSMTPMailerProc>(tessaro::platform::GetModuleProcedure(library, kCreateSMTPMailerName));
    auto remove =
        reinterpret_cast<DeleteSMTPMailerProc>(tessaro::platform::GetModuleProcedure(library, kDeleteSMTPMailerName));
    ASSERT_TRUE(create && remove);
    // The arguments of create are taken as given. The test only needs a non-null object back.
    CMailer* mailer = create(nullptr, nullptr, 5);
    ASSERT_NE(mailer, nullptr);
    // The delete export takes the pointer's address and sets the pointer to null.
    remove(&mailer);
    EXPECT_EQ(mailer, nullptr);
    // Deleting through a pointer that is already null must leave it null and must not fail.
    remove(&mailer);
    EXPECT_EQ(mailer, nullptr);
    tessaro::platform::FreeModule(library);
}

// The message text ends in three line ends; the closing "." line follows.
TEST_F(MailerTest, RealServerReceivesTheMessageByteForByte) {
    // A real SMTP server that stores each message it receives in the "sink" folder.
    mailtest::SinkServer sink(Dir("sink"));
    ASSERT_TRUE(sink.Running()) << "aiosmtpd (python3-aiosmtpd) must run under /usr/bin/python3";
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", sink.port())) << mailer.GetErrorText();
    // The body mixes CRLF, bare LF and lines with leading dots. It arrives with every line end
    // made CRLF and the dots exactly as written, because the server removes the stuffing the
    // client adds.
    CMailMessage first("", -1, -1, "s@example.test", "a@example.test", "b@example.test", "Hello", kExtra,
                       "line1\r\n.line2\n.\n..two\r\nend", "");
    ASSERT_TRUE(mailer.SendMessage(&first)) << mailer.GetErrorText();
    // An empty CC field adds no CC header line, as the second expected message shows.
    CMailMessage second("", -1, -1, "s@example.test", "c@example.test", "", "Again", kExtra, "second", "");
    ASSERT_TRUE(mailer.SendMessage(&second)) << mailer.GetErrorText();
    EXPECT_TRUE(mailer.Close()) << mailer.GetErrorText();
    // Waits for the server to store two messages and returns how many arrived. Messages are
    // numbered from 1.
    ASSERT_EQ(sink.WaitForMessages(2), 2);
    // The envelope lists the sender first and then every To and CC address, one per line.
    EXPECT_EQ(sink.Envelope(1), "s@example.test\na@example.test\nb@example.test\n");
    EXPECT_EQ(AfterDateAndId(sink.Message(1)), std::string("From: s@example.test\r\nTo: a@example.test\r\nCC: b@example.test\r\n"
                                           "Subject: Hello\r\n") +
                                   kExtra + "line1\r\n.line2\r\n.\r\n..two\r\nend\r\n\r\n\r\n");
    EXPECT_EQ(sink.Envelope(2), "s@example.test\nc@example.test\n");
    EXPECT_EQ(AfterDateAndId(sink.Message(2)),
              std::string("From: s@example.test\r\nTo: c@example.test\r\nSubject: Again\r\n") + kExtra + "second\r\n\r\n\r\n");
}

// What follows DATA, byte for byte: a message's text ends in three line ends before the closing
// "." line; with attachments the text ends in two before the first part, and the closing
// boundary in two before the "." line.
TEST_F(MailerTest, TheMessageTextEndsAsTheServerReceivesIt) {
    // A scripted server that keeps what it receives. "plain" is the mode that answers everything
    // well.
    mailtest::FakeServer fake("plain", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    const std::string file = Dir("files") + "/notes.bin";
    // "abc" encodes to "YWJj", the attachment body expected in the third case.
    std::ofstream(file, std::ios::binary) << "abc";
    // The expected ending holds the boundary line itself, which is why the "--" prefix is part of
    // the constant here.
    const std::string boundary = "--==========_080815456==_";
    struct Case {
        std::string body, attachment, ending;
    } cases[] = {
        {"plain text", "", "plain text\r\n\r\n\r\n.\r\n"},
        {"ends in a line end\r\n", "", "ends in a line end\r\n\r\n\r\n\r\n.\r\n"},
        {"with a file", file,
         "with a file\r\n\r\n" + boundary + "\r\nContent-Type: application/octet-stream; name=\"notes.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"notes.bin\"\r\n\r\n"
         "YWJj\r\n\r\n" + boundary + "--\r\n\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        // Each case starts without the data file left by the previous case.
        std::filesystem::remove(home() + "/fake.log.data");
        CSMTPMailer mailer(nullptr, 10);
        ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
        CMailMessage m("", -1, -1, "s@x.test", "a@x.test", "", "Ends", kExtra, c.body, c.attachment);
        ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
        EXPECT_TRUE(mailer.Close()) << mailer.GetErrorText();
        const std::string data = fake.Data();
        // Guards the substr below: if the data were shorter than the ending, the start position
        // would wrap around and substr would throw.
        ASSERT_GE(data.size(), c.ending.size()) << data;
        EXPECT_EQ(data.substr(data.size() - c.ending.size()), c.ending) << c.body;
    }
}

// A QUIT the server refuses fails the close with the server's line; any other answer, or the
// server hanging up, ends the session well.
TEST_F(MailerTest, AQuitTheServerRefusesFailsTheClose) {
    struct Case {
        std::string mode;
        // Otherwise this holds the exact error text Close must give.
        const char* error;  // null: the close succeeds
        // This is the reply code expected after Close. It is 0 for both successful closes, even
        // one answered with 250.
        int code;
    } cases[] = {
        {"plain", nullptr, 0},
        {"quit:250 fine", nullptr, 0},
        {"quit:554 5.0.0 not now",
         "Error occurred while attempting to close connection. - [NV_ERROR] General error (554 5.0.0 not now)  - ", 554},
        {"quit:421 busy",
         "Error occurred while attempting to close connection. - [NV_ERROR] General error (421 busy)  - ", 421},
    };
    for (const Case& c : cases) {
        // The mode "quit:<line>" makes the server answer QUIT with that line.
        mailtest::FakeServer fake(c.mode, home() + "/fake.log");
        ASSERT_TRUE(fake.Running());
        CSMTPMailer mailer(nullptr, 10);
        ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
        CMailMessage m("", -1, -1, "s@x.test", "a@x.test", "", "Bye", kExtra, "body", "");
        ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
        // Close must return true exactly in the cases without an error text.
        EXPECT_EQ(mailer.Close(), c.error == nullptr) << c.mode;
        if (c.error) {
            // The server's refusal line appears inside the parentheses. The two spaces and the
            // trailing " - " are part of the format.
            EXPECT_STREQ(mailer.GetErrorText(), c.error);
        }
        EXPECT_EQ(mailer.GetReplyCode(), c.code) << c.mode;
    }
}

TEST_F(MailerTest, AttachmentsTravelAsBase64Parts) {
    mailtest::SinkServer sink(Dir("sink"));
    ASSERT_TRUE(sink.Running());
    std::string bytes;
    // 7 is odd, so i*7 modulo 256 runs through all 256 byte values within 256 steps. The 700 bytes
    // therefore include NUL, CR, LF and every high byte.
    for (int i = 0; i < 700; ++i) bytes += static_cast<char>(i * 7);
    std::string file = Dir("files") + "/pic.gif";
    std::ofstream(file, std::ios::binary) << bytes;
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", sink.port())) << mailer.GetErrorText();
    // The CC field holds two addresses separated by a comma. It is copied into the header as
    // given, and the body has a line that starts with a dot.
    CMailMessage m("", -1, -1, "s@x.test", "a@x.test", "b@x.test,c@x.test", "Pics", kExtra, "see\r\n.attached", file);
    ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
    mailer.Close();
    ASSERT_EQ(sink.WaitForMessages(1), 1);
    std::string got = AfterDateAndId(sink.Message(1));
    const std::string boundary = "==========_080815456==_";
    // Everything before X-Attachments must be exactly the four ordinary headers, with nothing
    // added in between.
    EXPECT_EQ(got.substr(0, got.find("X-Attachments")),
              "From: s@x.test\r\nTo: a@x.test\r\nCC: b@x.test,c@x.test\r\nSubject: Pics\r\n");
    // The recipients learn the file's name, not the server's folders.
    EXPECT_NE(got.find("X-Attachments: pic.gif\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
                       boundary + "\"\r\n\r\n--" + boundary + "\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"),
              std::string::npos);
    // Neither the full path nor even the folder may appear anywhere in the sent message.
    EXPECT_EQ(got.find(Dir("files")), std::string::npos);
    EXPECT_NE(got.find("see\r\n.attached\r\n"), std::string::npos);
    // The part's type follows the file's .gif name, and the bare file name appears in both name
    // and filename.
    std::string partHead =
        "Content-Type: image/gif; name=\"pic.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"pic.gif\"\r\n\r\n";
    std::size_t start = got.find(partHead);
    ASSERT_NE(start, std::string::npos) << got;
    start += partHead.size();
    // The encoded text runs up to the closing boundary. Base64Decode skips the CRLFs and any blank
    // line before that boundary.
    std::size_t end = got.find("--" + boundary + "--", start);
    ASSERT_NE(end, std::string::npos);
    std::string encoded = got.substr(start, end - start);
    // 700 bytes give 936 Base64 characters, exactly 13 lines of 72, so the first break comes at
    // 72.
    EXPECT_EQ(encoded.find("\r\n"), 72u);
    EXPECT_EQ(Base64Decode(encoded), bytes);
}

// The mailer reads each attachment when it delivers, which can be long after the engine
// judged the path: it judges the file again, by what it opens.
TEST_F(MailerTest, AttachmentsThatAreOrLeadToPrivateFilesAreNotSent) {
    mailtest::SinkServer sink(Dir("sink"));
    ASSERT_TRUE(sink.Running());
    // "windows" holds the private file. "files" is where attachments are expected to lie.
    const std::string windows = Dir("windows"), files = Dir("files");
    std::ofstream(windows + "/secret.ini") << "private-bytes";
    // The folder swapped for a link after the message was spooled, another name of the
    // private file, the engine's own environment.
    std::filesystem::create_directory_symlink(windows, files + "/swapped");
    // A hard link gives the same private file a second name inside files. link returns 0 on
    // success.
    ASSERT_EQ(::link((windows + "/secret.ini").c_str(), (files + "/hard.ini").c_str()), 0);
    // All three paths must be refused, and each with the "could not be read" text, on a fresh
    // connection.
    for (const std::string& attachment :
         {files + "/swapped/secret.ini", files + "/hard.ini", std::string("/proc/self/environ")}) {
        CSMTPMailer mailer(nullptr, 10);
        ASSERT_TRUE(mailer.Connect("127.0.0.1", sink.port())) << mailer.GetErrorText();
        CMailMessage m("", -1, -1, "s@x.test", "a@x.test", "", "Secret", kExtra, "body", attachment);
        EXPECT_FALSE(mailer.SendMessage(&m)) << attachment;
        EXPECT_NE(std::string(mailer.GetErrorText()).find("could not be read"), std::string::npos)
            << mailer.GetErrorText();
        // Close is called whatever the send did, so the sink sees each session end.
        mailer.Close();
    }
    // An ordinary file goes, and only what was asked for arrived.
    std::ofstream(files + "/plain.txt") << "plain-bytes";
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", sink.port())) << mailer.GetErrorText();
    CMailMessage m("", -1, -1, "s@x.test", "a@x.test", "", "Plain", kExtra, "body", files + "/plain.txt");
    ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
    mailer.Close();
    // Only the plain message may arrive. None of the refused attempts may have produced a stored
    // message.
    ASSERT_EQ(sink.WaitForMessages(1), 1);
    EXPECT_NE(sink.Message(1).find("Subject: Plain"), std::string::npos);
    // The first 12 Base64 characters encode the first 9 bytes whole. If the secret had been sent
    // at the start of an attachment, these characters would appear unchanged.
    EXPECT_EQ(sink.Message(1).find(Base64Lines("private-bytes").substr(0, 12)), std::string::npos);
}

// The library is loaded into the engine beside the engine's own registry store: a copy of
// the store's code in it would hook SQLite's file layer a second time when loaded.
TEST(MailerLibrary, CarriesNoCopyOfTheRegistryStore) {
    // Reads the whole library file as bytes and searches it for names that would come only from
    // the registry store's code.
    std::ifstream in(std::string(TESSARO_BINARY_DIR) + "/lib/libtssmtp.so", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("KeepSqliteLocksPerProcess"), std::string::npos);
    EXPECT_EQ(bytes.find("RegOpenKey"), std::string::npos);
}

TEST_F(MailerTest, RefusedRecipientEndsTheMessageWithTheServersText) {
    // In this mode the server refuses a recipient with "550 no such user".
    mailtest::FakeServer fake("reject-rcpt", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    CMailMessage m("", -1, -1, "s@x", "a@x", "b@y", "s", kExtra, "body", "");
    EXPECT_FALSE(mailer.SendMessage(&m));
    // The error text names the sender and all recipients. To and CC are joined by a comma.
    EXPECT_STREQ(mailer.GetErrorText(),
                 "Error occurred while attempting to send mail message. - [NV_ERROR] General "
                 "error (550 no such user)  - Sender = 's@x', Recipients = 'a@x,b@y'");
    EXPECT_EQ(mailer.GetReplyCode(), 550);
    EXPECT_TRUE(mailer.Close());
    // After a refused recipient the client must not go on to DATA. Both spellings are counted.
    EXPECT_EQ(fake.Count("DATA") + fake.Count("data"), 0);
}

TEST_F(MailerTest, MultiLineRepliesAreOneReplyEvenWhenSplit) {
    // The server sends its replies over several lines, split in pieces. The exact log proves that
    // each command waited for its whole reply.
    mailtest::FakeServer fake("multiline", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    CMailMessage m("", -1, -1, "s@x", "a@x", "", "s", kExtra, "body", "");
    ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
    EXPECT_TRUE(mailer.Close()) << mailer.GetErrorText();
    // The log drops the CRs. It shows the commands the client sends: lower-case "mail from", "rcpt
    // to" and "data", then "QUIT".
    EXPECT_EQ(WithoutDateAndId(fake.Log()),
              "EHLO 127.0.0.1\nmail from:<s@x>\nrcpt to:<a@x>\ndata\nFrom: s@x\nTo: a@x\nSubject: s\n"
              "X-Mailer: Brendlow Tessaro 2.0\n\nbody\n\n\n.\nQUIT\n");
}

TEST_F(MailerTest, ServerClosingMidDataIsAFailureAndCloseFindsNoConnection) {
    mailtest::FakeServer fake("close-in-data", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    // A 200000-byte body makes sure the server closes while the client is still writing the data.
    CMailMessage m("", -1, -1, "s@x", "a@x", "", "s", kExtra, std::string(200000, 'x'), "");
    EXPECT_FALSE(mailer.SendMessage(&m));
    std::string text = mailer.GetErrorText();
    EXPECT_EQ(text.find("Error occurred while attempting to send mail message. - [NV_REMOTECLOSE] Remote host reset or "
                        "closed connection ("),
              0u)
        << text;
    // No reply was read, so the reply code stays 0.
    EXPECT_EQ(mailer.GetReplyCode(), 0);
    // The failed send has left the session not connected, so Close has nothing to quit and fails
    // with NV_NOTCONNECTED.
    EXPECT_FALSE(mailer.Close());
    EXPECT_STREQ(mailer.GetErrorText(),
                 "Error occurred while attempting to close connection. - [NV_NOTCONNECTED] Attempt made to use a "
                 "session that is not the NV_CONNECTED state (Send attempted with closed connection)  - Sender = "
                 "'s@x', Recipients = 'a@x'");
}

TEST_F(MailerTest, SilentServerTimesOutAndQuitEndsTheWait) {
    // The server accepts the connection but never greets. With a time-out of 1 s, Connect fails on
    // the timeout.
    mailtest::FakeServer fake("silent", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 1);
    EXPECT_FALSE(mailer.Connect("127.0.0.1", fake.port()));
    EXPECT_STREQ(mailer.GetErrorText(),
                 "Error occurred while attempting to connect to mail server. - [NV_ERROR] "
                 "General error (Timed out while waiting for SMTP command to complete)  - "
                 "Server = '127.0.0.1'");
    // The flag is already set, so the quit check ends the wait at its first look instead of after
    // 60 s.
    std::atomic<bool> quit{true};
    // A lambda that captures nothing converts to a plain function pointer. It reads the atomic
    // flag through the context pointer that is passed with it.
    MailerWaitControl control{[](void* c) { return static_cast<std::atomic<bool>*>(c)->load(); }, &quit};
    CSMTPMailer quitting(&control, 60);
    EXPECT_FALSE(quitting.Connect("127.0.0.1", fake.port()));
    EXPECT_NE(std::string(quitting.GetErrorText()).find("(WM_QUIT posted while waiting for reply from SMTP server.)"),
              std::string::npos);
}

// A time-out of 0 s or less is none given: the mailer waits its default, so a server that
// takes more than a second to greet still takes the connection (it was cut to one second, and
// a wait that fails at once would deliver nothing).
TEST_F(MailerTest, ATimeOutOfZeroOrLessWaitsTheDefault) {
    // By the next test's count of 0.3 s a reply, "slow:0.6" makes the greeting and the EHLO reply
    // take 1.2 s together, more than one second.
    mailtest::FakeServer fake("slow:0.6", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    for (int seconds : {0, -1}) {
        // Both 0 and a negative value must behave as "no time-out given".
        CSMTPMailer mailer(nullptr, seconds);
        EXPECT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << seconds << ": " << mailer.GetErrorText();
        EXPECT_TRUE(mailer.Close()) << seconds << ": " << mailer.GetErrorText();
    }
}

// The time-out bounds each operation as a whole, not each reply: a server that answers every
// command well within it still fails the operation once their sum passes it, and by the
// deadline (give or take a wait's slice; the bound is loose against a loaded machine).
TEST_F(MailerTest, TheTimeOutBoundsEachOperationNotEachReply) {
    using Clock = std::chrono::steady_clock;
    // True while the time since start is under the time-out plus 1.5 s of slack for a loaded
    // machine.
    const auto within = [](Clock::time_point start, int timeoutMs) {
        return Clock::now() - start < std::chrono::milliseconds(timeoutMs + 1500);
    };
    // A server of its own for each connection: it serves one at a time.
    mailtest::FakeServer fake("slow:0.3", home() + "/fake.log");
    // Each server serves one connection at a time, so the second client gets its own server and
    // never waits behind the first.
    mailtest::FakeServer other("slow:0.3", home() + "/other.log");
    ASSERT_TRUE(fake.Running());
    ASSERT_TRUE(other.Running());
    {
        // The greeting and the EHLO reply: 0.6 s, past the time-out of 0.5 s.
        CNetvaneSMTP smtp(nullptr, 500);
        const auto start = Clock::now();
        EXPECT_FALSE(smtp.Connect("127.0.0.1", fake.port()));
        EXPECT_TRUE(within(start, 500));
        EXPECT_EQ(smtp.Error().code, NV_ERROR);
        EXPECT_EQ(smtp.Error().text, kTimedOutText);
    }
    {
        // Connected in 0.6 s of 1.2 s; the message takes five replies, 1.5 s.
        CNetvaneSMTP smtp(nullptr, 1200);
        ASSERT_TRUE(smtp.Connect("127.0.0.1", other.port())) << smtp.Error().text;
        SmtpMailRequest request;
        request.sender = "s@x";
        request.recipients = {"a@x", "b@x"};
        request.text = "Subject: s\r\n\r\nhello";
        const auto start = Clock::now();
        EXPECT_FALSE(smtp.Mail(request));
        EXPECT_TRUE(within(start, 1200));
        EXPECT_EQ(smtp.Error().text, kTimedOutText);
    }
}

namespace {

// Lets the test end the hanging look-ups that are still sleeping after their Connect has already
// returned.
std::atomic<bool> g_lookupReleased{false};

// A name server that does not answer: the look-up ends when the test releases it (or after
// 10 s), with no address.
int HangingLookup(const char*, const char*, const addrinfo*, addrinfo** list) {
    *list = nullptr;
    // Polls every 10 ms for at most 1000 rounds, 10 s in all, so a look-up that is never released
    // still ends.
    for (int i = 0; i < 1000 && !g_lookupReleased; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return EAI_NONAME;
}

}  // namespace

// The host-name look-up is part of the connect: a name server that does not answer fails it
// by the deadline, and the quit request ends the wait for it.
TEST_F(MailerTest, AHangingNameLookupEndsByTheDeadline) {
    using Clock = std::chrono::steady_clock;
    // Reset before the test, so look-ups started here hang until released.
    g_lookupReleased = false;
    {
        // Within this scope every host-name look-up goes to HangingLookup, and the real call is
        // put back when the scope ends.
        tessaro::platform::ScopedSystemCall lookup(tessaro::platform::SystemCalls().getaddrinfo, &HangingLookup);
        CNetvaneSMTP smtp(nullptr, 300);
        auto start = Clock::now();
        // A name, not an address, so Connect must look it up. The 300 ms deadline has to end the
        // wait while the look-up still hangs.
        EXPECT_FALSE(smtp.Connect("mail.example.test", 25));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300 + 1500));
        EXPECT_EQ(smtp.Error().text, kTimedOutText);
        std::atomic<bool> quit{false};
        // This constructor takes a callable quit check. The 60 s time-out makes sure only the quit
        // request can end the wait within the bound below.
        CNetvaneSMTP quitting([&quit] { return quit.load(); }, 60000);
        std::thread asker([&quit] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Asks the client to quit 200 ms after the Connect below has started waiting.
            quit = true;
        });
        start = Clock::now();
        EXPECT_FALSE(quitting.Connect("mail.example.test", 25));
        // Joined before the checks, so the thread never outlives the flag it sets.
        asker.join();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200 + 1500));
        EXPECT_EQ(quitting.Error().text, kQuitText);
    }
    // Set after the scope ends. Look-ups still sleeping then return at once instead of running
    // their full 10 s.
    g_lookupReleased = true;
}

TEST_F(MailerTest, ConnectFailuresSayWhatHappened) {
    // This prefix is used when a network step was tried.
    const std::string tried = "Error occurred while attempting to connect to mail server. - ";
    // Refused before any network step: the component said no at once.
    const std::string refused = "Error occurred while attempting to connect to mail server (Connect returned FALSE). - ";
    struct Case {
        std::string host;
        int port;
        std::string expected;
    } cases[] = {
        {"127.0.0.1", mailtest::FreePort(),
         tried + "[NV_CONNREFUSED] Connection to host refused - remote host is not listening (Connection Refused)  - "
                 "Server = '127.0.0.1'"},
        {"", 25,
         refused + "[NV_BADNAME] Name of host cannot be resolved to address (No RemoteHost or RemotePort given.)  - "
                   "Server = ''"},
        {"127.0.0.1", 0,
         refused + "[NV_BADNAME] Name of host cannot be resolved to address (No RemoteHost or RemotePort given.)  - "
                   "Server = '127.0.0.1'"},
        {"no-such-host.invalid", 25, tried + "[NV_BADNAME] Name of host cannot be resolved to address ("},
    };
    for (const Case& c : cases) {
        CSMTPMailer mailer(nullptr, 5);
        EXPECT_FALSE(mailer.Connect(c.host.c_str(), c.port));
        std::string text = mailer.GetErrorText();
        // A match at position 0 means the expected text starts the error text. The fourth case
        // needs no more than that.
        EXPECT_EQ(text.find(c.expected), 0u) << text;
    }
}

namespace {

std::atomic<int> g_lookupAnswer{0};  // what the failing name lookup answers
std::atomic<int> g_lookupErrno{0};   // and the errno it leaves for EAI_SYSTEM
std::string g_lookedUp;              // the host it was asked for

// Records the host it was asked for, sets errno for the EAI_SYSTEM case, and returns the chosen
// answer with no addresses.
int FailingLookup(const char* host, const char*, const addrinfo*, addrinfo** list) {
    g_lookedUp = host;
    *list = nullptr;
    errno = g_lookupErrno.load();
    return g_lookupAnswer.load();
}

}  // namespace

// The name server's answer, not a generic failure, is what the mail client says when a
// host's name cannot be looked up.
TEST_F(MailerTest, ANameLookupThatFailsSaysWhy) {
    const std::string tried = "Error occurred while attempting to connect to mail server. - ";
    const struct {
        int answer;
        int error;
        std::string said;
    } cases[] = {
        {EAI_NONAME, 0,
         "[NV_BADNAME] Name of host cannot be resolved to address (Authoritative Answer: Host not found)"},
        {EAI_AGAIN, 0, "[NV_BADNAME] Name of host cannot be resolved to address (Non-Authoritative: Host not found)"},
        {EAI_FAIL, 0, "[NV_PROTOCOL] Protocol software failure (Non recoverable errors)"},
        {EAI_SYSTEM, EMFILE, "[NV_ERROR] General error (MFILE)"},
    };
    for (const auto& c : cases) {
        g_lookupAnswer = c.answer;
        g_lookupErrno = c.error;
        g_lookedUp.clear();
        // Installed inside the loop, so each case gets the answer set just above and the real call
        // is put back after it.
        tessaro::platform::ScopedSystemCall lookup(tessaro::platform::SystemCalls().getaddrinfo, &FailingLookup);
        CSMTPMailer mailer(nullptr, 5);
        EXPECT_FALSE(mailer.Connect("mail.example.test", 25));
        // The whole text must match, so no generic wording may take the place of the look-up's own
        // answer.
        EXPECT_EQ(std::string(mailer.GetErrorText()), tried + c.said + "  - Server = 'mail.example.test'") << c.answer;
        // The look-up must be asked for the host exactly as given.
        EXPECT_EQ(g_lookedUp, "mail.example.test");
    }
}

TEST_F(MailerTest, LineBreaksInAddressesOrSubjectAreNeverSent) {
    mailtest::FakeServer fake("accept", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    // CR, LF or CRLF appear in the subject, the sender and a recipient. Each line break would add
    // a header or an SMTP command if it were sent as is.
    CMailMessage injected[] = {
        {"", -1, -1, "s@x", "a@x", "", "s\r\nBcc: x@example.test", kExtra, "b", ""},
        {"", -1, -1, "s@x>\r\nrcpt to:<x@example.test", "a@x", "", "s", kExtra, "b", ""},
        {"", -1, -1, "s@x", "a@x\nx@example.test", "", "s", kExtra, "b", ""},
    };
    for (CMailMessage& m : injected) {
        EXPECT_FALSE(mailer.SendMessage(&m));
        // A reply code of -1 means the message was refused before any command went to the server.
        EXPECT_EQ(mailer.GetReplyCode(), -1);
    }
    mailer.Close();
    // No message may even have started, and the address smuggled in after a line break must never
    // reach the server.
    EXPECT_EQ(fake.Count("mail from"), 0);
    EXPECT_EQ(fake.Count("x@example.test"), 0);
}

TEST(MailText, EncodingsOfTextThatIsNotSevenBit) {
    // Encoded words: 7-bit text stays; UTF-8 is cut between characters, each word within 75.
    EXPECT_EQ(EncodeHeaderText("plain subject"), "plain subject");
    // The word is valid UTF-8, so it is sent as a UTF-8 B-word.
    EXPECT_EQ(EncodeHeaderText("Gr\xC3\xBC\xC3\x9F" "e"), "=?utf-8?B?R3LDvMOfZQ==?=");
    // A lone 0xE9 byte is not valid UTF-8, so the text is taken as ISO-8859-1.
    EXPECT_EQ(EncodeHeaderText("caf\xE9"), "=?iso-8859-1?B?Y2Fm6Q==?=");
    std::string euros;
    for (int i = 0; i < 20; ++i) euros += "\xE2\x82\xAC";  // 60 bytes of three-byte characters
    std::string words = EncodeHeaderText(euros);
    // 45 bytes, 15 whole characters, give 60 Base64 characters. With "=?utf-8?B?" and "?=" that
    // makes 72, within 75, while 48 bytes would make 76. The second word holds the other 15 bytes,
    // joined by a folding CRLF and a space.
    EXPECT_EQ(words, "=?utf-8?B?" + Base64Plain(euros.substr(0, 45)) + "?=\r\n =?utf-8?B?" +
                         Base64Plain(euros.substr(45)) + "?=");

    // Quoted-printable: soft breaks before 76 characters, line ends kept, trailing blanks safe.
    EXPECT_EQ(QuotedPrintable("a=b \xC3\xA9\r\nend \nx"), "a=3Db =C3=A9\r\nend=20\r\nx");
    std::string longLine = QuotedPrintable(std::string(100, 'x'));
    // 75 characters and the '=' of the soft break make a line of 76. The other 25 follow.
    EXPECT_EQ(longLine, std::string(75, 'x') + "=\r\n" + std::string(25, 'x'));

    struct Case {
        std::string text;
        bool eightBit;
        const char* charset;
        // EncodeBody picks the charset from the bytes and the transfer encoding from the server's
        // 8-bit support and the line lengths.
        const char* transfer;
    } cases[] = {
        {"hello", false, "us-ascii", "7bit"},
        {"h\xC3\xA9llo", true, "utf-8", "8bit"},
        {"h\xC3\xA9llo", false, "utf-8", "quoted-printable"},
        {"h\xE9llo", true, "iso-8859-1", "8bit"},
        {"\xC3\xA9" + std::string(1000, 'x'), true, "utf-8", "quoted-printable"},  // a line too long for 8bit
    };
    for (const Case& c : cases) {
        BodyEncoding body = EncodeBody(c.text, c.eightBit);
        EXPECT_EQ(body.charset, c.charset) << c.text.substr(0, 10);
        EXPECT_EQ(body.transfer, c.transfer) << c.text.substr(0, 10);
    }

    // uuencode: 45 bytes a line, a grave accent for every blank.
    EXPECT_EQ(UuencodeLines("Cat"), "#0V%T\r\n");
    // Zero bytes encode to the value 0, which is written as a grave accent instead of a blank.
    EXPECT_EQ(UuencodeLines(std::string(3, '\0')), "#````\r\n");
    // The first line holds 45 bytes: one count character and 60 encoded characters, so CRLF comes
    // at 61.
    EXPECT_EQ(UuencodeLines(std::string(46, 'a')).find("\r\n"), 61u);
}

// The component's whole offer against a real server: Base64, uuencoded and plain text
// attachments, a UTF-8 subject and body, the Date and Message-ID, read back by Python's
// email package as a mail reader would.
TEST_F(MailerTest, EveryAttachmentTypeAndUtf8TextArriveAsAMailReaderExpects) {
    mailtest::SinkServer sink(Dir("sink"));
    ASSERT_TRUE(sink.Running());
    std::string binary;
    // A byte pattern that is not plain text, so Base64 and uuencode have every kind of byte to
    // carry.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 31) ^ (i >> 3));
    std::string files = Dir("files");
    std::ofstream(files + "/photo.jpg", std::ios::binary) << binary;
    std::ofstream(files + "/data.bin", std::ios::binary) << binary.substr(0, 2000);
    const std::string notes = "first line\r\n.second line with a dot\r\nthird \xC3\xA4\r\n";
    std::ofstream(files + "/notes.txt", std::ios::binary) << notes;

    // 10000 ms. CNetvaneSMTP works in milliseconds.
    CNetvaneSMTP smtp(nullptr, 10000);
    ASSERT_TRUE(smtp.Connect("127.0.0.1", sink.port())) << smtp.Error().text;
    // The real server offers 8BITMIME, which allows the 8bit body expected below.
    EXPECT_TRUE(smtp.Supports8BitMime());
    SmtpMailRequest request;
    request.sender = "s@example.test";
    request.recipients = {"a@example.test", "b@example.test"};
    request.subject = "R\xC3\xA9sum\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
    // Asks the client to write the header block, with the Date and Message-ID, instead of leaving
    // it to the text.
    request.writeHeaders = true;
    request.writeDate = true;
    request.text = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n.a line with a dot";
    request.attachments = {files + "/photo.jpg", files + "/data.bin", files + "/notes.txt"};
    // One type per attachment, matched by position: "M" gives Base64, "U" gives x-uuencode and " "
    // gives the file as plain text, as the checks below show.
    request.types = {"M", "U", " "};
    ASSERT_TRUE(smtp.Mail(request)) << smtp.Error().text;
    EXPECT_TRUE(smtp.Quit());
    ASSERT_EQ(sink.WaitForMessages(1), 1);

    mailtest::ParsedMessage parsed = mailtest::ParseWithPython(home() + "/sink/1.eml");
    ASSERT_TRUE(parsed.ran) << parsed.output;
    EXPECT_TRUE(parsed.dateParses) << parsed.output;
    // The Message-ID starts with '<' and takes its domain from the sender's address.
    EXPECT_EQ(parsed.messageId.rfind("<", 0), 0u);
    EXPECT_NE(parsed.messageId.find("@example.test>"), std::string::npos) << parsed.messageId;
    EXPECT_EQ(parsed.subject, request.subject);
    EXPECT_EQ(parsed.charset, "utf-8");
    EXPECT_EQ(parsed.encoding, "8bit");
    EXPECT_NE(parsed.body.find(request.text), std::string::npos) << parsed.body;
    ASSERT_EQ(parsed.attachments.size(), 3u) << parsed.output;
    EXPECT_EQ(parsed.attachments[0].name, "photo.jpg");
    EXPECT_EQ(parsed.attachments[0].encoding, "base64");
    // Compared with == so that a failure does not print 5000 bytes of binary.
    EXPECT_TRUE(parsed.attachments[0].bytes == binary);
    EXPECT_EQ(parsed.attachments[1].name, "data.bin");
    EXPECT_EQ(parsed.attachments[1].encoding, "x-uuencode");
    EXPECT_TRUE(parsed.attachments[1].bytes == binary.substr(0, 2000));
    EXPECT_EQ(parsed.attachments[2].name, "notes.txt");
    EXPECT_EQ(parsed.attachments[2].bytes, notes);
    EXPECT_EQ(parsed.defects, 0) << parsed.output;
    std::string raw = sink.Message(1);
    EXPECT_NE(raw.find("Content-Type: image/jpeg; name=\"photo.jpg\"\r\n"), std::string::npos);
    EXPECT_NE(raw.find("Content-Transfer-Encoding: x-uuencode\r\nContent-Disposition: attachment; "
                       "filename=\"data.bin\"\r\n\r\nbegin 600 data.bin\r\n"),
              std::string::npos);
    // A uuencoded part ends with a line holding only the grave accent, then "end".
    EXPECT_NE(raw.find("`\r\nend\r\n"), std::string::npos);
}

// The mailer switches the Date on; a UTF-8 subject and body without attachments say what
// they are, 8bit to a server that takes it, quoted-printable to one that knows only HELO.
TEST_F(MailerTest, Utf8MessagesAreDeclaredAndEncodedForTheServer) {
    const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93";
    const std::string body = "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\r\nzweite Zeile";
    mailtest::SinkServer sink(Dir("sink"));
    ASSERT_TRUE(sink.Running());
    {
        CSMTPMailer mailer(nullptr, 10);
        ASSERT_TRUE(mailer.Connect("127.0.0.1", sink.port())) << mailer.GetErrorText();
        CMailMessage m("", -1, -1, "s@example.test", "a@example.test", "", subject, kExtra, body, "");
        ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
        mailer.Close();
    }
    {
        // The engine's lines for an HTML body claim us-ascii and 7bit: they are put right.
        const char* html =
            "X-Mailer: Brendlow Tessaro 2.0\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n";
        CSMTPMailer mailer(nullptr, 10);
        ASSERT_TRUE(mailer.Connect("127.0.0.1", sink.port())) << mailer.GetErrorText();
        CMailMessage m("", -1, -1, "s@example.test", "a@example.test", "", subject, html, "<p>" + body + "</p>", "");
        ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
        mailer.Close();
    }
    ASSERT_EQ(sink.WaitForMessages(2), 2);
    mailtest::ParsedMessage html = mailtest::ParseWithPython(home() + "/sink/2.eml");
    EXPECT_EQ(html.charset, "utf-8") << html.output;
    EXPECT_EQ(html.encoding, "8bit");
    EXPECT_EQ(html.body, "<p>" + body + "</p>\r\n\r\n\r\n");
    EXPECT_EQ(html.defects, 0) << html.output;
    // The declared charset is rewritten, and the rest of the Content-Type line stays as the engine
    // wrote it.
    EXPECT_NE(sink.Message(2).find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    mailtest::ParsedMessage parsed = mailtest::ParseWithPython(home() + "/sink/1.eml");
    ASSERT_TRUE(parsed.ran) << parsed.output;
    EXPECT_TRUE(parsed.dateParses);
    EXPECT_FALSE(parsed.messageId.empty());
    EXPECT_EQ(parsed.subject, subject);
    EXPECT_EQ(parsed.charset, "utf-8");
    EXPECT_EQ(parsed.encoding, "8bit");
    EXPECT_EQ(parsed.body, body + "\r\n\r\n\r\n");
    EXPECT_EQ(parsed.defects, 0) << parsed.output;
    // The engine's own extra line passes through unchanged.
    EXPECT_NE(sink.Message(1).find("X-Mailer: Brendlow Tessaro 2.0\r\n"), std::string::npos);

    // This server refuses EHLO and knows only HELO. That means no 8BITMIME, so the UTF-8 body has
    // to be quoted-printable.
    mailtest::FakeServer fake("helo-only", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    CMailMessage m("", -1, -1, "s@x", "a@x", "", subject, kExtra, body, "");
    ASSERT_TRUE(mailer.SendMessage(&m)) << mailer.GetErrorText();
    mailer.Close();
    std::string log = fake.Log();
    // The client falls back from EHLO to HELO before it starts the mail.
    EXPECT_EQ(log.find("EHLO 127.0.0.1\nHELO 127.0.0.1\nmail from:<s@x>\n"), 0u) << log;
    EXPECT_NE(log.find("Content-Transfer-Encoding: quoted-printable\n"), std::string::npos) << log;
    // The log shows lines without CR. The quoted-printable body keeps its two lines.
    EXPECT_NE(log.find("Sch=C3=B6ne Gr=C3=BC=C3=9Fe\nzweite Zeile\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Subject: =?utf-8?B?"), std::string::npos) << log;
}

// The openers SEND, SOML and SAML beside MAIL, and the events of the asynchronous
// component as calls on a listener: each command sent and the attachments' progress.
TEST_F(MailerTest, OpenersAndTheEventsTheClientReports) {
    // Records each command word the client reports and each progress report, in order.
    struct Counter : SmtpListener {
        std::vector<std::string> commands;
        std::vector<std::pair<std::string, int>> progress;
        void OnCommandSent(const std::string& word) override { commands.push_back(word); }
        // "file" is the attachment being sent, and "percent" counts over all the attachments
        // together.
        void OnProgress(const std::string& file, int percent) override { progress.emplace_back(file, percent); }
    };
    std::string file = Dir("files") + "/big.bin";
    // 10000 bytes. The client reads them in pieces of 1026, as the counts below rely on.
    std::ofstream(file, std::ios::binary) << std::string(10000, 'z');
    mailtest::FakeServer fake("accept", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    Counter counter;
    CNetvaneSMTP smtp(nullptr, 10000);
    smtp.SetListener(&counter);
    ASSERT_TRUE(smtp.Connect("127.0.0.1", fake.port())) << smtp.Error().text;
    const struct {
        SmtpOpener opener;
        const char* line;
        const char* word;
    } openers[] = {{kSmtpMail, "mail from:<s@x>", "MAIL"},
                   {kSmtpSend, "send from:<s@x>", "SEND"},
                   {kSmtpSoml, "soml from:<s@x>", "SOML"},
                   {kSmtpSaml, "saml from:<s@x>", "SAML"}};
    for (const auto& o : openers) {
        SmtpMailRequest request;
        request.opener = o.opener;
        request.sender = "s@x";
        request.recipients = {"a@x", "b@x"};
        request.text = "Subject: s\r\n\r\nhello";
        ASSERT_TRUE(smtp.Mail(request)) << smtp.Error().text;
        EXPECT_EQ(fake.Count(o.line), 1) << o.line;
        // One word for the opener, one RCPT per recipient, then DATA. QUIT has not been sent yet.
        EXPECT_EQ(counter.commands, (std::vector<std::string>{o.word, "RCPT", "RCPT", "DATA"}));
        counter.commands.clear();
    }
    // A message without attachments reports no progress.
    EXPECT_TRUE(counter.progress.empty());

    SmtpMailRequest request;
    request.sender = "s@x";
    request.recipients = {"a@x"};
    request.writeHeaders = true;
    request.text = "see attached";
    // The same file twice, so the total is 20000 bytes.
    request.attachments = {file, file};
    ASSERT_TRUE(smtp.Mail(request)) << smtp.Error().text;
    EXPECT_TRUE(smtp.Quit());
    // Only the last message's commands are listed, because the loop cleared the list after each
    // mail.
    EXPECT_EQ(counter.commands, (std::vector<std::string>{"MAIL", "RCPT", "DATA", "QUIT"}));
    // 10000 bytes go in pieces of 1026: ten pieces per attachment, and a start for each.
    ASSERT_EQ(counter.progress.size(), 2u + 20u + 1u);
    EXPECT_EQ(counter.progress[0], (std::pair<std::string, int>{"", 0}));
    // 1026*100/20000 in integer arithmetic is 5.
    EXPECT_EQ(counter.progress[1], (std::pair<std::string, int>{file, 1026 * 100 / 20000}));
    EXPECT_EQ(counter.progress[11], (std::pair<std::string, int>{"", 0}));
    // Index 21 is the second file's last piece. It reports 99, and only the closing entry reports
    // 100.
    EXPECT_EQ(counter.progress[21], (std::pair<std::string, int>{file, 99}));
    EXPECT_EQ(counter.progress.back(), (std::pair<std::string, int>{file, 100}));
}

TEST_F(MailerTest, DebugOptionTracesEveryConnectionToAFileOfItsOwn) {
    mailtest::FakeServer fake("accept", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    std::string folder = Dir("log");
    for (int n = 0; n < 2; ++n) {
        CNetvaneSMTP smtp(nullptr, 10000);
        // The trace option and the folder go with Connect. Each connection gets its own numbered
        // file in that folder.
        ASSERT_TRUE(smtp.Connect("127.0.0.1", fake.port(), kNetvaneDebugTrace, folder)) << smtp.Error().text;
        EXPECT_EQ(smtp.TraceFile(), folder + "/NVTC" + std::to_string(n) + ".DBG");
        EXPECT_TRUE(smtp.Quit());
    }
    std::string trace = ReadFileText(folder + "/NVTC0.DBG");
    // Each traced line is framed by CRLFs. "<---" marks what came from the server and "--->" what
    // was sent.
    EXPECT_EQ(trace.find("\r\n<--- 220 fake.test ready\r\n\r\n---> EHLO 127.0.0.1\r\n\r\n<--- 250 fake.test\r\n"), 0u)
        << trace;
    EXPECT_NE(trace.find("\r\n---> QUIT\r\n\r\n<--- 221 bye\r\n"), std::string::npos) << trace;
    EXPECT_TRUE(std::filesystem::exists(folder + "/NVTC1.DBG"));
    // Without the option nothing is written.
    CNetvaneSMTP quiet(nullptr, 10000);
    // Options of 0 mean no trace, even though a folder is given.
    ASSERT_TRUE(quiet.Connect("127.0.0.1", fake.port(), 0, folder));
    EXPECT_TRUE(quiet.TraceFile().empty());
    quiet.Quit();
    // No file is created for the third connection.
    EXPECT_FALSE(std::filesystem::exists(folder + "/NVTC2.DBG"));
}

TEST_F(MailerTest, AMessageWithoutSenderOrRecipientIsRefusedAtOnce) {
    mailtest::FakeServer fake("accept", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    // An empty sender is refused before any command is sent, so the text says Mail returned FALSE.
    CMailMessage noSender("", -1, -1, "", "a@x", "", "s", kExtra, "b", "");
    EXPECT_FALSE(mailer.SendMessage(&noSender));
    EXPECT_STREQ(mailer.GetErrorText(),
                 "Error occurred while attempting to send mail message (Mail returned FALSE). - [NV_ERROR] General "
                 "error (No sender or recipient given)  - Sender = '', Recipients = 'a@x'");
    // An attachment that does not exist is refused in the same way before anything is sent.
    CMailMessage unreadable("", -1, -1, "s@x", "a@x", "", "s", kExtra, "b", home() + "/missing.bin");
    EXPECT_FALSE(mailer.SendMessage(&unreadable));
    EXPECT_EQ(std::string(mailer.GetErrorText()).find("Error occurred while attempting to send mail message (Mail "
                                                      "returned FALSE)."),
              0u);
    EXPECT_TRUE(mailer.Close());
    // Neither refused message started a mail on the server.
    EXPECT_EQ(fake.Count("mail from"), 0);
}

namespace {

// Without the header switch the client still writes a subject it is given, and sends
// every attachment; with no header line of its own the text carries the header block.
TEST_F(MailerTest, WithoutTheHeaderSwitchSubjectAndAttachmentsStillTravel) {
    mailtest::SinkServer sink(Dir("sink"));
    ASSERT_TRUE(sink.Running());
    std::string file = Dir("files") + "/pic.gif";
    std::ofstream(file, std::ios::binary) << std::string(100, 'p');
    const std::string boundary = "==========_080815456==_";
    // The expected start of the attachment part: boundary line, type, Base64 transfer encoding and
    // disposition, then the blank line.
    const std::string part = "--" + boundary +
                             "\r\nContent-Type: image/gif; name=\"pic.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"pic.gif\"\r\n\r\n";
    CNetvaneSMTP smtp(nullptr, 10000);
    ASSERT_TRUE(smtp.Connect("127.0.0.1", sink.port())) << smtp.Error().text;

    // writeHeaders is left off, so no Date or Message-ID lines are written. The message starts
    // straight with the subject line.
    SmtpMailRequest withSubject;
    withSubject.sender = "s@x.test";
    withSubject.recipients = {"a@x.test"};
    withSubject.subject = "Plain";
    withSubject.text = "see attached";
    withSubject.attachments = {file};
    ASSERT_TRUE(smtp.Mail(withSubject)) << smtp.Error().text;

    // A copy with the same sender, recipients and attachment. Only the subject is cleared and the
    // text is replaced.
    SmtpMailRequest bare = withSubject;
    bare.subject.clear();
    bare.text = "Subject: own\r\n\r\nbody";
    ASSERT_TRUE(smtp.Mail(bare)) << smtp.Error().text;
    EXPECT_TRUE(smtp.Quit());
    ASSERT_EQ(sink.WaitForMessages(2), 2);

    std::string first = sink.Message(1);
    // X-Attachments names the files, not where they lie on the server.
    EXPECT_EQ(first.rfind("Subject: Plain\r\nX-Attachments: " + std::filesystem::path(file).filename().string() +
                              "\r\nMIME-Version: 1.0\r\n",
                          0),
              0u)
        << first;
    // The text is followed by one blank line and then the first part.
    EXPECT_NE(first.find("see attached\r\n\r\n" + part), std::string::npos) << first;
    EXPECT_NE(first.find("--" + boundary + "--"), std::string::npos) << first;

    std::string second = sink.Message(2);
    // With no subject given, the text itself opens the message. The part follows its body after
    // one blank line.
    EXPECT_EQ(second.rfind("Subject: own\r\n\r\nbody\r\n\r\n" + part, 0), 0u) << second;
    // Without a header block of the client's own, no MIME-Version line is added.
    EXPECT_EQ(second.find("MIME-Version"), std::string::npos) << second;
}

TEST_F(MailerTest, AnImmediateQuitDropsTheConnectionWithoutAWord) {
    mailtest::FakeServer fake("accept", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CNetvaneSMTP smtp(nullptr, 10000);
    ASSERT_TRUE(smtp.Connect("127.0.0.1", fake.port())) << smtp.Error().text;
    // Quit(true) drops the connection without sending QUIT.
    EXPECT_TRUE(smtp.Quit(true));
    SmtpMailRequest request;
    request.sender = "s@x";
    request.recipients = {"a@x"};
    request.text = "Subject: s\r\n\r\nhello";
    // The dropped session refuses further mail as not connected.
    EXPECT_FALSE(smtp.Mail(request));
    EXPECT_EQ(smtp.Error().code, NV_NOTCONNECTED);
    EXPECT_EQ(fake.Count("QUIT"), 0) << fake.Log();
    EXPECT_EQ(fake.Count("mail from"), 0) << fake.Log();
}

TEST_F(MailerTest, ConnectingAConnectedClientIsRefusedAndTheConnectionStays) {
    mailtest::FakeServer fake("accept", home() + "/fake.log");
    ASSERT_TRUE(fake.Running());
    CNetvaneSMTP smtp(nullptr, 10000);
    ASSERT_TRUE(smtp.Connect("127.0.0.1", fake.port())) << smtp.Error().text;
    // A second Connect on a live session is refused at once.
    EXPECT_FALSE(smtp.Connect("127.0.0.1", fake.port()));
    EXPECT_TRUE(smtp.RefusedAtOnce());
    EXPECT_EQ(smtp.Error().code, NV_SOFTWARE);
    EXPECT_EQ(smtp.Error().text, "Socket is Already Connected");
    SmtpMailRequest request;
    request.sender = "s@x";
    request.recipients = {"a@x"};
    request.text = "Subject: s\r\n\r\nhello";
    // The first connection still carries mail after the refused Connect.
    ASSERT_TRUE(smtp.Mail(request)) << smtp.Error().text;
    EXPECT_TRUE(smtp.Quit());
    // One greeting, one EHLO: the second Connect never reached the server.
    EXPECT_EQ(fake.Count("EHLO"), 1) << fake.Log();
    EXPECT_EQ(fake.Count("mail from:<s@x>"), 1) << fake.Log();

    // The mailer's Connect says so in its error text.
    CSMTPMailer mailer(nullptr, 10);
    ASSERT_TRUE(mailer.Connect("127.0.0.1", fake.port())) << mailer.GetErrorText();
    EXPECT_FALSE(mailer.Connect("127.0.0.1", fake.port()));
    EXPECT_STREQ(mailer.GetErrorText(),
                 ("Error occurred while attempting to connect to mail server (Connect returned FALSE). - "
                  "[NV_SOFTWARE] General software error (Socket is Already Connected)  - Server = '127.0.0.1'"));
    // The mailer's first connection is still open, so Close quits it normally.
    EXPECT_TRUE(mailer.Close());
}

}  // namespace

namespace {

// Installed in place of getrandom below. Every call fails with ENOSYS, so message ids must be made
// without random bytes.
ssize_t NoRandomSource(void*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}

}  // namespace

// Without the random source two messages of the same second still get ids of their own.
TEST(MessageIdTest, DiffersWithoutTheRandomSource) {
    using namespace tessaro::platform;
    ScopedSystemCall random(SystemCalls().getrandom, &NoRandomSource);
    // Two ids made one after the other, usually within the same second.
    const std::string first = SmtpMessageId("a@example.org"), second = SmtpMessageId("a@example.org");
    EXPECT_NE(first, second);
    // A random field left all zero would show as sixteen zeros before the '@'.
    EXPECT_EQ(first.find(".0000000000000000@"), std::string::npos) << first;
    // The id's domain is taken from the address given, and the id ends in '>'.
    EXPECT_EQ(first.substr(first.find('@')), "@example.org>");
}
