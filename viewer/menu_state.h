// Which items of the File, Edit, View and Go menus are enabled when the menu
// opens. Decided from what the window knows at that moment, so that the
// rules can be checked without a display.
#pragma once

#include <string_view>
#include <vector>

#include "model/options_record.h"

namespace quillora {

enum class MenuKind { File, Edit, View, Go };

struct MenuInputs {
    bool pageShown = false;     // the browser holds a document
    bool copyPossible = false;  // the browser reports its copy command as enabled
    // The presentation's options; null in authoring mode.
    const TCompilerOptions* options = nullptr;
};

struct MenuItemState {
    std::string_view item;  // the control name ("mPrint", ...)
    bool enabled = false;
};

// The items of `menu` whose enabled state is decided on opening, in menu
// order. Items not listed keep their state. Commands the options forbid stay
// off even while a page is shown.
std::vector<MenuItemState> MenuStatesOnOpen(MenuKind menu, const MenuInputs& inputs);

}  // namespace quillora
