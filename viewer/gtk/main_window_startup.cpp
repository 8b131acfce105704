// TForm1: the start (splash screen, logo, first page) and the appearance the
// options and the stored interface settings give the window.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include <exception>

#include "archive/io/path_parts.h"
#include "compiler/executable_copy.h"
#include "compiler/options_store.h"
#include "delivery/webkit/page_cookies.h"
#include "archive/io/ascii.h"
#include "model/url_utils.h"
#include "viewer/command_permissions.h"
#include "viewer/font_sizes.h"
#include "viewer/gtk/authoring_folders.h"
#include "viewer/gtk/caption_glyphs.h"
#include "viewer/gtk/pictures.h"
#include "viewer/gtk/splash_screen.h"

namespace quillora {

void TForm1::SetWindowIconFromExecutable() {
    try {
        if (auto icon = IconOfExecutable()) {
            if (auto pixbuf = PixbufFromBytes(*icon)) set_icon(pixbuf);
        }
    } catch (const std::exception& e) {
        g_debug("no window icon: %s", e.what());
    }
}

// The presentation's options shape the window here, and only here.
void TForm1::ApplyAppearance() {
    const auto& a = appearance_;
    for (const char* name : {"mOpen", "mOpenPresentation", "mCompile", "mCompilerOptions", "mUtilities", "mCHelp", "mOrder",
                             "mProductHome", "mSup"})
        ShowNamed(name, a.authoringCommandsVisible);
    ShowNamed("mFavorites", a.favoritesMenuVisible);
    for (const char* name : {"mCopy", "mCopyDivider", "mSelectAll"}) ShowNamed(name, a.copyVisible);
    for (const char* name : {"mSource", "mSourceDivider"}) ShowNamed(name, a.viewSourceVisible);
    for (const char* name : {"mPrint", "bPrint"}) ShowNamed(name, a.printVisible);
    for (const char* name : {"mBarFavorites", "bFavorites"}) ShowNamed(name, a.favoritesVisible);
    for (const char* name : {"mBarHistory", "bHistory"}) ShowNamed(name, a.historyVisible);
    for (const char* name : {"mBarSearch", "bSearch"}) ShowNamed(name, a.searchVisible);
    for (const char* name : {"mUserHelp", "mHelpDiv"}) ShowNamed(name, a.userHelpVisible);
    ShowNamed("mHelpContents", a.helpContentsVisible);
    ShowNamed("mExplorerBar", a.explorerBarVisible);

    addressBand_.set_visible(a.addressBandVisible);
    coolBar_.set_visible(a.toolbarVisible);
    ShowNamed("mToolbar", a.toolbarMenuItemVisible);
    // Stored only after the stored settings are applied (LoadSettings).
    if (!a.toolbarCaptions) LayoutToolbar(false, false);
    statusBar_.set_visible(a.statusBarVisible);
    ShowNamed("mStatusBar", a.statusBarMenuItemVisible);
    menuBar_.set_visible(a.menuVisible);
    browser_->ContextMenuDisabled = a.contextMenuDisabled;
    if (!CommandAllowed(BrowserCommand::Copy, viewer_ ? &options_ : nullptr)) {
        browser_->BlockCopying();
        clipboardGuard_.Engage();
    }
    if (a.maximized) maximize();
    if (a.kiosk) ApplyKiosk();
    if (a.sizeAndCentre) SizeAndCentreWindow();

    // Commands the options forbid are off wherever they are triggered from.
    for (const auto& [command, name] : {std::pair{BrowserCommand::Print, "print"}, {BrowserCommand::Copy, "copy"},
                                        {BrowserCommand::SelectAll, "select-all"},
                                        {BrowserCommand::ViewSource, "view-source"}, {BrowserCommand::Open, "open"}}) {
        if (auto action = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action(name)))
            action->set_enabled(CommandAllowed(command, viewer_ ? &options_ : nullptr));
    }
}

// Kiosk mode: full screen, above other windows, no decorations, no bars and
// no menu; the close request is refused (on_delete_event).
void TForm1::ApplyKiosk() {
    browser_->KioskBorder = true;
    statusBar_.hide();
    coolBar_.hide();
    menuBar_.hide();
    set_decorated(false);
    set_keep_above(true);
    fullscreen();
}

