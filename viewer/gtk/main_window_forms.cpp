// TForm1: form posts to action URLs and the form actions that answer them.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include <exception>

#include "archive/io/path_parts.h"
#include "compiler/executable_copy.h"
#include "feedback/authoring_options.h"
#include "feedback/texts/form_keywords.h"
#include "model/url_utils.h"

namespace quillora {

// Posts to an action URL are refused as requests and run as form actions;
// the page on display stays.
void TForm1::WireFormPosts() {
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

}  // namespace quillora
