// Which items of the File, Edit, View and Go menus are enabled when the menu
// opens. Decided from what the window knows at that moment, so that the
// rules can be checked without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/stored_options.h"

namespace quillora {

enum class MenuKind { File, Edit, View, Go };

struct MenuInputs {
    bool pageShown = false;     // the browser holds a document
    bool copyPossible = false;  // the browser reports its copy command as enabled
    // The presentation's options; null in authoring mode.
    const TCompilerOptions* options = nullptr;
    bool canGoBack = false;     // the browser has an earlier page
    bool canGoForward = false;  // the browser has a later page
    bool homeElsewhere = false; // there is a home page and another page is shown
    bool loading = false;       // the browser is busy
};

// Back, Forward and Stop as the tool bar, the menus and the keys offer them:
// greyed when there is nowhere to go or nothing to stop. Back also goes home
// from a page without an earlier one, so it stays on while home is elsewhere.
struct NavigationCommandStates {
    bool back = false;
    bool forward = false;
    bool stop = false;
    bool operator==(const NavigationCommandStates&) const = default;
};
NavigationCommandStates NavigationCommandsEnabled(const MenuInputs& inputs);

// True when a home page is known and the browser shows another page (the
// fragment and query of the location do not count).
bool HomeIsElsewhere(const std::string& locationUrl, const std::string& homePagePath);

struct MenuItemState {
    std::string_view item;  // the control name ("mPrint", ...)
    bool enabled = false;
};

// The items of `menu` whose enabled state is decided on opening, in menu
// order. Items not listed keep their state. Commands the options forbid stay
// off even while a page is shown.
std::vector<MenuItemState> MenuStatesOnOpen(MenuKind menu, const MenuInputs& inputs);

}  // namespace quillora
