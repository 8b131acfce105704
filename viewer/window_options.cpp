/*
 * Turns a presentation's options into a WindowAppearance, then derives from it the window's size
 * and position and the starting state of its bars. MapOptionsToWindow, or AuthoringAppearance for
 * the authoring tool, produces the appearance. SizeAndCentre and InitialBars read it.
 * StartInterfaceSettings chains InitialBars, the stored settings through ApplyStoredInterface and,
 * when the presentation hid the captions, a write of the result back to the store.
 */
#include "viewer/window_options.h"

#include <exception>

namespace quillora {

WindowAppearance AuthoringAppearance() {
    WindowAppearance a;
    a.authoringCommandsVisible = true;
    a.favoritesMenuVisible = false;
    return a;
}

// Authoring commands are always hidden here, and FavoritesAllowed drives both the Favorites menu
// and the favorites items.
WindowAppearance MapOptionsToWindow(const TCompilerOptions& o) {
    WindowAppearance a;
    a.authoringCommandsVisible = false;
    a.favoritesMenuVisible = o.FavoritesAllowed;
    a.noScrollBars = o.NoScrollBars;
    a.copyVisible = o.CopyAllowed;
    a.viewSourceVisible = o.ViewSourceAllowed;
    a.printVisible = o.PrintAllowed;
    a.favoritesVisible = o.FavoritesAllowed;
    a.historyVisible = o.HistoryAllowed;
    a.searchVisible = o.SearchAllowed;
    a.userHelpVisible = o.UserHelpAllowed;
    a.helpContentsVisible = o.StandardHelp;
    a.externalAccess = o.ExternalAccess;

    a.addressBandVisible = o.ShowAddressBar;
    // A true ShowToolBar leaves the defaults, so the tool bar and its menu item stay visible.
    if (!o.ShowToolBar) {
        a.toolbarVisible = false;
        a.toolbarMenuItemVisible = false;
    }
    // Hiding captions marks the state to be written at start, so the stored settings record
    // captions off.
    if (!o.ShowToolbarText) {
        a.toolbarCaptions = false;
        a.saveCaptionsAtStart = true;
    }
    if (!o.ShowStatusBar) {
        a.statusBarVisible = false;
        a.statusBarMenuItemVisible = false;
    }
    a.menuVisible = o.ShowMenu;
    // Any one of the three panes keeps the explorer bar item, e.g. only HistoryAllowed gives true.
    a.explorerBarVisible = o.SearchAllowed || o.HistoryAllowed || o.FavoritesAllowed;
    a.contextMenuDisabled = !o.ContextMenuAllowed;
    a.maximized = o.WindowMaximized;
    // Kiosk mode comes after the bar and menu choices so it overrides them; the tool bar and
    // status bar menu items keep what was set above.
    if (o.KioskMode) {
        a.kiosk = true;
        a.statusBarVisible = false;
        a.toolbarVisible = false;
        a.menuVisible = false;
    }
    // Without either flag width and height stay 0, which SizeAndCentre treats as no placement.
    if (o.StartSize || o.FixedSize) {
        a.sizeAndCentre = true;
        a.fixedSize = o.FixedSize;
        a.width = o.WindowWidth;
        a.height = o.WindowHeight;
    }
    return a;
}

WindowPlacement SizeAndCentre(const WindowAppearance& a, int screenWidth, int screenHeight) {
    WindowPlacement p;
    // A non-positive size can only come from a damaged record: keep the
    // default placement instead of making a window of no size.
    if (!a.sizeAndCentre || a.width <= 0 || a.height <= 0) return p;
    // A window larger than the screen in either dimension keeps the default placement.
    if (screenWidth < a.width || screenHeight < a.height) return p;
    p.apply = true;
    p.width = a.width;
    p.height = a.height;
    // Screen 1920x1080 and window 800x600 give x = 560, y = 240; an odd remainder rounds down.
    p.x = (screenWidth - a.width) / 2;
    p.y = (screenHeight - a.height) / 2;
    return p;
}

BarState ApplyStoredInterface(BarState bars, const InterfaceSettings& stored) {
    // Stored values only hide; an unset optional or a stored true leaves the bar as it is.
    if (stored.textLabels && !*stored.textLabels) bars.captions = false;
    if (stored.texture) bars.texture = *stored.texture;
    if (stored.toolbar && !*stored.toolbar) bars.toolbar = false;
    if (stored.statusBar && !*stored.statusBar) bars.statusBar = false;
    return bars;
}

BarState InitialBars(const WindowAppearance& a) {
    // The texture is off in viewer mode until a stored setting turns it on.
    return {a.toolbarCaptions, a.toolbarVisible, a.statusBarVisible, false};
}

// All four fields are set, so a write stores the whole bar state.
InterfaceSettings SettingsForBars(const BarState& bars) {
    InterfaceSettings s;
    s.textLabels = bars.captions;
    s.texture = bars.texture;
    s.toolbar = bars.toolbar;
    s.statusBar = bars.statusBar;
    return s;
}

StartedInterface StartInterfaceSettings(RegistryStore& store, const PresentationKeys& keys,
                                        const WindowAppearance& a) {
    StartedInterface started;
    started.bars = ApplyStoredInterface(InitialBars(a), LoadInterfaceSettings(store, keys));
    if (a.saveCaptionsAtStart) {
        try {
            SaveInterfaceSettings(store, keys, SettingsForBars(started.bars));
        } catch (const std::exception& e) {
            started.saveError = e.what();
        }
    }
    return started;
}

}  // namespace quillora
