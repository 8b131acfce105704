// View source: the bytes of the page's main resource in a read-only window.
#pragma once

#include <gtkmm.h>
#include <webkit2/webkit2.h>

namespace quillora {

// Fetches the page's source and opens a window with it (owned by GTK:
// it frees itself when closed).
void ShowPageSource(WebKitWebView* view, Gtk::Window& parent);

}  // namespace quillora
