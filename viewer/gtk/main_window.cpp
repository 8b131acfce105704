// TForm1: building the window and the start of the viewer and the authoring tool.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "archive/io/path_parts.h"
#include "archive/presentation.h"
#include "compiler/executable_copy.h"
#include "compiler/options_store.h"
#include "delivery/webkit/page_cookies.h"
#include "delivery/page_template.h"
#include "feedback/authoring_options.h"
#include "archive/io/ascii.h"
#include "feedback/texts/form_keywords.h"
#include "model/url_utils.h"
#include "viewer/command_permissions.h"
#include "feedback/texts/message_texts.h"
#include "viewer/font_sizes.h"
#include "viewer/gtk/authoring_folders.h"
#include "viewer/gtk/caption_glyphs.h"
#include "viewer/gtk/shell_handoff.h"
#include "viewer/gtk/translation_applier.h"
#include "viewer/status_text.h"
#include "viewer/window_caption.h"

namespace quillora {

namespace {

Glib::RefPtr<Gdk::Pixbuf> PixbufFromBytes(const std::vector<std::uint8_t>& bytes) {
    try {
        auto loader = Gdk::PixbufLoader::create();
        loader->write(bytes.data(), bytes.size());
        loader->close();
        return loader->get_pixbuf();
    } catch (const Glib::Error& e) {
        g_debug("picture not readable: %s", e.what().c_str());
        return {};
    }
}

// A picture of the presentation's own (splash screen, logo): a damaged item
// or unreadable picture bytes cost the picture, not the start of the
// presentation. A file that is not archived is skipped silently.
Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const ArchiveAccess& access, const std::string& file, const char* what) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = access.LoadPictureBytes(file);
    } catch (const std::exception& e) {
        g_printerr("quillora: %s %s skipped: %s\n", what, file.c_str(), e.what());
        return {};
    }
    if (!bytes) return {};
    auto pixbuf = PixbufFromBytes(*bytes);
    if (!pixbuf) g_printerr("quillora: %s %s skipped: not a readable picture\n", what, file.c_str());
    return pixbuf;
}

Gdk::Rectangle ScreenArea(Gtk::Window& window) {
    Gdk::Rectangle area(0, 0, 1024, 768);
    auto display = Gdk::Display::get_default();
    if (!display) return area;
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (auto gdkWindow = window.get_window()) monitor = display->get_monitor_at_window(gdkWindow);
    if (!monitor) monitor = display->get_primary_monitor();
    if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
    if (monitor) monitor->get_geometry(area);
    return area;
}

}  // namespace

TForm1::TForm1(StartupArguments arguments) : arguments_(std::move(arguments)) {
    set_title(kProgramTitle);
    set_default_size(800, 600);
    try {
        store_.open(DefaultStorePath());
        storeOk_ = true;
    } catch (const std::exception& e) {
        g_warning("store not available: %s", e.what());
    }
    ReadPresentation();
    if (viewer_ && storeOk_) favorites_ = std::make_unique<Favorites>(store_, keys_);
    if (viewer_) {
        const auto& presentation = access_->presentation();
        searchPanel_.SetContext({&presentation.directory, presentation.executablePath, presentation.values.identifier,
                                 options_.OptimizeSearching, options_.SortSearch});
    }
    appearance_ = viewer_ ? MapOptionsToWindow(options_) : AuthoringAppearance();
    texture_ = !viewer_;

    DeliverySettings delivery;
    delivery.executableDir = SelfExecutableDir();
    if (viewer_) {
        delivery.externalAccess = options_.ExternalAccess;
        delivery.siteRoot = RemoveTrailingSeparator(access_->presentation().values.siteRoot);
    }
    core_ = std::make_unique<SchemeHandlerCore>(*access_, delivery);
    // While a print or generate action runs, pages are filled with its data.
    core_->setTemplateStep([this](const std::string& path, std::vector<std::uint8_t>& content) {
        ApplyTemplateStep(formActions_ ? formActions_->FormDataList() : nullptr, path, content);
    });
    embed_ = std::make_unique<WebEmbed>(*core_);
    embed_->onFormPost = [this](const SchemeFormPost& post) {
        if (post.contentType.find("www-form-urlencoded") == std::string::npos || !FindFormAction(post.url))
            return false;
        // Runs after the request has been refused, on the main loop.
        Glib::signal_idle().connect_once([this, post] {
            if (onFormAction) onFormAction(post);
            else g_debug("form action without a handler: %s", post.url.c_str());
        });
        return true;
    };
    embed_->onRefused = [this](const std::string& reason) { statusPanel0_.set_text(reason); };
    // The author's and the visitor's one sign that a style sheet or picture
    // of the page is missing.
    embed_->onNotFound = [this](const std::string& url) {
        // A previewed site has no root of its own yet: the opened page's folder is it.
        const auto& delivery = core_->settings();
        const std::string root = delivery.siteRoot.empty() ? FolderPart(delivery.homePagePath) : delivery.siteRoot;
        const std::string text = NotFoundStatusText(messageTexts().entries[4], url, root);
        g_debug("status bar: %s", text.c_str());
        statusPanel0_.set_text(text);
    };

    BuildLayout();
    // The window's own texts are in place before the options hide anything
    // and before the first page; a damaged translation item ends the start
    // as a damaged directory does.
    translation_ = ApplyTranslation(
        viewer_ ? TranslationFile::FromItem(access_->presentation().values.translationItem) : TranslationFile{},
        named_);
    AddActions();
    AddAuthoring();
    CreateBrowser(appearance_.noScrollBars);
    SetWindowIconFromExecutable();
    ApplyAppearance();
    if (viewer_) {
        LoadSettings();
        statusPanel2_.set_text("");
    }
    LayoutToolbar(captions_, false);
    UpdateBrowserState();
    CreateFormActions();
}

