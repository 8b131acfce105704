// The pictures a presentation brings to the window: its splash screen, shown
// centred over the screen for the splash time, and its logo.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/access.h"

namespace quillora {

// Null for bytes that are no picture GdkPixbuf can read.
Glib::RefPtr<Gdk::Pixbuf> PixbufFromBytes(const std::vector<std::uint8_t>& bytes);

// A damaged item or unreadable picture bytes cost the picture (with a line on
// stderr naming `what`), not the start of the presentation. A file that is
// not archived is skipped silently.
Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const ArchiveAccess& access, const std::string& file, const char* what);

// The monitor `window` is on, else the primary one.
Gdk::Rectangle ScreenArea(Gtk::Window& window);

class TSplashScreen {
public:
    TSplashScreen() = default;
    TSplashScreen(const TSplashScreen&) = delete;
    TSplashScreen& operator=(const TSplashScreen&) = delete;
    ~TSplashScreen();

    // Shows the picture over the screen of `owner` and hides it after
    // `milliseconds`; nothing shows when the picture is not readable.
    void Show(const ArchiveAccess& access, const std::string& file, Gtk::Window& owner, unsigned milliseconds);
    void Hide();
    bool shown() const { return window_ != nullptr; }

private:
    std::unique_ptr<Gtk::Window> window_;
    sigc::connection timeout_;
};

}  // namespace quillora
