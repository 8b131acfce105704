#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/form_host.h"

#include <stdexcept>

#include "archive/access.h"
#include "delivery/page_template.h"
#include "model/url_utils.h"
#include "viewer/gtk/file_chooser.h"
#include "viewer/gtk/email_dialog.h"
#include "viewer/gtk/system_mail_runner.h"

namespace quillora {

namespace {

// A page that never finishes (a stalled web process) must not hold the
// window in this loop for ever.
constexpr guint kLoadLimitSeconds = 60;

}  // namespace

TFormHost::TFormHost(FormHostWindow window) : window_(std::move(window)) {}

TFormHost::~TFormHost() = default;

void TFormHost::LoadAndWait(TMyWebBrowser& browser, const std::string& path) {
    struct Wait {
        bool started = false;
        bool finished = false;
    } wait;
    auto onChanged = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        if (event == WEBKIT_LOAD_STARTED) w->started = true;
        // Also after a failed load (a template with unbalanced markers).
        if (event == WEBKIT_LOAD_FINISHED && w->started) w->finished = true;
    };
    const gulong handler = g_signal_connect(browser.view(), "load-changed", G_CALLBACK(onChanged), &wait);
    bool timedOut = false;
    const guint timer = g_timeout_add_seconds(kLoadLimitSeconds, +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut);
    // The hourglass while the page loads.
    auto gdkWindow = window_.window.get_window();
    if (gdkWindow) gdkWindow->set_cursor(Gdk::Cursor::create(window_.window.get_display(), Gdk::WATCH));
    failure_.reset();
    loading_ = true;
    browser.NavigateTo(path);
    while (!wait.finished && !timedOut) g_main_context_iteration(nullptr, TRUE);
    loading_ = false;
    if (gdkWindow) gdkWindow->set_cursor();
    if (!timedOut) g_source_remove(timer);
    g_signal_handler_disconnect(browser.view(), handler);
    g_debug("template %s loaded%s", path.c_str(), timedOut ? " (timed out)" : "");
}

void TFormHost::PrintTemplate(const std::string& path) {
    if (!printBrowser_) {
        // Off screen for good: the view is never put in a window.
        printBrowser_ = std::make_unique<TMyWebBrowser>(window_.embed, false);
    }
    // A printed page reads the cookies the shown pages set.
    printBrowser_->KeepCookiesIn(window_.mainBrowser().CookieJar());
    LoadAndWait(*printBrowser_, path);
    // The page that says why is not shown: the error box says it instead,
    // and nothing is printed.
    if (failure_) throw std::runtime_error(*failure_);
    window_.print.PrintCommand(printBrowser_->view(), window_.window);
}

void TFormHost::GenerateTemplate(const std::string& path) {
    LoadAndWait(window_.mainBrowser(), path);
    if (failure_) throw ETemplateError(*failure_);
}

void TFormHost::TemplateFailed(const std::string& path, const std::string& reason) {
    if (loading_ && !failure_) failure_ = TemplateFailureStatus(path, reason);
}

void TFormHost::Navigate(const std::string& path, const std::string& frame) {
    window_.mainBrowser().NavigateTo(path, frame);
}

std::optional<std::string> TFormHost::AskSaveFileName(const SaveDialogSpec& spec) {
    FileChoice choice;
    choice.action = Gtk::FILE_CHOOSER_ACTION_SAVE;
    choice.title = spec.title.empty() ? "另存为" : spec.title;
    choice.filterName = spec.filterName;
    choice.patterns = {spec.filterPattern};
    choice.currentName = spec.initialName;
    choice.defaultExtension = spec.defaultExtension;
    auto chosen = ChooseFile(window_.window, choice);
    if (chosen) g_debug("data file chosen: %s", chosen->c_str());
    return chosen;
}

SmtpResult TFormHost::SendSmtp(const SmtpSendRequest& request) {
    SmtpResult result;
    result.ok = RunSmtpDialog(window_.window, request, result.error);
    return result;
}

int TFormHost::SendSystemMail(const SystemMailRequest& request) { return RunSystemMail(request); }

std::string TFormHost::TempFolder() { return PrivateTempDir(); }

}  // namespace quillora
