/*
 * Chooses how Qt draws, and replaces Qt's message handling for two scoped purposes. DisplayNamed
 * reads the environment; ApplicationArguments copies the program's arguments and adds Qt's
 * offscreen platform when only pictures are drawn and no display is named. Each guard installs its
 * handler in its constructor and saves the one it replaced in its own global, which the handler
 * forwards to through PassOn; its destructor puts that handler back. Guards should therefore end
 * in the reverse order of their making, and only one of each may live at a time, since a second
 * would overwrite the saved handler.
 */
#include "wizards/qt/display_choice.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "platform/process_environment.h"

namespace tessaro::wizards {

namespace {

// The handler saved by NoDisplayGuard and by QuietRuntimeFolderWarning respectively; null while
// neither is alive.
QtMessageHandler g_earlierHandler = nullptr;
QtMessageHandler g_beforeQuiet = nullptr;

// With no earlier handler, prints Qt's formatted message to stderr.
void PassOn(QtMessageHandler earlier, QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (earlier)
        earlier(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void DropRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only a warning that starts with these words is dropped; every other message goes on.
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    PassOn(g_beforeQuiet, type, context, text);
}

// Qt's own fatal words blame the installation; the display is what is missing.
void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        PassOn(g_earlierHandler, type, context, text);
        return;
    }
    // An unset or empty DISPLAY prints "no display"; otherwise the display's name is quoted.
    const std::string display = platform::EnvironmentValue("DISPLAY");
    std::fprintf(stderr, "tswizards: %s could not be opened. %s\n",
                 display.empty() ? "no display" : ("the display '" + display + "'").c_str(), NoDisplayText().c_str());
    // Flushed by hand, since _Exit need not flush streams. _Exit ends the process at once, without
    // returning to Qt or running destructors, so Qt's abort never comes.
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

// True if any of the three variables is non-empty.
bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!platform::EnvironmentValue(name).empty()) return true;
    return false;
}

std::string NoDisplayText() {
    return "The wizards' windows need a display: run tswizards on a desktop, or under a virtual display "
           "(xvfb-run -a tswizards ...); without windows, tswizards --script FILE runs a wizard from a "
           "script (docs/wizards.md), and draws its pictures (screenshot) offscreen when DISPLAY and "
           "WAYLAND_DISPLAY are not set.";
}

// Keeps its own copies, so the added words and the pointers live as long as this object. The
// pointers are taken only after every word is added, because growing words_ may move the strings'
// characters. argc 0 still gives an argv[0], tswizards, and argc_ leaves out the closing null.
ApplicationArguments::ApplicationArguments(int argc, char** argv, bool drawOnly) {
    for (int i = 0; i < argc; ++i) words_.emplace_back(argv[i]);
    if (words_.empty()) words_.emplace_back("tswizards");
    if (drawOnly && !DisplayNamed()) {
        words_.emplace_back("-platform");
        words_.emplace_back("offscreen");
    }
    for (std::string& word : words_) argv_.push_back(word.data());
    argc_ = static_cast<int>(argv_.size());
    argv_.push_back(nullptr);
}

NoDisplayGuard::NoDisplayGuard() {
    g_earlierHandler = qInstallMessageHandler(EndWithoutDisplay);
}

NoDisplayGuard::~NoDisplayGuard() {
    qInstallMessageHandler(g_earlierHandler);
    g_earlierHandler = nullptr;
}

QuietRuntimeFolderWarning::QuietRuntimeFolderWarning() {
    g_beforeQuiet = qInstallMessageHandler(DropRuntimeFolderWarning);
}

QuietRuntimeFolderWarning::~QuietRuntimeFolderWarning() {
    qInstallMessageHandler(g_beforeQuiet);
    g_beforeQuiet = nullptr;
}

}  // namespace tessaro::wizards
