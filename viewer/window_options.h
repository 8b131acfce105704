// How a presentation's options shape the main window, as plain values that
// the window applies in one place (and tests can check without a display).
#pragma once

#include <string>

#include "archive/stored_options.h"
#include "model/registry_store.h"

namespace quillora {

struct WindowAppearance {
    // Menu items, tool bar buttons and their dividers.
    bool copyVisible = true;         // mCopy, mCopyDivider, mSelectAll
    bool viewSourceVisible = true;   // mSource, mSourceDivider
    bool printVisible = true;        // mPrint, bPrint
    bool favoritesVisible = true;    // mFavorites, mBarFavorites, bFavorites
    bool historyVisible = true;      // mBarHistory, bHistory
    bool searchVisible = true;       // mBarSearch, bSearch
    bool userHelpVisible = true;     // mUserHelp, mHelpDiv
    bool helpContentsVisible = true; // mHelpContents
    bool explorerBarVisible = true;  // mExplorerBar
    bool authoringCommandsVisible = true;  // mOpen, mCompile, mCompilerOptions, mUtilities, ...
    bool favoritesMenuVisible = false;     // the Favorites menu

    // Bars.
    bool addressBandVisible = true;
    bool toolbarVisible = true;
    bool toolbarMenuItemVisible = true;  // mToolbar
    bool toolbarCaptions = true;
    bool saveCaptionsAtStart = false;    // captions turned off by the presentation
    bool statusBarVisible = true;
    bool statusBarMenuItemVisible = true;  // mStatusBar
    bool menuVisible = true;

    // Browser host decisions.
    bool externalAccess = false;
    bool contextMenuDisabled = false;
    bool noScrollBars = false;

    // Placement.
    bool maximized = false;
    bool kiosk = false;
    bool sizeAndCentre = false;  // StartSize or FixedSize
    bool fixedSize = false;
    int width = 0;
    int height = 0;
};

// The window of the authoring tool: everything shown, nothing restricted.
WindowAppearance AuthoringAppearance();
// The window of a presentation with these options.
WindowAppearance MapOptionsToWindow(const TCompilerOptions& options);

struct WindowPlacement {
    bool apply = false;  // false: the default placement stays
    int x = 0, y = 0, width = 0, height = 0;
};

// Size and centre: nothing when the screen is smaller than the asked size.
WindowPlacement SizeAndCentre(const WindowAppearance& appearance, int screenWidth, int screenHeight);

// The bars as the window shows them.
struct BarState {
    bool captions = true;
    bool toolbar = true;
    bool statusBar = true;
    bool texture = false;
    bool operator==(const BarState&) const = default;
};

// The stored interface settings applied at the viewer's start. A stored 0
// hides the captions, the tool bar or the status bar; a stored 1 shows
// nothing, so a bar that the presentation (or kiosk mode) hid stays hidden.
// The texture follows what was stored either way.
BarState ApplyStoredInterface(BarState bars, const InterfaceSettings& stored);

// The bars a presentation's window starts with, before stored settings apply.
BarState InitialBars(const WindowAppearance& appearance);
// The interface settings that store this bar state (the text size is stored
// only once the visitor has chosen one, so it is left out here).
InterfaceSettings SettingsForBars(const BarState& bars);

struct StartedInterface {
    BarState bars;
    std::string saveError;  // empty when nothing had to be stored or it was stored
};
// The viewer's start: the stored interface settings are applied to the
// bars the presentation shows, and only then, when the presentation turned
// the captions off, the state that results is stored. Storing before
// loading would write the bars as the presentation shows them and undo a
// bar the visitor hid in an earlier run. Reading errors count as nothing
// stored; a failed write is reported, the bars stay as decided.
StartedInterface StartInterfaceSettings(RegistryStore& store, const PresentationKeys& keys,
                                        const WindowAppearance& appearance);

}  // namespace quillora
