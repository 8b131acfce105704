#include "viewer/menu_state.h"

#include "viewer/command_permissions.h"

namespace quillora {

std::vector<MenuItemState> MenuStatesOnOpen(MenuKind menu, const MenuInputs& in) {
    const bool page = in.pageShown;
    auto allowed = [&](BrowserCommand command) { return CommandAllowed(command, in.options); };
    switch (menu) {
        case MenuKind::File:
            // Compiling works on the page on display, like printing it.
            return {{"mPageSetup", page},
                    {"mPrint", page && allowed(BrowserCommand::Print)},
                    {"mCompilerOptions", page},
                    {"mCompile", page}};
        case MenuKind::Edit:
            // Copy follows the browser's own answer: nothing selected, nothing to copy.
            return {{"mCopy", page && in.copyPossible && allowed(BrowserCommand::Copy)},
                    {"mSelectAll", page && allowed(BrowserCommand::SelectAll)},
                    {"mFind", page}};
        case MenuKind::View:
            return {{"mFonts", page}};
        case MenuKind::Go:
            // Back stays enabled without an earlier page: it then goes home.
            return {{"mBack", page}, {"mForward", page}, {"mHome", page}};
    }
    return {};
}

}  // namespace quillora
