/*
 * Carries out the mailer's socket steps over a platform TCP client, turning each non-blocking step
 * into a bounded wait and each failure into a mailer status code and text. Connect, Send and
 * Receive check their preconditions, then hand a step lambda to WaitFor. WaitFor calls it in
 * slices until it finishes or fails, the deadline passes, or the quit check fires. Client errors
 * are looked up in the socket error table and stored in m_error, which Error() reads back. With
 * the debug-trace option, Connect opens a trace file for the connection, and Send and Receive
 * append the bytes that actually moved, each chunk marked with its direction.
 */
#include "mailer/netvane_socket.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// Longest single wait handed to a step, so the quit check is looked at again after every slice;
// e.g. with 250 ms left the slices are 100, 100 and 50.
constexpr int kSliceMs = 100;

// One row per socket error number: its text, and the mailer status code NetvaneSocketError reports
// for it.
struct SocketErrorRow {
    long value;
    const char* text;
    int code;
};

// Searched in order by NetvaneSocketError; rows with code 0 (the would-block and in-progress ones)
// are turned into NV_ERROR by the callers that report them as failures.
constexpr SocketErrorRow kSocketErrors[] = {
    {10004, "INTR", 2},
    {10009, "Invalid Descriptor Used", 12},
    {10014, "FAULT", 2},
    {10022, "Socket not bound to an address", 12},
    {10024, "MFILE", 15},
    {10035, "Would Block", 0},
    {10036, "Operation In Progress", 0},
    {10037, "Operation Already In Progress", 0},
    {10038, "Socket Operation on Non-Socket", 12},
    {10039, "Destination Address Required", 3},
    {10040, "Message Too Long", 2},
    {10041, "Protocol Wrong Type for Socket", 12},
    {10042, "Option Unknown or Unsupported", 12},
    {10043, "Protocol Not Supported", 12},
    {10044, "Socket Type Not Supported", 12},
    {10045, "Operation Not Supported on Socket", 12},
    {10046, "Protocol Family Not Supported", 12},
    {10047, "Address Family Not Supported by Protocol Family", 12},
    {10048, "Address Already in Use", 8},
    {10049, "Can't Assign Requested Address", 12},
    {10050, "Network is Down", 1},
    {10051, "Network is Unreachable", 5},
    {10052, "Network Dropped Connection on Reset", 13},
    {10053, "Connection Aborted", 13},
    {10054, "Connection Aborted (Reset) by Peer", 13},
    {10055, "Buffer Deadlock Condition", 7},
    {10056, "Socket is Already Connected", 12},
    {10057, "Socket is Not Connected", 9},
    {10058, "Can't Send After Shutdown", 12},
    {10059, "Too Many References, Cant Splice", 12},
    {10060, "Connection Timed Out", 6},
    {10061, "Connection Refused", 4},
    {10062, "Too Many Levels of Symbolic Links", 2},
    {10063, "File Name Too Long", 12},
    {10064, "Host is Down", 6},
    {10065, "No Route to Host", 5},
    {10066, "Directory Not Empty", 12},
    {10067, "Too Many Processes", 10},
    {10068, "Too Many Users", 10},
    {10069, "Disc Quota Exceeded", 10},
    {10070, "Stale NFS File Handle", 12},
    {10071, "Too Many Levels of Remote in Path", 12},
    {10091, "Network subsystem is not ready for network communication", 2},
    {10092, "Old version of WinSock API", 2},
    {10093, "WSA NOTINITIALISED", 12},
    {11001, "Authoritative Answer: Host not found", 3},
    {11002, "Non-Authoritative: Host not found", 3},
    {11003, "Non recoverable errors", 2},
    {11004, "Valid name, no data record of requested type", 3},
};

// Indexed by status code, so the order must follow the NetvaneStatus values from NV_OK (0) to
// NV_ERROR (15).
constexpr const char* kStatusTexts[] = {
    "[NV_OK] OK-check for advisory text info message",
    "[NV_HARDWARE] Hardware failure",
    "[NV_PROTOCOL] Protocol software failure",
    "[NV_BADNAME] Name of host cannot be resolved to address",
    "[NV_CONNREFUSED] Connection to host refused - remote host is not listening",
    "[NV_NOROUTE] No route to host (check network part of address)",
    "[NV_NOHOST] Remote host is not available (check host part of address)",
    "[NV_NOMEM] Insufficient local resources to allocate resources, accept buffer, or create channel",
    "[NV_ADDRINUSE] Address/port in use. Could indicate a corrupt transport layer",
    "[NV_NOTCONNECTED] Attempt made to use a session that is not the NV_CONNECTED state",
    "[NV_NORESOURCE] Insufficient resources on remote host",
    "[NV_NOTACCEPTED] Application did not properly accept passive connection",
    "[NV_SOFTWARE] General software error",
    "[NV_REMOTECLOSE] Remote host reset or closed connection",
    "[NV_WARNING] General warning",
    "[NV_ERROR] General error",
};

}  // namespace

const char* NetvaneStatusText(int code) {
    // Negative codes and codes of 16 and above give the empty text rather than reading past the
    // table.
    if (code < 0 || code >= static_cast<int>(std::size(kStatusTexts))) return "";
    return kStatusTexts[code];
}

NetvaneError NetvaneSocketError(long socketError) {
    // Linear search; a number not listed falls through to NV_PROTOCOL with the generic text.
    for (const SocketErrorRow& row : kSocketErrors) {
        if (row.value == socketError) return {row.code, row.text};
    }
    return {NV_PROTOCOL, "Error not defined"};
}

