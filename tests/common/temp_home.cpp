/*
 * Makes the temporary folders and runtime roots the tests use. TempFolder creates a unique folder
 * under /tmp with mkdtemp and removes it whole when it goes. TempHome points TESSARO_HOME at such
 * a folder and puts the old value back afterwards. The two fixtures build these in SetUp, so each
 * one lasts as long as its fixture object.
 */
#include "tests/common/temp_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/home.h"
#include "platform/registry_store.h"
#include "tests/common/file_text.h"

namespace tessaro::test {

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the X's in place, so pattern then holds the new folder's path; on failure
    // path_ stays empty.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return;
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // An empty path means nothing was made; errors from the removal are ignored.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& bytes) const {
    std::string file = path_ + "/" + name;
    WriteFileText(file, bytes);
    return file;
}

TempHome::TempHome() : folder_("tshome") {
    // saved_ stays empty when the variable was unset, and the destructor then unsets it.
    if (const char* old = std::getenv("TESSARO_HOME")) saved_ = old;
    setenv("TESSARO_HOME", folder_.path().c_str(), 1);
    // As a program does where it starts.
    platform::PrepareDeveloperRoot();
}

TempHome::~TempHome() {
    // The store files are about to go; cached connections to them must not outlive them.
    platform::RegCloseThreadConnections();
    if (saved_)
        setenv("TESSARO_HOME", saved_->c_str(), 1);
    else
        unsetenv("TESSARO_HOME");
}

}  // namespace tessaro::test

void TempFolderTest::SetUp() {
    folder_.emplace();
    dir_ = folder_->path();
    ASSERT_FALSE(dir_.empty());
}

void TempHomeTest::SetUp() {
    temp_.emplace();
    home_ = temp_->path();
    ASSERT_FALSE(home_.empty());
}