void TForm1::CreateFormActions() {
    formHost_ = std::make_unique<TFormHost>(FormHostWindow{
        *this, *embed_, print_, [this]() -> TMyWebBrowser& { return *browser_; },
        [this](const std::string& text) { ShowMessage(text); },
        [this](const std::string& text) { ShowError(text); }});
    FormActionSettings settings;
    settings.programFileName = FileNamePart(SelfExecutablePath());
    settings.messages = translation_.messages;
    if (viewer_) {
        settings.smtpServer = access_->presentation().values.smtpServer;
        settings.options = options_;
    } else {
        // The author tries the forms with the options saved for the page.
        settings.authoringOptions = [this] {
            if (!storeOk_ || homePagePath_.empty()) return TCompilerOptions{};
            try {
                return AuthoringFormOptions(store_, homePagePath_);
            } catch (const std::exception& e) {
                g_warning("options not readable: %s", e.what());
                return TCompilerOptions{};
            }
        };
    }
    formActions_ = std::make_unique<TFormActions>(*formHost_, std::move(settings));
    if (!onFormAction) {
        onFormAction = [this](const SchemeFormPost& post) {
            g_debug("form action %s", post.url.c_str());
            formActions_->HandlePost(post.url, post.body);
        };
    }
}

TForm1::~TForm1() {
    // Also when the program was ended from outside (a signal) rather than closed.
    if (!closing_) StoreOpenFile();
    HideSplash();
    menuQueries_->cancel();
    browser_.reset();
    if (access_) access_->DeleteExtractedFiles();
}

void TForm1::ReadPresentation() {
    const auto self = arguments_.presentation.empty() ? SelfExecutablePath() : arguments_.presentation;
    viewer_ = !self.empty() && IsPresentation(self);
    if (!viewer_) {
        access_ = std::make_unique<ArchiveAccess>();
        return;
    }
    DirectoryReaderCallouts callouts;
    // The picture loader needs the finished directory: remember the names.
    callouts.showSplash = [this](const std::string& file) { pendingSplash_ = file; };
    callouts.loadLogo = [this](const std::string& file) { pendingLogo_ = file; };
    callouts.identifierRead = [this](const PresentationId& id) { keys_ = FormPresentationKeys(id); };
    if (!arguments_.presentation.empty()) {
        callouts.directoryRead = [](const Directory& directory) {
            try {
                SaveKeyList(directory, DefaultKeyListPath());
            } catch (const std::exception& e) {
                g_warning("%s", e.what());
            }
        };
    }
    auto presentation = ReadDirectoryBlock(self, callouts);
    options_ = presentation.values.options;
    if (keys_.presentation.empty()) keys_ = FormPresentationKeys(presentation.values.identifier);
    access_ = std::make_unique<ArchiveAccess>(std::move(presentation));
}

