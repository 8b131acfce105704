#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/system_mail_runner.h"

#include <glib.h>

#include "feedback/system_mail.h"

namespace quillora {

namespace {
struct Wait {
    GMainLoop* loop = nullptr;
    int status = 0;
};
}  // namespace

int RunSystemMail(const SystemMailRequest& request) {
    int pid = -1;
    if (const int early = StartSystemMail(request, pid); early != kMailSuccess) return early;
    g_debug("mail program started (%s)", request.showComposeWindow ? "compose window" : "no window");
    // A compose window may keep the program running until the visitor
    // closes it; the window must not freeze meanwhile.
    Wait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            w->status = status;
            g_spawn_close_pid(child);
            g_main_loop_quit(w->loop);
        },
        &wait);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    const int result = SystemMailResult(wait.status);
    g_debug("mail program ended: result %d", result);
    return result;
}

}  // namespace quillora
