// TForm1 as the browser's host: its navigation decisions, the hash commands
// of links, and the caption, status bar and progress that follow the page.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include <exception>

#include "archive/io/ascii.h"
#include "model/url_utils.h"
#include "viewer/command_permissions.h"
#include "viewer/gtk/shell_handoff.h"
#include "viewer/status_text.h"
#include "viewer/window_caption.h"

namespace quillora {

// The status panel shows StatusTextFor's text for the hovered link, which also depends on whether
// the window runs as the viewer.
void TForm1::OnStatusText(const std::string& link) { statusPanel0_.set_text(StatusTextFor(link, viewer_)); }

void TForm1::OnProgress(double progress) {
    // A load reported as complete, at 1.0 or above, empties the bar instead of leaving it full;
    // 0.4 shows 40 percent.
    statusPanel1_.set_fraction(progress >= 1.0 ? 0.0 : progress);
}

// The caption follows the title through UpdateBrowserState.
void TForm1::OnTitle(const std::string& title) { historyPanel_.TitleChanged(title, browser_->LocationUrl()); }

// Reads the caption and the back, forward and stop states from the browser each time, so it can be
// called after any change. An action that is missing or not a SimpleAction is skipped.
void TForm1::UpdateBrowserState() {
    // An untitled page reports no title at all: its URL then serves.
    set_title(PageCaption(browser_->Title(), browser_->LocationUrl(), browser_->Busy(), presentationName_));
    const auto states = NavigationCommandsEnabled(CurrentMenuInputs());
    for (const auto& [name, enabled] :
         {std::pair{"back", states.back}, {"forward", states.forward}, {"stop", states.stop}}) {
        if (auto action = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action(name)))
            action->set_enabled(enabled);
    }
}

void TForm1::OnLoadFinished() {
    // The caption is updated first, so the log line below reports the new page's caption.
    UpdateBrowserState();
    g_debug("page shown: %s", get_title().c_str());
    errorBoxes_.PageShown(PageLocation(browser_->LocationUrl()));
    highlight_.PageLoaded(browser_->view(), browser_->LocationUrl());
    statusPanel1_.set_fraction(0.0);
    // The stored text size is applied at the first finished load only; storedFontApplied_ stays
    // set afterwards.
    if (!storedFontApplied_) {
        storedFontApplied_ = true;
        ApplyStoredFontSize();
    }
}

void TForm1::OnNewWindow(const std::string& uri) {
    if (!viewer_) {
        // Outside the viewer no window opens; the message waits for idle, so it appears after the
        // browser's signal handler has returned.
        Glib::signal_idle().connect_once(
            [this] { ShowMessage("不能在编译器创建新窗口(将在最终的可执行文件中工作）"); });
        return;
    }
    // about: pages open nowhere. A URI with a scheme starts a second instance with the same
    // presentation argument, and anything else goes to the desktop's default handler.
    if (StartsWithIgnoreAsciiCase(uri, "about:")) return;
    if (HasSchemePrefix(uri))
        StartSecondInstance(uri, arguments_.presentation);
    else
        OpenUriWithDefaultHandler(uri);
}

bool TForm1::OnNavigate(const NavigationEvent& event) {
    // A new serial makes any hash command queued by an earlier navigation give up.
    ++navigationSerial_;
    NavigationContext context;
    context.access = access_.get();
    context.viewerMode = viewer_;
    context.homePagePath = homePagePath_;
    context.executableDir = SelfExecutableDir();
    const auto decision = DecideNavigation({event.uri, event.formSubmission}, context);
    using Kind = NavigationDecision::Kind;
    g_debug("navigation %s -> %d", event.uri.c_str(), static_cast<int>(decision.kind));
    // Returning true lets the browser load the URI, and false stops it. Only Proceed and FormPost
    // load; every other kind acts here or later.
    switch (decision.kind) {
        case Kind::Proceed:
        case Kind::FormPost: return true;
        case Kind::RunCommand: QueueHashCommand(decision.command); return false;
        case Kind::Cancel:
            if (!decision.reason.empty()) g_debug("refused: %s", decision.reason.c_str());
            return false;
        case Kind::OpenOutside:
            // The decision is copied into the handler, which opens the file once this event has
            // returned.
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

// A disk file is opened only when it exists as a regular file. Otherwise the path is extracted
// from the archive to a temporary file, with its extra paths extracted beside it.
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
    // Both the normal path and a caught error reach this line, so the watch cursor is always taken
    // down.
    if (window) window->set_cursor();
}

// A hash command runs after the navigation event has returned, once the
// browser is idle; a navigation that begins in between drops it.
void TForm1::QueueHashCommand(HashCommand command) {
    // For example, serial 5 is captured; if another navigation raises navigationSerial_ to 6, the
    // next tick returns false and the command never runs.
    const unsigned serial = navigationSerial_;
    Glib::signal_timeout().connect(
        [this, command, serial] {
            if (serial != navigationSerial_) return false;
            // The splash screen goes at the first tick for Exit, even while the browser is still
            // busy.
            if (command == HashCommand::Exit) splash_.Hide();
            // Returning true keeps the 20 ms timer running, so the command waits until the browser
            // is idle.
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
        case HashCommand::AddToFavorites: favorites_.Add(); break;
        case HashCommand::PageSetup: PageSetupCommand(); break;
    }
}

}  // namespace quillora
