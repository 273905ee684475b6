/*
 * Reads the administrator address and the debug client names from the registry store and publishes
 * them as a registry-export text that the web server's account may read. When the store itself
 * cannot be read, it parses that text back instead. ReadFromStore takes both values together or
 * leaves the result untouched. WebServerSettingsText and ParseWebServerSettingsText share one
 * format, keyed by full HKEY_LOCAL_MACHINE paths. PublishWebServerSettings writes the file with
 * the mode from the runtime root's layout table, and ReadWebServerSettings tries the store first.
 */
#include "support/web_server_settings.h"

#include <sstream>

#include "platform/ascii_text.h"
#include "platform/home.h"
#include "platform/published_file.h"
#include "platform/reg_text_format.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/win32_error.h"
#include "support/debug_clients.h"
#include "support/registry.h"

namespace plat = tessaro::platform;

namespace {

constexpr const char* kAdminSection = "Logging";
constexpr const char* kAdminValue = "AdminEMail";
// The file is a few lines; anything much longer is not one of ours.
constexpr std::size_t kLimit = 1 << 20;

std::string KeyPath(const std::string& section) {
    return std::string("HKEY_LOCAL_MACHINE\\") + kTessaroRegistryRoot + "\\" + section;
}

std::string PublishedFolder() {
    return plat::RuntimeRootPath() + "/" + kWebServerSettingsFolder;
}

// 0 with the settings, or the error that kept the store from being read.
long ReadFromStore(WebServerSettings* settings) {
    WebServerSettings read;
    long err = ReadTessaroSettingChecked(kAdminSection, kAdminValue, &read.adminEmail);
    // A missing address is no error: it stays empty and the client list is still read.
    if (err == plat::ERROR_FILE_NOT_FOUND) {
        read.adminEmail.clear();
        err = plat::ERROR_SUCCESS;
    }
    if (err == plat::ERROR_SUCCESS) err = ListTessaroSettingNamesChecked(kDebugClientListKey, &read.debugClients);
    // Nothing is copied unless both reads succeed, so a failure leaves the caller's settings as
    // they were.
    if (err == plat::ERROR_SUCCESS) *settings = std::move(read);
    return err;
}

}  // namespace

std::string WebServerSettingsText(const WebServerSettings& settings) {
    std::string text =
        "; What the web server's gateway may know of the settings, which it may not read where they\n"
        "; are kept: written by tsreg and the engine. Change them with tsreg, not here.\n";
    text += "[" + KeyPath(kAdminSection) + "]\n";
    // With no address the section header stands alone, which parses back as an empty address.
    if (!settings.adminEmail.empty())
        text += plat::RegValueNameText(kAdminValue) + "=\"" + plat::EscapeRegText(settings.adminEmail) + "\"\n";
    text += "\n[" + KeyPath(kDebugClientListKey) + "]\n";
    // Each client is a value name with an empty string, since the parser keeps only the names of
    // REG_SZ values under the client key.
    for (const std::string& client : settings.debugClients) text += plat::RegValueNameText(client) + "=\"\"\n";
    return text;
}

bool ParseWebServerSettingsText(const std::string& text, WebServerSettings* settings) {
    WebServerSettings read;
    const std::string admin = KeyPath(kAdminSection), clients = KeyPath(kDebugClientListKey);
    std::istringstream lines(text);
    std::string key;
    for (std::string line; std::getline(lines, line);) {
        const plat::RegTextLine parsed = plat::ParseRegTextLine(line);
        if (parsed.kind == plat::RegTextLine::Kind::Key) {
            // Each key line sets the section for the values after it; values before any key line
            // match neither section and are skipped.
            key = parsed.key;
        } else if (parsed.kind == plat::RegTextLine::Kind::Value) {
            // Values of other types, names or keys are ignored rather than refused.
            if (plat::EqualsNoCase(key, clients) && parsed.type == plat::REG_SZ)
                read.debugClients.push_back(parsed.name);
            else if (plat::EqualsNoCase(key, admin) && plat::EqualsNoCase(parsed.name, kAdminValue) &&
                     parsed.type == plat::REG_SZ)
                read.adminEmail = parsed.data;
        } else if (parsed.kind != plat::RegTextLine::Kind::Blank) {
            // Any line that is no key, value or blank rejects the whole text and leaves settings
            // untouched.
            return false;
        }
    }
    *settings = std::move(read);
    return true;
}

long PublishWebServerSettings() {
    WebServerSettings settings;
    // Nothing is published when the store cannot be read, so an earlier file is not replaced by an
    // empty one.
    if (long err = ReadFromStore(&settings); err != plat::ERROR_SUCCESS) return err;
    // The mode the runtime root's table gives the file.
    const mode_t mode = plat::RootLayoutMode(std::string(kWebServerSettingsFolder) + "/" + kWebServerSettingsFile);
    return plat::PublishFile(PublishedFolder(), kWebServerSettingsFile, WebServerSettingsText(settings), mode);
}

bool ReadWebServerSettings(WebServerSettings* settings) {
    // An account that can read the store never consults the published file.
    if (ReadFromStore(settings) == plat::ERROR_SUCCESS) return true;
    std::string text;
    // The file is read with kLimit as its bound; a text that does not parse leaves settings
    // unchanged and answers false.
    return plat::ReadPublishedFile(PublishedFolder() + "/" + kWebServerSettingsFile, kLimit, &text) ==
               plat::ERROR_SUCCESS &&
           ParseWebServerSettingsText(text, settings);
}
