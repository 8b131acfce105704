// The window program: `quillora` without a command (or with a page or a
// "qv32pp:" URL) opens the main window, as the viewer of the presentation the
// executable carries or, without one, as the authoring tool.
#ifdef QUILLORA_GUI
#define G_LOG_DOMAIN "quillora"
#include <glib-unix.h>
#include <gtkmm.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/command_registry.h"
#include "archive/access.h"
#include "viewer/gtk/main_window.h"

namespace {

int RunWindow(int argc, char** argv) {
    quillora::StartupArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] == '-') continue;  // toolkit options
        arguments.page = arg;
        break;
    }
    // One id per process: every running copy is its own application on the
    // session bus, so that its actions can be activated from outside.
    const std::string id = "org.quillora.Quillora.p" + std::to_string(::getpid());
    auto app = Gtk::Application::create(id);
    Glib::set_application_name("Quillora");
    std::unique_ptr<quillora::TForm1> window;
    int status = 0;
    app->signal_activate().connect([&] {
        if (window) {
            window->present();
            return;
        }
        try {
            window = std::make_unique<quillora::TForm1>(arguments);
        } catch (const std::exception& e) {
            Gtk::MessageDialog dialog(e.what(), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
            dialog.set_title("Quillora");
            dialog.run();
            status = 1;
            return;
        }
        app->add_window(*window);
        // Keys that need no page focus; the window's own key rules (Ctrl+C,
        // Ctrl+P, Ctrl+N, Ctrl+Left/Right, Esc) run before these.
        app->set_accel_for_action("win.print", "<Primary>p");
        app->set_accel_for_action("win.open", "<Primary>o");
        app->set_accel_for_action("win.find", "<Primary>f");
        app->set_accel_for_action("win.refresh", "F5");
        window->show();
        window->Start();
    });
    // A terminated program still removes its temporary files.
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Gtk::Application*>(data)->quit();
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, app.get());
    g_unix_signal_add(SIGINT, quit, app.get());
    g_unix_signal_add(SIGHUP, quit, app.get());
    char* appArgv[] = {argv[0], nullptr};
    const int result = app->run(1, appArgv);
    window.reset();
    quillora::RemovePrivateTempDir();
    return status != 0 ? status : result;
}

struct Registrar {
    Registrar() { quillora::app::RegisterWindowProgram(RunWindow); }
} registrar;

}  // namespace
#endif
