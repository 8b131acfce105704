// TForm1: menus, tool bar, window actions and the browser commands.
#define G_LOG_DOMAIN "quillora"
#include <gdk/gdkkeysyms.h>

#include <tuple>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "model/url_utils.h"
#include "viewer/command_permissions.h"
#include "viewer/font_sizes.h"
#include "viewer/gtk/mail_commands.h"
#include "viewer/gtk/main_window.h"
#include "viewer/gtk/shell_handoff.h"
#include "viewer/gtk/source_window.h"

namespace quillora {

namespace {
// Pages of the help folder beside the program: the visitor's help and the
// product's own home page.
constexpr const char* kUserHelpPage = "viewer.htm";
constexpr const char* kProductPage = "index.htm";

// Menu items and tool buttons are GtkActionable, which gtkmm 3 does not wrap for them.
void SetAction(Gtk::Widget& widget, const std::string& detailedName) {
    // The "win." prefix names an action of this window's action group. A "::" suffix adds an empty
    // string target ("win.open::" runs "open" with ""), and "(n)" adds an int32 target
    // ("win.font-size(3)").
    gtk_actionable_set_detailed_action_name(GTK_ACTIONABLE(widget.gobj()), detailedName.c_str());
}
}  // namespace

// Yields nullptr for a name that was never registered, so ShowNamed, ApplyMenuStates and the side
// bar code skip items this window does not build.
Gtk::Widget* TForm1::Named(const std::string& name) {
    const auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

void TForm1::ShowNamed(const std::string& name, bool visible) {
    if (auto* widget = Named(name)) widget->set_visible(visible);
}

// The cast yields null for a menu item or an unknown name, so the result is empty. ToggleSideBar
// passes this caption to the side bar as its title.
std::string TForm1::ToolButtonCaption(const std::string& name) {
    auto* button = dynamic_cast<Gtk::ToolButton*>(Named(name));
    return button ? std::string(button->get_label()) : std::string();
}

// The menu owns the managed item; named_ keeps only a non-owning pointer, and a repeated name
// replaces the earlier entry. Without an action the item is inert until the caller connects a
// handler to the returned item or gives it a submenu.
Gtk::MenuItem* TForm1::AddItem(Gtk::Menu& menu, const std::string& name, const std::string& caption,
                               const std::string& action) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(caption, true);
    if (!action.empty()) SetAction(*item, action);
    menu.append(*item);
    named_[name] = item;
    return item;
}

// Unnamed separators stay out of named_; named ones can be reached through Named like any item.
void TForm1::AddSeparator(Gtk::Menu& menu, const std::string& name) {
    auto* item = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    menu.append(*item);
    if (!name.empty()) named_[name] = item;
}

void TForm1::BuildMenus() {
    // The top item is registered under the menu's name, so ShowNamed("mFavorites", false) hides
    // the whole menu. The returned submenu is the one the items go into.
    auto addMenu = [this](const std::string& name, const std::string& caption) -> Gtk::Menu& {
        auto* top = Gtk::make_managed<Gtk::MenuItem>(caption, true);
        auto* menu = Gtk::make_managed<Gtk::Menu>();
        top->set_submenu(*menu);
        menuBar_.append(*top);
        named_[name] = top;
        return *menu;
    };
    auto& file = addMenu("mFile", "文件(_F)");
    // Sensitivity is recomputed from the browser's current state each time the menu appears, not
    // kept up to date in between.
    file.signal_show().connect([this] { ApplyMenuStates(MenuKind::File); });
    AddItem(file, "mPageSetup", "页面设置(_U)...", "win.page-setup");
    AddItem(file, "mPrint", "打印(_P)...", "win.print");
    // Bound with the empty path as target; ShowShortcutsInMenus retries with the "::" form to find
    // the key of such commands.
    AddItem(file, "mOpen", "打开(_O)...", "win.open::");
    AddItem(file, "mCompilerOptions", "编译选项(_L)...", "win.compiler-options");
    AddItem(file, "mCompile", "编译(_M)...", "win.compile::");
    AddSeparator(file, "");
    AddItem(file, "mClose", "关闭(_C)", "win.close");

    auto& edit = addMenu("mEdit", "编辑(_E)");
    // The Edit menu has its own handler because Copy depends on an asynchronous answer from the
    // browser.
    edit.signal_show().connect([this] { OnEditMenuOpen(); });
    AddItem(edit, "mCopy", "复制(_C)", "win.copy");
    AddSeparator(edit, "mCopyDivider");
    AddItem(edit, "mSelectAll", "全选(_A)", "win.select-all");
    AddItem(edit, "mFind", "查找(_F)...", "win.find");

    auto& view = addMenu("mView", "查看(_V)");
    view.signal_show().connect([this] { ApplyMenuStates(MenuKind::View); });
    // Bound to a boolean stateful action, so GTK draws the check mark from the action's state
    // rather than from the item.
    auto* mToolbar = Gtk::make_managed<Gtk::CheckMenuItem>("工具栏(_T)", true);
    SetAction(*mToolbar, "win.toggle-toolbar");
    view.append(*mToolbar);
    named_["mToolbar"] = mToolbar;
    auto* mStatusBar = Gtk::make_managed<Gtk::CheckMenuItem>("状态栏(_B)", true);
    SetAction(*mStatusBar, "win.toggle-statusbar");
    view.append(*mStatusBar);
    named_["mStatusBar"] = mStatusBar;
    auto* explorer = AddItem(view, "mExplorerBar", "浏览器栏(_E)");
    auto* explorerMenu = Gtk::make_managed<Gtk::Menu>();
    explorer->set_submenu(*explorerMenu);
    // Radio items of the stateful `sidebar` action: the open page is checked.
    for (const auto& [name, caption, page] : {std::tuple{"mBarFavorites", "收藏夹(_F)", "favorites"},
                                              {"mBarHistory", "历史(_H)", "history"},
                                              {"mBarSearch", "搜索(_S)", "search"},
                                              {"mBarNone", "无(_N)", "none"}}) {
        // Each item targets one page name of the radio action; GTK checks the item whose target
        // equals the action's string state, which OnSideBarChanged keeps current.
        auto* item = Gtk::make_managed<Gtk::CheckMenuItem>(caption, true);
        item->set_draw_as_radio(true);
        SetAction(*item, std::string("win.sidebar::") + page);
        explorerMenu->append(*item);
        named_[name] = item;
    }
    auto* fonts = AddItem(view, "mFonts", "字体(_F)");
    auto* fontsMenu = Gtk::make_managed<Gtk::Menu>();
    fonts->set_submenu(*fontsMenu);
    // Parallel arrays: index i holds level kLargestTextLevel - i, so index 0 is the largest and
    // index 4 is four levels below it. The menu bar submenu and the tool bar pop-up run the same
    // actions.
    static const char* const kFontItems[] = {"mLargest", "mLarger", "mMedium", "mSmaller", "mSmallest"};
    static const char* const kFontPopupItems[] = {"mpLargest", "mpLarger", "mpMedium", "mpSmaller", "mpSmallest"};
    for (int i = 0; i < 5; ++i) {
        const int level = kLargestTextLevel - i;
        const auto action = "win.font-size(" + std::to_string(level) + ")";
        AddItem(*fontsMenu, kFontItems[i], TextLevelCaption(level), action);
        AddItem(fontMenu_, kFontPopupItems[i], TextLevelCaption(level), action);
    }
    // fontMenu_ hangs on no menu bar, so menuBar_.show_all below does not reach it; it is only
    // popped up by the font button.
    fontMenu_.show_all();
    AddItem(view, "mStop", "停止(_P)", "win.stop");
    AddItem(view, "mRefresh", "刷新(_R)", "win.refresh");
    AddSeparator(view, "mSourceDivider");
    AddItem(view, "mSource", "源文件(_C)", "win.view-source");
    AddItem(view, "mOptions", "Internet 选项(_O)...", "win.browser-options");

    auto& go = addMenu("mGo", "转到(_G)");
    go.signal_show().connect([this] { ApplyMenuStates(MenuKind::Go); });
    AddItem(go, "mBack", "后退(_B)", "win.back");
    AddItem(go, "mForward", "前进(_F)", "win.forward");
    AddItem(go, "mHome", "主页(_H)", "win.home");
    AddItem(go, "mMail", "邮件(_M)", "win.mail");
    AddItem(go, "mNews", "新闻(_N)", "win.news");

    auto& favoritesMenu = addMenu("mFavorites", "收藏(_A)");
    AddItem(favoritesMenu, "mAddToFavorites", "添加到收藏夹(_A)", "win.add-to-favorites");
    auto* removeFavorite = AddItem(favoritesMenu, "mRemoveFromFavorites", "从收藏夹中删除(_R)", "win.remove-from-favorites");
    auto* deleteFavorites = AddItem(favoritesMenu, "mDeleteAllFavorites", "删除全部收藏(_D)", "win.delete-all-favorites");
    AddSeparator(favoritesMenu, "N2");
    // The remove and delete items go to favoritesMenu_, and each opening of the menu rebuilds its
    // favorite entries for the page on display (OnFavoritesMenuOpen).
    favoritesMenu_.Attach(favoritesMenu, *removeFavorite, *deleteFavorites);
    favoritesMenu.signal_show().connect([this] { OnFavoritesMenuOpen(); });
    auto& utilities = addMenu("mUtilities", "实用程序(_U)");
    AddItem(utilities, "mExport", "导出演示文稿配置(_E)", "win.export-profile::");
    AddItem(utilities, "mImport", "导入演示文稿配置(_I)", "win.import-profile::");
    // With no authoring part, opening the menu leaves the export and import items as they are.
    utilities.signal_show().connect([this] {
        if (authoring_) authoring_->UtilitiesMenuOpened(Named("mExport"), Named("mImport"));
    });

    auto& help = addMenu("mHelp", "帮助(_H)");
    AddItem(help, "mUserHelp", "用户帮助(_U)", "win.user-help");
    // Connected directly, not through an action, so it runs only from the menu. It opens the help
    // file beside the executable only in viewer mode, with StandardHelp set and a HelpFile named.
    AddItem(help, "mHelpContents", "帮助主题(_C)")->signal_activate().connect([this] {
        if (viewer_ && options_.StandardHelp && !options_.HelpFile.empty())
            OpenFileWithDefaultHandler(SelfExecutableDir() + "/" + options_.HelpFile);
    });
    // The authoring help lives in the help folder beside the program.
    for (const auto& [name, caption, page] : {std::tuple{"mCHelp", "编译帮助(_M)", "index.htm"},
                                              {"mOrder", "定购 Quillora(_O)", "ordering.htm"},
                                              {"mSup", "技术支持(_S)", "support.htm"}}) {
        // Each item opens its help page through the authoring part; while authoring_ is null the
        // item does nothing.
        AddItem(help, name, caption)->signal_activate().connect([this, page = std::string(page)] {
            if (authoring_) authoring_->ShowHelp(page);
        });
    }
    AddItem(help, "mProductHome", "Quillora 主页(_W)", "win.product-home");
    AddSeparator(help, "mHelpDiv");
    AddItem(help, "mAbout", "关于(_A)...", "win.about");
    // The Favorites menu is hidden at creation; it appears in viewer mode.
    menuBar_.show_all();
    // Must follow show_all, which would otherwise make the menu visible again.
    ShowNamed("mFavorites", false);
}

void TForm1::BuildToolbar() {
    struct Button {
        const char* name;
        const char* caption;
        const char* icon;
        const char* action;
    };
    // Entries whose action is nullptr get clicked handlers below: mail and font open pop-ups, and
    // the side bar buttons toggle their pages.
    static const Button kButtons[] = {
        {"bBack", "后退", "go-previous", "win.back"},
        {"bForward", "前进", "go-next", "win.forward"},
        {"bStop", "停止", "process-stop", "win.stop"},
        {"bRefresh", "刷新", "view-refresh", "win.refresh"},
        {"bHome", "主页", "go-home", "win.home"},
        {"bMail", "邮件", "mail-send", nullptr},
        {"bFont", "字体", "preferences-desktop-font", nullptr},
        {"bPrint", "打印", "document-print", "win.print"},
        {"bSearch", "搜索", "edit-find", nullptr},
        {"bFavorites", "收藏夹", "starred", nullptr},
        {"bHistory", "历史", "document-open-recent", nullptr},
    };
    for (const auto& b : kButtons) {
        auto* button = Gtk::make_managed<Gtk::ToolButton>(b.caption);
        button->set_icon_name(b.icon);
        button->set_tooltip_text(b.caption);
        if (b.action) SetAction(*button, b.action);
        tb_.append(*button);
        named_[b.name] = button;
    }
    // The mail button's pop-up menu opens just under the button.
    auto* mailMenu = Gtk::make_managed<Gtk::Menu>();
    AddItem(*mailMenu, "mpMail", "邮件(_M)", "win.mail");
    AddItem(*mailMenu, "mpNews", "新闻(_N)", "win.news");
    mailMenu->show_all();
    // The unparented pop-up is attached to the tool bar so that it has a widget to belong to
    // before it is first shown.
    mailMenu->attach_to_widget(tb_);
    // The static_cast relies on the loop above having registered "bMail" as a ToolButton; the same
    // holds for "bFont" and the side bar buttons.
    static_cast<Gtk::ToolButton*>(Named("bMail"))->signal_clicked().connect([this, mailMenu] {
        mailMenu->popup_at_widget(Named("bMail"), Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    });
    static_cast<Gtk::ToolButton*>(Named("bFont"))->signal_clicked().connect([this] {
        // Without a page the pop-up does not open, matching SetFontSize, which also refuses to act
        // without a page.
        if (!browser_->HasDocument()) return;
        fontMenu_.popup_at_widget(Named("bFont"), Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    });
    // kSideBarButtons pairs each side bar page with its button name; a click toggles that page,
    // which may close it when it is already open.
    for (const auto& [page, name] : kSideBarButtons)
        static_cast<Gtk::ToolButton*>(Named(name))->signal_clicked().connect([this, p = page] { ToggleSideBar(p); });

    // The tool bar's context menu switches the captions. Made once, named
    // like the other menu items, so that a translation reaches it.
    auto* textLabelsMenu = Gtk::make_managed<Gtk::Menu>();
    auto* textLabels = Gtk::make_managed<Gtk::CheckMenuItem>("文字标签(_T)", true);
    SetAction(*textLabels, "win.toggle-text-labels");
    textLabelsMenu->append(*textLabels);
    textLabelsMenu->show_all();
    textLabelsMenu->attach_to_widget(tb_);
    named_["mTextLabels"] = textLabels;
    // Returning true marks the right click as handled. The click coordinates are ignored because
    // the menu opens at the pointer.
    tb_.signal_popup_context_menu().connect([textLabelsMenu](int, int, int) {
        textLabelsMenu->popup_at_pointer(nullptr);
        return true;
    });
    tb_.set_name("tb");
    // Buttons that do not fit go behind the tool bar's overflow arrow: the
    // debug log says how many are on the bar itself.
    tb_.signal_size_allocate().connect([this](Gtk::Allocation&) {
        // When debug messages would be dropped, the counting is skipped, so the allocation handler
        // costs next to nothing in a normal run.
        if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
        int shown = 0, offered = 0;
        for (int i = 0; i < tb_.get_n_items(); ++i) {
            Gtk::ToolItem* item = tb_.get_nth_item(i);
            if (!item->get_visible()) continue;
            ++offered;
            // An item that is visible but has no visible child has been moved behind the overflow
            // arrow.
            if (item->get_child_visible()) ++shown;
        }
        // Logs only on change; the fields start at -1, so the first allocation always logs.
        if (shown == toolbarShown_ && offered == toolbarOffered_) return;
        toolbarShown_ = shown;
        toolbarOffered_ = offered;
        g_debug("tool bar shows %d of %d buttons", shown, offered);
    });
    logoToolBar_.pack_end(logoImage_, Gtk::PACK_SHRINK);
    bandRow_.pack_start(tb_, Gtk::PACK_EXPAND_WIDGET);
    bandRow_.pack_start(logoToolBar_, Gtk::PACK_SHRINK);
    addressBand_.pack_start(addressLabel_, Gtk::PACK_SHRINK);
    addressBand_.pack_start(pageHistory_, Gtk::PACK_EXPAND_WIDGET);
    addressBand_.set_border_width(2);
    pageHistory_.get_entry()->signal_activate().connect([this] {
        // An item of the address box confirmed as it is opens its page.
        if (historyPanel_.AddressItemShown()) {
            // AddressChoice gets the current URL and may yield nothing; the return keeps the entry
            // text from being read as a path as well.
            if (auto path = historyPanel_.AddressChoice(browser_->LocationUrl())) browser_->NavigateTo(*path);
            return;
        }
        const std::string text = pageHistory_.get_entry()->get_text();
        // An empty entry opens nothing.
        if (text.empty()) return;
        // Text without a scheme is taken as a path inside the presentation.
        if (!HasSchemePrefix(text)) {
            browser_->NavigateTo(text);
            return;
        }
        // "qv32pp:/site/search.html?q=x": the page by its path, the query kept for its scripts.
        auto parts = SplitUrlSuffix(text);
        // Without a query or fragment the path alone is enough. Otherwise the URL is rebuilt from
        // the path and the suffix is appended, because NavigateTo takes a path and would drop the
        // suffix.
        if (parts.suffix.empty())
            browser_->NavigateTo(ArchiveUrlToPath(text));
        else
            browser_->LoadUri(PathToUrl(ArchiveUrlToPath(parts.address)) + parts.suffix);
    });
    coolBar_.pack_start(bandRow_, Gtk::PACK_SHRINK);
    coolBar_.pack_start(addressBand_, Gtk::PACK_SHRINK);
    coolBar_.set_name("CoolBar1");
}

void TForm1::AddActions() {
    // Each plain command is a parameterless window action that logs its name and calls the member
    // function; the name is a string literal, so capturing the pointer is enough.
    auto add = [this](const char* name, void (TForm1::*method)()) {
        add_action(name, [this, method, name] {
            g_debug("action %s", name);
            (this->*method)();
        });
    };
    add("back", &TForm1::Back);
    add("forward", &TForm1::Forward);
    add("home", &TForm1::Home);
    add("stop", &TForm1::StopCommand);
    add("refresh", &TForm1::Refresh);
    add("print", &TForm1::Print);
    add("page-setup", &TForm1::PageSetupCommand);
    add("copy", &TForm1::Copy);
    add("select-all", &TForm1::SelectAll);
    add("find", &TForm1::Find);
    add("view-source", &TForm1::ViewSource);
    add("browser-options", &TForm1::BrowserOptions);
    add("close", &TForm1::CloseCommand);
    add("user-help", &TForm1::UserHelp);
    add("product-home", &TForm1::ProductHome);
    add_action("mail", [] {
        g_debug("action mail");
        StartMailProgram();
    });
    add_action("news", [this] {
        g_debug("action news");
        std::string error;
        // The error text is copied into an idle callback, so the activation returns before the
        // message box runs.
        if (!StartNewsProgram(error)) Glib::signal_idle().connect_once([this, error] { ShowError(error); });
    });
    // The level arrives as an int32 target. A level outside kSmallestTextLevel..kLargestTextLevel
    // is ignored by SetFontSize.
    add_action_with_parameter("font-size", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
        const auto level = Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(value).get();
        g_debug("action font-size %d", level);
        SetFontSize(level);
    });
    // Stateful so that the View menu shows check marks matching the bars.
    add_action_bool("toggle-toolbar", [this] { ToggleToolbar(); }, true);
    add_action_bool("toggle-statusbar", [this] { ToggleStatusbar(); }, true);
    add_action_bool("toggle-text-labels", [this] { ToggleTextLabels(); }, true);
    add_action_radio_string(
        "sidebar",
        [this](const Glib::ustring& page) {
            g_debug("action sidebar %s", page.c_str());
            // "none" closes the side bar outright. Other names go through ToggleSideBar, which
            // checks the presentation's permission and toggles the page; the radio state is
            // updated in OnSideBarChanged, not here.
            const auto wanted = SideBarPageFromName(page);
            if (wanted == SideBarPage::None) leftHost_.Close();
            else ToggleSideBar(wanted);
        },
        "none");
    // The search term comes as a string parameter, so a caller over D-Bus can start a search with
    // its own term.
    add_action_with_parameter("search", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        const auto term = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        g_debug("action search %s", term.c_str());
        SearchCommand(term);
    });
    add_action("stop-search", [this] {
        g_debug("action stop-search");
        searchPanel_.Stop();
    });
    // The file dialogs run after the activation has returned, so that a
    // caller over D-Bus gets its answer at once.
    add_action("save-search", [this] {
        g_debug("action save-search");
        // SaveSearch runs from an idle callback, so the activation returns before its file dialog
        // opens.
        Glib::signal_idle().connect_once([this] { searchPanel_.SaveSearch(); });
    });
    add_action("open-search", [this] {
        g_debug("action open-search");
        // OpenSavedSearch likewise runs from idle, after the activation has returned.
        Glib::signal_idle().connect_once([this] { searchPanel_.OpenSavedSearch(); });
    });
    add("add-to-favorites", &TForm1::AddToFavorites);
    add("remove-from-favorites", &TForm1::RemoveFromFavorites);
    add("delete-all-favorites", &TForm1::DeleteAllFavorites);
    // A favorite is opened by its title; OpenFavorite ignores unknown titles and titles without a
    // path.
    add_action_with_parameter("open-favorite", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        const auto title = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        g_debug("action open-favorite %s", title.c_str());
        OpenFavorite(title);
    });
    // Whatever changes a bar's visibility (the toggle, stored settings, kiosk layout), the action
    // state, and with it the View menu check mark, follows the bar.
    auto sync = [this](const char* name, Gtk::Widget& bar) {
        bar.property_visible().signal_changed().connect([this, name, &bar] {
            if (auto a = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action(name)))
                a->change_state(bar.get_visible());
        });
    };
    sync("toggle-toolbar", coolBar_);
    sync("toggle-statusbar", statusBar_);
}

