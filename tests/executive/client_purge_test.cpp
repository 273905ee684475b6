/*
 * Tests the client purge: PurgeCutOff turns a time and a count of days into the engine's
 * time-stamp text, PurgeInterval and IsClientTimeStamp check their inputs, and
 * CClientPurge::PurgeExpiredClients deletes the keys under Clients whose last visit is at or
 * before that cut-off. Each test fixes the local zone through TZ, so results do not depend on the
 * machine's zone. The fixture writes client keys into the settings, runs passes against a given
 * now, and reads back keys, values and the SERVER and TSEXEC logs. A client without a last visit
 * survives one pass and goes at the next pass of the same purge object. Two further tests run the
 * purge thread, and passes alongside a thread that keeps recording visits.
 */
#include "executive/client_purge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "engine/server/client_variable_store.h"
#include "executive_test_home.h"
#include "platform/service/manual_reset_event.h"

namespace {

// Local time is the zone the test names, restored afterwards.
class ZoneGuard {
public:
    // Keeps any earlier TZ value so the destructor can put it back; tzset makes the C library read
    // the new zone before the next mktime.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Without an earlier TZ the variable is removed rather than set empty, and tzset runs again so
    // later local conversions use the restored zone.
    ~ZoneGuard() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset before the guard was made.
    std::optional<std::string> saved_;
};

// Turns a wall-clock time in the current zone into a time_t; tm_isdst of -1 lets mktime decide
// whether summer time applies, so 10:00 stays 10:00 on either side of a change.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(PurgeCutOff, SubtractsCalendarDaysInLocalTime) {
    ZoneGuard zone("Europe/Berlin");
    // 90 days back from 1 April 2020 at 10:00: 31 days reach 1 March, 29 more the leap 1 February,
    // 30 more 2 January, still at 10:00. In the next check, 48 hours of seconds back from 30 March
    // 10:00 would read 09:00 on the 28th, because the span holds the hour skipped at the change.
    EXPECT_EQ(PurgeCutOff(LocalTime(2020, 4, 1, 10, 0, 0), 90), "{ts '2020-01-02 10:00:00'}");
    // Across the change to summer time the clock time stays.
    EXPECT_EQ(PurgeCutOff(LocalTime(2020, 3, 30, 10, 0, 0), 2), "{ts '2020-03-28 10:00:00'}");
    // One day back from 1 March 2020 lands on 29 February, as 2020 is a leap year; the five
    // seconds are kept.
    EXPECT_EQ(PurgeCutOff(LocalTime(2020, 3, 1, 0, 0, 5), 1), "{ts '2020-02-29 00:00:05'}");
    // A time-out reaching before the four-digit years cuts nothing.
    EXPECT_EQ(PurgeCutOff(LocalTime(2020, 3, 1, 0, 0, 0), 2000000000L), "");
}

// The days between two dates of the calendar, as UTC counts them.
long DaysBetween(int fromYear, int fromMonth, int fromDay, int toYear, int toMonth, int toDay) {
    // The clock fields stay zero, so each timegm result is a whole multiple of 86400 and the
    // division loses nothing, also for the negative values before 1970; timegm reads the fields as
    // UTC, so no zone or summer time shifts the day.
    const auto day = [](int year, int month, int mday) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = mday;
        return timegm(&t) / 86400;
    };
    // Positive when the second date is later; the tests pass the case's date first and 1 April
    // 2020 second to get a time-out in days.
    return static_cast<long>(day(toYear, toMonth, toDay) - day(fromYear, fromMonth, fromDay));
}

// Every year the calendar holds has its cut-off, before 1900 too (also where the zone's
// clock then kept the sun's local time); only a time before year 100 has none.
TEST(PurgeCutOff, ReachesBackToTheCalendarsFirstYear) {
    // The expected strings are the same in all three zones: the cut-off moves by calendar days in
    // local time, so a zone's offset in the far past does not shift the 10:00.
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        ZoneGuard guard(zone);
        const std::time_t now = LocalTime(2020, 4, 1, 10, 0, 0);
        struct Case {
            int year, month, day;
            const char* cutOff;
        } cases[] = {
            {1899, 12, 30, "{ts '1899-12-30 10:00:00'}"}, {1500, 3, 1, "{ts '1500-03-01 10:00:00'}"},
            {1000, 1, 1, "{ts '1000-01-01 10:00:00'}"},   {100, 1, 1, "{ts '0100-01-01 10:00:00'}"},
            {99, 12, 31, ""},
        };
        // The days are counted between UTC midnights, the same count as between the local dates,
        // so the cut-off lands on the case's own date; 31 December 99 is one day too far and gives
        // the empty string.
        for (const Case& c : cases)
            EXPECT_EQ(PurgeCutOff(now, DaysBetween(c.year, c.month, c.day, 2020, 4, 1)), c.cutOff)
                << zone << " " << c.year;
    }
}

