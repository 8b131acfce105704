// Hands work to the system through GIO and spawning. URIs and files go to the desktop's default
// handler, and programs start from an argument vector with a child watch that reaps them. A second
// instance is this executable started again with the scheme URL.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/shell_handoff.h"

#include <gio/gio.h>

#include "delivery/scheme_handler.h"
#include "viewer/beside_executable.h"

namespace quillora {

bool OpenUriWithDefaultHandler(const std::string& uri) {
    GError* error = nullptr;
    // No launch context is passed, so GIO uses its default launch behaviour.
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    // Failures (no program for the scheme) are not reported to the user.
    if (!ok) {
        g_debug("no default handler for %s: %s", uri.c_str(), error ? error->message : "");
        g_clear_error(&error);
    }
    return ok;
}

bool OpenFileWithDefaultHandler(const std::string& path) {
    // GLib returns null for a path that is not absolute, and then nothing is launched.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return false;
    const bool ok = OpenUriWithDefaultHandler(uri);
    g_free(uri);
    return ok;
}

bool StartProgram(const std::vector<std::string>& argv, const std::string& workingDir) {
    if (argv.empty()) return false;
    pid_t pid = 0;
    // A nonzero return is an error number, which g_strerror turns into text for the log.
    if (const int error = SpawnWithoutShell(argv, workingDir, pid)) {
        g_debug("cannot start %s: %s", argv[0].c_str(), g_strerror(error));
        return false;
    }
    g_debug("started %s", argv[0].c_str());
    // Reaped when it ends, so it never lingers as a zombie.
    g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return true;
}

bool StartSecondInstance(const std::string& schemeUrl, const std::string& presentation) {
    if (!presentation.empty())
        return StartProgram({SelfExecutablePath(), "--open", presentation, schemeUrl}, SelfExecutableDir());
    return StartProgram({SelfExecutablePath(), schemeUrl}, SelfExecutableDir());
}

}  // namespace quillora