// ---- Commands. All of them do nothing while no page is shown.

void TForm1::Back() {
    // GoBack fails on the first page of the run; the home page is then opened instead, when one is
    // set.
    if (!browser_->HasDocument()) return;
    // The first page of the run has no earlier page: back then means home.
    if (!browser_->GoBack() && !homePagePath_.empty()) browser_->NavigateTo(homePagePath_);
}

void TForm1::Forward() {
    if (browser_->HasDocument()) browser_->GoForward();
}

void TForm1::Home() {
    if (browser_->HasDocument() && !homePagePath_.empty()) browser_->NavigateTo(homePagePath_);
}

void TForm1::StopCommand() {
    // Stop is sent only while the browser reports a load in progress.
    if (browser_->HasDocument() && browser_->Busy()) browser_->Stop();
}

void TForm1::Refresh() {
    if (browser_->HasDocument()) browser_->Refresh();
}

void TForm1::Print() {
    // The presentation's options are passed only in viewer mode; the authoring window passes
    // nullptr to CommandAllowed.
    if (!CommandAllowed(BrowserCommand::Print, viewer_ ? &options_ : nullptr) || !browser_->HasDocument()) return;
    print_.PrintCommand(browser_->view(), *this);
}

void TForm1::PageSetupCommand() {
    if (browser_->HasDocument()) print_.PageSetup(*this);
}

