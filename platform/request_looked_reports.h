// The change reports every request looks at, looked at together. A request reads its settings
// as it found them when it began (registry_change_watch.h, RegistryLookHold): its first look at
// the settings store's reports is one poll, and the descriptors of a few other keeps whose files
// every request depends on (the ODBC files, file_change_count.h) are polled in that same call,
// with the mount table. For the rest of the request such a keep knows, without a look of its
// own, whether anything was queued for it when the request began: a change made before the
// request arrived was queued by then.
//
// A keep of files the request's own work may change (a file a page writes, then reads) takes
// the look in for the request's preamble only: the part of its run, after the look, before it
// runs anything of its own (RequestPreamble). Nothing the request does changes a file then, so
// what the look found holds for it as for the settings; a template page finds its template and
// the Application.tsm files above it in its preamble, from the kept reads and listings.
#pragma once

#include <cstdint>

namespace tessaro::platform {

// How long a request's look answers for a keep: the whole request, or its preamble only.
enum class RequestLookLasts { WholeRequest, Preamble };

// One keep's descriptor among those a request's first look takes in. The process has a few
// places for them; a keep that finds none free is never answered from a request's look.
class RequestLookedReports {
public:
    explicit RequestLookedReports(RequestLookLasts lasts = RequestLookLasts::WholeRequest);
    ~RequestLookedReports();
    RequestLookedReports(const RequestLookedReports&) = delete;
    RequestLookedReports& operator=(const RequestLookedReports&) = delete;

    // The descriptor whose reports the keep follows now (-1: none), and the count of mount
    // table changes it was made under (LookForChanges). Called under the keep's own lock, each
    // time its descriptor or what it stands for changes: looks made before no longer count.
    void Publish(int reports, std::uint64_t mountsAt);

    // Whether the calling thread's request, in its first look, found nothing queued on the
    // descriptor published now and the mount table as it was when it was published (and, for a
    // keep of the preamble, whether the request is in its preamble).
    bool QuietForThisRequest() const;

private:
    int m_place = -1;
    RequestLookLasts m_lasts;
};

// The calling thread's request preamble, from this object's making until EndRequestPreamble()
// or its end, whichever comes first. A request has one preamble at most: one begun after the
// request has ended its preamble (a page run within its work) is none.
class RequestPreamble {
public:
    RequestPreamble();
    ~RequestPreamble();
    RequestPreamble(const RequestPreamble&) = delete;
    RequestPreamble& operator=(const RequestPreamble&) = delete;
};

// The calling thread's request is about to run something of its own (a template): the keeps of
// the preamble look for themselves from now on, until the request ends.
void EndRequestPreamble();

// The first look of a request at the settings store's reports (fd): one poll of fd, of every
// published descriptor and of the mount table. When record is set (the look is a request's,
// under its hold) what it found is kept for the calling thread until ForgetRequestLook. True
// when reports are queued on fd (or the look failed).
bool LookAtRequestReports(int fd, bool record);

// The calling thread's request has begun or ended: what its look found no longer holds, and
// the next request may have a preamble.
void ForgetRequestLook();

}  // namespace tessaro::platform
