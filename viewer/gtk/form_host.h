// The window's side of the form actions: the hidden print browser, the save
// dialog, the main browser for generated and response pages, and the two
// mail senders. The rules live in feedback/form_actions; this only does
// what they ask of the window.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "delivery/webkit/embed.h"
#include "delivery/webkit/web_browser.h"
#include "feedback/form_actions.h"
#include "viewer/gtk/print_commands.h"

namespace quillora {

struct FormHostWindow {
    Gtk::Window& window;
    WebEmbed& embed;
    TPrintCommands& print;
    std::function<TMyWebBrowser&()> mainBrowser;
    std::function<void(const std::string&)> showMessage;
    std::function<void(const std::string&)> showError;
};

class TFormHost : public FormActionHost {
public:
    explicit TFormHost(FormHostWindow window);
    ~TFormHost() override;

    void PrintTemplate(const std::string& path) override;
    void GenerateTemplate(const std::string& path) override;
    std::optional<std::string> AskSaveFileName(const SaveDialogSpec& spec) override;
    SmtpResult SendSmtp(const SmtpSendRequest& request) override;
    int SendSystemMail(const SystemMailRequest& request) override;
    void ShowMessage(const std::string& text) override { window_.showMessage(text); }
    void ShowError(const std::string& text) override { window_.showError(text); }
    void Navigate(const std::string& path, const std::string& frame) override;
    std::string WindowCaption() override { return window_.window.get_title(); }
    std::string TempFolder() override;
    // The template step failed on a page served meanwhile: the print or
    // generate under way ends with that error.
    void TemplateFailed(const std::string& path, const std::string& reason);

private:
    // Opens the page and runs the main loop until the view has finished
    // loading it (or failed to).
    void LoadAndWait(TMyWebBrowser& browser, const std::string& path);

    FormHostWindow window_;
    // Created at the first print and kept; never shown.
    std::unique_ptr<TMyWebBrowser> printBrowser_;
    bool loading_ = false;
    std::optional<std::string> failure_;  // the status bar's text of the failure
};

}  // namespace quillora
