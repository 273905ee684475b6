/*
 * Reads and writes a service folder's two records as lines of Key=Value: the config, read whole,
 * and the status, rewritten in place by whoever writes it. ServiceStatusRecord ends the status
 * text with a Sum line over the bytes before it. ReadServiceStatus rereads the file until
 * WholeRecord finds that sum matching, so a reader meeting a half-done WriteServiceStatus waits
 * instead of taking mixed fields. Numbers that fail to parse come back as 0.
 */
#include "platform/service/service_records.h"
#include "platform/system_calls.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <thread>

#include "platform/descriptor.h"
#include "platform/service/service_error.h"
#include "platform/service/service_files.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

using KeyValues = std::map<std::string, std::string>;

// A status record ends with the sum of what precedes it.
constexpr const char* kSumKey = "Sum=";
// With a 1 ms sleep after each failed attempt, a reader gives up after about 100 ms and reports
// ERROR_SERVICE_REQUEST_TIMEOUT.
constexpr int kStatusReadAttempts = 100;
// Bounds the loop over ArgumentCount, so a huge count in the file cannot drive billions of
// lookups; missing Argument keys read as empty strings.
constexpr std::uint32_t kMaxArguments = 256;

// Splits at the first '=', so a value may itself hold '='; a repeated key keeps its last value,
// and lines without '=' are skipped.
void ParseKeyValues(const std::string& text, KeyValues& out) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

// Values are single-line; a CR or LF would split a record, so they are dropped.
std::string OneLine(const std::string& v) {
    std::string s;
    for (char c : v)
        if (c != '\n' && c != '\r') s += c;
    return s;
}

// Empty, non-numeric or overflowing text gives 0; trailing characters are ignored, so "12x" reads
// as 12.
std::uint64_t ToU64(const std::string& s) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str()) return 0;
    return v;
}

// A value too large for 32 bits becomes 0 rather than being cut down: "4294967296" gives 0.
std::uint32_t ToU32(const std::string& s) {
    const std::uint64_t v = ToU64(s);
    return v > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(v);
}

// 64-bit FNV-1a over the bytes, written in decimal.
std::string SumOf(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return std::to_string(hash);
}

// The record up to its sum when the sum holds; a record without a sum (an earlier version
// replaced the whole file) is taken as it is.
bool WholeRecord(const std::string& text, std::string& record) {
    // For "A=1\nSum=N\n" the record is "A=1\n" and N must equal SumOf("A=1\n"); a Sum line without
    // its closing newline means the write has not finished.
    std::size_t at = text.rfind(std::string("\n") + kSumKey);
    if (at == std::string::npos) {
        // Text that starts with the sum has no lines before it, so it is read as a write still
        // under way.
        if (text.find(kSumKey) == 0) return false;
        record = text;
        return true;
    }
    record = text.substr(0, at + 1);
    std::size_t end = text.find('\n', at + 1 + std::strlen(kSumKey));
    if (end == std::string::npos) return false;
    return text.substr(at + 1 + std::strlen(kSumKey), end - at - 1 - std::strlen(kSumKey)) == SumOf(record);
}

}  // namespace

std::string ServiceConfigText(const ServiceConfig& c) {
    std::ostringstream cfg;
    cfg << "ServiceName=" << OneLine(c.serviceName) << "\n"
        << "DisplayName=" << OneLine(c.displayName) << "\n"
        << "BinaryPath=" << OneLine(c.binaryPath) << "\n"
        << "StartType=" << c.startType << "\n"
        << "ServiceType=" << c.serviceType << "\n"
        << "ErrorControl=" << c.errorControl << "\n"
        << "Account=" << OneLine(c.account) << "\n";
    cfg << "ArgumentCount=" << c.arguments.size() << "\n";
    for (std::size_t i = 0; i < c.arguments.size(); ++i) cfg << "Argument" << i << "=" << OneLine(c.arguments[i]) << "\n";
    for (const std::string& entry : c.environment) cfg << "Env." << OneLine(entry) << "\n";
    return cfg.str();
}

