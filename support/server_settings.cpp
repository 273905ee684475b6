/*
 * Forwards each string and number lookup to the CRegistrySettings it was given, which it does not
 * own, and answers with the caller's default whenever it was given none.
 */
#include "support/server_settings.h"

#include "support/registry.h"

CServerSettings::CServerSettings(CRegistrySettings* settings, long rootKey)
    : m_rootKey(rootKey), m_pSettings(settings) {}

CServerSettings::~CServerSettings() = default;

std::string CServerSettings::GetString(std::string_view section, std::string_view name,
                                       std::string_view defaultValue) {
    // A null store is allowed here: the default comes back as a new string of the same text.
    return m_pSettings ? m_pSettings->GetString(section, name, defaultValue) : std::string(defaultValue);
}

long CServerSettings::GetNumber(std::string_view section, std::string_view name, long defaultValue) {
    return m_pSettings ? m_pSettings->GetNumber(section, name, defaultValue) : defaultValue;
}

CRegistrySettings* CServerSettings::GetRegistrySettings() {
    return m_pSettings;
}
