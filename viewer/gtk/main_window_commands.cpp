// TForm1: the window actions and the commands they run.
#define G_LOG_DOMAIN "quillora"
#include <gdk/gdkkeysyms.h>

#include "viewer/gtk/main_window.h"

#include <exception>

#include "viewer/command_permissions.h"
#include "viewer/font_sizes.h"
#include "viewer/gtk/mail_commands.h"
#include "viewer/gtk/shell_handoff.h"
#include "viewer/gtk/source_window.h"

namespace quillora {

namespace {
// Pages of the help folder beside the program: the visitor's help and the
// product's own home page.
constexpr const char* kUserHelpPage = "viewer.htm";
constexpr const char* kProductPage = "index.htm";
}  // namespace

void TForm1::AddActions() {
    auto add = [this](const char* name, void (TForm1::*method)()) {
        add_action(name, [this, method, name] {
            g_debug("action %s", name);
            (this->*method)();
        });
    };
    auto addFavorites = [this](const char* name, void (TFavoritesCommands::*method)()) {
        add_action(name, [this, method, name] {
            g_debug("action %s", name);
            (favorites_.*method)();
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
        if (!StartNewsProgram(error)) Glib::signal_idle().connect_once([this, error] { ShowError(error); });
    });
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
            const auto wanted = SideBarPageFromName(page);
            if (wanted == SideBarPage::None) leftHost_.Close();
            else ToggleSideBar(wanted);
        },
        "none");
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
        Glib::signal_idle().connect_once([this] { searchPanel_.SaveSearch(); });
    });
    add_action("open-search", [this] {
        g_debug("action open-search");
        Glib::signal_idle().connect_once([this] { searchPanel_.OpenSavedSearch(); });
    });
    addFavorites("add-to-favorites", &TFavoritesCommands::Add);
    addFavorites("remove-from-favorites", &TFavoritesCommands::Remove);
    addFavorites("delete-all-favorites", &TFavoritesCommands::DeleteAll);
    add_action_with_parameter("open-favorite", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        const auto title = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        g_debug("action open-favorite %s", title.c_str());
        favorites_.Open(title);
    });
    auto sync = [this](const char* name, Gtk::Widget& bar) {
        bar.property_visible().signal_changed().connect([this, name, &bar] {
            if (auto a = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action(name)))
                a->change_state(bar.get_visible());
        });
    };
    sync("toggle-toolbar", coolBar_);
    sync("toggle-statusbar", statusBar_);
}

// All commands do nothing while no page is shown.

void TForm1::Back() {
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
    if (browser_->HasDocument() && browser_->Busy()) browser_->Stop();
}

void TForm1::Refresh() {
    if (browser_->HasDocument()) browser_->Refresh();
}

void TForm1::Print() {
    if (!CommandAllowed(BrowserCommand::Print, viewer_ ? &options_ : nullptr) || !browser_->HasDocument()) return;
    print_.PrintCommand(browser_->view(), *this);
}

void TForm1::PageSetupCommand() {
    if (browser_->HasDocument()) print_.PageSetup(*this);
}

void TForm1::Copy() {
    if (!CommandAllowed(BrowserCommand::Copy, viewer_ ? &options_ : nullptr) || !browser_->HasDocument()) return;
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
    if (browser_->HasDocument()) ShowPageSource(browser_->view(), *this);
}

void TForm1::BrowserOptions() {
    if (!browser_->HasDocument()) return;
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
    if (dialog.run() != Gtk::RESPONSE_OK) return;
    webkit_settings_set_enable_javascript(settings, javascript.get_active());
    webkit_settings_set_auto_load_images(settings, images.get_active());
    webkit_settings_set_enable_smooth_scrolling(settings, smooth.get_active());
}

void TForm1::SetFontSize(int level) {
    // Without a page there is nothing to size, and nothing is stored.
    if (level < kSmallestTextLevel || level > kLargestTextLevel || !browser_->HasDocument()) return;
    textLevel_ = level;
    textLevelChanged_ = true;
    browser_->SetZoom(ZoomForTextLevel(level));
    SaveSettings();
}

void TForm1::ToggleToolbar() {
    coolBar_.set_visible(!coolBar_.get_visible());
    SaveSettings();
}

void TForm1::ToggleStatusbar() {
    statusBar_.set_visible(!statusBar_.get_visible());
    SaveSettings();
}

void TForm1::ToggleTextLabels() {
    LayoutToolbar(!captions_, true);
    if (auto a = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action("toggle-text-labels")))
        a->change_state(captions_);
}

void TForm1::CloseCommand() {
    // Ctrl held with Close forgets this presentation's favorites and settings.
    GdkModifierType state{};
    if (viewer_ && storeOk_ && gtk_get_current_event_state(&state) && (state & GDK_CONTROL_MASK)) {
        try {
            store_.DeleteKeyTree(keys_.presentation);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    }
    close();
}

void TForm1::UserHelp() {
    // Hidden in a presentation that leaves it out: it opens neither from the menu nor from outside.
    if (viewer_ && !appearance_.userHelpVisible) return;
    ShowHelpPage(kUserHelpPage);
}

void TForm1::ProductHome() {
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
    if (!Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR)) {
        g_debug("no help page %s", path.c_str());
        return;
    }
    g_debug("help page %s handed to the system", path.c_str());
    OpenFileWithDefaultHandler(path);
}

void TForm1::Exit() {
    exiting_ = true;
    close();
}

bool TForm1::on_delete_event(GdkEventAny* event) {
    // A kiosk presentation ends only through the exit command.
    if (viewer_ && options_.KioskMode && !exiting_) {
        g_debug("close refused (kiosk)");
        return true;
    }
    closing_ = true;
    StoreOpenFile();
    return Gtk::ApplicationWindow::on_delete_event(event);
}

bool TForm1::on_key_press_event(GdkEventKey* event) {
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    if (!closing_ && browser_ && browser_->widget().has_focus()) {
        if (ctrl) {
            CtrlKey key = CtrlKey::Other;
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
            const auto decision = DecideCtrlKey(key, viewer_ ? &options_ : nullptr);
            if (decision.outcome == KeyOutcome::Swallow) return true;
            if (decision.outcome == KeyOutcome::Run) {
                activate_action(std::string(ActionName(decision.command)));
                return true;
            }
        }
    }
    return Gtk::ApplicationWindow::on_key_press_event(event);
}

}  // namespace quillora
