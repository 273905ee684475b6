// Requests as the engine serves them, for the keeps that take in a request's first look at the
// change reports (request_looked_reports.h): each runs under the look hold a request holds,
// after its first look at a settings store, with the polls of its thread counted.
#pragma once

#include <functional>
#include <string>

namespace tessaro::test {

class RequestLooks {
public:
    // store: a file whose folder the requests' first looks watch (any file will do).
    explicit RequestLooks(std::string store);

    // Runs work as one request (the first run on a thread makes no request's look).
    void Request(const std::function<void()>& work);

    // Runs work in the preamble of a request whose first look stood for the keep's own, which
    // quiet() tells from the looks it counted. Other programs make and remove files in /tmp at
    // any time, and a report queued on the keep's way when a request begins has that request
    // look for itself: such requests are run and left until one is quiet.
    void InQuietPreamble(const std::function<bool()>& quiet, const std::function<void()>& work);

    // The polls the calling thread made in question.
    static int LooksOf(const std::function<void()>& question);

private:
    std::string m_store;
};

}  // namespace tessaro::test
