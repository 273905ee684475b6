// The settings facade pages and the dispatcher read configuration through.
#pragma once

#include <string>
#include <string_view>

class CRegistrySettings;

class CServerSettings {
public:
    // settings is not owned.
    explicit CServerSettings(CRegistrySettings* settings, long rootKey = 0);
    virtual ~CServerSettings();

    // Read on every request: the names are looked up as they are passed, never copied.
    virtual std::string GetString(std::string_view section, std::string_view name, std::string_view defaultValue);
    virtual long GetNumber(std::string_view section, std::string_view name, long defaultValue);
    virtual CRegistrySettings* GetRegistrySettings();

private:
    long m_rootKey;
    CRegistrySettings* m_pSettings;
};
