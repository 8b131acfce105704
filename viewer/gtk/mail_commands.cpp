// Starts the user's mail program or the default news program through the desktop's handlers.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/mail_commands.h"

#include <gio/gio.h>

#include "feedback/system_mail.h"
#include "viewer/gtk/shell_handoff.h"

namespace quillora {

bool StartMailProgram() {
    // xdg-email is how this system reaches the mail program; without
    // arguments it opens an empty message ("mailto:").
    const std::string program = FindProgramOnPath("xdg-email");
    // When xdg-email is not on PATH, the default handler for "mailto:" is used instead.
    if (!program.empty()) return StartProgram({program}, "/");
    return OpenUriWithDefaultHandler("mailto:");
}

bool StartNewsProgram(std::string& error) {
    GAppInfo* app = g_app_info_get_default_for_uri_scheme("news");
    if (!app) {
        g_debug("no program for news:");
        error = kNewsUnavailableMessage;
        return false;
    }
    GError* failure = nullptr;
    // Launched with no files and no launch context. On failure the GError message goes only to the
    // debug log.
    const bool ok = g_app_info_launch(app, nullptr, nullptr, &failure);
    if (!ok) {
        g_debug("cannot start the news program: %s", failure ? failure->message : "");
        g_clear_error(&failure);
        error = kNewsUnavailableMessage;
    }
    // The app info is released on both the success and the failure path.
    g_object_unref(app);
    return ok;
}

}  // namespace quillora
