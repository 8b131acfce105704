// How the presentation's options shape the main window, the command
// permissions and the keyboard rules, without a display.
#include <gtest/gtest.h>

#include <string>

#include "viewer/command_permissions.h"
#include "viewer/font_sizes.h"
#include "support/test_support.h"
#include "viewer/window_caption.h"
#include "viewer/window_options.h"

using namespace quillora;

namespace {

// The options dialog's initial state.
TCompilerOptions InitialOptions() {
    // Every permission and every bar is on, and the window is normal at 800 by 600. Any field not
    // set here keeps the value TCompilerOptions is constructed with.
    TCompilerOptions o;
    o.CopyAllowed = o.PrintAllowed = o.ContextMenuAllowed = o.ViewSourceAllowed = true;
    o.HistoryAllowed = o.FavoritesAllowed = o.SearchAllowed = o.UserHelpAllowed = true;
    o.WindowNormal = true;
    o.WindowWidth = 800;
    o.WindowHeight = 600;
    o.ShowAddressBar = o.ShowToolBar = o.ShowToolbarText = o.ShowStatusBar = o.ShowMenu = true;
    return o;
}

}  // namespace

// MapOptionsToWindow turns permission and show flags into visibility flags. With all of them on,
// only the authoring commands and the help contents stay hidden. The authoring commands appear
// only through AuthoringAppearance.
TEST(WindowOptions, InitialOptionsShowEverythingButAuthoringCommands) {
    const auto a = MapOptionsToWindow(InitialOptions());
    EXPECT_TRUE(a.copyVisible && a.printVisible && a.viewSourceVisible && a.explorerBarVisible);
    EXPECT_TRUE(a.toolbarVisible && a.toolbarCaptions && a.statusBarVisible && a.menuVisible && a.addressBandVisible);
    EXPECT_FALSE(a.saveCaptionsAtStart);
    EXPECT_FALSE(a.authoringCommandsVisible);
    EXPECT_TRUE(a.favoritesMenuVisible);
    EXPECT_FALSE(a.helpContentsVisible);  // StandardHelp is off
    EXPECT_FALSE(a.kiosk || a.maximized || a.sizeAndCentre || a.noScrollBars || a.contextMenuDisabled);
    EXPECT_TRUE(AuthoringAppearance().authoringCommandsVisible);
}

// Turning each flag off hides its part. Search, history and favorites off together hide the
// explorer bar and the favorites menu. Captions off asks for the settings to be saved at start. A
// hidden bar also loses its menu item. NoScrollBars and ExternalAccess pass straight through.
TEST(WindowOptions, EachOptionReachesItsPartOfTheWindow) {
    auto o = InitialOptions();
    o.CopyAllowed = o.PrintAllowed = o.ViewSourceAllowed = o.ContextMenuAllowed = false;
    o.ShowToolBar = o.ShowStatusBar = o.ShowMenu = o.ShowAddressBar = o.ShowToolbarText = false;
    o.SearchAllowed = o.HistoryAllowed = o.FavoritesAllowed = false;
    o.NoScrollBars = o.ExternalAccess = true;
    const auto a = MapOptionsToWindow(o);
    EXPECT_FALSE(a.copyVisible || a.printVisible || a.viewSourceVisible);
    EXPECT_TRUE(a.contextMenuDisabled);
    EXPECT_FALSE(a.toolbarVisible || a.toolbarMenuItemVisible || a.statusBarVisible || a.statusBarMenuItemVisible);
    EXPECT_FALSE(a.menuVisible || a.addressBandVisible || a.toolbarCaptions);
    EXPECT_TRUE(a.saveCaptionsAtStart);
    EXPECT_FALSE(a.explorerBarVisible || a.favoritesMenuVisible);
    EXPECT_TRUE(a.noScrollBars && a.externalAccess);
}

// Kiosk mode hides the tool bar, the status bar and the menu even though the options show them.
TEST(WindowOptions, KioskHidesBarsAndMenu) {
    auto o = InitialOptions();
    o.WindowNormal = false;
    o.KioskMode = true;
    const auto a = MapOptionsToWindow(o);
    EXPECT_TRUE(a.kiosk);
    EXPECT_FALSE(a.toolbarVisible || a.statusBarVisible || a.menuVisible);
    EXPECT_TRUE(a.toolbarMenuItemVisible);  // only the bars go, as the options asked for them
}