template <class Step>
bool CNetvaneSocket::WaitFor(Deadline deadline, Step step) {
    // Each pass checks the quit callback first, then the time left, then runs one slice of the
    // step; a quit or time-out sets NV_ERROR and returns without closing the connection.
    for (;;) {
        if (m_quit && m_quit()) {
            SetError(NV_ERROR, kQuitText);
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            SetError(NV_ERROR, kTimedOutText);
            return false;
        }
        // The slice is the smaller of the time left and kSliceMs, narrowed to int only after the
        // min so a far deadline cannot overflow it.
        long result = step(static_cast<int>(std::min<long long>(left.count(), kSliceMs)));
        // Step results: 0 means done, the still-waiting marker means another slice, and the
        // peer-closed marker or any other value ends the wait as an error.
        if (result == 0) return true;
        if (result == tessaro::platform::kSocketStillWaiting) continue;
        if (result == tessaro::platform::kSocketPeerClosed) {
            SetError(NV_REMOTECLOSE, "Remote Host Closed");
        } else {
            NetvaneError error = NetvaneSocketError(result);
            // A refused or dropped connection is itself the failure, whatever the
            // table's code for it says.
            SetError(error.code == NV_OK ? NV_ERROR : error.code, error.text);
        }
        // Any step failure drops the client connection at once; the trace file stays open until
        // Close or the next Connect.
        m_client.Close(true);
        return false;
    }
}

void CNetvaneSocket::OpenTrace(const std::string& folder) {
    std::string base = folder.empty() ? std::string(".") : folder;
    std::error_code ec;
    // Tries NVTC0.DBG upward and stops at the first name that does not exist; a failed existence
    // check (ec set) also counts as free.
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "NVTC%d.DBG", n);
        m_tracePath = base + "/" + name;
        if (!std::filesystem::exists(m_tracePath, ec)) break;
    }
    m_trace.open(m_tracePath, std::ios::binary | std::ios::trunc);
    // A file that cannot be opened clears the path, so TraceFile reports no trace and Trace writes
    // nothing because the stream is not open.
    if (!m_trace) m_tracePath.clear();
}

void CNetvaneSocket::Trace(const char* marker, const char* data, std::size_t n) {
    // Each chunk starts on a new CRLF line with its direction marker and is flushed at once, so
    // the file is current even if the process stops before Close.
    if (!m_trace.is_open() || n == 0) return;
    m_trace << "\r\n" << marker << ' ';
    m_trace.write(data, static_cast<std::streamsize>(n));
    m_trace.flush();
}

void CNetvaneSocket::Close(bool immediate) {
    // Closing the trace here leaves the file complete as soon as the connection is closed.
    m_client.Close(immediate);
    if (m_trace.is_open()) m_trace.close();
}

bool CNetvaneSocket::Connect(const std::string& host, int port, Deadline deadline, int options,
                             const std::string& traceFolder) {
    // Cleared first so RefusedAtOnce describes only this call.
    m_refusedAtOnce = false;
    // Only a closed socket connects; the open connection stays as it is.
    if (m_client.IsConnected()) {
        // Reported through the table row for 10056, which gives NV_SOFTWARE with the
        // already-connected text.
        m_error = NetvaneSocketError(10056);
        m_refusedAtOnce = true;
        return false;
    }
    // Port 0 counts as no port; negatives and values above 65535 are caught by the next check.
    if (host.empty() || port == 0) {
        SetError(NV_BADNAME, "No RemoteHost or RemotePort given.");
        m_refusedAtOnce = true;
        return false;
    }
    if (port < 0 || port > 65535) {
        SetError(NV_BADNAME, "Remote port out of range.");
        m_refusedAtOnce = true;
        return false;
    }
    // The previous connection's trace is closed and forgotten before any new one is opened, so
    // TraceFile never names an older connection's file.
    if (m_trace.is_open()) m_trace.close();
    m_tracePath.clear();
    if (options & kNetvaneDebugTrace) OpenTrace(traceFolder);
    // StartConnect returns 0 when the connect is under way; any other value is a socket error
    // number, and this failure does not count as refused at once.
    long started = m_client.StartConnect(host, port);
    if (started != 0) {
        NetvaneError error = NetvaneSocketError(started);
        // A table row whose code is NV_OK still fails the call, so NV_ERROR is reported instead.
        SetError(error.code == NV_OK ? NV_ERROR : error.code, error.text);
        return false;
    }
    return WaitFor(deadline, [this](int slice) { return m_client.WaitConnected(slice); });
}

bool CNetvaneSocket::Send(const std::string& data, Deadline deadline) {
    if (!m_client.IsConnected()) {
        SetError(NV_NOTCONNECTED, "Send attempted with closed connection");
        return false;
    }
    // sent outlives the slices and is handed to every SendSome call, so what it holds at the end
    // is what the trace records.
    std::size_t sent = 0;
    bool done =
        WaitFor(deadline, [&](int slice) { return m_client.SendSome(data.data(), data.size(), &sent, slice); });
    // Traces only the bytes counted in sent, which after a failure or time-out may be fewer than
    // data holds.
    Trace("--->", data.data(), sent);
    return done;
}

bool CNetvaneSocket::Receive(std::string& buffer, Deadline deadline) {
    if (!m_client.IsConnected()) {
        SetError(NV_NOTCONNECTED, "Send attempted with closed connection");
        return false;
    }
    // Only what this call appends after before is traced, including the part that arrived before a
    // failure.
    std::size_t before = buffer.size();
    bool done = WaitFor(deadline, [&](int slice) { return m_client.ReceiveSome(buffer, slice); });
    if (buffer.size() > before) Trace("<---", buffer.data() + before, buffer.size() - before);
    return done;
}