void TForm1::Copy() {
    if (!CommandAllowed(BrowserCommand::Copy, viewer_ ? &options_ : nullptr) || !browser_->HasDocument()) return;
    // Copy runs as a WebKit editing command on the view, so it copies the page's current
    // selection.
    webkit_web_view_execute_editing_command(browser_->view(), WEBKIT_EDITING_COMMAND_COPY);
}

void TForm1::SelectAll() {
    if (!browser_->HasDocument()) return;
    webkit_web_view_execute_editing_command(browser_->view(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void TForm1::Find() {
    if (browser_->HasDocument()) findBar_.Open();
}

void TForm1::ViewSource() {
    if (!CommandAllowed(BrowserCommand::ViewSource, viewer_ ? &options_ : nullptr)) return;
    // The permission check comes before the page check, so a forbidden source view does nothing
    // even with a page shown.
    if (browser_->HasDocument()) ShowPageSource(browser_->view(), *this);
}

void TForm1::BrowserOptions() {
    if (!browser_->HasDocument()) return;
    // The view's live settings object is read and written, so accepted changes act on this view at
    // once.
    WebKitSettings* settings = webkit_web_view_get_settings(browser_->view());
    Gtk::Dialog dialog("Internet 选项", *this, true);
    dialog.add_button("确定", Gtk::RESPONSE_OK);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    Gtk::CheckButton javascript("启用脚本(_J)", true), images("显示图片(_I)", true), smooth("平滑滚动(_S)", true);
    javascript.set_active(webkit_settings_get_enable_javascript(settings));
    images.set_active(webkit_settings_get_auto_load_images(settings));
    smooth.set_active(webkit_settings_get_enable_smooth_scrolling(settings));
    auto* area = dialog.get_content_area();
    area->set_border_width(8);
    area->pack_start(javascript, Gtk::PACK_SHRINK);
    area->pack_start(images, Gtk::PACK_SHRINK);
    area->pack_start(smooth, Gtk::PACK_SHRINK);
    dialog.show_all_children();
    // run() blocks in a nested main loop; Cancel or closing the dialog returns without writing any
    // setting.
    if (dialog.run() != Gtk::RESPONSE_OK) return;
    webkit_settings_set_enable_javascript(settings, javascript.get_active());
    webkit_settings_set_auto_load_images(settings, images.get_active());
    webkit_settings_set_enable_smooth_scrolling(settings, smooth.get_active());
}

MenuInputs TForm1::CurrentMenuInputs(bool copyPossible) const {
    MenuInputs inputs;
    // Works before the browser exists: pageShown is then false and the navigation fields keep
    // their MenuInputs defaults.
    inputs.pageShown = browser_ && browser_->HasDocument();
    inputs.copyPossible = copyPossible;
    inputs.options = viewer_ ? &options_ : nullptr;
    if (browser_) {
        inputs.canGoBack = browser_->CanGoBack();
        inputs.canGoForward = browser_->CanGoForward();
        // HomeIsElsewhere compares the current URL with homePagePath_ to tell whether Home would
        // change the page.
        inputs.homeElsewhere = HomeIsElsewhere(browser_->LocationUrl(), homePagePath_);
        inputs.loading = browser_->Busy();
    }
    return inputs;
}

void TForm1::ShowShortcutsInMenus() {
    auto app = get_application();
    // Only named entries that are menu items with an AccelLabel child get a key shown; separators
    // and tool buttons are skipped.
    for (const auto& [name, widget] : named_) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(widget);
        auto* label = item ? dynamic_cast<Gtk::AccelLabel*>(item->get_child()) : nullptr;
        if (!label) continue;
        // The action name comes without its target: "win.open::" reads back as "win.open", hence
        // the second lookup with "::" appended.
        const char* action = gtk_actionable_get_action_name(GTK_ACTIONABLE(item->gobj()));
        std::vector<Glib::ustring> accels;
        if (app && action) accels = app->get_accels_for_action(action);
        // Commands that take an optional path are bound with the empty one.
        if (app && action && accels.empty()) accels = app->get_accels_for_action(std::string(action) + "::");
        // Ctrl+C is the window's own key rule (text fields keep their own Ctrl+C).
        if (name == "mCopy") accels = {"<Primary>c"};
        if (accels.empty()) continue;
        guint key = 0;
        GdkModifierType mods{};
        // Only the first accelerator is shown. When parsing yields key 0 the label is left without
        // a key.
        gtk_accelerator_parse(accels.front().c_str(), &key, &mods);
        if (key) label->set_accel(key, static_cast<Gdk::ModifierType>(mods));
    }
}

void TForm1::ApplyMenuStates(MenuKind menu, bool copyPossible) {
    for (const auto& state : MenuStatesOnOpen(menu, CurrentMenuInputs(copyPossible))) {
        // States for items this window never registered are skipped.
        if (auto* item = Named(std::string(state.item))) item->set_sensitive(state.enabled);
    }
}

// Copy is enabled by the browser's own answer, which comes back later: the
// item stays off until the browser says there is something to copy.
void TForm1::OnEditMenuOpen() {
    // Copy is first shown as off, and stays off if there is no page or the query fails.
    ApplyMenuStates(MenuKind::Edit, false);
    if (!browser_ || !browser_->HasDocument()) return;
    // The query is tied to menuQueries_, and the callback receives this as a raw pointer, so it
    // relies on that cancellable being cancelled before the window goes.
    webkit_web_view_can_execute_editing_command(
        browser_->view(), WEBKIT_EDITING_COMMAND_COPY, menuQueries_->gobj(),
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            const bool can =
                webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Any error other than cancellation leaves can false, so Copy is applied as disabled.
            if (error) {
                const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                g_error_free(error);
                if (cancelled) return;  // the window is gone
            }
            // The Edit states are applied a second time, now with the browser's answer as
            // copyPossible.
            static_cast<TForm1*>(self)->ApplyMenuStates(MenuKind::Edit, can);
        },
        this);
}

void TForm1::SetFontSize(int level) {
    // Without a page there is nothing to size, and nothing is stored.
    if (level < kSmallestTextLevel || level > kLargestTextLevel || !browser_->HasDocument()) return;
    textLevel_ = level;
    textLevelChanged_ = true;
    // The level is applied as the view's zoom; textLevelChanged_ marks it so SaveSettings can
    // store it.
    browser_->SetZoom(ZoomForTextLevel(level));
    SaveSettings();
}

void TForm1::ToggleToolbar() {
    // The View check mark follows through the sync connection made in AddActions.
    coolBar_.set_visible(!coolBar_.get_visible());
    SaveSettings();
}

void TForm1::ToggleStatusbar() {
    statusBar_.set_visible(!statusBar_.get_visible());
    SaveSettings();
}

void TForm1::ToggleTextLabels() {
    // The action state is read back from captions_ after LayoutToolbar, so the check mark follows
    // the value LayoutToolbar left.
    LayoutToolbar(!captions_, true);
    if (auto a = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action("toggle-text-labels")))
        a->change_state(captions_);
}

