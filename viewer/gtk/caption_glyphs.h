// For the debug log: the fonts that draw the captions of the tool bar and
// the main menu, and how many of their characters no installed font has a
// glyph for. Such characters show as empty boxes: a machine without a font
// for the interface's Chinese texts shows them so.
#pragma once

#include <gtkmm.h>

#include <map>
#include <string>

namespace quillora {

// One line per tool bar button and menu bar title; nothing when debug
// output is off.
void LogCaptionGlyphs(const std::map<std::string, Gtk::Widget*>& controls);

}  // namespace quillora
