/*
 * Tests for ReplyRelay, which holds a reply's header block until its blank line and then passes it
 * on, rewritten, to a sink function that stands for the web server; the body after it passes byte
 * for byte, NULs included. The parameterised cases feed pieces through the Relay helper and
 * compare what reached the sink. Redirects get "Status: 302 Found" before the blank line unless a
 * final status is present, and informational or malformed Status lines are dropped. The single
 * tests cover holding, the header limit, WriteProcessingNotice, DiscardPendingHeader and
 * WebServerOutput's short-write warning.
 */
#include "gateway/reply_relay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

// Feeds the pieces through a relay and returns what reached the web server.
std::string Relay(const std::vector<std::string>& pieces, bool finish = true,
                  size_t maxHeader = ksml::ReplyRelay::kMaxHeaderBytes) {
    std::string out;
    // Each write the relay makes is appended to out. maxHeader lets a test shrink the limit on how
    // much header is held.
    ksml::ReplyRelay relay([&out](const char* d, size_t n) { out.append(d, n); }, maxHeader);
    for (const std::string& piece : pieces) relay.RelayReplyData(piece.data(), piece.size());
    // With finish false, a header still held at the end never reaches out, so a test can show what
    // was written during RelayReplyData alone.
    if (finish) relay.Finish();
    return out;
}

// name becomes the generated test's name through the lambda at the end of the instantiation. Each
// entry of pieces is a separate RelayReplyData call.
struct RelayCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
};

class ReplyRelayTest : public ::testing::TestWithParam<RelayCase> {};

TEST_P(ReplyRelayTest, WritesWhatTheWebServerShouldSee) {
    EXPECT_EQ(Relay(GetParam().pieces), GetParam().expected);
}

// Example from RedirectKeepsCookies: the first line starts with "Location: ", so the Content-type
// line is dropped. Both cookies keep their order, and "Status: 302 Found" goes in just before the
// blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyRelayTest,
    ::testing::Values(
        RelayCase{"PlainHeaderPassesUnchanged",
                  {"Content-type: text/html\nSet-Cookie: a=b\n\n<P>hi"},
                  "Content-type: text/html\nSet-Cookie: a=b\n\n<P>hi"},
        RelayCase{"RedirectDropsTheContentType",
                  {"Location: http://x/\nContent-type: text/html\n\n"},
                  "Location: http://x/\nStatus: 302 Found\n\n"},
        RelayCase{"RedirectKeepsCookies",
                  {"Location: /next.tsm\nContent-type: text/html\nSet-Cookie: TSID=12\nSet-Cookie: TSTOKEN=7\n\n"},
                  "Location: /next.tsm\nSet-Cookie: TSID=12\nSet-Cookie: TSTOKEN=7\nStatus: 302 Found\n\n"},
        RelayCase{"LocationNotFirstIsUntouched",
                  {"Content-type: text/html\nLocation: http://x/\n\nbody"},
                  "Content-type: text/html\nLocation: http://x/\nStatus: 302 Found\n\nbody"},
        RelayCase{"LocationPrefixIsCaseSensitive",
                  {"location: http://x/\nContent-type: text/html\n\n"},
                  "location: http://x/\nContent-type: text/html\nStatus: 302 Found\n\n"},
        RelayCase{"HeaderSplitAcrossPieces",
                  {"Content-ty", "pe: text/html\n", "\n", "<HTML>", "</HTML>"},
                  "Content-type: text/html\n\n<HTML></HTML>"},
        RelayCase{"BlankLineSplitBetweenPieces",
                  {"Location: /a\nContent-type: text/html\n", "\nrest"},
                  "Location: /a\nStatus: 302 Found\n\nrest"},
        RelayCase{"BodyKeepsNulBytes",
                  {"Content-type: application/octet-stream\n\nA\0B"s, "\0\0C"s},
                  "Content-type: application/octet-stream\n\nA\0B\0\0C"s},
        RelayCase{
            "NulInsideTheHeaderPiece", {"Content-type: text/plain\n\nx\0y"s}, "Content-type: text/plain\n\nx\0y"s},
        RelayCase{
            "EmptyPiecesAreIgnored", {"", "Content-type: text/html\n\n", "", "b"}, "Content-type: text/html\n\nb"},
        RelayCase{
            "HeaderWithoutBlankLineIsFlushedAtTheEnd", {"Content-type: text/html\n"}, "Content-type: text/html\n"},
        // A final status passes; an informational one (the web server would send it as an
        // interim answer and take the page's text for the next header) or no status at all does
        // not, whatever its case, split or not.
        RelayCase{"FinalStatusPasses",
                  {"Content-type: text/html\nStatus: 404 Not Found\n\nbody"},
                  "Content-type: text/html\nStatus: 404 Not Found\n\nbody"},
        RelayCase{"InformationalStatusIsNotRelayed",
                  {"Content-type: text/html\nStatus: 100 Continue\n\nX-Injected: yes\n\nbody"},
                  "Content-type: text/html\n\nX-Injected: yes\n\nbody"},
        RelayCase{"NoStatusOfAnyKindIsRelayed",
                  {"STATUS:101 Switching Protocols\nstatus : 103\nContent-type: text/html\nStat", "us: x\n\nb"},
                  "Content-type: text/html\n\nb"},
        RelayCase{"RedirectLosesAnInformationalStatus",
                  {"Location: /a\nStatus: 102\nContent-type: text/html\n\n"},
                  "Location: /a\nStatus: 302 Found\n\n"},
        // A reply with a Location says it is a redirect (a web server takes one of a path
        // with no status for a page of its own to serve in place of the URL asked for); a
        // status the engine set stays as it is.
        RelayCase{"RedirectKeepsTheEnginesStatus",
                  {"Location: /a\nstatus: 301 Moved Permanently\nContent-type: text/html\n\n"},
                  "Location: /a\nstatus: 301 Moved Permanently\n\n"},
        RelayCase{"LocationAnywhereWithAStatusIsUntouched",
                  {"Content-type: text/html\nLOCATION: /b\nStatus: 201 Created\n\nbody"},
                  "Content-type: text/html\nLOCATION: /b\nStatus: 201 Created\n\nbody"},
        RelayCase{"NoLocationGetsNoStatus",
                  {"Content-type: text/html\nX-Location: /b\nLocationX: /c\n\nbody"},
                  "Content-type: text/html\nX-Location: /b\nLocationX: /c\n\nbody"},
        RelayCase{"UnendedHeaderLosesAnInformationalStatus",
                  {"Content-type: text/html\nStatus: 199 x"},
                  "Content-type: text/html\n"}),
    [](const ::testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.name); });

