#include "platform/service/runtime_root_setting_paths.h"

#include <fcntl.h>

#include "interfaces/engine_names.h"
#include "platform/descriptor.h"
#include "platform/odbc_files.h"
#include "platform/path_util.h"
#include "platform/private_file.h"
#include "platform/registry_store.h"
#include "platform/service/service_files.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_records.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// The store files whose writes are only noted: the store and its write-ahead log. (Its
// shared-memory index is written through a mapping, which reports nothing.)
constexpr const char* kWrittenStoreSuffixes[] = {"", "-wal"};

std::string StorePath(const std::string& root) {
    return root + "/" + kLocalStoreFolder + "/" + kLocalStoreName;
}

std::string EngineServiceFolder(const std::string& root) {
    return root + "/scm/" + ScmFoldServiceName(kEngineServiceName);
}

// A folder a setting names, as the root's programs take it.
std::string SettingFolder(const std::string& value) {
    std::string folder = ToUnixPath(value);
    if (folder.empty()) return folder;
    if (folder.front() != '/') folder.insert(0, "/");
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

RootSettingPaths PrivatePathsOfRootSettings(const std::string& root) {
    RootSettingPaths found;
    // Its engine's ODBC files. A root without the service has none of its own.
    const ServiceFolder service(EngineServiceFolder(root));
    ServiceConfig config;
    if (service && ReadServiceConfig(service.dir.fd(), config))
        for (const std::string& file : OdbcConfigurationFilesOf(config.environment))
            if (!file.empty()) found.paths.push_back(file);
    // Its mail folder and its log folder. The default mail folder is the root's Mail/, which
    // its table keeps private already.
    const std::string settings = kTessaroRegistryRoot;
    std::vector<std::string> folders;
    const long read =
        RegReadStoreValues(StorePath(root), {{settings + "\\Mail", "BaseDirectory"}, {settings + "\\Logging", "LogFilePath"}},
                           &folders);
    found.read = read == ERROR_SUCCESS || read == ERROR_FILE_NOT_FOUND;
    for (const std::string& value : folders)
        if (std::string folder = SettingFolder(value); !folder.empty()) found.paths.push_back(std::move(folder));
    return found;
}

bool WatchRootSettings(NameChangeWatch& watch, const std::string& root) {
    const std::string store = StorePath(root);
    std::vector<std::string> names;
    for (const char* suffix : kStoreFileSuffixes) names.push_back(store + suffix);
    bool watched = watch.WatchEntries(names);
    for (const char* suffix : kWrittenStoreSuffixes) {
        long error = ERROR_SUCCESS;
        const OwnedDescriptor file(OpenRegularFile(store + suffix, O_RDONLY | O_NONBLOCK | O_CLOEXEC, &error));
        // One that is missing is watched for its making, by its name.
        if (file) watched = watch.WatchWrites(file.Get()) && watched;
    }
    // The config is written whole when the service is installed, and removed with it (a
    // change of its count of names); a rewrite in place would change its content.
    const ServiceFolder service(EngineServiceFolder(root));
    const OwnedDescriptor config(service ? OpenServiceRecord(service.dir.fd(), kServiceConfigFile, O_RDONLY | O_NONBLOCK)
                                         : -1);
    return (config ? watch.WatchContent(config.Get()) : watch.Watch({EngineServiceFolder(root) + "/" + kServiceConfigFile})) &&
           watched;
}

}  // namespace tessaro::platform
