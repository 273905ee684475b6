// The few settings the web server's account needs of the registry store, which it may not
// read (state/ is the service account's alone): the administrator's address for the
// gateway's error page (Logging\AdminEMail) and the debug clients (Debug\DebugIPList). None
// is a credential. Whoever changes the store as the service account publishes them into
// gateway/settings.reg of the runtime root, which the web server's group may read: tsreg
// after every change of this machine's store, and the engine when it starts.
#pragma once

#include <string>
#include <vector>

struct WebServerSettings {
    std::string adminEmail;                 // empty: none configured
    std::vector<std::string> debugClients;  // the value names of Debug\DebugIPList
};

// Where they are published: a folder of the account's that hands the web server's group
// down to what is made in it (the runtime root's layout table places it), and the file.
inline constexpr const char* kWebServerSettingsFolder = "gateway";
inline constexpr const char* kWebServerSettingsFile = "settings.reg";

// Publishes what the store holds now: 0, or the Windows error number that kept it from being
// read or published (ERROR_PATH_NOT_FOUND without the folder, which only a runtime root placed
// for a service account has).
long PublishWebServerSettings();

// The settings as the store holds them, or, where this account may not read the store, as
// they were last published; false when neither can be read.
bool ReadWebServerSettings(WebServerSettings* settings);

// The text of the published file, and what a published text holds (false when it is not one).
std::string WebServerSettingsText(const WebServerSettings& settings);
bool ParseWebServerSettingsText(const std::string& text, WebServerSettings* settings);