// Values are milliseconds: a positive value is clamped into 1000..3600000 (999 becomes 1000,
// 86400000 becomes 3600000), while zero or a negative value falls to the hour, not to the second.
TEST(PurgeInterval, KeepsBetweenASecondAndAnHour) {
    struct Case {
        long configured;
        std::uint32_t expected;
    } cases[] = {{60000, 60000}, {86400000, 3600000}, {3600000, 3600000}, {0, 3600000}, {-1, 3600000},
                 {1, 1000},      {999, 1000},         {1000, 1000},       {1001, 1001}};
    for (const Case& c : cases) EXPECT_EQ(PurgeInterval(c.configured), c.expected) << c.configured;
}

TEST(IsClientTimeStamp, AcceptsOnlyTheEnginesForm) {
    EXPECT_TRUE(IsClientTimeStamp("{ts '2020-01-01 10:00:00'}"));
    // Each rejected text differs from the accepted form in one way: no value, free text, no
    // seconds, a one-digit month, the date-only {d} form, a trailing blank, or a T between date
    // and time.
    for (const char* bad : {"", "yesterday", "{ts '2020-01-01 10:00'}", "{ts '2020-1-01 10:00:00'}", "{d '2020-01-01'}",
                            "{ts '2020-01-01 10:00:00'} ", "{ts '2020-01-01T10:00:00'}"})
        EXPECT_FALSE(IsClientTimeStamp(bad)) << bad;
}

// Settings, root and Log come from ExecutiveHomeTest; the passes here mostly run against now, 1
// April 2020 at 10:00 UTC.
class PurgeTest : public ExecutiveHomeTest {
protected:
    // The zone is set after the base SetUp and now is computed under it, so now is 10:00 in UTC.
    void SetUp() override {
        ExecutiveHomeTest::SetUp();
        zone_.emplace("UTC");
        now = LocalTime(2020, 4, 1, 10, 0, 0);
    }
    // Undoes SetUp in reverse order, so TZ is restored before the base fixture tears down.
    void TearDown() override {
        zone_.reset();
        ExecutiveHomeTest::TearDown();
    }

    // An empty lastVisit writes no LASTVISIT value, giving a client key without a visit; HITCOUNT
    // is always written, so the key exists either way.
    void Client(const std::string& id, const std::string& lastVisit, const std::string& hits = "1") {
        if (!lastVisit.empty()) settings->Set("Clients\\" + id, "LASTVISIT", lastVisit);
        settings->Set("Clients\\" + id, "HITCOUNT", hits);
    }
    // True while the key Clients\id can still be opened, that is, while no pass has deleted it.
    bool Exists(const std::string& id) { return CRegistryKey::OpenReadOnly(*root, "Clients\\" + id); }
    // The <missing> default tells an absent value apart from an empty one.
    std::string Value(const std::string& section, const std::string& name) {
        return settings->GetString(section, name, "<missing>");
    }

    std::time_t now = 0;

private:
    // Held in an optional so it is created in SetUp and destroyed in TearDown, inside the base
    // fixture's own setup and teardown.
    std::optional<ZoneGuard> zone_;
};