void TForm1::CloseCommand() {
    // Ctrl held with Close forgets this presentation's favorites and settings.
    GdkModifierType state{};
    // gtk_get_current_event_state fails when there is no current event, as with an activation over
    // D-Bus, so only a Ctrl-held menu or key activation deletes the stored key tree.
    if (viewer_ && storeOk_ && gtk_get_current_event_state(&state) && (state & GDK_CONTROL_MASK)) {
        try {
            // A failed deletion is reported, but the window still closes.
            store_.DeleteKeyTree(keys_.presentation);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    }
    close();
}

void TForm1::AddAuthoring() {
    AuthoringHost host;
    // Each callback reads the window's state when it is called, not when the host is built; store
    // yields nullptr while the store is not usable.
    host.viewerMode = [this] { return viewer_; };
    host.hasDocument = [this] { return browser_ && browser_->HasDocument(); };
    host.currentPage = [this] { return homePagePath_; };
    host.locationUrl = [this] { return browser_ ? browser_->LocationUrl() : std::string(); };
    host.openPage = [this](const std::string& page) {
        // The page becomes the home page first, and then it is stored and opened.
        homePagePath_ = page;
        StoreOpenFile();
        OpenFirstPage();  // also tells the scheme handler which folders the page may read
    };
    host.showPage = [this](const std::string& page) { browser_->NavigateTo(page); };
    host.openPresentation = [this](const std::string& presentation) {
        if (onOpenPresentation) onOpenPresentation(presentation);
    };
    host.showError = [this](const std::string& text) { ShowError(text); };
    host.store = [this]() -> RegistryStore* { return storeOk_ ? &store_ : nullptr; };
    authoring_ = std::make_unique<TAuthoring>(*this, std::move(host));
}

// ---- Help pages.

void TForm1::UserHelp() {
    // Hidden in a presentation that leaves it out: it opens neither from the menu nor from outside.
    if (viewer_ && !appearance_.userHelpVisible) return;
    // The user help page opens only when the presentation shows the user help, or in the authoring
    // window.
    ShowHelpPage(kUserHelpPage);
}

void TForm1::ProductHome() {
    // In viewer mode the product page opens neither from the menu nor over D-Bus.
    if (viewer_) return;  // an authoring item
    ShowHelpPage(kProductPage);
}

// The authoring window shows the page itself, as it shows the other help
// pages; a presentation serves only its own pages, so the page beside it
// goes to the system's handler for web pages. A missing page opens nothing.
void TForm1::ShowHelpPage(const std::string& page) {
    if (authoring_ && !viewer_) {
        authoring_->ShowHelp(page);
        return;
    }
    const std::string path = HelpFolder() + page;
    // Only a regular file counts; a missing page or a directory is logged at debug level and
    // nothing opens.
    if (!Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR)) {
        g_debug("no help page %s", path.c_str());
        return;
    }
    g_debug("help page %s handed to the system", path.c_str());
    OpenFileWithDefaultHandler(path);
}

