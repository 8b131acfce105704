#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/shell_handoff.h"

#include <gio/gio.h>

#include "delivery/scheme_handler.h"

namespace quillora {

bool OpenUriWithDefaultHandler(const std::string& uri) {
    GError* error = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    // Failures (no program for the scheme) are not reported to the user.
    if (!ok) {
        g_debug("no default handler for %s: %s", uri.c_str(), error ? error->message : "");
        g_clear_error(&error);
    }
    return ok;
}

bool OpenFileWithDefaultHandler(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return false;
    const bool ok = OpenUriWithDefaultHandler(uri);
    g_free(uri);
    return ok;
}

bool StartProgram(const std::vector<std::string>& argv, const std::string& workingDir) {
    if (argv.empty()) return false;
    std::vector<gchar*> args;
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    const bool ok = g_spawn_async(workingDir.empty() ? nullptr : workingDir.c_str(), args.data(), nullptr,
                                  G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    if (!ok) {
        g_debug("cannot start %s: %s", argv[0].c_str(), error ? error->message : "");
        g_clear_error(&error);
    } else {
        g_debug("started %s", argv[0].c_str());
    }
    return ok;
}

bool StartSecondInstance(const std::string& schemeUrl) {
    return StartProgram({SelfExecutablePath(), schemeUrl}, SelfExecutableDir());
}

}  // namespace quillora
