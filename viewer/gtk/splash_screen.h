// A presentation's splash screen, shown centred over the screen for the
// splash time.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "archive/access.h"

namespace quillora {

class TSplashScreen {
public:
    TSplashScreen() = default;
    TSplashScreen(const TSplashScreen&) = delete;
    TSplashScreen& operator=(const TSplashScreen&) = delete;
    ~TSplashScreen();

    // Shows the picture over the screen of `owner` and hides it after
    // `milliseconds`; nothing shows when the picture is not readable. Where
    // windows cannot be placed (Wayland) it is centred over `owner`, which
    // may be on its way to full screen.
    void Show(const ArchiveAccess& access, const std::string& file, Gtk::Window& owner, unsigned milliseconds,
              bool fullScreenOwner = false);
    void Hide();
    bool shown() const { return window_ != nullptr; }

private:
    std::unique_ptr<Gtk::Window> window_;
    sigc::connection timeout_;
};

}  // namespace quillora