// FixedSize outside normal mode asks for size and centring. On a 1024 by 768 screen the 800 by 600
// window goes to ((1024-800)/2, (768-600)/2) = (112, 84). On a smaller screen, or with a negative
// width under StartSize, apply is false.
TEST(WindowOptions, SizeAndCentre) {
    auto o = InitialOptions();
    o.WindowNormal = false;
    o.FixedSize = true;
    const auto a = MapOptionsToWindow(o);
    EXPECT_TRUE(a.sizeAndCentre && a.fixedSize);
    const auto p = SizeAndCentre(a, 1024, 768);
    EXPECT_TRUE(p.apply);
    EXPECT_EQ(p.x, 112);
    EXPECT_EQ(p.y, 84);
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 600);
    EXPECT_FALSE(SizeAndCentre(a, 640, 480).apply);  // a smaller screen keeps the default placement
    o.FixedSize = false;
    o.StartSize = true;
    o.WindowWidth = -5;  // a damaged record
    EXPECT_FALSE(SizeAndCentre(MapOptionsToWindow(o), 1024, 768).apply);
}

// In the first case the stored settings turn the fourth flag on, while the two bars the options
// hid stay off. In the second case every stored false wins. A default InterfaceSettings, meaning
// nothing stored, leaves the state untouched.
TEST(WindowOptions, StoredSettingsHideButNeverShowBars) {
    // Kiosk mode (or a presentation without bars) hid the tool bar and the
    // status bar; settings stored by an earlier run with them shown keep them hidden.
    const BarState hidden{true, false, false, false};
    InterfaceSettings shown;
    shown.textLabels = shown.toolbar = shown.statusBar = shown.texture = true;
    EXPECT_EQ(ApplyStoredInterface(hidden, shown), (BarState{true, false, false, true}));

    const BarState everything{true, true, true, true};
    InterfaceSettings off;
    off.textLabels = off.toolbar = off.statusBar = off.texture = false;
    EXPECT_EQ(ApplyStoredInterface(everything, off), (BarState{false, false, false, false}));
    EXPECT_EQ(ApplyStoredInterface(everything, InterfaceSettings{}), everything);  // nothing stored
}

// Every combination of the bar options: a bar the visitor hid stays hidden
// at every later start, also when the presentation has its captions off
// (which stores the settings at each start), and a bar the options hide
// never comes back through stored settings.
TEST(WindowOptions, HiddenBarsSurviveRestartsInEveryOptionCombination) {
    quillora::test::TempDir dir;
    PresentationId id{};
    id[0] = 7;
    const auto keys = FormPresentationKeys(id);
    int combination = 0;
    // The four bits pick tool bar, status bar, captions and kiosk mode, covering all 16
    // combinations. Each combination is tried with three hiding choices, so 48 stores are written.
    for (int bits = 0; bits < 16; ++bits) {
        auto o = InitialOptions();
        o.ShowToolBar = bits & 1;
        o.ShowStatusBar = bits & 2;
        o.ShowToolbarText = bits & 4;
        o.KioskMode = bits & 8;
        const auto appearance = MapOptionsToWindow(o);
        // The visitor hides what the View menu offers: the tool bar, the
        // status bar, or both.
        for (int hide = 1; hide <= 3; ++hide) {
            SCOPED_TRACE("options " + std::to_string(bits) + ", hiding " + std::to_string(hide));
            // Each run gets its own database file, so no run starts with settings stored by an
            // earlier one.
            RegistryStore store(dir.file("run" + std::to_string(combination++) + ".db"));
            // The first start on an empty store must give exactly the bars the options set up.
            auto bars = StartInterfaceSettings(store, keys, appearance).bars;
            EXPECT_EQ(bars, InitialBars(appearance));  // nothing stored yet
            if (hide & 1) bars.toolbar = false;
            if (hide & 2) bars.statusBar = false;
            SaveInterfaceSettings(store, keys, SettingsForBars(bars));  // as the View menu toggle does
            // Two restarts check that a start writes the hidden bars back rather than the option
            // defaults, and that saving reports no error.
            for (int restart = 0; restart < 2; ++restart) {
                const auto started = StartInterfaceSettings(store, keys, appearance);
                EXPECT_TRUE(started.saveError.empty());
                EXPECT_EQ(started.bars, bars) << "restart " << restart;
                const auto stored = LoadInterfaceSettings(store, keys);
                EXPECT_EQ(stored.toolbar, bars.toolbar);
                EXPECT_EQ(stored.statusBar, bars.statusBar);
            }
        }
    }
}