// ---- Side bar and favorites.

bool TForm1::SideBarPageAllowed(SideBarPage page) const {
    // SideBarPage::None is always allowed, so closing the side bar is never refused.
    switch (page) {
        case SideBarPage::History: return appearance_.historyVisible;
        case SideBarPage::Favorites: return appearance_.favoritesVisible;
        case SideBarPage::Search: return appearance_.searchVisible;
        case SideBarPage::None: break;
    }
    return true;
}

void TForm1::ToggleSideBar(SideBarPage page) {
    // A page the presentation leaves out opens neither from a link nor from outside.
    if (!SideBarPageAllowed(page)) {
        g_debug("side bar page %s not allowed", SideBarPageName(page));
        return;
    }
    // The side bar's title is the caption of the page's tool bar button, which is empty when that
    // button is absent.
    leftHost_.Toggle(page, ToolButtonCaption(SideBarButtonName(page)));
}

void TForm1::OnSideBarChanged(SideBarPage page) {
    // Exactly one button looks pressed, the open page's, or none when the side bar is closed.
    for (const auto& [own, name] : kSideBarButtons)
        if (auto* button = Named(name)) TSideBar::ShowPressed(*button, own == page);
    // Setting the radio action's state checks the matching Explorer Bar item without activating
    // the action again.
    if (auto a = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action("sidebar")))
        a->change_state(Glib::ustring(SideBarPageName(page)));
    // The favorites list is refilled each time its page opens, and the search panel is prepared
    // each time the search page opens.
    if (page == SideBarPage::Favorites) RefillFavoritesPanel();
    if (page == SideBarPage::Search) searchPanel_.Prepare();
}