// The relay writes nothing until the blank line arrives, here as its own piece. header_done turns
// true only then.
TEST(ReplyRelay, HoldsTheHeaderUntilItsBlankLineArrives) {
    std::string out;
    ksml::ReplyRelay relay([&out](const char* d, size_t n) { out.append(d, n); });
    relay.WriteReplyText("Content-type: text/html\n");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(relay.header_done());
    EXPECT_TRUE(relay.has_pending_header());
    relay.WriteReplyText("\n");
    EXPECT_EQ(out, "Content-type: text/html\n\n");
    EXPECT_TRUE(relay.header_done());
}

// Each cookie line is 56 to 58 bytes, so the block is 17,315 bytes and splits into five pieces of
// at most 4096. It must come out unchanged, followed by the body.
TEST(ReplyRelay, LongHeaderBlockSurvivesWhole) {
    std::string header = "Content-type: text/html\n";
    for (int i = 0; i < 300; ++i) header += "Set-Cookie: C" + std::to_string(i) + "=" + std::string(40, 'v') + "\n";
    header += "\n";
    ASSERT_GT(header.size(), 4096u);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < header.size(); at += 4096) pieces.push_back(header.substr(at, 4096));
    pieces.push_back("<BODY>");
    EXPECT_EQ(Relay(pieces), header + "<BODY>");
}

// The 5000-character target is cut to its first 4000. The Set-Cookie line and the added 302 status
// still follow.
TEST(ReplyRelay, RedirectTargetIsCutAt4000Characters) {
    std::string url(5000, 'u');
    EXPECT_EQ(Relay({"Location: " + url + "\nSet-Cookie: a=1\n\n"}),
              "Location: " + url.substr(0, 4000) + "\nSet-Cookie: a=1\nStatus: 302 Found\n\n");
}

// With a 64-byte limit, the 100-byte first piece has no newline and exceeds it. The relay stops
// holding and passes everything as it comes, so nothing is rewritten. Finish is never called,
// which shows the bytes went out during RelayReplyData.
TEST(ReplyRelay, OversizedHeaderWithoutBlankLinePassesOnAsItIs) {
    std::string big(100, 'h');
    EXPECT_EQ(Relay({big, "more\n\nbody"}, false, 64), big + "more\n\nbody");
}

// The partial "Content-type: te" is forgotten, and the next text starts a new header.
TEST(ReplyRelay, DiscardForgetsAPendingHeader) {
    std::string out;
    ksml::ReplyRelay relay([&out](const char* d, size_t n) { out.append(d, n); });
    relay.WriteReplyText("Content-type: te");
    relay.DiscardPendingHeader();
    relay.WriteReplyText("Content-type: text/plain\n\nok");
    relay.Finish();
    EXPECT_EQ(out, "Content-type: text/plain\n\nok");
}

// The interim answer goes out only before the reply has begun; the reply's own header follows
// it as the final one.
TEST(ReplyRelay, AProcessingNoticeOnlyBeforeTheReply) {
    // The notice writes its own block, "Status: 102 Processing" and a blank line. Once any reply
    // text has been taken, even a partial header, it returns false and writes nothing.
    std::string out;
    ksml::ReplyRelay relay([&out](const char* d, size_t n) { out.append(d, n); });
    EXPECT_TRUE(relay.WriteProcessingNotice());
    relay.WriteReplyText("Content-type: text/ht");
    EXPECT_FALSE(relay.WriteProcessingNotice());
    relay.WriteReplyText("ml\n\npage");
    EXPECT_FALSE(relay.WriteProcessingNotice());
    EXPECT_EQ(out, "Status: 102 Processing\n\nContent-type: text/html\n\npage");
}

TEST(ReplyRelay, WebServerOutputWritesAllAndWarnsOnAShortWrite) {
    // With SIGPIPE ignored, writing to the pipe after its reader is closed fails with EPIPE
    // instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> warnings;
    auto out = ksml::WebServerOutput(fds[1], [&](std::string_view severity, std::string_view text) {
        warnings.push_back(std::string(severity) + ": " + std::string(text));
    });
    out("hello", 5);
    char buf[8] = {};
    ASSERT_EQ(::read(fds[0], buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_TRUE(warnings.empty());
    ::close(fds[0]);
    // The write fails outright, so the warning reports 0 of 4 bytes written.
    out("gone", 4);  // reader closed: EPIPE
    ::close(fds[1]);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(
        warnings[0],
        "Warning: The number of bytes written to the web server (0) was less than the number of bytes to write (4).");
}

}  // namespace
