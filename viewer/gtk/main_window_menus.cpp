// TForm1: the menus and the tool bar band, with the states of their items
// when a menu opens.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include <tuple>
#include <vector>

#include "model/url_utils.h"
#include "viewer/command_permissions.h"
#include "viewer/font_sizes.h"
#include "viewer/gtk/shell_handoff.h"

namespace quillora {

namespace {
// Menu items and tool buttons are GtkActionable, which gtkmm 3 does not wrap for them.
void SetAction(Gtk::Widget& widget, const std::string& detailedName) {
    // The detailed name carries an optional target: "win.sidebar::favorites" binds action
    // "win.sidebar" with the string target "favorites", "win.open::" binds "win.open" with an
    // empty string target, and "win.font-size(3)" parses the parenthesised text as a GVariant
    // target.
    gtk_actionable_set_detailed_action_name(GTK_ACTIONABLE(widget.gobj()), detailedName.c_str());
}
}  // namespace

// Looks a widget up in named_, which AddItem, AddSeparator, BuildMenus and BuildToolbar fill; an
// unknown name gives nullptr, and a later registration under the same name replaces the earlier
// widget.
Gtk::Widget* TForm1::Named(const std::string& name) {
    const auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

// Unknown names are ignored, so hiding or showing an item that was never built does nothing.
void TForm1::ShowNamed(const std::string& name, bool visible) {
    if (auto* widget = Named(name)) widget->set_visible(visible);
}

// Gives an empty string both when the name is unknown and when the widget under it is not a tool
// button.
std::string TForm1::ToolButtonCaption(const std::string& name) {
    auto* button = dynamic_cast<Gtk::ToolButton*>(Named(name));
    return button ? std::string(button->get_label()) : std::string();
}

// The caption's underscore marks the mnemonic; with an empty action the item stays unbound, and
// the caller gives it a submenu or connects signal_activate itself.
Gtk::MenuItem* TForm1::AddItem(Gtk::Menu& menu, const std::string& name, const std::string& caption,
                               const std::string& action) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(caption, true);
    if (!action.empty()) SetAction(*item, action);
    menu.append(*item);
    named_[name] = item;
    return item;
}

// A separator is registered only under a non-empty name, so that only named ones can be shown or
// hidden later.
void TForm1::AddSeparator(Gtk::Menu& menu, const std::string& name) {
    auto* item = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    menu.append(*item);
    if (!name.empty()) named_[name] = item;
}

// Each menu's signal_show handler recomputes item sensitivity every time it opens, so the states
// follow the page and navigation history at that moment.
void TForm1::BuildMenus() {
    // The top-level item is what gets registered and appended to the bar; the returned submenu is
    // what the items go into.
    auto addMenu = [this](const std::string& name, const std::string& caption) -> Gtk::Menu& {
        auto* top = Gtk::make_managed<Gtk::MenuItem>(caption, true);
        auto* menu = Gtk::make_managed<Gtk::Menu>();
        top->set_submenu(*menu);
        menuBar_.append(*top);
        named_[name] = top;
        return *menu;
    };
    auto& file = addMenu("mFile", "文件(_F)");
    file.signal_show().connect([this] { ApplyMenuStates(MenuKind::File); });
    AddItem(file, "mPageSetup", "页面设置(_U)...", "win.page-setup");
    AddItem(file, "mPrint", "打印(_P)...", "win.print");
    AddItem(file, "mOpen", "打开(_O)...", "win.open::");
    AddItem(file, "mOpenPresentation", "打开演示文稿(_T)...", "win.open-presentation::");
    AddItem(file, "mCompilerOptions", "编译选项(_L)...", "win.compiler-options");
    AddItem(file, "mCompile", "编译(_M)...", "win.compile::");
    AddSeparator(file, "");
    AddItem(file, "mClose", "关闭(_C)", "win.close");

    auto& edit = addMenu("mEdit", "编辑(_E)");
    edit.signal_show().connect([this] { OnEditMenuOpen(); });
    AddItem(edit, "mCopy", "复制(_C)", "win.copy");
    AddSeparator(edit, "mCopyDivider");
    AddItem(edit, "mSelectAll", "全选(_A)", "win.select-all");
    AddItem(edit, "mFind", "查找(_F)...", "win.find");

    auto& view = addMenu("mView", "查看(_V)");
    view.signal_show().connect([this] { ApplyMenuStates(MenuKind::View); });
    // Built by hand rather than with AddItem, because AddItem makes plain menu items and these
    // need a check box.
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
        // Each radio item binds the same "win.sidebar" action with its own page name as target.
        auto* item = Gtk::make_managed<Gtk::CheckMenuItem>(caption, true);
        item->set_draw_as_radio(true);
        SetAction(*item, std::string("win.sidebar::") + page);
        explorerMenu->append(*item);
        named_[name] = item;
    }
    auto* fonts = AddItem(view, "mFonts", "字体(_F)");
    auto* fontsMenu = Gtk::make_managed<Gtk::Menu>();
    fonts->set_submenu(*fontsMenu);
    // Parallel name lists: the View > Fonts submenu and the Font button's pop-up get one item each
    // per level, both bound to the same action.
    static const char* const kFontItems[] = {"mLargest", "mLarger", "mMedium", "mSmaller", "mSmallest"};
    static const char* const kFontPopupItems[] = {"mpLargest", "mpLarger", "mpMedium", "mpSmaller", "mpSmallest"};
    for (int i = 0; i < 5; ++i) {
        // Levels count down from kLargestTextLevel: i = 0 gives the largest level, i = 4 gives
        // kLargestTextLevel - 4, so both menus list sizes from largest to smallest.
        const int level = kLargestTextLevel - i;
        const auto action = "win.font-size(" + std::to_string(level) + ")";
        AddItem(*fontsMenu, kFontItems[i], TextLevelCaption(level), action);
        AddItem(fontMenu_, kFontPopupItems[i], TextLevelCaption(level), action);
    }
    // fontMenu_ never sits in the menu bar, so the show_all on menuBar_ at the end does not reach
    // its items; they are shown here.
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
    // The remove and delete-all items are kept so that they can be handed to the favourites menu
    // together with the menu itself.
    auto* removeFavorite = AddItem(favoritesMenu, "mRemoveFromFavorites", "从收藏夹中删除(_R)", "win.remove-from-favorites");
    auto* deleteFavorites = AddItem(favoritesMenu, "mDeleteAllFavorites", "删除全部收藏(_D)", "win.delete-all-favorites");
    // The separator is named "N2" so it can be found in named_ like the items.
    AddSeparator(favoritesMenu, "N2");
    favorites_.menu().Attach(favoritesMenu, *removeFavorite, *deleteFavorites);
    favoritesMenu.signal_show().connect([this] { favorites_.MenuOpening(); });
    auto& utilities = addMenu("mUtilities", "实用程序(_U)");
    AddItem(utilities, "mExport", "导出演示文稿配置(_E)", "win.export-profile::");
    AddItem(utilities, "mImport", "导入演示文稿配置(_I)", "win.import-profile::");
    // The export and import items are passed on only when authoring_ exists; otherwise opening the
    // menu changes nothing.
    utilities.signal_show().connect([this] {
        if (authoring_) authoring_->UtilitiesMenuOpened(Named("mExport"), Named("mImport"));
    });