void TForm1::SearchCommand(const std::string& term) {
    // A search the presentation leaves out opens neither the page nor a search.
    if (!SideBarPageAllowed(SideBarPage::Search)) return;
    // The results show on the search page: it opens unless it is open.
    if (leftHost_.openPage() != SideBarPage::Search) ToggleSideBar(SideBarPage::Search);
    searchPanel_.SearchFor(term);
}

void TForm1::OpenSearchResult(const TLocationObject& location, const std::string& term) {
    if (location.location.empty()) return;
    // A frameset page replaces the whole window; the browser drops a frame
    // name that the page on display does not have.
    const std::string frame = location.opensAtTopLevel() ? std::string() : options_.TargetFrame;
    // Path and term wait here until HighlightSearchTerm consumes them after the result's page has
    // loaded.
    highlightPath_ = location.location;
    highlightTerm_ = term;
    browser_->NavigateTo(location.location, frame);
}

// Once, when the result's page has loaded, in the whole window or in a
// frame (`loadedUrl`): every match marked, the first scrolled into view. The
// find controller searches the frames too. A page opened meanwhile gets no
// marks.
void TForm1::HighlightSearchTerm(const std::string& loadedUrl) {
    // Nothing is pending, so there is nothing to mark.
    if (highlightPath_.empty()) return;
    // The pending values are taken out and cleared before any check, so any later load, even one
    // that does not match, leaves the marks one-shot.
    const std::string path = std::move(highlightPath_), term = std::move(highlightTerm_);
    highlightPath_.clear();
    highlightTerm_.clear();
    // A URL without the presentation's scheme, or an empty term, gets no marks.
    if (term.empty() || !HasSchemePrefix(loadedUrl)) return;
    // The query and fragment are removed and the path is compared without regard to ASCII case, so
    // a loaded "qv32pp:" URL with "#x" still matches the stored path.
    if (!EqualsIgnoreAsciiCase(ArchiveUrlToPath(SplitUrlSuffix(loadedUrl).address), path)) return;
    WebKitFindController* find = webkit_web_view_get_find_controller(browser_->view());
    // G_MAXUINT as the match limit lets every match be marked; the search ignores case and wraps
    // around.
    webkit_find_controller_search(find, term.c_str(),
                                  WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
    g_debug("search term marked in %s", path.c_str());
}

// Without favorites the panel is filled with an empty list.
void TForm1::RefillFavoritesPanel() { favoritesPanel_.Fill(favorites_ ? favorites_->Titles() : std::vector<std::string>{}); }

std::string TForm1::LocationName() const {
    // In viewer mode with an open archive, the site root with one trailing "/" is handed to
    // FavoriteName; otherwise an empty string is passed.
    const std::string site =
        viewer_ && access_ ? RemoveTrailingSeparator(access_->presentation().values.siteRoot) + "/" : "";
    return FavoriteName(browser_->Title(), browser_->LocationUrl(), site);
}

void TForm1::AddToFavorites() {
    // Adding needs favorites, the presentation's permission to show them and a page on display.
    if (!favorites_ || !appearance_.favoritesVisible || !browser_->HasDocument()) return;
    favorites_->Add(LocationName(), browser_->LocationUrl());
    if (leftHost_.openPage() == SideBarPage::Favorites) RefillFavoritesPanel();
}

void TForm1::RemoveFromFavorites() {
    if (!favorites_ || !browser_->HasDocument()) return;
    // Removal is by the same name LocationName gives when adding, so the current page's entry is
    // the one removed.
    favorites_->Remove(LocationName());
    if (leftHost_.openPage() == SideBarPage::Favorites) RefillFavoritesPanel();
}

void TForm1::DeleteAllFavorites() {
    if (!favorites_) return;
    favorites_->DeleteAll();
    // The open favorites page is refilled at once; a closed one is refilled when it next opens.
    if (leftHost_.openPage() == SideBarPage::Favorites) RefillFavoritesPanel();
}

void TForm1::OpenFavorite(const std::string& title) {
    if (!favorites_ || !appearance_.favoritesVisible) return;
    auto path = favorites_->PathOf(title);
    // An unknown title and a stored empty path both open nothing.
    if (!path || path->empty()) return;
    // FavoritePathToOpen is given a test of whether the scheme handler can resolve a path's URL,
    // to choose the path to open.
    browser_->NavigateTo(FavoritePathToOpen(
        *path, [this](const std::string& p) { return core_->Resolve(PathToUrl(p)).has_value(); }));
}

void TForm1::OnFavoritesMenuOpen() {
    if (!favorites_) return;
    // Without a page an empty name is passed to the favorites menu in place of the current page's
    // name.
    favoritesMenu_.Rebuild(favorites_->Menu(browser_->HasDocument() ? LocationName() : std::string()));
}

void TForm1::Exit() {
    // exiting_ lets the delete event pass the kiosk check below.
    exiting_ = true;
    close();
}

bool TForm1::on_delete_event(GdkEventAny* event) {
    // A kiosk presentation ends only through the exit command.
    if (viewer_ && options_.KioskMode && !exiting_) {
        g_debug("close refused (kiosk)");
        return true;
    }
    // closing_ makes key presses skip the browser key rules, and the open file is stored before
    // the default handler runs.
    closing_ = true;
    StoreOpenFile();
    return Gtk::ApplicationWindow::on_delete_event(event);
}

bool TForm1::on_key_press_event(GdkEventKey* event) {
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    // The key rules apply only while the browser has focus; in text fields such as the address box
    // their own Ctrl keys keep working.
    if (!closing_ && browser_ && browser_->widget().has_focus()) {
        if (ctrl) {
            CtrlKey key = CtrlKey::Other;
            // Lowering the keyval lets Ctrl+Shift+C count as Ctrl+C, since Shift turns the keyval
            // into GDK_KEY_C.
            switch (gdk_keyval_to_lower(event->keyval)) {
                case GDK_KEY_c: key = CtrlKey::C; break;
                case GDK_KEY_Insert:
                case GDK_KEY_KP_Insert: key = CtrlKey::Insert; break;
                case GDK_KEY_p: key = CtrlKey::P; break;
                case GDK_KEY_n: key = CtrlKey::N; break;
                case GDK_KEY_f: key = CtrlKey::F; break;
                case GDK_KEY_F5: key = CtrlKey::F5; break;
                case GDK_KEY_Left: key = CtrlKey::Left; break;
                case GDK_KEY_Right: key = CtrlKey::Right; break;
                default: break;
            }
            // Options count only in viewer mode. Swallow eats the key, Run activates the decided
            // command's action, and any other outcome falls through to the default handler.
            const auto decision = DecideCtrlKey(key, viewer_ ? &options_ : nullptr);
            if (decision.outcome == KeyOutcome::Swallow) return true;
            if (decision.outcome == KeyOutcome::Run) {
                // Going through activate_action gives the key the same path as the menu item,
                // including the action's own checks.
                activate_action(std::string(ActionName(decision.command)));
                return true;
            }
        }
    }
    return Gtk::ApplicationWindow::on_key_press_event(event);
}

}  // namespace quillora
