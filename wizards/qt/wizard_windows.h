// tswizards with windows: the chooser or a wizard on screen, and the pictures of pages.
#pragma once

#include <string>

#include "wizards/catalog_client.h"
#include "wizards/headless_driver.h"

namespace tessaro::wizards {

// Draws a script's screenshots through the window view; the application is made at the first
// one, so a script that draws nothing needs no Qt at all, and a script drawn where no display
// is named draws offscreen.
HeadlessDriver::PageSnapshot WindowSnapshots();

// The chooser, or the wizard start names (-WIZARD1, -WIZARD2, -WIZARD3) when it starts, until
// closed; with a screenshot file, draws what would show into it (PNG) instead, offscreen when
// no display is named. The exit status: 1, with words, when the windows have no display.
int RunWizardWindows(int argc, char** argv, CatalogClient& catalog, const std::string& templatesDir,
                     const std::string& start, const std::string& screenshot);

}  // namespace tessaro::wizards
