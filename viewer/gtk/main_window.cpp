// TForm1: building the window and wiring its parts: the presentation it
// shows, the browser, the side bar and the authoring commands.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include <exception>
#include <vector>

#include "archive/io/path_parts.h"
#include "archive/presentation.h"
#include "compiler/executable_copy.h"
#include "compiler/options_store.h"
#include "delivery/page_template.h"
#include "model/url_utils.h"
#include "viewer/gtk/translation_applier.h"
#include "feedback/texts/message_texts.h"
#include "viewer/status_text.h"
#include "viewer/window_caption.h"

namespace quillora {

TForm1::TForm1(StartupArguments arguments) : arguments_(std::move(arguments)) {
    set_title(kProgramTitle);
    set_default_size(800, 600);
    try {
        // Another program that holds the store's lock must not freeze the window.
        store_.open(DefaultStorePath(), kWindowBusyTimeoutMs);
        storeOk_ = true;
    } catch (const std::exception& e) {
        g_warning("store not available: %s", e.what());
    }
    ReadPresentation();
    if (viewer_ && storeOk_) favorites_.Enable(store_, keys_, access_->presentation().values.siteRoot);
    if (viewer_) {
        const auto& presentation = access_->presentation();
        std::string indexProblem;
        auto storedIndex = OpenStoredIndex(presentation.executablePath, presentation.values, &indexProblem);
        if (!indexProblem.empty()) g_warning("searches read every page: %s", indexProblem.c_str());
        searchPanel_.SetContext({&presentation.directory, presentation.executablePath, presentation.values.identifier,
                                 options_.OptimizeSearching, options_.SortSearch, std::move(storedIndex),
                                 presentation.madeOnWindows});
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
    WireFormPosts();
    embed_->onRefused = [this](const std::string& reason) { statusPanel0_.set_text(reason); };
    embed_->onTemplateFailed = [this](const std::string& path, const std::string& reason) {
        SetStatusText(TemplateFailureStatus(path, reason));
        if (formHost_) formHost_->TemplateFailed(path, reason);
    };
    // The author's and the visitor's one sign that a style sheet or picture
    // of the page is missing.
    embed_->onNotFound = [this](const std::string& url) {
        // A previewed site has no root of its own yet: the opened page's folder is it.
        const auto& delivery = core_->settings();
        const std::string root = delivery.siteRoot.empty() ? FolderPart(delivery.homePagePath) : delivery.siteRoot;
        SetStatusText(NotFoundStatusText(messageTexts().entries[4], url, root));
    };

    BuildLayout();
    // The window's own texts are in place before the options hide anything
    // and before the first page; a damaged translation item ends the start
    // as a damaged directory does.
    translation_ = ApplyTranslation(
        viewer_ ? TranslationFile::FromItem(access_->presentation().values.translationItem) : TranslationFile{},
        named_, TextsShown{this, {&statusBar_, &hostPanel_}});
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

TForm1::~TForm1() {
    // Also when the program was ended from outside (a signal) rather than closed.
    if (!closing_) StoreOpenFile();
    splash_.Hide();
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
    if (arguments_.listKeys) {
        callouts.directoryRead = [](const Directory& directory) {
            try {
                SaveKeyList(directory, DefaultKeyListPath());
            } catch (const std::exception& e) {
                g_warning("%s", e.what());
            }
        };
    }
    presentationName_ = Glib::path_get_basename(self);
    auto presentation = ReadDirectoryBlock(self, callouts);
    options_ = presentation.values.options;
    if (keys_.presentation.empty()) keys_ = FormPresentationKeys(presentation.values.identifier);
    access_ = std::make_unique<ArchiveAccess>(std::move(presentation));
}

void TForm1::BuildLayout() {
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(
        // A warm tint over the theme's own background, so that the bands'
        // texts keep the theme's contrast, light or dark.
        ".textured { background-image: linear-gradient(to bottom, mix(@theme_bg_color, #c8b88a, 0.12), "
        "shade(mix(@theme_bg_color, #c8b88a, 0.2), 0.92)); }"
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
    // Named with the window's controls, so that a translation reaches them.
    for (const auto& [name, widget] : findBar_.Controls()) named_[name] = widget;
    named_["bCloseLeft"] = &leftHost_.closeButton();
    // The divider takes the focus (F8) to size the side bar.
    paned_.get_accessible()->set_name("浏览器栏分隔条");
    named_["Splitter1"] = &paned_;
    paned_.pack1(leftHost_, false, true);
    paned_.pack2(hostPanel_, true, false);
    vbox_.pack_start(paned_, Gtk::PACK_EXPAND_WIDGET);
    vbox_.pack_start(statusBar_, Gtk::PACK_SHRINK);
    add(vbox_);
    vbox_.show_all();
    // The size of the window's inside, for a test of the size an author set.
    vbox_.signal_size_allocate().connect([this, last = std::pair{0, 0}](Gtk::Allocation& a) mutable {
        if (last == std::pair{a.get_width(), a.get_height()}) return;
        last = {a.get_width(), a.get_height()};
        if (isFixedSize_) g_debug("window inside %dx%d", a.get_width(), a.get_height());
    });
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
    leftHost_.SetPageContent(SideBarPage::Favorites, favorites_.panel());
    leftHost_.onChanged = [this](SideBarPage page) { OnSideBarChanged(page); };
    historyPanel_.onOpen = [this](const std::string& path) { browser_->NavigateTo(path); };
    historyPanel_.currentUrl = [this] { return browser_->LocationUrl(); };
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
    browser_->onFramePageLoaded = [this](const std::string& uri) { highlight_.PageLoaded(browser_->view(), uri); };
    // How many matches the find controller marked, for the debug log.
    g_signal_connect(webkit_web_view_get_find_controller(browser_->view()), "found-text",
                     G_CALLBACK(+[](WebKitFindController*, guint count, gpointer) { g_debug("find: %u matches", count); }),
                     nullptr);
    browser_->onStateChanged = [this] { UpdateBrowserState(); };
    hostPanel_.pack_start(browser_->widget(), Gtk::PACK_EXPAND_WIDGET);
    browser_->widget().show();
    findBar_.setView(browser_->view());
}

void TForm1::AddAuthoring() {
    AuthoringHost host;
    host.viewerMode = [this] { return viewer_; };
    host.hasDocument = [this] { return browser_ && browser_->HasDocument(); };
    host.currentPage = [this] { return homePagePath_; };
    host.locationUrl = [this] { return browser_ ? browser_->LocationUrl() : std::string(); };
    host.openPage = [this](const std::string& page) {
        homePagePath_ = page;
        StoreOpenFile();
        OpenFirstPage();  // also tells the scheme handler which folders the page may read
    };
    host.showPage = [this](const std::string& page) { browser_->NavigateTo(page); };
    host.openPresentation = [this](const std::string& presentation, bool listKeys) {
        if (onOpenPresentation) onOpenPresentation(presentation, listKeys);
    };
    host.showError = [this](const std::string& text) { ShowError(text); };
    host.store = [this]() -> RegistryStore* { return storeOk_ ? &store_ : nullptr; };
    authoring_ = std::make_unique<TAuthoring>(*this, std::move(host));
}

void TForm1::ShowError(const std::string& text) {
    g_debug("error: %s", text.c_str());
    switch (errorBoxes_.Offer(text)) {
        case TErrorBoxes::Decision::Drop:
            SetStatusText(text);
            return;
        case TErrorBoxes::Decision::Wait:
            return;
        case TErrorBoxes::Decision::Show:
            break;
    }
    // The box runs a loop of its own, in which further errors arrive; those
    // that wait open here, one after the other.
    for (std::optional<std::string> next = text; next; next = errorBoxes_.Closed()) {
        g_debug("error box: %s", next->c_str());
        Gtk::MessageDialog dialog(*this, *next, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
        dialog.set_title(kProgramTitle);
        dialog.run();
    }
}

void TForm1::SetStatusText(const std::string& text) {
    g_debug("status bar: %s", text.c_str());
    statusPanel0_.set_text(text);
}

void TForm1::StoreWritten() { storeNotice_.Succeeded(); }

void TForm1::StoreWriteFailed(const std::string& error) {
    g_warning("store not written: %s", error.c_str());
    if (const auto text = storeNotice_.Failed(error)) SetStatusText(*text);
}

// An expected condition: a plain message, not an error.
void TForm1::ShowMessage(const std::string& text) {
    g_debug("message: %s", text.c_str());
    Gtk::MessageDialog dialog(*this, text, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_OK, true);
    dialog.set_title("Quillora");
    dialog.run();
}

}  // namespace quillora