void TForm1::SizeAndCentreWindow() {
    if (appearance_.fixedSize) isFixedSize_ = true;
    const auto area = ScreenArea(*this);
    const auto placement = SizeAndCentre(appearance_, area.get_width(), area.get_height());
    if (isFixedSize_ && appearance_.width > 0 && appearance_.height > 0) {
        // The size is the window's inside: asked of the window itself, a
        // Wayland window would count its shadow and title bar in it.
        vbox_.set_size_request(appearance_.width, appearance_.height);
        set_resizable(false);
    }
    if (!placement.apply) return;
    set_default_size(placement.width, placement.height);
    resize(placement.width, placement.height);
    move(area.get_x() + placement.x, area.get_y() + placement.y);
}

bool TForm1::on_window_state_event(GdkEventWindowState* event) {
    // A fixed-size window returns to its size and place when maximised.
    if (isFixedSize_ && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
        Glib::signal_idle().connect_once([this] {
            unmaximize();
            SizeAndCentreWindow();
        });
    }
    return Gtk::ApplicationWindow::on_window_state_event(event);
}

void TForm1::LayoutToolbar(bool captions, bool save) {
    captions_ = captions;
    tb_.set_toolbar_style(captions ? Gtk::TOOLBAR_BOTH : Gtk::TOOLBAR_ICONS);
    tb_.set_icon_size(captions ? Gtk::ICON_SIZE_LARGE_TOOLBAR : Gtk::ICON_SIZE_SMALL_TOOLBAR);
    // Each button as wide as its caption needs (at least 50 pixels with
    // captions), not as wide as the widest one: all eleven then fit beside
    // the logo in a window of 800 pixels.
    for (int i = 0; i < tb_.get_n_items(); ++i) {
        Gtk::ToolItem* item = tb_.get_nth_item(i);
        item->set_homogeneous(false);
        item->set_size_request(captions ? 50 : -1, -1);
    }
    if (logo_) {
        const int height = captions ? 50 : 26;
        const int width = captions ? logoWidth_ : logoWidth_ * 26 / 45;
        if (width > 0) logoImage_.set(logo_->scale_simple(width, height, Gdk::INTERP_BILINEAR));
        logoToolBar_.set_size_request(width + 5, -1);
    }
    if (coolBar_.get_style_context()->has_class("textured") != texture_) {
        if (texture_) coolBar_.get_style_context()->add_class("textured");
        else coolBar_.get_style_context()->remove_class("textured");
    }
    if (save) SaveSettings();
}

void TForm1::LoadLogo(const std::string& logoFile) {
    if (auto pixbuf = LoadPicture(*access_, logoFile, "logo")) {
        logo_ = pixbuf;
        logoWidth_ = pixbuf->get_width();
        LayoutToolbar(captions_, false);
    }
}

void TForm1::LoadSettings() {
    if (!storeOk_ || !viewer_) return;
    loadingSettings_ = true;
    const auto started = StartInterfaceSettings(store_, keys_, appearance_);
    const auto& bars = started.bars;
    texture_ = bars.texture;
    if (bars.captions != captions_) LayoutToolbar(bars.captions, false);
    coolBar_.set_visible(bars.toolbar);
    statusBar_.set_visible(bars.statusBar);
    loadingSettings_ = false;
    if (!started.saveError.empty()) StoreWriteFailed(started.saveError);
}

void TForm1::SaveSettings() {
    if (loadingSettings_ || !viewer_ || !storeOk_) return;
    InterfaceSettings s = SettingsForBars({.captions = captions_,
                                           .toolbar = coolBar_.get_visible(),
                                           .statusBar = statusBar_.get_visible(),
                                           .texture = texture_});
    if (textLevelChanged_) s.fontSize = textLevel_;
    // Saved at every change: a store that refuses is told once, in the status bar.
    try {
        SaveInterfaceSettings(store_, keys_, s);
        StoreWritten();
    } catch (const std::exception& e) {
        StoreWriteFailed(e.what());
    }
}