// When options are given, CommandAllowed follows their flags. Open is refused although no option
// names it, while Back stays allowed. With a null options pointer, Print and Open are allowed.
// Action names map both ways, and an unknown name gives no command.
TEST(CommandPermissions, OptionsGateCommandsInViewerModeOnly) {
    auto o = InitialOptions();
    o.PrintAllowed = o.CopyAllowed = false;
    EXPECT_FALSE(CommandAllowed(BrowserCommand::Print, &o));
    EXPECT_FALSE(CommandAllowed(BrowserCommand::Copy, &o));
    EXPECT_FALSE(CommandAllowed(BrowserCommand::Open, &o));
    EXPECT_TRUE(CommandAllowed(BrowserCommand::Back, &o));
    EXPECT_TRUE(CommandAllowed(BrowserCommand::Print, nullptr));  // authoring mode prints always
    EXPECT_TRUE(CommandAllowed(BrowserCommand::Open, nullptr));
    EXPECT_EQ(ActionName(BrowserCommand::PageSetup), "page-setup");
    EXPECT_EQ(CommandForAction("toggle-text-labels"), BrowserCommand::ToggleTextLabels);
    EXPECT_FALSE(CommandForAction("nothing").has_value());
}

// With options, a denied copy or print key is swallowed, and so is Ctrl+N; allowed copy and print
// keys run. With a null pointer, copy and Ctrl+N go to the browser. Ctrl+Left and Ctrl+Right run
// in each case shown, Left as Back, and an unlisted key goes to the browser.
TEST(CommandPermissions, KeyboardRules) {
    auto denied = InitialOptions();
    denied.PrintAllowed = denied.CopyAllowed = false;
    const auto allowed = InitialOptions();
    struct Case {
        CtrlKey key;
        const TCompilerOptions* options;
        KeyOutcome outcome;
    };
    const Case cases[] = {
        {CtrlKey::C, &denied, KeyOutcome::Swallow},     {CtrlKey::Insert, &denied, KeyOutcome::Swallow},
        {CtrlKey::P, &denied, KeyOutcome::Swallow},     {CtrlKey::C, &allowed, KeyOutcome::Run},
        {CtrlKey::P, &allowed, KeyOutcome::Run},        {CtrlKey::N, &allowed, KeyOutcome::Swallow},
        {CtrlKey::N, nullptr, KeyOutcome::PassToBrowser}, {CtrlKey::C, nullptr, KeyOutcome::PassToBrowser},
        {CtrlKey::Left, nullptr, KeyOutcome::Run},      {CtrlKey::Right, &denied, KeyOutcome::Run},
        {CtrlKey::F5, &allowed, KeyOutcome::Run},       {CtrlKey::Other, &allowed, KeyOutcome::PassToBrowser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(DecideCtrlKey(c.key, c.options).outcome, c.outcome);
    }
    EXPECT_EQ(DecideCtrlKey(CtrlKey::Left, nullptr).command, BrowserCommand::Back);
}

// Levels 0 to 4 give strictly growing zoom factors, with level 2 at 1.0. ClampTextLevel pulls any
// level into that range, so 9 becomes 4 and -3 becomes 0.
TEST(FontSizes, FiveLevelsGrowAndOutOfRangeIsClamped) {
    for (int level = 1; level <= 4; ++level) EXPECT_GT(ZoomForTextLevel(level), ZoomForTextLevel(level - 1));
    EXPECT_DOUBLE_EQ(ZoomForTextLevel(2), 1.0);
    EXPECT_EQ(ClampTextLevel(9), 4);
    EXPECT_EQ(ClampTextLevel(-3), 0);
}

// PageCaption prefers the title, loading or not. An untitled page that is loading shows the
// presentation's name. Otherwise an archive URL is shown decoded with its fragment kept, and
// another scheme is shown as reported. An empty URL or about:blank gives the program's name.
TEST(WindowCaption, TitleOrTheUrlOfAnUntitledPage) {
    struct Case {
        const char* title;
        const char* url;
        const char* caption;
        bool loading = false;
    };
    const Case cases[] = {
        {"E2E Home", "qv32pp:/site/index.htm", "E2E Home"},
        {"E2E Home", "qv32pp:/site/index.htm", "E2E Home", true},
        // Loading: the presentation's name until the title arrives, never the build path.
        {"", "qv32pp:/home/author/site/index.htm", "tea-demo", true},
        {"", "qv32pp:/site/untitled.htm", "qv32pp:/site/untitled.htm"},
        {"", "qv32pp:/site/page%20two.htm#part", "qv32pp:/site/page two.htm#part"},
        {"", "qv32pp:/site/%E4%B8%AD.htm", "qv32pp:/site/\xE4\xB8\xAD.htm"},
        {"", "http://example.org/a%20b", "http://example.org/a%20b"},  // another scheme stays as reported
        {"", "", "Quillora"},
        {"", "about:blank", "Quillora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PageCaption(c.title, c.url, c.loading, "tea-demo"), c.caption);
    }
}
