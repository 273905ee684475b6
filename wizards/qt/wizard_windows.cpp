/*
 * Runs the wizard windows under Qt, either interactively or to save one page as a PNG, and gives
 * scripted runs a callback that draws each snapshot. Both paths quiet the runtime-folder warning,
 * build ApplicationArguments with offscreen drawing when pictures are drawn without a display, and
 * make the QApplication under a NoDisplayGuard. The guard lives only while the application is
 * made, so a display that cannot open ends with status 1. The snapshot callback makes its
 * application on first use and reuses it for later shots.
 */
#include "wizards/qt/wizard_windows.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include "wizards/qt/chooser_window.h"
#include "wizards/qt/display_choice.h"
#include "wizards/qt/field_properties_dialog.h"
#include "wizards/wizard_steps.h"

namespace tessaro::wizards {

namespace {

// The application made for a script's screenshots, with the arguments it keeps referring to.
struct SnapshotApplication {
    // Members end in reverse order: the application first, then the arguments it was made with,
    // and then quiet puts the earlier handler back.
    QuietRuntimeFolderWarning quiet;
    // No arguments of its own: argv becomes tswizards, plus -platform offscreen when no display is
    // named.
    ApplicationArguments arguments{0, nullptr, true};
    std::unique_ptr<QApplication> app;
};

}  // namespace

HeadlessDriver::PageSnapshot WindowSnapshots() {
    // Shared, so every copy of the callback uses one application, made on the first shot.
    auto state = std::make_shared<SnapshotApplication>();
    return [state](const HeadlessDriver::Snapshot& shot) {
        if (!state->app) {
            NoDisplayGuard guard;
            state->app = std::make_unique<QApplication>(state->arguments.argc(), state->arguments.argv());
        }
        PageWindow window(shot.wizard, [] {});
        window.Redraw();
        window.show();
        std::unique_ptr<FieldPropertiesDialog> dialog;
        QWidget* drawn = &window;
        // With a dialog in the shot, the dialog is drawn instead of the page, loaded with the
        // shot's values.
        if (shot.dialog) {
            FormFieldsRef form = FormFieldsOf(shot.wizard);
            dialog = std::make_unique<FieldPropertiesDialog>(shot.field, *form.fields, *form.properties,
                                                             shot.wizard.GetDialogs(), &window);
            dialog->Load(*shot.dialog);
            dialog->show();
            drawn = dialog.get();
        }
        // Lets the new widgets lay out and paint before grab() reads them.
        QApplication::processEvents();
        // True only when the PNG was saved.
        return drawn->grab().save(QString::fromStdString(shot.file), "PNG");
    };
}

int RunWizardWindows(int argc, char** argv, CatalogClient& catalog, const std::string& templatesDir,
                     const std::string& start, const std::string& screenshot) {
    // A picture is drawn without a window showing; the windows themselves need a display.
    if (screenshot.empty() && !DisplayNamed()) {
        std::fprintf(stderr, "tswizards: no display is named (DISPLAY and WAYLAND_DISPLAY are not set). %s\n",
                     NoDisplayText().c_str());
        return 1;
    }
    QuietRuntimeFolderWarning quiet;
    ApplicationArguments arguments(argc, argv, !screenshot.empty());
    std::unique_ptr<QApplication> made;
    {
        NoDisplayGuard guard;
        made = std::make_unique<QApplication>(arguments.argc(), arguments.argv());
    }
    QApplication& app = *made;
    QApplication::setApplicationName("Tessaro Application Wizards");
    QApplication::setQuitOnLastWindowClosed(false);
    ChooserWindow chooser(catalog, templatesDir);
    QObject::connect(&chooser, &QObject::destroyed, &app, &QApplication::quit);
    // Only the exact spellings start a wizard; the chooser shows when none started.
    bool started = false;
    // Only these three spellings map to wizards 0, 1 and 2. A failed start leaves started false,
    // and the chooser is then shown or drawn.
    if (start == "-WIZARD1")
        started = chooser.StartWizard(0);
    else if (start == "-WIZARD2")
        started = chooser.StartWizard(1);
    else if (start == "-WIZARD3")
        started = chooser.StartWizard(2);
    if (!screenshot.empty()) {
        // The wizard's page when one started and has a page, else the chooser.
        QWidget* shown = started && chooser.Page() ? static_cast<QWidget*>(chooser.Page()) : &chooser;
        shown->show();
        QApplication::processEvents();
        // Returns without entering the event loop; the status depends only on the save.
        return shown->grab().save(QString::fromStdString(screenshot), "PNG") ? 0 : 1;
    }
    if (!started) chooser.show();
    // Closing the chooser ends the program.
    chooser.setAttribute(Qt::WA_QuitOnClose, true);
    // Quit-on-last-window is off while a wizard may start, and turns on only now, just before
    // exec().
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}

}  // namespace tessaro::wizards