void TForm1::ApplyStoredFontSize() {
    if (!storeOk_ || !viewer_) return;
    try {
        const auto s = LoadInterfaceSettings(store_, keys_);
        if (s.fontSize) {
            textLevel_ = ClampTextLevel(*s.fontSize);
            browser_->SetZoom(ZoomForTextLevel(textLevel_));
            g_debug("stored text size %d applied", textLevel_);
        }
    } catch (const std::exception& e) {
        g_debug("font size not readable: %s", e.what());
    }
}

void TForm1::StoreOpenFile() {
    if (viewer_ || !storeOk_ || homePagePath_.empty()) return;
    try {
        store_.writeText(kOpenFileKey, "Name", homePagePath_);
        StoreWritten();
    } catch (const std::exception& e) {
        StoreWriteFailed(e.what());
    }
}

void TForm1::Start() {
    ShowShortcutsInMenus();
    Glib::signal_idle().connect_once([this] { LogCaptionGlyphs(named_); });
    if (viewer_) {
        const auto& values = access_->presentation().values;
        if (!pendingSplash_.empty() && arguments_.page.empty())
            splash_.Show(*access_, pendingSplash_, *this, values.splashTimeMs, options_.KioskMode);
        if (!pendingLogo_.empty()) LoadLogo(pendingLogo_);
        homePagePath_ = RemoveTrailingSeparator(values.siteRoot) + "/" + values.homePage;
        auto page = arguments_.page;
        if (page.size() >= 2 && page.front() == '\'' && page.back() == '\'') page = page.substr(1, page.size() - 2);
        if (HasSchemePrefix(page)) {
            // A URL keeps its query and fragment for the first load.
            auto parts = SplitUrlSuffix(page);
            homePagePath_ = ToLowerAscii(ArchiveUrlToPath(parts.address));
            firstPageSuffix_ = std::move(parts.suffix);
        } else if (!page.empty()) {
            homePagePath_ = page;
        }
        if (options_.KioskMode && splash_.shown()) {
            // A kiosk presentation shows its splash screen for the whole
            // splash time before the first page opens.
            Glib::signal_timeout().connect_once(
                [this] {
                    splash_.Hide();
                    OpenFirstPage();
                },
                values.splashTimeMs);
            return;
        }
    } else {
        auto page = arguments_.page;
        if (HasSchemePrefix(page)) {
            // As in the viewer: the query and fragment are for the first load.
            auto parts = SplitUrlSuffix(page);
            homePagePath_ = ArchiveUrlToPath(parts.address);
            firstPageSuffix_ = std::move(parts.suffix);
        } else if (!page.empty()) {
            homePagePath_ = NormalisePath(page);
        }
        if (!page.empty()) {
            if (!homePagePath_.empty() && homePagePath_[0] != '/')
                homePagePath_ = NormalisePath(Glib::get_current_dir() + "/" + homePagePath_);
        } else if (storeOk_) {
            try {
                if (auto name = store_.readText(kOpenFileKey, "Name")) homePagePath_ = *name;
            } catch (const std::exception& e) {
                g_debug("no last page: %s", e.what());
            }
        }
    }
    OpenFirstPage();
}

void TForm1::OpenFirstPage() {
    auto settings = core_->settings();
    settings.homePagePath = homePagePath_;
    if (!viewer_) settings.additionalFolders = AdditionalFoldersOf(store_, storeOk_, homePagePath_);
    core_->setSettings(settings);
    browser_->widget().grab_focus();
    if (homePagePath_.empty()) return;
    browser_->KeepCookiesIn(CookieJar());
    if (firstPageSuffix_.empty()) {
        browser_->NavigateTo(homePagePath_);
    } else {
        browser_->LoadUri(PathToUrl(homePagePath_) + firstPageSuffix_);
        firstPageSuffix_.clear();
    }
}

// Cookies go with the presentation's identity, as its favorites do; the
// author's preview of a site uses the identity its presentations will get,
// or, before it has one, a jar of its home page's own.
std::string TForm1::CookieJar() {
    if (viewer_) return GuidText(access_->presentation().values.identifier);
    if (storeOk_) {
        try {
            if (const auto identifier = ReadIdentifier(store_, homePagePath_)) return GuidText(*identifier);
        } catch (const std::exception& e) {
            g_debug("no identifier for the cookies: %s", e.what());
        }
    }
    return CookieJarOfPage(homePagePath_);
}

}  // namespace quillora
