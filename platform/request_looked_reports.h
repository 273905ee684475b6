// The change reports every request looks at, looked at together. A request reads its settings
// as it found them when it began (registry_change_watch.h, RegistryLookHold): its first look at
// the settings store's reports is one poll, and the descriptors of a few other keeps whose files
// every request depends on (the ODBC files, file_change_count.h) are polled in that same call,
// with the mount table. For the rest of the request such a keep knows, without a look of its
// own, whether anything was queued for it when the request began: a change made before the
// request arrived was queued by then.
#pragma once

#include <cstdint>

namespace tessaro::platform {

// One keep's descriptor among those a request's first look takes in. The process has a few
// places for them; a keep that finds none free is never answered from a request's look.
class RequestLookedReports {
public:
    RequestLookedReports();
    ~RequestLookedReports();
    RequestLookedReports(const RequestLookedReports&) = delete;
    RequestLookedReports& operator=(const RequestLookedReports&) = delete;

    // The descriptor whose reports the keep follows now (-1: none), and the count of mount
    // table changes it was made under (LookForChanges). Called under the keep's own lock, each
    // time its descriptor or what it stands for changes: looks made before no longer count.
    void Publish(int reports, std::uint64_t mountsAt);

    // Whether the calling thread's request, in its first look, found nothing queued on the
    // descriptor published now and the mount table as it was when it was published.
    bool QuietForThisRequest() const;

private:
    int m_place = -1;
};

// The first look of a request at the settings store's reports (fd): one poll of fd, of every
// published descriptor and of the mount table. When record is set (the look is a request's,
// under its hold) what it found is kept for the calling thread until ForgetRequestLook. True
// when reports are queued on fd (or the look failed).
bool LookAtRequestReports(int fd, bool record);

// The calling thread's request has begun or ended: what its look found no longer holds.
void ForgetRequestLook();

}  // namespace tessaro::platform