    auto& help = addMenu("mHelp", "帮助(_H)");
    AddItem(help, "mUserHelp", "用户帮助(_U)", "win.user-help");
    // No action is bound; the handler opens the help file only in viewer mode, with StandardHelp
    // set and a non-empty HelpFile, joined to the program's folder with "/".
    AddItem(help, "mHelpContents", "帮助主题(_C)")->signal_activate().connect([this] {
        if (viewer_ && options_.StandardHelp && !options_.HelpFile.empty())
            OpenFileWithDefaultHandler(SelfExecutableDir() + "/" + options_.HelpFile);
    });
    // The authoring help lives in the help folder beside the program.
    for (const auto& [name, caption, page] : {std::tuple{"mCHelp", "编译帮助(_M)", "index.htm"},
                                              {"mOrder", "定购 Quillora(_O)", "ordering.htm"},
                                              {"mSup", "技术支持(_S)", "support.htm"}}) {
        // Each handler captures its own std::string copy of the page name; without authoring_ a
        // click does nothing.
        AddItem(help, name, caption)->signal_activate().connect([this, page = std::string(page)] {
            if (authoring_) authoring_->ShowHelp(page);
        });
    }
    AddItem(help, "mProductHome", "Quillora 主页(_W)", "win.product-home");
    AddSeparator(help, "mHelpDiv");
    AddItem(help, "mAbout", "关于(_A)...", "win.about");
    // The Favorites menu is hidden at creation; it appears in viewer mode.
    menuBar_.show_all();
    ShowNamed("mFavorites", false);
}