TEST_F(PurgeTest, RemovesExactlyTheExpiredClients) {
    // With 90 days the cut-off is 2020-01-02 10:00:00: 17 lies before it and 18 exactly on it, and
    // both go; 19, one second later, stays.
    settings->Set("Clients", "Timeout", "90");
    // LastID is set so the test can check afterwards that the purge leaves it alone.
    settings->Set("Clients", "LastID", "22");
    Client("17", "{ts '2020-01-01 10:00:00'}");
    Client("18", "{ts '2020-01-02 10:00:00'}");
    Client("19", "{ts '2020-01-02 10:00:01'}");
    // Client 20 gets 7 hits so the checks after the pass can see that a kept client's values are
    // untouched.
    Client("20", "{ts '2020-03-31 09:00:00'}", "7");
    // An unreadable visit is not compared with the cut-off: the client stays and a TSEXEC line
    // says why.
    Client("21", "yesterday");
    // Clients 22 and notes have no LASTVISIT; they survive this first pass and are deleted at the
    // second.
    Client("22", "");
    // Keys the engine did not number are clients all the same.
    Client("abc", "{ts '1999-01-01 00:00:00'}");
    Client("Imported 7", "{ts '2020-03-01 00:00:00'}");
    Client("notes", "");

    CClientPurge purge(*root);
    // 3 counts 17, 18 and abc; every other client has a later visit, an unreadable one, or no
    // visit yet.
    EXPECT_EQ(purge.PurgeExpiredClients(now), 3);
    struct Expect {
        const char* id;
        bool kept;
    } expected[] = {{"17", false}, {"18", false},  {"19", true},         {"20", true},   {"21", true},
                    {"22", true},  {"abc", false}, {"Imported 7", true}, {"notes", true}};
    for (const Expect& e : expected) EXPECT_EQ(Exists(e.id), e.kept) << e.id;
    // LastID still reads 22 after lower-numbered clients are gone.
    EXPECT_EQ(Value("Clients", "LastID"), "22");
    EXPECT_EQ(Value("Clients\\20", "HITCOUNT"), "7");
    EXPECT_EQ(Value("Clients\\20", "LASTVISIT"), "{ts '2020-03-31 09:00:00'}");

    // Each deletion is an Information entry in the SERVER log naming the id and the last visit as
    // it was stored.
    std::string server = Log("SERVER");
    EXPECT_NE(server.find("\"Information\""), std::string::npos);
    EXPECT_NE(server.find("Purged client ID '17'; Last visited '{ts '2020-01-01 10:00:00'}'"), std::string::npos);
    EXPECT_NE(server.find("Purged client ID '18'"), std::string::npos);
    EXPECT_NE(server.find("Purged client ID 'abc'; Last visited '{ts '1999-01-01 00:00:00'}'"), std::string::npos);
    EXPECT_NE(Log("TSEXEC").find("Client ID '21' was kept: its last visit 'yesterday' is not a time stamp."),
              std::string::npos);

    // A client still without a visit at the next pass was not one being created: it goes.
    EXPECT_EQ(purge.PurgeExpiredClients(now), 2);
    EXPECT_FALSE(Exists("22"));
    EXPECT_FALSE(Exists("notes"));
    EXPECT_NE(Log("SERVER").find("Purged client ID '22'; Last visited ''"), std::string::npos);
    EXPECT_NE(Log("SERVER").find("Purged client ID 'notes'; Last visited ''"), std::string::npos);
    EXPECT_TRUE(Exists("Imported 7"));
    EXPECT_TRUE(Exists("21"));
    EXPECT_TRUE(Exists("19"));
}

// No Timeout value: the pass writes 90 and uses it, so the cut-off is 2020-01-02 10:00:00; 5 (1
// January) goes and 6 (3 January) stays.
TEST_F(PurgeTest, AMissingTimeoutIsWrittenAsNinetyDays) {
    Client("5", "{ts '2020-01-01 10:00:00'}");
    Client("6", "{ts '2020-01-03 10:00:00'}");
    EXPECT_EQ(CClientPurge(*root).PurgeExpiredClients(now), 1);
    EXPECT_EQ(Value("Clients", "Timeout"), "90");
    EXPECT_FALSE(Exists("5"));
    EXPECT_TRUE(Exists("6"));
}

// Without a Clients key the pass deletes nothing, still writes the default Timeout, and logs
// nothing to TSEXEC.
TEST_F(PurgeTest, WithoutAnyClientThePassIsNoErrorAndWritesTheDefaultTimeout) {
    ASSERT_FALSE(CRegistryKey::OpenReadOnly(*root, "Clients"));
    EXPECT_EQ(CClientPurge(*root).PurgeExpiredClients(now), 0);
    EXPECT_EQ(Value("Clients", "Timeout"), "90");
    EXPECT_EQ(Log("TSEXEC"), "");
}

// A time-out whose cut-off falls before 1900 still purges: the clients last seen before it go,
// and so do the clients without a last visit; a cut-off before the calendar's first year
// keeps every client that has a visit but not those without one.
TEST_F(PurgeTest, ATimeoutReachingBeforeNineteenHundredStillPurges) {
    // The time-out is the day count from 1500-04-01 to 2020-04-01, so the cut-off is 1500-04-01
    // 10:00:00 UTC; old lies before it and kept one second after it.
    settings->Set("Clients", "Timeout", std::to_string(DaysBetween(1500, 4, 1, 2020, 4, 1)));
    Client("old", "{ts '1499-12-31 23:59:59'}");
    Client("kept", "{ts '1500-04-01 10:00:01'}");
    Client("recent", "{ts '2020-03-31 09:00:00'}");
    Client("never", "");
    CClientPurge purge(*root);
    EXPECT_EQ(purge.PurgeExpiredClients(now), 1);
    EXPECT_FALSE(Exists("old"));
    EXPECT_TRUE(Exists("kept"));
    EXPECT_TRUE(Exists("recent"));
    EXPECT_TRUE(Exists("never"));
    // The same object's second pass removes never, the client that had no visit at the first pass.
    EXPECT_EQ(purge.PurgeExpiredClients(now), 1);
    EXPECT_FALSE(Exists("never"));

    // This many days reach before year 100, so PurgeCutOff gives no cut-off and no client with a
    // visit is purged.
    settings->Set("Clients", "Timeout", "99999999");
    Client("unseen", "");
    // unseen is new at this pass and stays; the next pass deletes it as the only purge.
    EXPECT_EQ(purge.PurgeExpiredClients(now), 0);
    EXPECT_EQ(purge.PurgeExpiredClients(now), 1);
    EXPECT_FALSE(Exists("unseen"));
    EXPECT_TRUE(Exists("kept"));
    EXPECT_TRUE(Exists("recent"));
}

