/*
 * Runs test work as one engine request: under a registry look hold, after reading a settings
 * store's stamp, with polls routed through a counter that LooksOf reads as a difference.
 * InQuietPreamble retries such requests until quiet() accepts one.
 */
#include "tests/common/request_looks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/registry_change_watch.h"
#include "platform/request_looked_reports.h"
#include "platform/system_calls.h"

namespace tessaro::test {

namespace {

std::atomic<int> g_looks{0};

int CountedPoll(pollfd* looks, nfds_t count, int timeoutMs) {
    ++g_looks;
    return platform::SystemCalls().poll.Real()(looks, count, timeoutMs);
}

}  // namespace

RequestLooks::RequestLooks(std::string store) : m_store(std::move(store)) {}

void RequestLooks::Request(const std::function<void()>& work) {
    platform::RegistryLookHold hold;
    std::uint64_t stamp = 0;
    // Reading the stamp is the request's first look at the store; if it fails, the assertion
    // returns before work runs.
    ASSERT_TRUE(platform::RegistryStoreStamp(m_store, stamp)) << m_store;
    // Installed after that first look, so only polls made during work are counted.
    platform::ScopedSystemCall poll(platform::SystemCalls().poll, &CountedPoll);
    work();
}

void RequestLooks::InQuietPreamble(const std::function<bool()>& quiet, const std::function<void()>& work) {
    for (int tries = 0; tries < 100; ++tries) {
        bool done = false;
        Request([&] {
            platform::RequestPreamble preamble;
            if (!quiet()) return;
            work();
            done = true;
        });
        // Any recorded failure, from work or from the assertion in Request, ends the retries.
        if (done || ::testing::Test::HasFailure()) return;
    }
    ADD_FAILURE() << "no request's first look stood for the keep's own";
}

int RequestLooks::LooksOf(const std::function<void()>& question) {
    const int before = g_looks.load();
    question();
    return g_looks.load() - before;
}

}  // namespace tessaro::test
