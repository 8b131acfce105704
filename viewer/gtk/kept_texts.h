// For the debug log: which texts of the window an interface translation left
// as they were. Every text the window shows (a caption, a hint, a field's
// hint, the name a screen reader gives a control) belongs to a control that
// a key of the translation file reaches; a text outside every control the
// translation reached is one no key could change.
#pragma once

#include <gtkmm.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillora {

// The window's controls and menu items by their names ("bBack", "mFile", ...).
using NamedControls = std::map<std::string, Gtk::Widget*>;

// Where the texts to look at are.
struct TextsShown {
    Gtk::Widget* window = nullptr;  // the window, with everything in it
    // Parts whose texts come from pages and messages, not from the window
    // (the browser, the status bar).
    std::vector<const Gtk::Widget*> runtime;
};

// The texts below the window and below every control (the pop-up menus lie
// outside the window), submenus included, that lie outside each of the
// `reached` controls: each named by its control ("bBack"), or by its kind,
// its text and the control it lies in.
std::vector<std::string> KeptTexts(const TextsShown& shown, const NamedControls& controls,
                                   const std::set<const Gtk::Widget*>& reached);

}  // namespace quillora
