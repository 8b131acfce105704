// Decodes picture bytes with a GdkPixbuf loader, loads a presentation's pictures through
// ArchiveAccess and finds the monitor rectangle for a window. LoadPicture relies on
// PixbufFromBytes, so a decode failure becomes a null pixbuf and one "skipped" line on stderr,
// never an exception.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/pictures.h"

#include <exception>
#include <optional>

namespace quillora {

Glib::RefPtr<Gdk::Pixbuf> PixbufFromBytes(const std::vector<std::uint8_t>& bytes) {
    try {
        auto loader = Gdk::PixbufLoader::create();
        loader->write(bytes.data(), bytes.size());
        // Bytes that are no readable picture throw Glib::Error from write or close; the catch
        // turns that into a null RefPtr.
        loader->close();
        return loader->get_pixbuf();
    } catch (const Glib::Error& e) {
        g_debug("picture not readable: %s", e.what().c_str());
        return {};
    }
}

Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const ArchiveAccess& access, const std::string& file, const char* what) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = access.LoadPictureBytes(file);
    } catch (const std::exception& e) {
        g_printerr("quillora: %s %s skipped: %s\n", what, file.c_str(), e.what());
        return {};
    }
    // An empty optional means the file is not archived, which returns null without a message.
    if (!bytes) return {};
    auto pixbuf = PixbufFromBytes(*bytes);
    if (!pixbuf) g_printerr("quillora: %s %s skipped: not a readable picture\n", what, file.c_str());
    return pixbuf;
}

Gdk::Rectangle ScreenArea(Gtk::Window& window) {
    // Kept as the result when no display or monitor is found, so callers get a usable area.
    Gdk::Rectangle area(0, 0, 1024, 768);
    auto display = Gdk::Display::get_default();
    if (!display) return area;
    Glib::RefPtr<Gdk::Monitor> monitor;
    // The window's own monitor can only be asked for once it is realized; before that, the primary
    // monitor is used, then the first one.
    if (auto gdkWindow = window.get_window()) monitor = display->get_monitor_at_window(gdkWindow);
    if (!monitor) monitor = display->get_primary_monitor();
    if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
    if (monitor) monitor->get_geometry(area);
    return area;
}

bool OnWayland() {
    // By the display's type name: the Wayland back end's own symbols are not
    // in every build of the toolkit, and a module asking for them would not load.
    auto display = Gdk::Display::get_default();
    return display && std::string(G_OBJECT_TYPE_NAME(display->gobj())) == "GdkWaylandDisplay";
}

}  // namespace quillora
