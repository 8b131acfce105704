// Puts a presentation's interface translation into the window: captions and
// hints of the tool bar, menu captions, the search panel's texts where its
// controls exist, the pop-up menu items that follow the main menu, and the
// window's other texts and the names screen readers give its controls.
#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

#include "viewer/gtk/kept_texts.h"
#include "viewer/translation.h"

namespace quillora {

// Works out what the file changes among `controls` and the search panel's
// controls (built or not) and applies it. The plan returned keeps the texts
// of controls that are built later (the search panel applies its part with
// ApplyTranslationPlan) and the message texts.
TranslationPlan ApplyTranslation(const TranslationFile& file, const NamedControls& controls,
                                 const TextsShown& shown = {});

// Applies the plan to those of its controls that are among `controls`;
// entries for other controls are left for whoever builds them. The pop-up
// menu items then take the captions of their main menu items. The debug log
// names the texts of `shown` that the translation left as they were.
void ApplyTranslationPlan(const TranslationPlan& plan, const NamedControls& controls, const TextsShown& shown = {});

}  // namespace quillora
