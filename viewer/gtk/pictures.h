// Pictures for the window: decoded from bytes, from a presentation's
// files, and the screen area they are placed on.
#pragma once

#include <gtkmm.h>

#include <cstdint>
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

// Wayland lets no program place its windows on the screen (the compositor
// does); what sits over the window is placed relative to it instead.
bool OnWayland();

}  // namespace quillora