void TForm1::BuildToolbar() {
    struct Button {
        const char* name;
        const char* caption;
        const char* icon;
        const char* action;
    };
    // Buttons with a null action are not bound to an action here; the click handlers further down
    // give them their behaviour.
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
    // The mail pop-up's items are registered under their own names, so menu states and shortcuts
    // can reach them like the menu bar items.
    AddItem(*mailMenu, "mpMail", "邮件(_M)", "win.mail");
    AddItem(*mailMenu, "mpNews", "新闻(_N)", "win.news");
    mailMenu->show_all();
    mailMenu->attach_to_widget(tb_);
    // The cast holds because every kButtons entry, bMail included, was built as a Gtk::ToolButton
    // in the loop above.
    static_cast<Gtk::ToolButton*>(Named("bMail"))->signal_clicked().connect([this, mailMenu] {
        mailMenu->popup_at_widget(Named("bMail"), Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    });
    // Attached like the mail menu, so that its items find the window's
    // font-size action (a menu without a parent finds no "win." action).
    fontMenu_.attach_to_widget(tb_);
    static_cast<Gtk::ToolButton*>(Named("bFont"))->signal_clicked().connect([this] {
        // Without a loaded document the Font button opens no menu.
        if (!browser_->HasDocument()) return;
        fontMenu_.popup_at_widget(Named("bFont"), Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    });
    // Where the Font button lies in the window, for a test that clicks it.
    Named("bFont")->signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
        // When debug messages would be dropped, the coordinate translation is skipped entirely.
        if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
        int x = 0, y = 0;
        if (Named("bFont")->translate_coordinates(*this, 0, 0, x, y)) {
            g_debug("font button at %d,%d %dx%d", x, y, allocation.get_width(), allocation.get_height());
        }
    });
    // Each kSideBarButtons entry pairs a side bar page with a button name; the page value is
    // copied into the handler, and a click toggles that page.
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
    // Returning true tells GTK the context menu request was handled.
    tb_.signal_popup_context_menu().connect([textLabelsMenu](int, int, int) {
        textLabelsMenu->popup_at_pointer(nullptr);
        return true;
    });
    // The name gives the tool bar a fixed identifier for style rules and for lookups by widget
    // name.
    tb_.set_name("tb");
    // Buttons that do not fit go behind the tool bar's overflow arrow: the
    // debug log says how many are on the bar itself.
    tb_.signal_size_allocate().connect([this](Gtk::Allocation&) {
        if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
        // offered counts visible items, shown counts those the tool bar actually placed on the bar
        // (child-visible), and needed sums their natural widths.
        int shown = 0, offered = 0, needed = 0;
        for (int i = 0; i < tb_.get_n_items(); ++i) {
            Gtk::ToolItem* item = tb_.get_nth_item(i);
            if (!item->get_visible()) continue;
            ++offered;
            if (item->get_child_visible()) ++shown;
            int minimum = 0, natural = 0;
            item->get_preferred_width(minimum, natural);
            needed += natural;
        }
        const int width = tb_.get_allocated_width();
        // The counts and width are cached in toolbarShown_, toolbarOffered_ and toolbarWidth_, so
        // a reallocation that changes none of them logs nothing.
        if (shown == toolbarShown_ && offered == toolbarOffered_ && width == toolbarWidth_) return;
        toolbarShown_ = shown;
        toolbarOffered_ = offered;
        toolbarWidth_ = width;
        g_debug("tool bar shows %d of %d buttons (%d of %d pixels needed)", shown, offered, needed, width);
    });
    // bandRow_ lets the tool bar take the spare width while the logo bar keeps its natural size;
    // coolBar_ later stacks this row above the address band.
    logoToolBar_.pack_end(logoImage_, Gtk::PACK_SHRINK);
    bandRow_.pack_start(tb_, Gtk::PACK_EXPAND_WIDGET);
    bandRow_.pack_start(logoToolBar_, Gtk::PACK_SHRINK);
    // The label names the address box, and its mnemonic takes the focus there.
    addressLabel_.set_mnemonic_widget(*pageHistory_.get_entry());
    // Sets an accessible name on the entry, since the entry has no text of its own to describe it.
    pageHistory_.get_entry()->get_accessible()->set_name("地址");
    named_["lAddress"] = &addressLabel_;
    addressBand_.pack_start(addressLabel_, Gtk::PACK_SHRINK);
    addressBand_.pack_start(pageHistory_, Gtk::PACK_EXPAND_WIDGET);
    addressBand_.set_border_width(2);
    // Where the address label lies in the window, for a test that reads its contrast.
    addressLabel_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
        if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
        int x = 0, y = 0;
        if (addressLabel_.translate_coordinates(*this, 0, 0, x, y))
            g_debug("address label at %d,%d %dx%d", x, y, allocation.get_width(), allocation.get_height());
    });
    // Enter in the address box follows one of three paths: the history panel's shown item, plain
    // text without a scheme, or an archive URL split into path and suffix.
    pageHistory_.get_entry()->signal_activate().connect([this] {
        // An item of the address box confirmed as it is opens its page.
        if (historyPanel_.AddressItemShown()) {
            // When the panel has no choice for the current location nothing happens, and the typed
            // text is not used either.
            if (auto path = historyPanel_.AddressChoice(browser_->LocationUrl())) browser_->NavigateTo(*path);
            return;
        }
        const std::string text = pageHistory_.get_entry()->get_text();
        // An empty address box is ignored instead of navigating to nothing.
        if (text.empty()) return;
        if (!HasSchemePrefix(text)) {
            browser_->NavigateTo(text);
            return;
        }
        // "qv32pp:/site/search.html?q=x": the page by its path, the query kept for its scripts.
        auto parts = SplitUrlSuffix(text);
        // With no suffix the archive URL becomes a path for NavigateTo; with one, the path goes
        // back to a URL through PathToUrl so that the suffix, such as "?q=x", can be appended and
        // loaded with LoadUri.
        if (parts.suffix.empty())
            browser_->NavigateTo(ArchiveUrlToPath(text));
        else
            browser_->LoadUri(PathToUrl(ArchiveUrlToPath(parts.address)) + parts.suffix);
    });
    // The coolBar_ name identifies the band container the same way the tool bar's "tb" name does.
    coolBar_.pack_start(bandRow_, Gtk::PACK_SHRINK);
    coolBar_.pack_start(addressBand_, Gtk::PACK_SHRINK);
    coolBar_.set_name("CoolBar1");
}

