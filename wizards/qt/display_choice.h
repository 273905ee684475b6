// Where the wizards' windows are drawn. Without a display the windows cannot open, and Qt
// would end the program with an abort and words about reinstalling it; pictures need no
// display, since no window shows.
#pragma once

#include <string>
#include <vector>

namespace tessaro::wizards {

// A display is named in the environment (DISPLAY, WAYLAND_DISPLAY), or a platform chosen for
// Qt (QT_QPA_PLATFORM).
bool DisplayNamed();

// Said when the windows are asked for and no display is named.
std::string NoDisplayText();

// The arguments an application is made with: the program's own, and for pictures drawn
// without a display named, Qt's offscreen platform. argc and argv live as long as this.
class ApplicationArguments {
public:
    ApplicationArguments(int argc, char** argv, bool drawOnly);
    int& argc() { return argc_; }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
    int argc_ = 0;
};

// While it lives, a display that cannot be opened ends the program with exit status 1 and
// words that say what is needed, not with Qt's abort.
class NoDisplayGuard {
public:
    NoDisplayGuard();
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;
};

// While it lives, Qt's warning that XDG_RUNTIME_DIR is not set is not printed: Qt then uses a
// folder of its own that only this account may enter (/tmp/runtime-USER, mode 0700), which is
// all the wizards need, and a run from a shell or a script would print the warning every time.
// Every other message goes on as before.
class QuietRuntimeFolderWarning {
public:
    QuietRuntimeFolderWarning();
    ~QuietRuntimeFolderWarning();
    QuietRuntimeFolderWarning(const QuietRuntimeFolderWarning&) = delete;
    QuietRuntimeFolderWarning& operator=(const QuietRuntimeFolderWarning&) = delete;
};

}  // namespace tessaro::wizards
