// The window program: `quillora` without a command (or with a page or a
// "qv32pp:" URL) opens the main window, as the viewer of the presentation the
// executable carries or, without one, as the authoring tool.
//
// This file and the window code are built as a shared module that the program
// carries inside itself and loads only when it opens a window (see
// app/window_loader.cpp); the cores it calls are those of the program.
#define G_LOG_DOMAIN "quillora"
#include <glib-unix.h>
#include <gtkmm.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/window_entry.h"
#include "archive/access.h"
#include "archive/byte_io.h"
#include "viewer/gtk/main_window.h"

namespace {

// Ends every dialog's run as if it had been closed.
gboolean EndDialogs(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

int RunWindow(int argc, char** argv) {
    quillora::MarkWindowThread();  // long expansions here leave the processor to other threads
    quillora::StartupArguments arguments;
    // "--open FILE [PAGE]" views a presentation file; "--open" alone lets the
    // user choose one.
    bool choosePresentation = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--open") {
            if (i + 1 < argc) arguments.presentation = argv[++i];
            else choosePresentation = true;
            continue;
        }
        if (arg.empty() || arg[0] == '-') continue;  // toolkit options
        arguments.page = arg;
        break;
    }
    // One id per process: every running copy is its own application on the
    // session bus, so that its actions can be activated from outside.
    const std::string id = "org.quillora.Quillora.p" + std::to_string(::getpid());
    // The desktop's name for the program: on Wayland the window's application
    // id, which finds the desktop entry (and its icon) by this name.
    g_set_prgname("org.quillora.Quillora");
    auto app = Gtk::Application::create(id);
    Glib::set_application_name("Quillora");
    std::unique_ptr<quillora::TForm1> window;
    // Windows replaced by the diagnostic open, freed when the program ends.
    std::vector<std::unique_ptr<quillora::TForm1>> retired;
    int status = 0;
    // A presentation file opened from the window, in either mode: the window
    // becomes its viewer. The old window goes once the new one is up.
    std::function<void(const std::string&, bool)> openPresentation = [&](const std::string& presentation,
                                                                         bool listKeys) {
        Glib::signal_idle().connect_once([&, presentation, listKeys] {
            quillora::StartupArguments viewing;
            viewing.presentation = presentation;
            viewing.listKeys = listKeys;
            std::unique_ptr<quillora::TForm1> viewer;
            try {
                viewer = std::make_unique<quillora::TForm1>(viewing);
            } catch (const std::exception& e) {
                Gtk::MessageDialog dialog(*window, e.what(), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
                dialog.run();
                return;
            }
            app->add_window(*viewer);
            viewer->onOpenPresentation = openPresentation;
            viewer->show();
            viewer->Start();
            window->hide();
            app->remove_window(*window);
            retired.push_back(std::move(window));
            window = std::move(viewer);
        });
    };
    app->signal_activate().connect([&] {
        if (window) {
            window->present();
            return;
        }
        try {
            window = std::make_unique<quillora::TForm1>(arguments);
            app->add_window(*window);
            window->onOpenPresentation = openPresentation;
            // Keys that need no page focus; the window's own key rules (Ctrl+C,
            // Ctrl+P, Ctrl+N, Ctrl+Left/Right) run before these.
            app->set_accel_for_action("win.print", "<Primary>p");
            app->set_accel_for_action("win.open::", "<Primary>o");
            app->set_accel_for_action("win.compile::", "<Primary>m");
            app->set_accel_for_action("win.find", "<Primary>f");
            app->set_accel_for_action("win.refresh", "F5");
            app->set_accel_for_action("win.stop", "Escape");
            app->set_accel_for_action("win.back", "<Primary>Left");
            app->set_accel_for_action("win.forward", "<Primary>Right");
            window->show();
            window->Start();
            if (choosePresentation)
                window->activate_action("open-presentation", Glib::Variant<Glib::ustring>::create(""));
        } catch (const std::exception& e) {
            // A damaged presentation, or a later step of the start that failed.
            if (window) {
                window->hide();
                app->remove_window(*window);
            }
            Gtk::MessageDialog dialog(e.what(), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
            dialog.set_title("Quillora");
            dialog.run();
            window.reset();
            status = 1;
        }
    });
    // A terminated program still removes its temporary files, also while a
    // dialog runs its own loop (an error box, a file chooser, the print
    // dialog): such a loop still dispatches these sources, and is ended so
    // that control gets back to the application's loop, which then stops.
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Gtk::Application*>(data)->quit();
        EndDialogs(nullptr);
        // Dialogs that the unwinding code opens after this are ended too.
        static const guint sweeper = g_timeout_add(100, EndDialogs, nullptr);
        (void)sweeper;
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, quit, app.get());
    g_unix_signal_add(SIGINT, quit, app.get());
    g_unix_signal_add(SIGHUP, quit, app.get());
    char* appArgv[] = {argv[0], nullptr};
    const int result = app->run(1, appArgv);
    window.reset();
    retired.clear();
    quillora::RemovePrivateTempDir();
    return status != 0 ? status : result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int quillora_window_main(int argc, char** argv) {
    // Without a display GTK would print a warning and end the process as the
    // application starts; asking first lets the program fall back instead.
    // The application's own initialisation later finds GTK ready.
    if (!gtk_init_check(nullptr, nullptr)) return quillora::app::kWindowNoDisplay;
    return RunWindow(argc, argv);
}