// Without a browser, pageShown is false and the navigation fields keep MenuInputs' defaults;
// options are passed only in viewer mode, nullptr otherwise.
MenuInputs TForm1::CurrentMenuInputs(bool copyPossible) const {
    MenuInputs inputs;
    inputs.pageShown = browser_ && browser_->HasDocument();
    inputs.copyPossible = copyPossible;
    inputs.options = viewer_ ? &options_ : nullptr;
    if (browser_) {
        inputs.canGoBack = browser_->CanGoBack();
        inputs.canGoForward = browser_->CanGoForward();
        inputs.homeElsewhere = HomeIsElsewhere(browser_->LocationUrl(), homePagePath_);
        inputs.loading = browser_->Busy();
    }
    return inputs;
}

// For each named menu item whose label is an AccelLabel, shows the first accelerator the
// application binds to its action; the label only displays the key and does not bind it.
void TForm1::ShowShortcutsInMenus() {
    auto app = get_application();
    for (const auto& [name, widget] : named_) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(widget);
        auto* label = item ? dynamic_cast<Gtk::AccelLabel*>(item->get_child()) : nullptr;
        if (!label) continue;
        // This is the action name without its target, so "win.open::" reads back as "win.open";
        // items without an action give null and get no lookup.
        const char* action = gtk_actionable_get_action_name(GTK_ACTIONABLE(item->gobj()));
        std::vector<Glib::ustring> accels;
        if (app && action) accels = app->get_accels_for_action(action);
        // Commands that take an optional path are bound with the empty one.
        if (app && action && accels.empty()) accels = app->get_accels_for_action(std::string(action) + "::");
        // Ctrl+C is the window's own key rule (text fields keep their own Ctrl+C).
        if (name == "mCopy") accels = {"<Primary>c"};
        // Items with no accelerator found keep a label without a key.
        if (accels.empty()) continue;
        guint key = 0;
        GdkModifierType mods{};
        // gtk_accelerator_parse leaves key at 0 when the string cannot be parsed, which the next
        // line checks before setting the label.
        gtk_accelerator_parse(accels.front().c_str(), &key, &mods);
        if (key) label->set_accel(key, static_cast<Gdk::ModifierType>(mods));
    }
}

// MenuStatesOnOpen gives item names with an enabled flag for the menu kind; names not in named_
// are skipped.
void TForm1::ApplyMenuStates(MenuKind menu, bool copyPossible) {
    for (const auto& state : MenuStatesOnOpen(menu, CurrentMenuInputs(copyPossible))) {
        if (auto* item = Named(std::string(state.item))) item->set_sensitive(state.enabled);
    }
}

// Copy is enabled by the browser's own answer, which comes back later: the
// item stays off until the browser says there is something to copy.
void TForm1::OnEditMenuOpen() {
    // All Edit items are set first with copy off, so the menu is never shown with a stale Copy
    // state while the browser is queried.
    ApplyMenuStates(MenuKind::Edit, false);
    if (!browser_ || !browser_->HasDocument()) return;
    // menuQueries_ is the cancellable for this query; cancelling it makes the callback take the
    // cancelled path below instead of using the window.
    webkit_web_view_can_execute_editing_command(
        browser_->view(), WEBKIT_EDITING_COMMAND_COPY, menuQueries_->gobj(),
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            const bool can =
                webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Errors other than cancellation are freed and the states are applied anyway, with can
            // = false, so Copy stays off.
            if (error) {
                const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                g_error_free(error);
                if (cancelled) return;  // the window is gone
            }
            // Recomputes every Edit item, with the browser's answer as the copy flag.
            static_cast<TForm1*>(self)->ApplyMenuStates(MenuKind::Edit, can);
        },
        this);
}

}  // namespace quillora
