/*
 * Builds the gateway's settings from the process environment, starting from the defaults a fresh
 * GatewaySettings holds. A value is replaced only when its variable holds plain decimal digits
 * that fit in 64 bits. Wait times are capped at a day. The Windows 95 flag is set only by the
 * exact text "1".
 */
#include "gateway/gateway_settings.h"

#include <limits>

#include "interfaces/engine_names.h"
#include "platform/process_environment.h"

namespace ksml {

std::uint64_t ParseSettingNumber(const char* text, std::uint64_t fallback) {
    if (!text || !*text) return fallback;
    std::uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        // A sign, a space or any other non-digit rejects the whole text: "30s" gives the fallback,
        // not 30.
        if (*p < '0' || *p > '9') return fallback;
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Stops before value * 10 + digit would pass the 64-bit maximum, so a too-long number
        // falls back whole instead of wrapping.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

namespace {

int SecondsSetting(const char* name, int fallback) {
    std::uint64_t value = ParseSettingNumber(tessaro::platform::EnvironmentValue(name).c_str(), static_cast<std::uint64_t>(fallback));
    // A day is far beyond any sensible wait and keeps the milliseconds inside an int.
    return value > 86400 ? 86400 : static_cast<int>(value);
}

}  // namespace

GatewaySettings GatewaySettingsFromEnvironment() {
    GatewaySettings settings;
    settings.max_body_bytes = ParseSettingNumber(tessaro::platform::EnvironmentValue("TESSARO_MAX_REQUEST_BODY").c_str(),
                                                 settings.max_body_bytes);
    settings.reply_timeout_seconds = SecondsSetting("TESSARO_REPLY_TIMEOUT", settings.reply_timeout_seconds);
    settings.copy_data_wait_seconds = SecondsSetting("TESSARO_WIN95_WAIT", settings.copy_data_wait_seconds);
    settings.windows95 = tessaro::platform::EnvironmentValue(kWindows95Variable) == "1";
    return settings;
}

}  // namespace ksml