bool ReadServiceConfig(int folder, ServiceConfig& c) {
    std::string text;
    if (!ReadServiceRecord(folder, kServiceConfigFile, text)) return false;
    KeyValues cfg;
    ParseKeyValues(text, cfg);
    c = ServiceConfig{};
    c.serviceName = cfg["ServiceName"];
    c.displayName = cfg["DisplayName"];
    c.binaryPath = cfg["BinaryPath"];
    c.startType = ToU32(cfg["StartType"]);
    c.serviceType = ToU32(cfg["ServiceType"]);
    c.errorControl = ToU32(cfg["ErrorControl"]);
    c.account = cfg["Account"];
    const std::uint32_t count = std::min(ToU32(cfg["ArgumentCount"]), kMaxArguments);
    for (std::uint32_t i = 0; i < count; ++i) c.arguments.push_back(cfg["Argument" + std::to_string(i)]);
    // Environment entries come back in the map's key order, not the order they were written, and a
    // repeated name keeps only its last value.
    for (const auto& [key, value] : cfg)
        if (key.rfind("Env.", 0) == 0) c.environment.push_back(key.substr(4) + "=" + value);
    return true;
}

std::string ServiceStatusRecord(const StoredStatus& st) {
    const SERVICE_STATUS& s = st.status;
    std::ostringstream o;
    o << "ServiceType=" << s.dwServiceType << "\n"
      << "CurrentState=" << s.dwCurrentState << "\n"
      << "ControlsAccepted=" << s.dwControlsAccepted << "\n"
      << "Win32ExitCode=" << s.dwWin32ExitCode << "\n"
      << "ServiceSpecificExitCode=" << s.dwServiceSpecificExitCode << "\n"
      << "Checkpoint=" << s.dwCheckPoint << "\n"
      << "WaitHint=" << s.dwWaitHint << "\n"
      << "Pid=" << st.process.pid << "\n"
      << "Started=" << st.process.started << "\n";
    std::string text = o.str();
    // The sum covers every line up to and including the newline after Started, which matches what
    // WholeRecord cuts out.
    return text + kSumKey + SumOf(text) + "\n";
}

bool ReadServiceStatus(int folder, StoredStatus& out) {
    std::string text, record;
    struct stat file {};
    bool whole = false;
    for (int attempt = 0; attempt < kStatusReadAttempts && !whole; ++attempt) {
        if (!ReadServiceRecord(folder, kServiceStatusFile, text, &file)) return false;
        whole = WholeRecord(text, record);
        if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!whole) return ScmFail(ERROR_SERVICE_REQUEST_TIMEOUT);
    KeyValues kv;
    ParseKeyValues(record, kv);
    out.status.dwServiceType = ToU32(kv["ServiceType"]);
    out.status.dwCurrentState = ToU32(kv["CurrentState"]);
    out.status.dwControlsAccepted = ToU32(kv["ControlsAccepted"]);
    out.status.dwWin32ExitCode = ToU32(kv["Win32ExitCode"]);
    out.status.dwServiceSpecificExitCode = ToU32(kv["ServiceSpecificExitCode"]);
    out.status.dwCheckPoint = ToU32(kv["Checkpoint"]);
    out.status.dwWaitHint = ToU32(kv["WaitHint"]);
    out.process.pid = static_cast<pid_t>(ToU32(kv["Pid"]));
    out.process.started = ToU64(kv["Started"]);
    // The owner is taken from the stat of the file just read, not from anything written in it.
    out.owner = file.st_uid;
    return true;
}

bool WriteServiceStatus(int folder, const StoredStatus& s) {
    OwnedDescriptor fd(OpenServiceRecord(folder, kServiceStatusFile, O_WRONLY | O_NONBLOCK));
    if (!fd) return ScmFail(Win32LastErrno());
    const std::string text = ServiceStatusRecord(s);
    long err = WriteAllAt(fd.Get(), text.data(), text.size(), 0);
    // Truncating to the new length removes the tail of a longer earlier record, which could
    // otherwise hold a later Sum line that rfind would find.
    if (err == ERROR_SUCCESS && SystemCalls().ftruncate(fd.Get(), static_cast<off_t>(text.size())) != 0)
        err = Win32LastErrno();
    return err == ERROR_SUCCESS || ScmFail(err);
}

}  // namespace tessaro::platform