void TForm1::BuildLayout() {
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(
        ".textured { background-image: linear-gradient(to bottom, #e8e4d8, #cfc8b4); }"
        ".statuspanel { padding: 1px 4px; }"
        // Narrow side padding and small captions: eleven captioned buttons
        // and a logo share 800 pixels, also with the longer words of a
        // translation ("Favorites", "Forward").
        "#tb button { padding-left: 1px; padding-right: 1px; }"
        "#tb label { font-size: 0.9em; }");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    BuildMenus();
    BuildToolbar();
    BuildSideBar();
    BuildStatusBar();

    vbox_.pack_start(menuBar_, Gtk::PACK_SHRINK);
    // The bands paint in a window of their own: the address box's button
    // casts a theme shadow a few pixels below the bands, and a redraw of that
    // overhang (its fade-in as the first title arrives) would otherwise cover
    // the top rows of the web view, which WebKit does not paint again.
    coolBarFrame_.set_visible_window(true);
    coolBarFrame_.add(coolBar_);
    vbox_.pack_start(coolBarFrame_, Gtk::PACK_SHRINK);
    vbox_.pack_start(findBar_, Gtk::PACK_SHRINK);
    paned_.pack1(leftHost_, false, true);
    paned_.pack2(hostPanel_, true, false);
    vbox_.pack_start(paned_, Gtk::PACK_EXPAND_WIDGET);
    vbox_.pack_start(statusBar_, Gtk::PACK_SHRINK);
    add(vbox_);
    vbox_.show_all();
    leftHost_.hide();  // the side bar is hidden at start
}

void TForm1::BuildStatusBar() {
    statusPanel0_.set_xalign(0);
    statusPanel0_.set_ellipsize(Pango::ELLIPSIZE_END);
    statusPanel0_.set_size_request(290, -1);
    statusPanel1_.set_size_request(80, -1);
    statusPanel1_.set_valign(Gtk::ALIGN_CENTER);
    statusPanel2_.set_size_request(100, -1);
    statusPanel2_.set_justify(Gtk::JUSTIFY_CENTER);
    statusPanel2_.set_text("Quillora 2000");
    statusPanel0_.get_style_context()->add_class("statuspanel");
    statusPanel2_.get_style_context()->add_class("statuspanel");
    statusBar_.pack_start(statusPanel0_, Gtk::PACK_EXPAND_WIDGET);
    statusBar_.pack_start(statusPanel1_, Gtk::PACK_SHRINK);
    statusBar_.pack_start(statusPanel2_, Gtk::PACK_SHRINK);
    statusBar_.set_name("StatusBar");
    // The bar is as tall as a line of Chinese text from the start: the CJK
    // fallback font is taller than the Latin one, and a bar that grew at
    // the first Chinese message would shift the page above it. Measured
    // once the panel has its style, before the window first shows.
    statusPanel0_.signal_realize().connect([this] {
        const Glib::ustring shown = statusPanel0_.get_text();
        statusPanel0_.set_text("文件 Ag");
        int minimum = 0, natural = 0;
        statusPanel0_.get_preferred_height(minimum, natural);
        statusPanel0_.set_text(shown);
        statusPanel0_.set_size_request(290, natural);
    });
}

void TForm1::BuildSideBar() {
    leftHost_.SetPageContent(SideBarPage::History, historyPanel_);
    leftHost_.SetPageContent(SideBarPage::Favorites, favoritesPanel_);
    leftHost_.onChanged = [this](SideBarPage page) { OnSideBarChanged(page); };
    historyPanel_.onOpen = [this](const std::string& path) { browser_->NavigateTo(path); };
    historyPanel_.currentUrl = [this] { return browser_->LocationUrl(); };
    favoritesPanel_.onOpen = [this](const std::string& title) { OpenFavorite(title); };
    favoritesMenu_.onOpen = [this](const std::string& title) { OpenFavorite(title); };
    leftHost_.SetPageContent(SideBarPage::Search, searchPanel_);
    searchPanel_.onOpenResult = [this](const TLocationObject& location, const std::string& term) {
        OpenSearchResult(location, term);
    };
    searchPanel_.searchButtonCaption = [this] { return ToolButtonCaption(SideBarButtonName(SideBarPage::Search)); };
    searchPanel_.onMessage = [this](const std::string& text) { ShowMessage(text); };
    searchPanel_.onError = [this](const std::string& text) { ShowError(text); };
    searchPanel_.otherPresentationText = [this] { return messageTexts().entries[3]; };
    // Named with the window's controls, so that a translation reaches them.
    for (const auto& [name, widget] : searchPanel_.Controls()) named_[name] = widget;
}

