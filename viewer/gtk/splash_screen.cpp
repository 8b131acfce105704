#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/splash_screen.h"

#include "viewer/gtk/pictures.h"

namespace quillora {

// The timer goes with the splash screen: it must not fire into a window
// that is already gone.
TSplashScreen::~TSplashScreen() {
    timeout_.disconnect();
    Hide();
}

void TSplashScreen::Show(const ArchiveAccess& access, const std::string& file, Gtk::Window& owner,
                         unsigned milliseconds, bool fullScreenOwner) {
    auto pixbuf = LoadPicture(access, file, "splash screen");
    if (!pixbuf) return;
    window_ = std::make_unique<Gtk::Window>(Gtk::WINDOW_POPUP);
    window_->set_decorated(false);
    window_->set_keep_above(true);
    window_->add(*Gtk::make_managed<Gtk::Image>(pixbuf));
    window_->set_default_size(pixbuf->get_width(), pixbuf->get_height());
    if (OnWayland() && owner.get_window()) {
        // A window of its own would be placed by the compositor, and a
        // full-screen kiosk window would cover it: the picture goes over the
        // window instead (a surface of the window's), centred on it.
        window_->set_transient_for(owner);
        // A window going full screen may not have its final size yet.
        const auto surface = owner.get_window();
        const auto area = ScreenArea(owner);
        const int width = fullScreenOwner ? area.get_width() : surface->get_width();
        const int height = fullScreenOwner ? area.get_height() : surface->get_height();
        window_->move((width - pixbuf->get_width()) / 2, (height - pixbuf->get_height()) / 2);
    } else {
        const auto area = ScreenArea(owner);
        window_->move(area.get_x() + (area.get_width() - pixbuf->get_width()) / 2,
                      area.get_y() + (area.get_height() - pixbuf->get_height()) / 2);
    }
    window_->show_all();
    g_debug("splash screen %dx%d shown%s", pixbuf->get_width(), pixbuf->get_height(),
            window_->get_transient_for() ? " over the window" : "");
    timeout_.disconnect();
    timeout_ = Glib::signal_timeout().connect(
        [this] {
            Hide();
            return false;
        },
        milliseconds);
}

void TSplashScreen::Hide() {
    if (window_) window_->hide();
    window_.reset();
}

}  // namespace quillora
