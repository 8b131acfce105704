/*
 * Turns a snapshot of the window's state into enabled flags for menu items and navigation
 * commands. HomeIsElsewhere supplies the homeElsewhere input that keeps Back on. Each menu's item
 * list is built fresh from MenuInputs, and option checks go through CommandAllowed.
 */
#include "viewer/menu_state.h"

#include "archive/io/ascii.h"
#include "model/url_utils.h"
#include "viewer/command_permissions.h"

namespace quillora {

std::vector<MenuItemState> MenuStatesOnOpen(MenuKind menu, const MenuInputs& in) {
    const bool page = in.pageShown;
    // The options alone decide whether a command is allowed, so each item also needs a page to be
    // shown.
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
        case MenuKind::Go: {
            const auto navigation = NavigationCommandsEnabled(in);
            return {{"mBack", navigation.back}, {"mForward", navigation.forward}, {"mHome", page}};
        }
    }
    return {};
}

NavigationCommandStates NavigationCommandsEnabled(const MenuInputs& in) {
    NavigationCommandStates s;
    // With no earlier page but home elsewhere, Back stays on while a page is shown.
    s.back = in.pageShown && (in.canGoBack || in.homeElsewhere);
    s.forward = in.pageShown && in.canGoForward;
    // Stop depends on loading alone, not on whether a page is shown.
    s.stop = in.loading;
    return s;
}

bool HomeIsElsewhere(const std::string& locationUrl, const std::string& homePagePath) {
    if (homePagePath.empty()) return false;
    // With a home page known, an empty location counts as another page.
    if (locationUrl.empty()) return true;
    const std::string url = SplitUrlSuffix(locationUrl).address;
    // The location's fragment and query are cut off first, and archive URLs become paths. The
    // result is then compared with the normalised home path, ignoring ASCII case, so
    // "index.html#top" still counts as home.
    const std::string shown = HasSchemePrefix(url) ? ArchiveUrlToPath(url) : std::string(url);
    return !EqualsIgnoreAsciiCase(shown, NormalisePath(homePagePath));
}

}  // namespace quillora