TEST_F(PurgeTest, ATimeoutBelowOneDayTurnsThePurgeOff) {
    Client("5", "{ts '1990-01-01 10:00:00'}");
    // None of these values reads as a positive day count, and the pass then deletes nothing, not
    // even a client last seen in 1990.
    for (const char* timeout : {"0", "abc", "-3", ""}) {
        settings->Set("Clients", "Timeout", timeout);
        EXPECT_EQ(CClientPurge(*root).PurgeExpiredClients(now), 0) << timeout;
        EXPECT_TRUE(Exists("5")) << timeout;
    }
    // A leading blank and trailing text still read as 1 day, so the 1990 client goes.
    settings->Set("Clients", "Timeout", " 1 day");
    EXPECT_EQ(CClientPurge(*root).PurgeExpiredClients(now), 1);
}

TEST_F(PurgeTest, TheThreadRunsAPassAtOnceAndEndsWhenStopped) {
    settings->Set("Clients", "Timeout", "1");
    Client("5", "{ts '1990-01-01 10:00:00'}");
    tessaro::platform::ManualResetEvent stop;
    // Set before the call, so RunClientPurge returns instead of waiting; the client being gone
    // shows that its first pass ran.
    stop.Set();
    RunClientPurge(*settings, stop);
    EXPECT_FALSE(Exists("5"));
}

// Requests keep recording visits while passes run: the recent clients keep every hit,
// the expired ones go.
TEST_F(PurgeTest, RequestsRunningDuringPassesKeepTheirClients) {
    settings->Set("Clients", "Timeout", "1");
    // Odd ids get a visit in 2001 and must go; even ids get a current stamp and 0 hits, and the
    // thread below keeps them current.
    constexpr int kClients = 20;
    for (int i = 1; i <= kClients; ++i)
        Client(std::to_string(i), i % 2 ? "{ts '2001-01-01 00:00:00'}" : ClientTimeStamp(), "0");

    constexpr int kRounds = 15;
    // Raises the HITCOUNT of every even client once per round while the passes run, so each even
    // client should end at kRounds hits.
    std::thread requests([] {
        // The thread opens its own root key rather than using the fixture's root.
        std::unique_ptr<CRegistryKey> home = OpenTessaroRootKey();
        for (int round = 0; round < kRounds; ++round)
            for (int i = 2; i <= kClients; i += 2) {
                CRegistryKey client(*home, "Clients\\" + std::to_string(i), KEY_ALL_ACCESS);
                // The read of HITCOUNT and both writes run in one transaction, so a hit lost
                // between a pass and a request would show as fewer than 15.
                client.RunInTransaction([&] {
                    long hits = client.GetNumber("HITCOUNT");
                    client.SetString("LASTVISIT", ClientTimeStamp());
                    client.SetString("HITCOUNT", std::to_string(hits + 1));
                });
            }
        tessaro::platform::RegCloseThreadConnections();
    });
    CClientPurge purge(*root);
    // The passes use the real clock because the even clients carry ClientTimeStamp values; their
    // return counts are not checked.
    for (int pass = 0; pass < 5; ++pass) purge.PurgeExpiredClients(std::time(nullptr));
    requests.join();
    // After the join, odd clients must be gone and even ones must hold all 15 hits and a valid
    // stamp.
    for (int i = 1; i <= kClients; ++i) {
        std::string id = std::to_string(i);
        if (i % 2) {
            EXPECT_FALSE(Exists(id)) << id;
        } else {
            ASSERT_TRUE(Exists(id)) << id;
            EXPECT_EQ(Value("Clients\\" + id, "HITCOUNT"), std::to_string(kRounds)) << id;
            EXPECT_TRUE(IsClientTimeStamp(Value("Clients\\" + id, "LASTVISIT"))) << id;
        }
    }
}

}  // namespace