void TForm1::CreateBrowser(bool noScrollBars) {
    if (browser_) hostPanel_.remove(browser_->widget());
    browser_ = std::make_unique<TMyWebBrowser>(*embed_, noScrollBars);
    browser_->onNavigate = [this](const NavigationEvent& e) { return OnNavigate(e); };
    browser_->onNewWindow = [this](const std::string& uri) { OnNewWindow(uri); };
    browser_->onStatusText = [this](const std::string& link) { OnStatusText(link); };
    browser_->onProgress = [this](double p) { OnProgress(p); };
    browser_->onTitle = [this](const std::string& t) { OnTitle(t); };
    browser_->onLoadFinished = [this] { OnLoadFinished(); };
    browser_->onFramePageLoaded = [this](const std::string& uri) { HighlightSearchTerm(uri); };
    // How many matches the find controller marked, for the debug log.
    g_signal_connect(webkit_web_view_get_find_controller(browser_->view()), "found-text",
                     G_CALLBACK(+[](WebKitFindController*, guint count, gpointer) { g_debug("find: %u matches", count); }),
                     nullptr);
    browser_->onStateChanged = [this] { UpdateBrowserState(); };
    hostPanel_.pack_start(browser_->widget(), Gtk::PACK_EXPAND_WIDGET);
    browser_->widget().show();
    findBar_.setView(browser_->view());
}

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
    for (const char* name : {"mOpen", "mCompile", "mCompilerOptions", "mUtilities", "mCHelp", "mOrder",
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
        set_size_request(appearance_.width, appearance_.height);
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

void TForm1::ShowSplash(const std::string& splashFile) {
    auto pixbuf = LoadPicture(*access_, splashFile, "splash screen");
    if (!pixbuf) return;
    splash_ = std::make_unique<Gtk::Window>(Gtk::WINDOW_POPUP);
    splash_->set_decorated(false);
    splash_->set_keep_above(true);
    splash_->add(*Gtk::make_managed<Gtk::Image>(pixbuf));
    splash_->set_default_size(pixbuf->get_width(), pixbuf->get_height());
    const auto area = ScreenArea(*this);
    splash_->move(area.get_x() + (area.get_width() - pixbuf->get_width()) / 2,
                  area.get_y() + (area.get_height() - pixbuf->get_height()) / 2);
    splash_->show_all();
    const auto ms = access_->presentation().values.splashTimeMs;
    Glib::signal_timeout().connect_once([this] { HideSplash(); }, ms);
}

void TForm1::HideSplash() {
    if (splash_) splash_->hide();
    splash_.reset();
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
    if (!started.saveError.empty()) g_warning("interface settings not stored: %s", started.saveError.c_str());
}

void TForm1::SaveSettings() {
    if (loadingSettings_ || !viewer_ || !storeOk_) return;
    InterfaceSettings s = SettingsForBars({.captions = captions_,
                                           .toolbar = coolBar_.get_visible(),
                                           .statusBar = statusBar_.get_visible(),
                                           .texture = texture_});
    if (textLevelChanged_) s.fontSize = textLevel_;
    try {
        SaveInterfaceSettings(store_, keys_, s);
    } catch (const std::exception& e) {
        ShowError(e.what());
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
    } catch (const std::exception& e) {
        g_warning("cannot store the open page: %s", e.what());
    }
}

void TForm1::Start() {
    ShowShortcutsInMenus();
    Glib::signal_idle().connect_once([this] { LogCaptionGlyphs(named_); });
    if (viewer_) {
        const auto& values = access_->presentation().values;
        if (!pendingSplash_.empty() && arguments_.page.empty()) ShowSplash(pendingSplash_);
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
        if (options_.KioskMode && splash_) {
            // A kiosk presentation shows its splash screen for the whole
            // splash time before the first page opens.
            Glib::signal_timeout().connect_once(
                [this] {
                    HideSplash();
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

void TForm1::ShowError(const std::string& text) {
    g_debug("error: %s", text.c_str());
    Gtk::MessageDialog dialog(*this, text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    dialog.set_title(kProgramTitle);
    dialog.run();
}

// An expected condition: a plain message, not an error.
void TForm1::ShowMessage(const std::string& text) {
    g_debug("message: %s", text.c_str());
    Gtk::MessageDialog dialog(*this, text, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_OK, true);
    dialog.set_title("Quillora");
    dialog.run();
}

// ---- Browser host events.

void TForm1::OnStatusText(const std::string& link) { statusPanel0_.set_text(StatusTextFor(link, viewer_)); }

void TForm1::OnProgress(double progress) {
    statusPanel1_.set_fraction(progress >= 1.0 ? 0.0 : progress);
}

// The caption follows the title through UpdateBrowserState.
void TForm1::OnTitle(const std::string& title) { historyPanel_.TitleChanged(title, browser_->LocationUrl()); }

void TForm1::UpdateBrowserState() {
    // An untitled page reports no title at all: its URL then serves.
    set_title(PageCaption(browser_->Title(), browser_->LocationUrl()));
    const auto states = NavigationCommandsEnabled(CurrentMenuInputs());
    for (const auto& [name, enabled] :
         {std::pair{"back", states.back}, {"forward", states.forward}, {"stop", states.stop}}) {
        if (auto action = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action(name)))
            action->set_enabled(enabled);
    }
}

void TForm1::OnLoadFinished() {
    UpdateBrowserState();
    HighlightSearchTerm(browser_->LocationUrl());
    statusPanel1_.set_fraction(0.0);
    if (!storedFontApplied_) {
        storedFontApplied_ = true;
        ApplyStoredFontSize();
    }
}

void TForm1::OnNewWindow(const std::string& uri) {
    if (!viewer_) {
        Glib::signal_idle().connect_once(
            [this] { ShowMessage("不能在编译器创建新窗口(将在最终的可执行文件中工作）"); });
        return;
    }
    if (StartsWithIgnoreAsciiCase(uri, "about:")) return;
    if (HasSchemePrefix(uri))
        StartSecondInstance(uri);
    else
        OpenUriWithDefaultHandler(uri);
}

bool TForm1::OnNavigate(const NavigationEvent& event) {
    ++navigationSerial_;
    NavigationContext context;
    context.access = access_.get();
    context.viewerMode = viewer_;
    context.homePagePath = homePagePath_;
    context.executableDir = SelfExecutableDir();
    const auto decision = DecideNavigation({event.uri, event.formSubmission}, context);
    using Kind = NavigationDecision::Kind;
    g_debug("navigation %s -> %d", event.uri.c_str(), static_cast<int>(decision.kind));
    switch (decision.kind) {
        case Kind::Proceed:
        case Kind::FormPost: return true;
        case Kind::RunCommand: QueueHashCommand(decision.command); return false;
        case Kind::Cancel:
            if (!decision.reason.empty()) g_debug("refused: %s", decision.reason.c_str());
            return false;
        case Kind::OpenOutside:
            Glib::signal_idle().connect_once([this, decision] { OpenOutside(decision); });
            return false;
        case Kind::OpenExternalUri:
            OpenUriWithDefaultHandler(decision.url);
            return false;
        case Kind::StartProgram:
            StartProgram(decision.argv, decision.workingDir);
            return false;
    }
    return true;
}

void TForm1::OpenOutside(const NavigationDecision& decision) {
    auto window = get_window();
    if (window) window->set_cursor(Gdk::Cursor::create(get_display(), Gdk::WATCH));
    try {
        std::string file;
        if (decision.fromDisk) {
            if (Glib::file_test(decision.path, Glib::FILE_TEST_IS_REGULAR)) file = decision.path;
        } else {
            file = access_->ExtractToTemporaryFile(decision.path);
            for (const auto& extra : decision.extraPaths) access_->ExtractToTemporaryFile(extra);
        }
        // The default program opens the file; the link's parameter text has
        // no place in that hand-off.
        if (!file.empty()) OpenFileWithDefaultHandler(file);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    if (window) window->set_cursor();
}

// A hash command runs after the navigation event has returned, once the
// browser is idle; a navigation that begins in between drops it.
void TForm1::QueueHashCommand(HashCommand command) {
    const unsigned serial = navigationSerial_;
    Glib::signal_timeout().connect(
        [this, command, serial] {
            if (serial != navigationSerial_) return false;
            if (command == HashCommand::Exit) HideSplash();
            if (browser_->Busy()) return true;  // ask again shortly
            RunHashCommand(command);
            return false;
        },
        20);
}

void TForm1::RunHashCommand(HashCommand command) {
    g_debug("hash command %s", std::string(HashCommandText(command)).c_str());
    switch (command) {
        case HashCommand::Back: Back(); break;
        case HashCommand::Forward: Forward(); break;
        case HashCommand::Exit: Exit(); break;
        case HashCommand::Print: Print(); break;
        case HashCommand::Search: ToggleSideBar(SideBarPage::Search); break;
        case HashCommand::Favorites: ToggleSideBar(SideBarPage::Favorites); break;
        case HashCommand::History: ToggleSideBar(SideBarPage::History); break;
        case HashCommand::AddToFavorites: AddToFavorites(); break;
        case HashCommand::PageSetup: PageSetupCommand(); break;
    }
}

}  // namespace quillora
