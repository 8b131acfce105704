// Puts a presentation's interface translation into the window: captions and
// hints of the tool bar, menu captions, the search panel's texts where its
// controls exist, and the pop-up menu items that follow the main menu.
#pragma once

#include <gtkmm.h>

#include <map>
#include <string>

#include "viewer/translation.h"

namespace quillora {

// The window's controls and menu items by their names ("bBack", "mFile", ...).
using NamedControls = std::map<std::string, Gtk::Widget*>;

// Works out what the file changes among `controls` and the search panel's
// controls (built or not) and applies it. The plan returned keeps the texts
// of controls that are built later (the search panel applies its part with
// ApplyTranslationPlan) and the message texts.
TranslationPlan ApplyTranslation(const TranslationFile& file, const NamedControls& controls);

// Applies the plan to those of its controls that are among `controls`;
// entries for other controls are left for whoever builds them. The pop-up
// menu items then take the captions of their main menu items.
void ApplyTranslationPlan(const TranslationPlan& plan, const NamedControls& controls);

}  // namespace quillora
